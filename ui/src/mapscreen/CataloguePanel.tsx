// The right panel's catalogue of sequences or circuits of the shown world: search, filter, sort
// with sections, the recent activity strip and a virtualised list whose shown ids the map follows.
import { useVirtualizer } from "@tanstack/react-virtual";
import { BarChart3, ChevronDown, ChevronRight, Filter, Play, Settings2 } from "lucide-react";
import { Popover } from "radix-ui";
import { useEffect, useMemo, useRef, useState } from "react";
import { guardedStart } from "../bot/launch";
import { useBotStore } from "../bot/store";
import { useT } from "../i18n";
import { useWorldmapData } from "../routes/worldmapData";
import { useAppStore } from "../stores/app";
import { CATALOGUE_SORT_MENU, intoSections, listRows, passes, sortRoutes, yieldsOf, type CatalogueRoute, type ListRow, type SectionLabel } from "./catalogue";
import { categoryOn, useMapFilter, type ListKind } from "./mapFilter";
import { RecentStrip } from "./RecentStrip";
import { RESOURCE_CATEGORIES, type ResourceCategory } from "./resources";
import { circuitRoute, inWorld, runCounts, sequenceRoute } from "./routesOf";
import { useScreenStore } from "./screenStore";
import { entityActions } from "./slots";
import { frameRoute } from "./framing";
import { DETAIL, RowDetail } from "./RowDetail";
import type { CardFigureLine } from "../stats/cardFigures";
import { figuresEntry, useEntityFigures } from "../stats/figureHooks";
import { FigureSlots } from "../stats/FigureSlots";

export const HEADER_PX = 32;
const ROW_PX = 76;

export function sectionText(t: (k: string, o?: Record<string, unknown>) => string, l: SectionLabel): string {
  if (l.key === "letter") return String(l.values?.letter ?? "#");
  if (!l.values) return t(l.key);
  const n = (v: unknown) => (typeof v === "number" ? v.toLocaleString() : v);
  // bounds of run counts, or of the yield figure the list is sorted by
  return t(l.key, { ...l.values, min: n(l.values.min), max: n(l.values.max), unit: t(`catalogue.unit.${String(l.values.unit ?? "runs")}`) });
}

/** The routes' yield figures while `active` (loaded with the statistics, on demand); null while loading or unknown. */
export const useRouteFigures = (active = true): Map<string, Parameters<typeof yieldsOf>[0]> | null => useEntityFigures("routes", active).figures;

/** The routes of a kind in the shown world, as the catalogue sees them. */
export function useCatalogueRoutes(kind: "sequence" | "circuit"): { routes: CatalogueRoute[]; loaded: boolean } {
  const world = useAppStore((s) => s.selectedWorldId);
  const sequences = useWorldmapData((s) => s.sequences);
  const circuits = useWorldmapData((s) => s.circuits);
  const usage = useWorldmapData((s) => s.usageCounts);
  const loaded = useWorldmapData((s) => (kind === "sequence" ? s.sequencesLoaded : s.circuitsLoaded));
  useEffect(() => {
    const data = useWorldmapData.getState();
    void data.loadSequences();
    void data.loadUsage();
    if (kind === "circuit") void data.loadCircuits(true);
  }, [kind]);
  const routes = useMemo(() => {
    const counts = runCounts(usage);
    return kind === "sequence" ? sequences.filter((s) => inWorld(s, world)).map((s) => sequenceRoute(s, counts)) : circuits.filter((c) => inWorld(c, world)).map((c) => circuitRoute(c, counts));
  }, [kind, sequences, circuits, usage, world]);
  return { routes, loaded };
}

