// The world panel: the bottom bar's world button grows into "Choix du monde", a list of the
// offered worlds (open worlds first, then dimensions, zones and dungeons) beside the details of
// the previewed one. Worlds the map cannot show yet are greyed and inert.
import { Dialog } from "radix-ui";
import { useEffect, useRef, useState } from "react";
import { ZONE_GUIDES } from "../config";
import { useT } from "../i18n";
import { openExternal } from "../api/plugins";
import type { WorldRef } from "./sources";
import { accessBadges, panelGroups, type PanelWorld } from "./worldPanel";

const GROUP_KEY = { dimension: "worldSelector.groupDimensions", zone_speciale: "worldSelector.groupZones", donjon: "worldSelector.groupDungeons" } as const;

export interface WorldPanelProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  recordIds: number[];
  refs: WorldRef[];
  shownWorld: number;
  label(ref: WorldRef): string;
  locale: string;
  onSelect(world: number): void;
}

export function WorldPanel({ open, onOpenChange, recordIds, refs, shownWorld, label, locale, onSelect }: WorldPanelProps) {
  const t = useT();
  const groups = panelGroups(recordIds, refs, label, locale);
  const all = groups.flatMap((g) => g.worlds);
  const [preview, setPreview] = useState<number>(shownWorld);
  const hoverTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => setPreview(shownWorld), [shownWorld, open]);
  const shown = all.find((w) => w.id === preview) ?? all.find((w) => w.id === shownWorld) ?? null;
  const hover = (id: number) => {
    if (hoverTimer.current) clearTimeout(hoverTimer.current);
    hoverTimer.current = setTimeout(() => setPreview(id), 100);
  };
  const row = (w: PanelWorld) => (
    <li key={w.id}>
      <button
        type="button"
        className={["pm-world-row", w.selectable ? "" : "locked", w.id === shownWorld ? "current" : ""].join(" ")}
        data-testid={`world-row-${w.id}`}
        aria-disabled={w.selectable ? undefined : true}
        aria-current={w.id === shownWorld ? "true" : undefined}
        ref={(el) => {
          if (el && w.id === shownWorld && open) el.scrollIntoView?.({ block: "nearest" });
        }}
        onMouseEnter={() => hover(w.id)}
        onFocus={() => setPreview(w.id)}
        onClick={() => {
          if (!w.selectable) return;
          onOpenChange(false);
          onSelect(w.id);
        }}
      >
        <span className="name">{w.label}</span>
        {!w.selectable && <span className="pm-locked-note">{t("worldSheet.lockedComingSoon")}</span>}
        {w.id === shownWorld && <span aria-hidden="true">✓</span>}
      </button>
    </li>
  );
  return (
    <Dialog.Root open={open} onOpenChange={onOpenChange}>
      <Dialog.Portal>
        <Dialog.Content className="pm-world-panel" data-testid="world-panel" aria-describedby={undefined}>
          <Dialog.Title className="pm-world-panel-title">{t("worldSheet.ariaLabel")}</Dialog.Title>
          <div className="pm-world-panel-body">
            <div className="pm-world-list" onMouseLeave={() => hover(shownWorld)}>
              {groups.map((g) => (
                <section key={g.nature ?? "open"} data-testid={`world-group-${g.nature ?? "open"}`}>
                  {g.nature && <h3>{t(GROUP_KEY[g.nature])}</h3>}
                  <ul>{g.worlds.map(row)}</ul>
                </section>
              ))}
            </div>
            {shown && <WorldDetail world={shown} shownWorld={shownWorld} />}
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

function WorldDetail({ world, shownWorld }: { world: PanelWorld; shownWorld: number }) {
  const t = useT();
  const r = world.ref;
  const badges = accessBadges(r);
  const guide = ZONE_GUIDES[world.id];
  return (
    <div className="pm-world-detail" data-testid="world-detail">
      <h3>
        {world.label}
        {world.id === shownWorld && <span className="badge">{t("worldSheet.current")}</span>}
        {world.id === 1 && <span className="badge">{t("worldSheet.mainWorld")}</span>}
        {!world.selectable && <span className="badge">{t("worldSheet.unavailableBadge")}</span>}
        {world.selectable && !r.harvestable && <span className="badge">{t("sequence.builderNoResources")}</span>}
      </h3>
      {r.mobLevelMin !== null && r.mobLevelMax !== null && (
        <p>
          {t("worldSheet.rowFauna")} · {r.mobLevelMin} – {r.mobLevelMax}
        </p>
      )}
      {r.resourceTypes.length > 0 && (
        <p>
          {t("worldSheet.rowResources")} · {r.resourceTypes.join(", ")}
        </p>
      )}
      {badges.length > 0 && (
        <div className="pm-access">
          <span>{t("worldSheet.rowAccess")}</span>
          {badges.map((b) => (
            <span key={b.key} className={`badge ${b.tone}`}>
              {t(`worldSheet.${b.key}`, { level: b.level })}
            </span>
          ))}
        </div>
      )}
      {guide && (
        <button type="button" onClick={() => void openExternal(guide).catch(() => {})}>
          {t("worldSheet.accessGuide")}
        </button>
      )}
    </div>
  );
}
