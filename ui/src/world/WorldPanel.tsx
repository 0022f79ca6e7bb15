// The world panel: the bottom bar's world button grows into "Choix du monde", a list of the
// offered worlds (open worlds first, then dimensions, zones and dungeons) beside the details of
// the previewed one. Worlds the map cannot show yet are greyed and inert.
import { Dialog } from "radix-ui";
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { ZONE_GUIDES } from "../config";
import { useTranslation } from "react-i18next";
import { useT } from "../i18n";
import { openExternal } from "../api/plugins";
import type { WorldRef } from "./sources";
import { worldOverview } from "./TileSheet";
import { accessBadges, contentBadge, levelRange, panelGroups, type PanelWorld, type WorldFigures } from "./worldPanel";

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
  /** Resources, fauna and route counts of a world (empty until the panel's sources answer). */
  figures?(ref: WorldRef): WorldFigures;
  /** Whether the sub-areas' fauna is known (the "no monster" badge needs it). */
  faunaKnown?: boolean;
  playerWorld?: number | null;
}

export function WorldPanel({ open, onOpenChange, recordIds, refs, shownWorld, label, locale, onSelect, figures, faunaKnown = false, playerWorld = null }: WorldPanelProps) {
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
        {w.id === playerWorld && (
          <span className="pm-player-mark" title={t("worldSheet.youAreHere")} aria-label={t("worldSheet.youAreHere")}>
            🧍
          </span>
        )}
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
            {shown && <WorldDetail world={shown} shownWorld={shownWorld} figures={figures?.(shown.ref) ?? null} faunaKnown={faunaKnown} playerWorld={playerWorld} />}
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

const CONTENT_BADGE = { noResources: "sequence.builderNoResources", noMonsters: "sequence.builderNoMonsters" } as const;

function WorldDetail({ world, shownWorld, figures, faunaKnown, playerWorld }: { world: PanelWorld; shownWorld: number; figures: WorldFigures | null; faunaKnown: boolean; playerWorld: number | null }) {
  const t = useT();
  const { i18n } = useTranslation();
  const r = world.ref;
  const badges = accessBadges(r);
  const guide = ZONE_GUIDES[world.id];
  const content = world.selectable ? contentBadge(r, faunaKnown) : null;
  const descKey = `worldSheet.desc.${world.id}`;
  const count = (key: "worldSheet.rowSequences" | "worldSheet.rowCircuits", n: number, id: string) => (
    <div className={n === 0 ? "pm-detail-row dim" : "pm-detail-row"} data-testid={`world-detail-${id}`}>
      <span>{t(key)}</span>
      <span className="value">{n}</span>
    </div>
  );
  return (
    <div className="pm-world-detail" data-testid="world-detail">
      <WorldPicture world={world.id} locked={!world.selectable} label={world.label} />
      <h3>
        {world.label}
        {world.id === shownWorld && <span className="badge">{t("worldSheet.current")}</span>}
        {world.id === playerWorld && <span className="badge">{t("worldSheet.youAreHere")}</span>}
        {world.id === 1 && <span className="badge">{t("worldSheet.mainWorld")}</span>}
        {!world.selectable && <span className="badge">{t("worldSheet.unavailableBadge")}</span>}
        {content && <span className="badge">{content === "both" ? t("sequence.noResourceNoMonster", { resource: t("sequence.builderNoResources") }) : t(CONTENT_BADGE[content])}</span>}
      </h3>
      {i18n.exists(descKey) && t(descKey) && <p className="pm-world-desc" data-testid="world-desc">{t(descKey)}</p>}
      {figures && figures.categories.length > 0 && (
        <div className="pm-detail-row" data-testid="world-detail-resources">
          <span>{t("worldSheet.rowResources")}</span>
          <span className="value">
            {figures.categories.map((c) => t(`resourceCategory.${c}`)).join(", ")}
            {figures.resourceLevels && ` · ${levelRange(figures.resourceLevels)}`}
          </span>
        </div>
      )}
      {figures && (figures.families.length > 0 || figures.monsterLevels) && (
        <div className="pm-detail-row" data-testid="world-detail-fauna">
          <span>{t("worldSheet.rowFauna")}</span>
          <span className="value">
            {figures.families.map((f) => f.name).join(", ")}
            {figures.monsterLevels && `${figures.families.length > 0 ? " · " : ""}${levelRange(figures.monsterLevels)}`}
          </span>
        </div>
      )}
      {figures && count("worldSheet.rowSequences", figures.sequences, "sequences")}
      {figures && count("worldSheet.rowCircuits", figures.circuits, "circuits")}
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

/** The world's overview when it was shown this session, else a neutral frame; a lock over an unavailable world. */
function WorldPicture({ world, locked, label }: { world: number; locked: boolean; label: string }) {
  const ref = useRef<HTMLCanvasElement>(null);
  useLayoutEffect(() => {
    const c = ref.current;
    const source = worldOverview(world);
    const ctx = c?.getContext?.("2d");
    if (!c || !ctx) return;
    ctx.clearRect(0, 0, c.width, c.height);
    if (!source) return;
    const s = Math.min(c.width / source.width, c.height / source.height);
    const w = source.width * s;
    const h = source.height * s;
    ctx.drawImage(source, (c.width - w) / 2, (c.height - h) / 2, w, h);
  }, [world]);
  return (
    <div className={locked ? "pm-world-picture locked" : "pm-world-picture"} data-testid="world-picture">
      <canvas ref={ref} width={320} height={140} role="img" aria-label={label} />
      {locked && (
        <span className="lock" aria-hidden="true">
          🔒
        </span>
      )}
    </div>
  );
}