export function FilterPanel({ routes }: { routes: CatalogueRoute[] }) {
  const t = useT();
  const active = useMapFilter((s) => s.activeTypes);
  const monsters = useMapFilter((s) => s.activeMonsters);
  const on = RESOURCE_CATEGORIES.filter((c) => categoryOn(active, c));
  const count = on.length + (monsters.length ? 1 : 0);
  const categories = [...RESOURCE_CATEGORIES].sort((a, b) => t(`resourceCategory.${a}`).localeCompare(t(`resourceCategory.${b}`), "fr"));
  const hasFauna = routes.some((r) => r.monsterIds.length > 0);
  return (
    <Popover.Root>
      <Popover.Trigger asChild>
        <button type="button" className="catalogue-filter-button" data-testid="catalogue-filter" aria-label={count > 0 ? `${t("catalogue.filterTitle")} ${count}` : t("catalogue.filterTitle")}>
          <Filter size={16} aria-hidden />
          {count > 0 && (
            <span className="badge" data-testid="catalogue-filter-count" aria-hidden="true">
              {count}
            </span>
          )}
        </button>
      </Popover.Trigger>
      <Popover.Portal>
        <Popover.Content className="catalogue-filter-panel" data-testid="catalogue-filter-panel" align="end" collisionPadding={12} aria-label={t("catalogue.filterTitle")}>
          <div className="filter-head">
            <h3>{t("catalogue.filterTitle")}</h3>
            <button type="button" onClick={() => useMapFilter.getState().selectAll()} disabled={count === 0}>
              {t("catalogue.resetFilter")}
            </button>
          </div>
          {count === 0 && <p className="muted">{t("catalogue.filterNone")}</p>}
          <h4>{t("catalogue.filterGroupJobs")}</h4>
          <ul className="filter-group">
            {categories.map((c) => {
              const n = routes.filter((r) => r.categories.includes(c)).length;
              const checked = categoryOn(active, c);
              return (
                <li key={c}>
                  <label data-testid={`filter-category-${c}`}>
                    <input type="checkbox" checked={checked} onChange={() => useMapFilter.getState().toggleCategory(c)} />
                    <span>{t(`resourceCategory.${c}`)}</span>
                    <span className="muted">{t("catalogue.filterRoutes", { count: n })}</span>
                  </label>
                </li>
              );
            })}
          </ul>
          <h4>{t("catalogue.filterGroupFauna")}</h4>
          {!hasFauna && <p className="muted">{t("catalogue.noFauna")}</p>}
          <button
            type="button"
            className="link"
            onClick={() => {
              useAppStore.getState().openOverlay("search");
            }}
          >
            {t("toolbar.advancedSearch")}
          </button>
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}

function Row({ route, kind, focused, expanded, onToggle, figures }: { route: CatalogueRoute; kind: ListKind; focused: boolean; expanded: boolean; onToggle: () => void; figures: CardFigureLine[] | null }) {
  const t = useT();
  const stopped = useBotStore((s) => s.botState === "stopped");
  const running = useBotStore((s) => s.currentRun?.entityId === route.id && s.botState !== "stopped");
  const mode = kind === "circuit" ? "circuit" : "sequence";
  return (
    <>
      <div className={focused ? "catalogue-row focused" : "catalogue-row"} data-testid={`catalogue-row-${route.id}`} onMouseDown={() => useScreenStore.getState().setKeyboardFocus(route.id)}>
        <div className="catalogue-row-body">
          <button type="button" className="catalogue-row-main" data-testid={`catalogue-open-${route.id}`} aria-expanded={expanded} onClick={onToggle}>
            <span className="name">{route.name}</span>
            <span className="muted">{t("catalogue.runCount", { count: route.runs })}</span>
            {running && <span className="badge">{t("catalogue.running")}</span>}
          </button>
          {figures && <FigureSlots lines={figures} testId={`catalogue-figures-${route.id}`} />}
        </div>
        <div className="catalogue-row-actions">
          <button type="button" aria-label={`${t("catalogue.action.launch")} — ${route.name}`} title={t("catalogue.action.launch")} disabled={!stopped} onClick={() => void guardedStart({ name: route.name, mode, id: route.id })}>
            <Play size={16} aria-hidden />
          </button>
          <button type="button" aria-label={`${t("catalogue.action.configure")} — ${route.name}`} title={t("catalogue.action.configure")} onClick={() => entityActions.configure(mode, route.id)}>
            <Settings2 size={16} aria-hidden />
          </button>
          <button type="button" data-testid={`catalogue-stats-${route.id}`} aria-label={`${t("toolbar.stats")} — ${route.name}`} title={t("toolbar.stats")} onClick={() => entityActions.statistics(mode, route.id, route.name)}>
            <BarChart3 size={16} aria-hidden />
          </button>
        </div>
      </div>
      {expanded && (
        <RowDetail
          route={route}
          kind={mode}
          onReady={() => {
            useScreenStore.getState().setKeyboardFocus(route.id);
            void frameRoute(mode, route.id, "fit");
          }}
        />
      )}
    </>
  );
}

/** The open detail: another row's replaces it after the old one closed; the open row's click closes it and clears the focus. */
function useExpanded(): [string | null, (id: string) => void] {
  const [expanded, setExpanded] = useState<string | null>(null);
  const swap = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (swap.current && clearTimeout(swap.current)), []);
  const toggle = (id: string) => {
    if (swap.current) clearTimeout(swap.current);
    swap.current = null;
    if (expanded === id) {
      setExpanded(null);
      useScreenStore.getState().setKeyboardFocus(null);
    } else if (expanded === null) setExpanded(id);
    else {
      setExpanded(null);
      swap.current = setTimeout(() => setExpanded(id), DETAIL.swapMs);
    }
  };
  return [expanded, toggle];
}

