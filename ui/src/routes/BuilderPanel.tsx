// The builder's panel beside the map: name, drawing mode, creation guide with the loop action,
// length gauge, optimisation gauge, the save with the reason it is refused, and the route's maps.
import { useEffect, useMemo, useRef, useState } from "react";
import { useBotStore } from "../bot/store";
import { useT } from "../i18n";
import { monstersOfMaps } from "./mapMonsters";
import { complexMaps, isDirtyDraft, saveBlocked, useSequenceBuilderStore } from "./builderStore";
import { SequenceGuide } from "./SequenceGuide";
import { EntityTabs } from "../entityPanels/EntityTabs";
import { resourceTypesOf } from "../entityPanels/panelRules";
import { resourcesByMap } from "../entityPanels/mapList";
import { useSequenceDetailStore } from "./sequenceDetail";
import { SequenceSettingsPanel } from "../entityPanels/SequenceSettingsPanel";
import { useNavigationGuard } from "./navigationGuard";
import { useWorldmapData } from "./worldmapData";
import { categoryOn, useMapFilter } from "../mapscreen/mapFilter";
import { RESOURCE_CATEGORIES } from "../mapscreen/resources";
import { CATEGORY_GLYPH } from "../mapscreen/categoryGlyphs";

export const builderTimings = { pulseMs: 5000 };

function OptimizeGauge() {
  const t = useT();
  const steps = useSequenceBuilderStore((s) => s.steps);
  const loopClosed = useSequenceBuilderStore((s) => s.loopClosed);
  const state = useSequenceBuilderStore((s) => s.optimizeState);
  const stopped = useBotStore((s) => s.botState === "stopped");
  const [pulse, setPulse] = useState(false);
  const percent = steps.length ? Math.round((100 * steps.filter((s) => s.harvest).length) / steps.length) : 0;
  const unavailable = !stopped || state === "unavailable";
  const usable = stopped && steps.length >= 2;
  useEffect(() => {
    if (!usable) return;
    const id = setInterval(() => setPulse((p) => !p), builderTimings.pulseMs);
    return () => clearInterval(id);
  }, [usable]);
  const store = useSequenceBuilderStore.getState;
  const run = async () => {
    if (!loopClosed) return store().closeLoopAuto();
    await store().optimizePass();
  };
  // a held press runs passes one after another while each succeeds
  const holding = useRef(false);
  const hold = async () => {
    holding.current = true;
    while (holding.current && (await store().optimizePass())) {
      // the next pass starts from the route this one made
    }
  };
  return (
    <div className={pulse && usable ? "builder-gauge pulse" : "builder-gauge"} data-testid="builder-gauge">
      <button
        type="button"
        data-testid="tour-optimize"
        className={unavailable ? "ring unavailable" : "ring"}
        disabled={steps.length < 2}
        onPointerDown={(e) => {
          if (e.button !== 0 || !loopClosed) return;
          e.preventDefault();
          void hold();
        }}
        onPointerUp={() => void (holding.current = false)}
        onPointerLeave={() => void (holding.current = false)}
        onKeyDown={(e) => {
          if (e.key === "Enter" || e.key === " ") {
            e.preventDefault();
            void run();
          }
        }}
        onClick={(e) => {
          if (!loopClosed || e.detail === 0) void run();
        }}
      >
        {/* the name is the whole sentence; the ring shows only its figure */}
        <span aria-hidden="true">{percent} %</span>
        <span className="sr-only">{loopClosed ? t("sequence.optimizeAria", { percent }) : t("sequence.optimizeLoopOpenAction")}</span>
      </button>
      <span data-testid="builder-gauge-state">
        {unavailable ? t("sequence.optimizeUnavailable") : state === "done" ? t("sequence.optimizeDone") : ""}
      </span>
    </div>
  );
}

/** The builder's resource filter: the categories whose maps a zone given as cells keeps, and the walk preview marks. */
export function BuilderResourceFilter() {
  const t = useT();
  const active = useMapFilter((f) => f.activeTypes);
  return (
    <fieldset className="builder-filter" data-testid="builder-resource-filter">
      <legend>{t("catalogue.filterGroupJobs")}</legend>
      {RESOURCE_CATEGORIES.map((c) => {
        const on = categoryOn(active, c);
        return (
          <button key={c} type="button" aria-pressed={on} data-testid={`builder-filter-${c}`} onClick={() => useMapFilter.getState().setCategory(c, !on)}>
            <span aria-hidden="true">{CATEGORY_GLYPH[c]}</span> {t(`resourceCategory.${c}`)}
          </button>
        );
      })}
    </fieldset>
  );
}

