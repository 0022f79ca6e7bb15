// The dungeon screens: the catalogue of the world's dungeons (search, filters, sorts, sections)
// and the panel of one dungeon, both in the map screen's right panel. The layer is mounted with
// the main screen so that the relaunch of a dungeon run finds its launcher.
import { useEffect, useMemo, useState } from "react";
import { i18n, useT } from "../i18n";
import { textIn, useGameTextMap } from "../i18n/gameTexts";
import { beastName, useBeasts, type Beasts } from "./beasts";
import { useFeatureOpen } from "../stores/account";
import {
  bossGroupName, bossKey, familiesOf, familyTiles, dungeonAvailability, DUNGEON_SORTS, filterBadge, levelBounds, matchesSearch, NO_FILTERS, passesFilters, rangeFilter,
  showsLaunch, sortedSections, type CatalogueFilters, type CatalogueRow, type DungeonRecord, type DungeonSort,
} from "./catalogue";
import { DungeonPanel } from "./DungeonPanel";
import { GradeSkulls, labelText } from "./parts";
import { launchDungeon, registerDungeonLauncher } from "./launch";
import { useDungeonsView } from "./open";
import { showDungeon } from "../mapscreen/places";
import { useStore } from "zustand";
import { useMapFilter } from "../mapscreen/mapFilter";
import { useScreenStore } from "../mapscreen/screenStore";
import { loadDungeons, useDungeonCatalogue } from "./store";
import { computeStrategy, markStrategyStale, strategyWithin, useDungeonStrategy } from "./strategy";
import { StrategyBlock } from "./StrategyBlock";
import { DungeonLiveCard } from "./DungeonLiveCard";
import { gateHooks } from "../bot/gate";
import { dungeonStepSlots } from "../run/DungeonAccessStep";
import { liveCards } from "../run/liveCards";

// the gate's dungeon step waits a moment for the strategy, then shows it on each card
gateHooks.beforeDungeonStep = () => strategyWithin(STRATEGY_WAIT_MS).then(() => undefined);
dungeonStepSlots.strategy = (id) => <StrategyBlock dungeonId={id} />;
liveCards.dungeon = () => <DungeonLiveCard />;
import { useBotStore } from "../bot/store";
import "./dungeons.css";
import { dungeonEntry, useDungeonFigures } from "../stats/figureHooks";
import { FigureSlots } from "../stats/FigureSlots";

/** How long the gate waits for the strategy before it shows the dungeon step. */
export const STRATEGY_WAIT_MS = 1_500;

function rowsOf(list: readonly DungeonRecord[], grades: Map<number, number>, texts: Map<number, string>, fallback: string, beasts: Beasts | null, lang: string): CatalogueRow[] {
  const monsterName = (id: number) => beastName(beasts, id, lang);
  return list.map((d) => ({
    dungeon: d,
    name: (d.nameId !== null ? texts.get(d.nameId) : undefined) ?? fallback,
    zone: (d.zoneNameId !== null ? texts.get(d.zoneNameId) : undefined) ?? "",
    bossNames: d.bosses.map((b) => bossGroupName(b.nameIds.map((id) => (id === null ? "" : (texts.get(id) ?? ""))))).filter(Boolean),
    monsterNames: d.monsterIds.map(monsterName).filter(Boolean),
    families: beasts ? familiesOf(d, beasts.byId) : [],
    grade: grades.get(d.id) ?? null,
  }));
}