function VirtualList({ rows, kind, figuresOf }: { rows: ListRow<CatalogueRoute>[]; kind: ListKind; figuresOf: (route: CatalogueRoute) => CardFigureLine[] | null }) {
  const t = useT();
  const parent = useRef<HTMLDivElement>(null);
  const focusId = useScreenStore((s) => s.keyboardFocusId);
  const [expanded, toggle] = useExpanded();
  const v = useVirtualizer({
    count: rows.length,
    getScrollElement: () => parent.current,
    estimateSize: (i) => (rows[i]!.kind === "header" ? HEADER_PX : ROW_PX),
    overscan: 8,
    getItemKey: (i) => {
      const r = rows[i]!;
      return r.kind === "header" ? `h:${r.section.id}` : r.route.id;
    },
  });
  useEffect(() => {
    if (!focusId) return;
    const i = rows.findIndex((r) => r.kind === "route" && r.route.id === focusId);
    if (i >= 0) v.scrollToIndex(i, { align: "auto" });
  }, [focusId, rows, v]);
  return (
    <div className="catalogue-scroll" ref={parent} data-testid={`catalogue-list-${kind}`} role="list">
      <div style={{ height: v.getTotalSize(), position: "relative" }}>
        {v.getVirtualItems().map((item) => {
          const row = rows[item.index]!;
          return (
            <div key={item.key} role="listitem" data-index={item.index} ref={v.measureElement} style={{ position: "absolute", top: 0, left: 0, right: 0, transform: `translateY(${item.start}px)` }}>
              {row.kind === "header" ? (
                <button type="button" className="catalogue-section" data-testid={`catalogue-section-${row.section.id}`} aria-expanded={!row.closed} onClick={() => useMapFilter.getState().toggleSection(kind, row.section.id)}>
                  {row.closed ? <ChevronRight size={14} aria-hidden /> : <ChevronDown size={14} aria-hidden />}
                  <span>{sectionText(t, row.section.label)}</span>
                  <span className="muted">{row.section.items.length}</span>
                </button>
              ) : (
                <Row route={row.route} kind={kind} focused={row.route.id === focusId} expanded={row.route.id === expanded} onToggle={() => toggle(row.route.id)} figures={figuresOf(row.route)} />
              )}
            </div>
          );
        })}
      </div>
    </div>
  );
}

