// The advanced search overlay: every sequence and circuit of the library by text, kinds and
// resources, listed by score under "Forte correspondance", "Correspondance moyenne" and
// "Correspondance faible"; with no criterion, the recent activity tab.
import { Play, Search } from "lucide-react";
import { useEffect, useMemo, useRef, useState, type KeyboardEvent as KeyEvent } from "react";
import { guardedStart } from "../bot/launch";
import { useBotStore } from "../bot/store";
import { useT } from "../i18n";
import { useWorldmapData } from "../routes/worldmapData";
import { useAppStore } from "../stores/app";
import { ageSection } from "./catalogue";
import { useMapFilter } from "./mapFilter";
import { LoadFailed, RunCard, useRecentRuns } from "./RecentStrip";
import { RESOURCE_CATEGORIES, typesOf, type ResourceCategory } from "./resources";
import { circuitRoute, runCounts, sequenceRoute } from "./routesOf";
import { hasCriteria, matchSection, search, searchedKinds, targetedLoot, targetedMonsters, type Criteria, type Scored, type SearchKind, type YieldChoice } from "./scoring";
import { launchDungeonResult, openPlaceResult, usePlaceRoutes } from "./searchPlaces";
import { useRouteFigures } from "./CataloguePanel";
import { yieldsOf } from "./catalogue";
import { entityActions } from "./slots";
import { boundedRange, MonsterCriteria, monsterBounds, useSearchBestiary } from "./MonsterCriteria";
import type { Range } from "./mapFilter";
import { LootCriteria, lootRangeOrNone, offeredLoot, useSearchLoot } from "./LootCriteria";

export const FOCUS_AFTER_MS = 240;
const KINDS = ["sequence", "circuit", "dungeon", "hunt"] as const;
type Kind = SearchKind;
const KIND_LABEL: Record<Kind, string> = { sequence: "sequence.label", circuit: "circuit.label", dungeon: "dungeon.label", hunt: "hunt.label" };
const SECTIONS = ["high", "mid", "low"] as const;

function ResultRow({ result }: { result: Scored }) {
  const t = useT();
  const stopped = useBotStore((s) => s.botState === "stopped");
  const r = result.route;
  const act = (fn: () => void) => {
    useAppStore.getState().closeOverlay();
    fn();
  };
  const place = r.kind === "dungeon" || r.kind === "hunt";
  return (
    <li className="search-result" data-testid={place ? `search-result-${r.kind}-${r.id}` : `search-result-${r.id}`} data-kind={r.kind}>
      <span className="name">{r.name}</span>
      <span className="muted">{t(KIND_LABEL[r.kind])}</span>
      <span className="score" data-testid="search-score" title={t("advancedSearch.scoreHelp.title")}>
        {Math.round(result.score * 100)} %
      </span>
      {r.kind === "sequence" || r.kind === "circuit" ? (
        <>
          <button type="button" aria-label={`${t("catalogue.action.launch")} — ${r.name}`} disabled={!stopped} onClick={() => act(() => void guardedStart({ name: r.name, mode: r.kind as "sequence" | "circuit", id: r.id }))}>
            <Play size={14} aria-hidden />
          </button>
          <button type="button" onClick={() => act(() => entityActions.configure(r.kind as "sequence" | "circuit", r.id))}>
            {t("catalogue.action.configure")}
          </button>
        </>
      ) : (
        <>
          {r.kind === "dungeon" && (
            <button type="button" data-testid="search-result-launch" aria-label={`${t("catalogue.action.launch")} — ${r.name}`} disabled={!stopped} onClick={() => void launchDungeonResult(r)}>
              <Play size={14} aria-hidden />
            </button>
          )}
          {place && (
            <button type="button" data-testid="search-result-open" onClick={() => void openPlaceResult(r)}>
              {t("catalogue.action.configure")}
            </button>
          )}
        </>
      )}
    </li>
  );
}

export type CriteriaTab = "harvest" | "combat";
export type Origin = "harvest" | "loot";

