// The map list of an entity panel: one row per map of the route in route order, with what it
// holds (resource pictures when their icons are known, else the category glyph); a click (or Enter, Space) leaves a map out or brings it back, or picks the camp while
// camping.
import { useT } from "../i18n";
import type { EntitySettings } from "../settings/records";
import { bestiaryItem, type RouteMonster } from "./CombatBlock";
import { CATEGORY_GLYPH } from "../mapscreen/categoryGlyphs";
import { resourceOf } from "../mapscreen/resources";
import { disabledMaps, stepLabel, type RouteMap } from "./mapList";
import { useItemIcons } from "../world/useItemIcons";

const FACES = 4;
const ICONS = 4;

export interface MapListProps {
  maps: readonly RouteMap[];
  settings: EntitySettings;
  camping: boolean;
  loopClosed: boolean;
  monsters: readonly RouteMonster[] | null;
  loaded: boolean;
  onToggle: (mapId: string) => void;
  onCamp: (mapId: string) => void;
}

export function MapList({ maps, settings, camping, loopClosed, monsters, loaded, onToggle, onCamp }: MapListProps) {
  const t = useT();
  const off = new Set(disabledMaps(maps, { ...settings, travelMode: camping ? "camping" : "normal" }));
  const byId = new Map((monsters ?? []).map((m) => [m.id, m]));
  const icons = useItemIcons(maps.flatMap((m) => (m.resources ?? []).slice(0, ICONS).flatMap((r) => (resourceOf(r.type) ? [resourceOf(r.type)!.itemId] : []))));
  const counted = (settings.harvestEnabled || settings.combat.enabled) && !camping;
  return (
    <section className="settings-section" aria-labelledby="maps-title" data-testid="map-list">
      <h3 id="maps-title">{t("activities.mapsTitle")}</h3>
      <p className="muted">{t("activities.mapsDesc")}</p>
      {counted && off.size > 0 && (
        <span className="badge" data-testid="map-list-summary">
          {t("disabledBadge.label", { count: off.size, label: "map" })}
        </span>
      )}
      <ul className="map-rows">
        {maps.map((m, i) => {
          const label = stepLabel(i);
          const faces = (m.monsterIds ?? [])
            .flatMap((id) => (byId.has(id) ? [byId.get(id)!] : []))
            .sort((a, b) => (a.level ?? 0) - (b.level ?? 0))
            .slice(0, FACES);
          const disabled = off.has(m.mapId);
          const camp = camping && settings.campingMapId === m.mapId;
          return (
            <li key={m.mapId}>
              <button
                type="button"
                className={disabled ? "map-row off" : "map-row"}
                aria-pressed={camping ? camp : !disabled}
                disabled={!loaded}
                data-testid={`map-row-${m.mapId}`}
                data-state={disabled ? "off" : "on"}
                onClick={() => (camping ? onCamp(m.mapId) : onToggle(m.mapId))}
              >
                <b>{t(label.key, label.values)}</b> <span className="muted">[{m.x}, {m.y}]</span>
                {i === 0 && loopClosed && maps.length >= 2 && <span className="badge">{t("activities.mapArrival")}</span>}
                {camp && <span className="badge">{t("activities.campTag")}</span>}
                {m.resourceTypes !== null && m.resourceTypes.length === 0 && <span className="badge">{t("activities.noResourceBadge")}</span>}
                {m.monsterIds !== null && m.monsterIds.length === 0 && <span className="badge">{t("activities.noMonsterBadge")}</span>}
                {(m.resources ?? []).length > 0 && (
                  <span className="map-resources" data-testid={`map-resources-${m.mapId}`}>
                    {(m.resources ?? []).slice(0, ICONS).map((r) => {
                      const known = resourceOf(r.type);
                      const name = known?.name ?? r.type;
                      const icon = known ? icons.get(known.itemId) : undefined;
                      return (
                        <span key={r.type} className="map-resource" title={name} data-type={r.type}>
                          {icon ? <img src={icon} alt="" width={16} height={16} /> : <span aria-hidden="true">{(known && CATEGORY_GLYPH[known.category]) ?? "•"}</span>}
                          <span className="sr-only">{name}</span> ×{r.count}
                        </span>
                      );
                    })}
                  </span>
                )}
                {faces.length > 0 && <span className="muted map-faces">{faces.map((f) => bestiaryItem(f, t).name).join(", ")}</span>}
              </button>
            </li>
          );
        })}
      </ul>
    </section>
  );
}