export function CataloguePanel({ kind }: { kind: "sequence" | "circuit" }) {
  const t = useT();
  const { routes: listed, loaded } = useCatalogueRoutes(kind);
  const [query, setQuery] = useState("");
  const sort = useMapFilter((s) => s.catalogueSort);
  // the rows show their figures; the yield sorts order by them
  const state = useEntityFigures("routes");
  const figures = state.figures;
  // unknown figures after a failed load show no value, never a pending mark
  const figuresOf = (r: CatalogueRoute) => (state.helpers ? state.helpers.cardFigureLines(kind, figuresEntry(state, r.id), t as never, { sort }) : null);
  const routes = useMemo(() => (figures ? listed.map((r) => ({ ...r, yields: yieldsOf(figures.get(r.id) ?? undefined) })) : listed), [listed, figures]);
  const active = useMapFilter((s) => s.activeTypes);
  const monsters = useMapFilter((s) => s.activeMonsters);
  const closed = useMapFilter((s) => s.closedSections[kind]);
  const categories = useMemo(() => RESOURCE_CATEGORIES.filter((c) => categoryOn(active, c)), [active]);
  const label = (c: ResourceCategory) => t(`resourceCategory.${c}`);
  const shown = useMemo(() => routes.filter((r) => passes(r, { query, categories, monsters }, label)), [routes, query, categories, monsters, t]); // eslint-disable-line react-hooks/exhaustive-deps
  const sections = useMemo(() => intoSections(sortRoutes(shown, sort, Date.now())), [shown, sort]);
  const rows = useMemo(() => listRows(sections, closed ?? []), [sections, closed]);
  const ids = useMemo(() => rows.flatMap((r) => (r.kind === "route" ? [r.route.id] : [])), [rows]);
  useEffect(() => {
    useMapFilter.getState().setVisibleIds(kind, ids);
  }, [kind, ids]);
  useEffect(() => () => useMapFilter.getState().setVisibleIds(kind, null), [kind]);
  return (
    <section className="catalogue" data-testid={`catalogue-${kind}`} aria-label={t(kind === "sequence" ? "toolbar.sequences" : "toolbar.circuits")}>
      <RecentStrip kind={kind} routes={routes} />
      <div className="catalogue-tools">
        <input
          type="search"
          data-testid="catalogue-search"
          aria-label={t(kind === "sequence" ? "catalogue.searchPlaceholderSequence" : "catalogue.searchPlaceholderCircuit")}
          placeholder={t(kind === "sequence" ? "catalogue.searchPlaceholderSequence" : "catalogue.searchPlaceholderCircuit")}
          value={query}
          onChange={(e) => setQuery(e.target.value)}
        />
        <FilterPanel routes={routes} />
        <select aria-label={t("catalogue.sort.label")} data-testid="catalogue-sort" value={sort} onChange={(e) => useMapFilter.getState().setSort(kind, e.target.value)}>
          {CATALOGUE_SORT_MENU.map((k) => (
            <option key={k} value={k}>
              {t(`catalogue.sort.${k}`)}
            </option>
          ))}
        </select>
      </div>
      {!loaded && <p className="muted">{t("common.loading")}</p>}
      {loaded && routes.length === 0 && (
        <div className="catalogue-empty" data-testid="catalogue-empty">
          <h3>{t(kind === "sequence" ? "catalogue.empty.noSequence" : "catalogue.empty.noCircuit")}</h3>
          <p>{t(kind === "sequence" ? "catalogue.empty.noSequenceDesc" : "catalogue.empty.noCircuitDesc")}</p>
        </div>
      )}
      {loaded && routes.length > 0 && shown.length === 0 && (
        <div className="catalogue-empty" data-testid="catalogue-no-result">
          <h3>{t("catalogue.empty.noResult")}</h3>
          <p>{t("catalogue.empty.noResultDesc")}</p>
          <button
            type="button"
            onClick={() => {
              setQuery("");
              useMapFilter.getState().selectAll();
            }}
          >
            {t("catalogue.resetFilters")}
          </button>
        </div>
      )}
      {shown.length > 0 && <VirtualList rows={rows} kind={kind} figuresOf={figuresOf} />}
    </section>
  );
}