function DungeonCatalogue() {
  const t = useT();
  const { playable, grades, loading, failed } = useDungeonCatalogue();
  const dungeonsOpen = useFeatureOpen("dungeons");
  const figures = useDungeonFigures();
  const worlds = useMemo(() => [...new Set(playable.map((d) => d.worldMap ?? 0))].sort((a, b) => a - b), [playable]);
  const [world, setWorld] = useState<number | null>(null);
  const shownWorld = world ?? worlds[0] ?? null;
  const inWorld = useMemo(() => playable.filter((d) => (d.worldMap ?? 0) === shownWorld), [playable, shownWorld]);
  const ids = useMemo(() => [...new Set(inWorld.flatMap((d) => [d.nameId, d.zoneNameId, ...d.bosses.flatMap((b) => b.nameIds)]).filter((x): x is number => x !== null))], [inWorld]);
  const texts = useGameTextMap(ids);
  const beasts = useBeasts();
  const lang = i18n().language;
  const rows = useMemo(() => rowsOf(inWorld, grades, texts, t("dungeon.label"), beasts, lang), [inWorld, grades, texts, t, beasts, lang]);
  const families = useMemo(() => (beasts ? familyTiles(rows, beasts.byId) : []), [rows, beasts]);
  const [query, setQuery] = useState("");
  const [sort, setSort] = useState<DungeonSort>("levelAsc");
  const [filters, setFilters] = useState<CatalogueFilters>(NO_FILTERS);
  const bounds = useMemo(() => levelBounds(inWorld), [inWorld]);
  const level = filters.level ?? bounds;
  const difficulty = filters.difficulty ?? [1, 5];
  const bossTiles = useMemo(() => {
    const tiles = new Map<number, { name: string; dungeons: CatalogueRow[] }>();
    for (const r of rows) for (const b of r.dungeon.bosses) {
      const k = bossKey(b);
      const tile = tiles.get(k) ?? { name: bossGroupName(b.nameIds.map((id) => (id === null ? "" : (texts.get(id) ?? "")))), dungeons: [] };
      if (!tile.dungeons.includes(r)) tile.dungeons.push(r);
      tiles.set(k, tile);
    }
    return [...tiles];
  }, [rows, texts]);
  const sections = useMemo(() => sortedSections(rows.filter((r) => matchesSearch(r, query) && passesFilters(r, filters)), sort), [rows, query, filters, sort]);
  const badge = filterBadge(filters);
  // the map fades the dungeons the search or the filters leave out (nothing while neither narrows)
  const narrowed = query.trim() !== "" || badge > 0;
  const shownIds = useMemo(() => (narrowed ? sections.flatMap((sec) => sec.rows.map((r) => String(r.dungeon.id))) : null), [narrowed, sections]);
  useEffect(() => useMapFilter.getState().setVisibleIds("dungeon", shownIds), [shownIds]);
  useEffect(() => () => useMapFilter.getState().setVisibleIds("dungeon", null), []);
  const setRange = (which: "level" | "difficulty", range: [number, number], full: [number, number]) =>
    setFilters((f) => ({ ...f, [which]: rangeFilter([Math.min(range[0], range[1]), Math.max(range[0], range[1])], full) }));

  if (loading && !playable.length) return <p role="status">{t("common.loading")}</p>;
  if (!inWorld.length)
    return (
      <div className="dungeon-empty" data-testid="dungeon-empty" data-failed={failed || undefined}>
        <h3>{t("dungeon.catalogue.emptyTitle")}</h3>
        <p>{t("dungeon.catalogue.emptyDesc")}</p>
      </div>
    );
  return (
    <div className="dungeon-catalogue" data-testid="dungeon-catalogue">
      <div className="dungeon-tools">
        {worlds.length > 1 && (
          <label>
            {t("dungeon.catalogue.world")}
            <select value={shownWorld ?? 0} onChange={(e) => setWorld(Number(e.target.value))}>
              {worlds.map((w) => (
                <option key={w} value={w}>
                  {w}
                </option>
              ))}
            </select>
          </label>
        )}
        <input type="search" data-testid="dungeon-search" aria-label={t("dungeon.catalogue.search")} placeholder={t("dungeon.catalogue.search")} value={query} onChange={(e) => setQuery(e.target.value)} />
        <label>
          {t("dungeon.catalogue.sort")}
          <select data-testid="dungeon-sort" value={sort} onChange={(e) => setSort(e.target.value as DungeonSort)}>
            {DUNGEON_SORTS.map((s) => (
              <option key={s} value={s}>
                {t(`dungeon.catalogue.sorts.${s}`)}
              </option>
            ))}
          </select>
        </label>
      </div>
      <details className="dungeon-filters">
        <summary>
          {t("dungeon.catalogue.filters")}
          {badge > 0 && <span className="badge" data-testid="dungeon-filter-badge">{badge}</span>}
        </summary>
        <fieldset>
          <legend>{t("dungeon.catalogue.levelRange", { from: level[0], to: level[1] })}</legend>
          <input type="range" aria-label={t("dungeon.catalogue.levelMin")} min={bounds[0]} max={bounds[1]} step={10} value={level[0]} onChange={(e) => setRange("level", [Number(e.target.value), level[1]], bounds)} />
          <input type="range" aria-label={t("dungeon.catalogue.levelMax")} min={bounds[0]} max={bounds[1]} step={10} value={level[1]} onChange={(e) => setRange("level", [level[0], Number(e.target.value)], bounds)} />
        </fieldset>
        <fieldset>
          <legend>{t("dungeon.difficulty.title", { label: `${t(`dungeon.difficulty.grade${difficulty[0]}`)} – ${t(`dungeon.difficulty.grade${difficulty[1]}`)}` })}</legend>
          <input type="range" aria-label={t("dungeon.catalogue.difficultyMin")} min={1} max={5} value={difficulty[0]} onChange={(e) => setRange("difficulty", [Number(e.target.value), difficulty[1]], [1, 5])} />
          <input type="range" aria-label={t("dungeon.catalogue.difficultyMax")} min={1} max={5} value={difficulty[1]} onChange={(e) => setRange("difficulty", [difficulty[0], Number(e.target.value)], [1, 5])} />
        </fieldset>
        {bossTiles.length > 0 && (
          <fieldset>
            <legend>{t("dungeon.catalogue.bosses")}</legend>
            <button type="button" onClick={() => setFilters((f) => ({ ...f, bosses: f.bosses.length ? [] : bossTiles.map(([k]) => k) }))}>
              {t(filters.bosses.length ? "dungeon.catalogue.noBosses" : "dungeon.catalogue.allBosses")}
            </button>
            {bossTiles.map(([k, tile]) => (
              <button key={k} type="button" aria-pressed={filters.bosses.includes(k)} onClick={() => setFilters((f) => ({ ...f, bosses: f.bosses.includes(k) ? f.bosses.filter((x) => x !== k) : [...f.bosses, k] }))}>
                {tile.name || t("dungeon.label")}
                <small>{tile.dungeons.length === 1 ? tile.dungeons[0]!.name : t("dungeon.catalogue.heldBy", { count: tile.dungeons.length })}</small>
              </button>
            ))}
          </fieldset>
        )}
        {families.length > 0 && (
          <fieldset data-testid="dungeon-family-filter">
            <legend>{t("dungeon.catalogue.families")}</legend>
            <button type="button" onClick={() => setFilters((f) => ({ ...f, families: f.families.length ? [] : families.map((x) => x.raceId) }))}>
              {t(filters.families.length ? "dungeon.catalogue.noBosses" : "dungeon.catalogue.allBosses")}
            </button>
            {families.map((fam) => {
              const nameId = beasts?.raceName.get(fam.raceId);
              const name = (nameId != null ? textIn(beasts!.texts.get(nameId), lang) : "") || t("dungeon.catalogue.familyUnnamed", { id: fam.raceId });
              return (
                <button key={fam.raceId} type="button" data-testid="dungeon-family" aria-pressed={filters.families.includes(fam.raceId)} onClick={() => setFilters((f) => ({ ...f, families: f.families.includes(fam.raceId) ? f.families.filter((x) => x !== fam.raceId) : [...f.families, fam.raceId] }))}>
                  {name}
                  <small>
                    {fam.levels[0] === fam.levels[1] ? t("dungeon.row.level", { level: fam.levels[0] }) : t("dungeon.catalogue.levelRange", { from: fam.levels[0], to: fam.levels[1] })} · {t("dungeon.catalogue.heldBy", { count: fam.dungeons })}
                  </small>
                </button>
              );
            })}
          </fieldset>
        )}
        {badge > 0 && (
          <button type="button" data-testid="dungeon-filter-reset" onClick={() => setFilters(NO_FILTERS)}>
            {t("dungeon.catalogue.resetFilters")}
          </button>
        )}
      </details>
      {sections.every((s) => !s.rows.length) && <p>{t("dungeon.catalogue.noMatch")}</p>}
      {sections.map((s, i) => (
        <section key={i} className="dungeon-section">
          {labelText(t, s.label) && <h3>{labelText(t, s.label)}</h3>}
          <ul>
            {s.rows.map((r) => (
              <DungeonRow key={r.dungeon.id} row={r} dungeonsOpen={dungeonsOpen} figures={figures} />
            ))}
          </ul>
        </section>
      ))}
    </div>
  );
}