/** A row of tabs: one selected, the arrow keys and Home/End move the selection. */
function Tabs<K extends string>({ label, keys, selected, onSelect, text, count, idBase }: { label: string; keys: readonly K[]; selected: K; onSelect: (k: K) => void; text: (k: K) => string; count: (k: K) => number; idBase: string }) {
  const refs = useRef<Partial<Record<K, HTMLButtonElement | null>>>({});
  const move = (e: KeyEvent, k: K) => {
    const i = keys.indexOf(k);
    const to = e.key === "ArrowRight" ? keys[(i + 1) % keys.length] : e.key === "ArrowLeft" ? keys[(i - 1 + keys.length) % keys.length] : e.key === "Home" ? keys[0] : e.key === "End" ? keys[keys.length - 1] : undefined;
    if (to === undefined) return;
    e.preventDefault();
    onSelect(to);
    refs.current[to]?.focus();
  };
  return (
    <div role="tablist" aria-label={label} className="search-tabs">
      {keys.map((k) => {
        const n = count(k);
        return (
          <button
            key={k}
            ref={(el) => {
              refs.current[k] = el;
            }}
            type="button"
            role="tab"
            id={`${idBase}-tab-${k}`}
            aria-controls={`${idBase}-panel-${k}`}
            aria-selected={selected === k}
            tabIndex={selected === k ? 0 : -1}
            data-testid={`${idBase}-${k}`}
            onClick={() => onSelect(k)}
            onKeyDown={(e) => move(e, k)}
          >
            {text(k)}
            {n > 0 && (
              <span className="badge" data-testid={`${idBase}-${k}-count`}>
                {n}
              </span>
            )}
          </button>
        );
      })}
    </div>
  );
}

function RecentTab() {
  const t = useT();
  const { load, retry } = useRecentRuns();
  if (load.state === "loading") return <p className="muted">{t("common.loading")}</p>;
  if (load.state === "failed") return <LoadFailed retry={retry} />;
  if (load.runs.length === 0)
    return (
      <div className="catalogue-empty">
        <h3>{t("advancedSearch.empty.recentTitle")}</h3>
        <p>{t("advancedSearch.empty.recentDesc")}</p>
      </div>
    );
  const now = Date.now();
  const groups = new Map<string, typeof load.runs>();
  for (const run of load.runs) {
    const key = ageSection(run.startMs === null ? null : run.startMs / 1000, now);
    groups.set(key, [...(groups.get(key) ?? []), run]);
  }
  return (
    <div data-testid="search-recent">
      {[...groups].map(([key, runs]) => (
        <section key={key}>
          <h3>{t(key)}</h3>
          {runs.map((run) => (
            <RunCard key={run.sourceFile} run={run} route={undefined} now={now} />
          ))}
        </section>
      ))}
    </div>
  );
}