export function BuilderPanel() {
  const t = useT();
  const s = useSequenceBuilderStore();
  const sequences = useWorldmapData((w) => w.sequences);
  const blocked = saveBlocked(s, sequences);
  const leave = () => void useNavigationGuard.getState().guardedNavigate(() => useSequenceBuilderStore.getState().reset());
  const maps = [...new Map(s.steps.map((st) => [st.map_id, st])).values()];
  const complex = complexMaps(s.steps);
  const mapKey = maps.map((m) => m.map_id).join(",");
  const [monsters, setMonsters] = useState<Map<number, number[]>>(new Map());
  useEffect(() => {
    let live = true;
    const ids = mapKey ? mapKey.split(",").map(Number) : [];
    void monstersOfMaps(ids).then((m) => live && setMonsters(m));
    return () => void (live = false);
  }, [mapKey]);
  const editor = (
    <>
        <label>
          {t("sequence.nameLabel")}
          <input data-testid="builder-name" value={s.name} onChange={(e) => s.setName(e.target.value)} />
        </label>
        <div className="builder-modes" role="group">
          {(["zone", "free"] as const).map((m) => (
            <button key={m} type="button" data-testid={m === "zone" ? "sequence-vue-simplifiee" : "sequence-vue-avancee"} aria-pressed={s.builderMode === m} title={t(m === "zone" ? "sequence.builderModeZoneTooltip" : "sequence.builderModeFreeTooltip")} onClick={() => s.setBuilderMode(m)}>
              {t(m === "zone" ? "sequence.builderModeZone" : "sequence.builderModeFree")}
            </button>
          ))}
        </div>
        <SequenceGuide />
        <BuilderResourceFilter />
        <OptimizeGauge />
        <ul data-testid="builder-maps">
          {maps.map((m, i) => (
            <li key={m.map_id}>
              <span className="name">
                [{m.pos_x}, {m.pos_y}]
              </span>
              {i === 0 && <span className="routes-badge">{t("sequence.builderStartLabel")}</span>}
              {monsters.has(m.map_id) && (
                <span className="meta">{monsters.get(m.map_id)!.length ? t("sequence.monsterCount", { count: monsters.get(m.map_id)!.length }) : t("sequence.builderNoMonsters")}</span>
              )}
              {s.breaks.includes(s.steps.indexOf(m)) && <span className="routes-badge warn">{t("sequence.builderBadgeImpossible")}</span>}
              {complex.has(m.map_id) && <span className="routes-badge">{t("sequence.builderBadgeTopology")}</span>}
            </li>
          ))}
        </ul>
        {blocked && (
          <p className="save-blocked" data-testid="builder-save-blocked">
            <strong>{t(blocked.title)}</strong> — {t(blocked.description, blocked.values)}
          </p>
        )}
        <div className="actions">
          <button type="button" data-testid="builder-leave" onClick={leave}>
            {t("sequence.leave")}
          </button>
          <button type="button" className="primary" data-testid="builder-save" disabled={!!blocked || s.saving} title={blocked ? `${t(blocked.title)} — ${t(blocked.description, blocked.values)}` : undefined} onClick={() => void s.save()}>
            {t("sequence.save")}
          </button>
        </div>
    </>
  );
  const editedId = s.editingSequenceId;
  // each map's resources, from the stored sequence's steps (the settings tab opens only once it is saved)
  const detail = useSequenceDetailStore((d) => (editedId ? d.entries[editedId] : undefined));
  useEffect(() => (editedId ? useSequenceDetailStore.getState().observe(editedId, "complete") : undefined), [editedId]);
  const mapResources = useMemo(() => (detail?.status === "complete" ? resourcesByMap(detail.items, detail.dbResources?.by_step) : null), [detail]);
  // null while the maps' monsters are being read
  const routeMonsterIds = maps.length > 0 && monsters.size === 0 ? null : [...new Set([...monsters.values()].flat())];
  const resources = editedId ? sequences.find((q) => q.id === editedId)?.resources : undefined;
  const routeMaps = maps.map((m) => {
    const resources = mapResources?.get(String(m.map_id)) ?? null;
    return { mapId: String(m.map_id), x: m.pos_x, y: m.pos_y, resourceTypes: resources && resources.map((r) => r.type), resources: resources ?? undefined, monsterIds: monsters.get(m.map_id) ?? null };
  });
  return (
    <section className="routes-panel" data-testid="builder-panel" aria-label={t("sequence.builderTitle")}>
      <h2>{t("sequence.builderTitle")}</h2>
      {editedId ? (
        <EntityTabs
          editor={editor}
          settings={<SequenceSettingsPanel sequenceId={editedId} mode="sequence" mapCount={maps.length} resourceTypes={resourceTypesOf(resources)} monsterIds={routeMonsterIds} maps={routeMaps} loopClosed={s.loopClosed} mapResourcesKnown={mapResources !== null && routeMaps.every((m) => m.resourceTypes !== null)} />}
          lockedReason={null}
          dirty={isDirtyDraft(s)}
        />
      ) : (
        editor
      )}
    </section>
  );
}