function DungeonRow({ row, dungeonsOpen, figures }: { row: CatalogueRow; dungeonsOpen: boolean; figures: ReturnType<typeof useDungeonFigures> }) {
  const t = useT();
  const d = row.dungeon;
  const availability = dungeonAvailability(d, dungeonsOpen);
  const comingSoon = availability.state === "locked" && availability.reason === "comingSoon";
  const lockText = availability.state === "locked" ? (availability.reason === "seasonal" ? t("availability.seasonalClosedDungeon") : availability.reason === "notReady" ? t("dungeon.row.notAvailable") : null) : null;
  return (
    <li className="dungeon-row" data-testid="dungeon-row" data-dungeon-id={d.id}>
      <button type="button" className="dungeon-open" data-testid="dungeon-open" onClick={() => showDungeon(d.id, d.coords)}>
        <strong>{row.name}</strong>
        {row.zone && <small>{row.zone}</small>}
        <small>{t("dungeon.row.level", { level: d.level })}</small>
      </button>
      <GradeSkulls grade={row.grade} />
      {figures.helpers && <FigureSlots lines={figures.helpers.cardFigureLines("dungeon", dungeonEntry(figures, d.id), t as never)} testId="dungeon-row-figures" />}
      {lockText && <span className="lock">🔒 {lockText}</span>}
      {showsLaunch(availability) && (
        <button type="button" data-testid="dungeon-quick-launch" disabled={comingSoon} title={comingSoon ? t("dungeon.row.comingSoon") : undefined} onClick={() => void launchDungeon(d)}>
          {comingSoon ? t("dungeon.row.comingSoon") : t("dungeon.row.launch")}
        </button>
      )}
    </li>
  );
}

export default function DungeonsLayer() {
  const dungeonId = useDungeonsView((s) => s.dungeonId);
  const shown = useStore(useScreenStore, (s) => s.mapMode === "dungeon") || dungeonId !== null;
  useEffect(() => registerDungeonLauncher(), []);
  // the strategy holds the characters' state: every end of a run makes it stale
  useEffect(() => useBotStore.subscribe((s, prev) => prev.botState !== "stopped" && s.botState === "stopped" && markStrategyStale()), []);
  useEffect(() => {
    if (!shown) return;
    void loadDungeons();
    if (!useDungeonStrategy.getState().answer) void computeStrategy();
  }, [shown]);
  return null;
}

/** The right panel in mode "dungeon": the open dungeon's panel, else the catalogue. */
export function DungeonSidePanel() {
  const t = useT();
  const dungeonId = useDungeonsView((s) => s.dungeonId);
  return (
    <section className="dungeons-panel" data-testid="dungeons-panel" aria-label={t("dungeon.catalogue.title")}>
      {dungeonId !== null ? <DungeonPanel id={dungeonId} /> : <DungeonCatalogue />}
    </section>
  );
}