export function AdvancedSearch() {
  const t = useT();
  const input = useRef<HTMLInputElement>(null);
  const [query, setQuery] = useState("");
  const [kinds, setKinds] = useState<Kind[]>(["sequence", "circuit"]);
  const [types, setTypes] = useState<string[]>([]);
  const [yields, setYields] = useState<YieldChoice[]>(["kamas"]);
  const [monsters, setMonsters] = useState<number[]>([]);
  const [monsterRange, setMonsterRange] = useState<Range | null>(null);
  const [loot, setLoot] = useState<number[]>([]);
  const [lootRange, setLootRange] = useState<Range | null>(null);
  // which criteria show: resources (gathered, or dropped by monsters) or the bestiary; the others stay chosen
  const [tab, setTab] = useState<CriteriaTab>("harvest");
  const [origin, setOrigin] = useState<Origin>("harvest");
  const beasts = useSearchBestiary();
  const figures = useRouteFigures();
  const levelRange = useMapFilter((s) => s.levelRange);
  const sequences = useWorldmapData((s) => s.sequences);
  const circuits = useWorldmapData((s) => s.circuits);
  const usage = useWorldmapData((s) => s.usageCounts);
  useEffect(() => {
    const data = useWorldmapData.getState();
    void data.loadSequences();
    void data.loadCircuits();
    void data.loadUsage();
    const id = setTimeout(() => input.current?.focus(), FOCUS_AFTER_MS);
    return () => clearTimeout(id);
  }, []);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented) return;
      if (document.activeElement === input.current && input.current?.value) return;
      useAppStore.getState().closeOverlay();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
  const label = (c: ResourceCategory) => t(`resourceCategory.${c}`);
  const beastFacts = beasts.state === "ready" ? beasts.byId : undefined;
  const monsterName = useMemo(() => (id: number) => beastFacts?.get(id)?.name, [beastFacts]);
  // the dungeons and hunts join the searched set (and their monsters the criterion) only when searched
  const places = usePlaceRoutes(searchedKinds({ kinds }), monsterName);
  const routes = useMemo(() => {
    const counts = runCounts(usage);
    const all = [...sequences.map((s) => sequenceRoute(s, counts)), ...circuits.map((c) => circuitRoute(c, counts))];
    return [...(figures ? all.map((r) => ({ ...r, yields: yieldsOf(figures.get(r.id) ?? undefined) })) : all), ...places];
  }, [sequences, circuits, usage, figures, places]);
  const held = useMemo(() => [...new Set(routes.flatMap((r) => r.monsterIds))], [routes]);
  const facts = beasts.state === "ready" ? beasts.byId : undefined;
  const heldFacts = useMemo(() => (facts ? held.flatMap((id) => facts.get(id) ?? []) : []), [facts, held]);
  // the range is the chosen one within the library's monster levels; at the bounds it filters nothing
  const bounds = monsterBounds(heldFacts);
  const shownRange = boundedRange(monsterRange, bounds);
  const rangeSet = shownRange[0] !== bounds[0] || shownRange[1] !== bounds[1];
  const drops = useSearchLoot(held);
  const dropped = drops.state === "ready" ? drops : undefined;
  const itemRange = lootRangeOrNone(lootRange);
  const criteria: Criteria = { query, kinds, types, levelRange, yields, monsters, monsterRange: rangeSet ? shownRange : null, bestiary: facts, loot, lootRange: itemRange, drops: dropped?.drops, items: dropped?.items };
  const results = useMemo(() => search(routes, criteria, label), [routes, query, kinds, types, levelRange, yields, monsters, rangeSet, shownRange[0], shownRange[1], facts, loot, itemRange?.[0], itemRange?.[1], dropped, t]); // eslint-disable-line react-hooks/exhaustive-deps
  // the loot offered is what the targeted monsters drop, or every monster of the library without one
  const aimed = targetedMonsters(routes, criteria);
  const lootSources = useMemo(() => (aimed.length ? aimed : held), [aimed.join(","), held]); // eslint-disable-line react-hooks/exhaustive-deps
  // items no longer offered (the monsters searched for changed) leave the choice
  useEffect(() => {
    if (!dropped) return;
    const offered = offeredLoot(dropped, lootSources);
    setLoot((chosen) => (chosen.every((id) => offered.has(id)) ? chosen : chosen.filter((id) => offered.has(id))));
  }, [dropped, lootSources]);
  const noneInRange = results.length === 0 && ((monsters.length > 0 && rangeSet) || (loot.length > 0 && itemRange !== null && targetedLoot(criteria).length === 0));
  const reset = () => {
    setQuery("");
    setTypes([]);
    setKinds(["sequence", "circuit"]);
    setYields(["kamas"]);
    setMonsters([]);
    setMonsterRange(null);
    setLoot([]);
    setLootRange(null);
    useMapFilter.getState().setLevelRange([0, 200]);
    input.current?.focus();
  };
  const toggle = <T,>(list: T[], x: T): T[] => (list.includes(x) ? list.filter((y) => y !== x) : [...list, x]);
  return (
    <section className="overlay advanced-search" data-testid="advanced-search" aria-label={t("toolbar.advancedSearch")}>
      <div className="search-criteria">
        <label className="search-field">
          <Search size={16} aria-hidden />
          <input ref={input} type="search" data-testid="advanced-search-input" aria-label={t("advancedSearch.placeholder")} placeholder={t("advancedSearch.placeholder")} value={query} onChange={(e) => setQuery(e.target.value)} />
        </label>
        <fieldset>
          <legend>{t("advancedSearch.kinds")}</legend>
          {KINDS.map((k) => (
            <label key={k}>
              <input type="checkbox" checked={kinds.includes(k)} onChange={() => setKinds(toggle(kinds, k))} /> {t(`advancedSearch.kind.${k}`)}
            </label>
          ))}
        </fieldset>
        <fieldset data-testid="search-yields">
          <legend>{t("advancedSearch.yield")}</legend>
          {(["kamas", "xp"] as const).map((y) => (
            <label key={y}>
              <input type="checkbox" checked={yields.includes(y)} onChange={() => setYields(toggle(yields, y))} /> {t(`advancedSearch.yieldKind.${y}`)}
            </label>
          ))}
        </fieldset>
        <Tabs
          label={t("advancedSearch.criteria.label")}
          keys={["harvest", "combat"] as const}
          selected={tab}
          onSelect={setTab}
          text={(k) => t(`advancedSearch.criteria.${k}`)}
          count={(k) => (k === "harvest" ? types.length + loot.length : monsters.length)}
          idBase="search-criteria"
        />
        <div role="tabpanel" id="search-criteria-panel-harvest" aria-labelledby="search-criteria-tab-harvest" hidden={tab !== "harvest"}>
          <Tabs
            label={t("advancedSearch.origin.label")}
            keys={["harvest", "loot"] as const}
            selected={origin}
            onSelect={setOrigin}
            text={(k) => t(`advancedSearch.origin.${k}`)}
            count={(k) => (k === "harvest" ? types.length : loot.length)}
            idBase="search-origin"
          />
          <fieldset role="tabpanel" id="search-origin-panel-harvest" aria-labelledby="search-origin-tab-harvest" hidden={origin !== "harvest"}>
            <legend>{t("advancedSearch.resources")}</legend>
            {RESOURCE_CATEGORIES.map((c) => (
              <details key={c}>
                <summary>{label(c)}</summary>
                {typesOf(c).map((r) => (
                  <label key={r.key} data-testid={`search-type-${r.key}`}>
                    <input type="checkbox" checked={types.includes(r.key)} onChange={() => setTypes(toggle(types, r.key))} /> {r.name}
                  </label>
                ))}
              </details>
            ))}
          </fieldset>
          <div role="tabpanel" id="search-origin-panel-loot" aria-labelledby="search-origin-tab-loot" hidden={origin !== "loot"}>
            <LootCriteria loot={drops} monsters={lootSources} chosen={loot} onChosen={setLoot} range={lootRange} onRange={setLootRange} />
          </div>
        </div>
        <div role="tabpanel" id="search-criteria-panel-combat" aria-labelledby="search-criteria-tab-combat" hidden={tab !== "combat"}>
          <MonsterCriteria beasts={beasts} held={held} chosen={monsters} onChosen={setMonsters} range={monsterRange} onRange={setMonsterRange} />
        </div>
        <button type="button" data-testid="advanced-search-reset" onClick={reset}>
          {t("advancedSearch.resetFilters")}
        </button>
      </div>
      <div className="search-results" data-testid="advanced-search-results" aria-live="polite">
        {!hasCriteria(criteria) ? (
          <>
            <h2>{t("advancedSearch.tab.recent")}</h2>
            <RecentTab />
          </>
        ) : (
          <>
            <h2>{t("advancedSearch.tab.results", { count: results.length })}</h2>
            {results.length === 0 && <p className="muted">{t(noneInRange ? "advancedSearch.noneInLevelRange" : "advancedSearch.empty.noResult")}</p>}
            {SECTIONS.map((sec) => {
              const items = results.filter((r) => matchSection(r.score) === sec);
              return items.length ? (
                <section key={sec} data-testid={`search-section-${sec}`}>
                  <h3>{t(`advancedSearch.match.${sec}`)}</h3>
                  <ul>
                    {items.map((r) => (
                      <ResultRow key={`${r.route.kind}:${r.route.id}`} result={r} />
                    ))}
                  </ul>
                </section>
              ) : null;
            })}
            <details className="score-help">
              <summary>{t("advancedSearch.scoreHelp.title")}</summary>
              <ul>
                <li>{t("advancedSearch.scoreHelp.text")}</li>
                <li>{t("advancedSearch.scoreHelp.richness")}</li>
                <li>{t("advancedSearch.scoreHelp.density")}</li>
                <li>{t("advancedSearch.scoreHelp.purity")}</li>
                <li>{t("advancedSearch.scoreHelp.coverage")}</li>
                {loot.length > 0 && <li>{t("advancedSearch.scoreHelp.drop")}</li>}
              </ul>
            </details>
          </>
        )}
      </div>
    </section>
  );
}

export default AdvancedSearch;
