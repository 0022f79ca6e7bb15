// The statistics overlay: the rail (title, period, filters, the grouped session list) and the
// view (set or session, axis tabs). Loaded on demand, with its charts.
import { useVirtualizer } from "@tanstack/react-virtual";
import "./stats.css";
import { useEffect, useMemo, useRef, useState } from "react";
import { DialogShell, DialogTitle } from "../components/DialogShell";
import { Play, Settings2, Sprout, Swords, TentTree } from "lucide-react";
import { useEntityActivityStore } from "../settings/entityActivity";
import { useShallow } from "zustand/react/shallow";
import { guardedStart } from "../bot/launch";
import { useBotStore } from "../bot/store";
import { entityActions } from "../mapscreen/slots";
import { useWorldmapData } from "../routes/worldmapData";
import { cardActions, routeCardOf, type RouteCard } from "./routeCard";
import { useT } from "../i18n";
import { useAppStore } from "../stores/app";
import { shortDuration, type Translate } from "./format";
import { cardFigureLines, sessionFigures } from "./cardFigures";
import { FigureSlots } from "./FigureSlots";
import { LIST_OVERSCAN, sampleWindow, wantedSessions } from "./loading";
import { SessionView, sessionDate } from "./SessionView";
import { BestiaryView, CombatView, type CombatInput } from "./CombatViews";
import { ReplayLayer } from "./ReplayLayer";
import { InventoryView } from "./InventoryView";
import { SaleView } from "./SaleView";
import { DungeonsView, HuntsView, type RunInput } from "./RunViews";
import type { DungeonRun, Hunt } from "./runs";
import { useReplayStore } from "./replayStore";
import { GlobalView, HarvestView, type SetInput } from "./SetViews";
import { activityOf, caches, combatsOf, dungeonRunsOf, huntsOf, useStatsStore, type Axis } from "./store";
import { automaticPeriod, errorCount, groupedList, isError, playedSeconds, PERIODS, sortNewestFirst, text, visibleSessions, type ListItem, type SessionRow } from "./sessions";

export const RELOAD_AFTER_STOP_MS = 500;

/** The axes offered for the sessions shown, by their data and the context. */
export function offeredAxes(rows: readonly SessionRow[], contextType: string, activity: (id: string) => ReturnType<typeof activityOf>): Axis[] {
  const axes: Axis[] = ["global"];
  const harvest = contextType !== "hunt" && rows.some((r) => activity(r.id)?.harvests.some((h) => typeof h.displayed === "number" && h.displayed > 0));
  if (harvest) axes.push("harvest");
  const combats = rows.some((r) => activity(r.id)?.combatTotals.some((c) => typeof c.combats === "number" && c.combats > 0));
  if (combats) axes.push("combat");
  if (rows.some((r) => r.type === "hunt")) axes.push("hunts");
  if (rows.some((r) => r.type === "dungeon" || r.type === "circuit")) axes.push("dungeons");
  if (rows.some((r) => activity(r.id)?.harvests.some((h) => typeof h.displayed === "number" && h.displayed > 0) || activity(r.id)?.loot.some((l) => typeof l.quantity === "number" && l.quantity > 0))) axes.push("inventory");
  if (combats) axes.push("bestiary");
  if (rows.some((r) => (activity(r.id)?.sales.length ?? 0) > 0)) axes.push("sale");
  return axes;
}

function CardBadge({ card, t }: { card: RouteCard; t: Translate }) {
  if (card.kind !== "sequence" && card.kind !== "circuit") return null;
  const which = card.kind === "circuit" ? "Circuit" : "Sequence";
  if (card.status === "deleted")
    return (
      <span className="stats-card-badge deleted" data-testid="stats-card-deleted" title={t(`availability.deleted${which}Tooltip`)}>
        {t(`availability.deleted${which}Title`)}
      </span>
    );
  if (card.status === "locked")
    return (
      <span className="stats-card-badge locked" data-testid="stats-card-locked" title={t(`availability.seasonalClosed${which}`)}>
        {t("availability.seasonalBadge")}
      </span>
    );
  return null;
}

/** What the card's entity does by its stored settings: harvest and combat icons, and for a sequence a camp without its map. */
function ActivityIcons({ card, t }: { card: RouteCard; t: Translate }) {
  const scope = card.kind === "sequence" || card.kind === "circuit" || card.kind === "dungeon" ? card.kind : null;
  const loaded = useEntityActivityStore((s) => (scope ? !!s.scopes[scope] : false));
  if (!scope || !loaded || card.entityId === null || card.status === "deleted") return null;
  const a = useEntityActivityStore.getState().activityOf(scope, card.entityId);
  const campMissing = scope === "sequence" && a.campMissing;
  if (!a.harvest && !a.combat && !campMissing) return null;
  return (
    <span className="stats-card-activities" data-testid="stats-card-activities">
      {a.harvest && <Sprout size={13} role="img" aria-label={t("activities.harvest")} />}
      {a.combat && <Swords size={13} role="img" aria-label={t("activities.combat")} />}
      {campMissing && (
        <span className="stats-card-badge camp" data-testid="stats-card-camp-missing" title={t("launchBlocked.campDesc")}>
          <TentTree size={13} aria-hidden /> {t("launchBlocked.campTitle")}
        </span>
      )}
    </span>
  );
}

/** The kind label of a context or a card: the route kinds, "Donjon", or the hunt place's fallback name. */
export function kindLabel(kind: string, t: Translate): string {
  if (kind === "sequence" || kind === "circuit") return t(`botConfig.${kind}`);
  if (kind === "hunt") return t("hunt.marker.fallbackName");
  return t(`stats.kind.${kind}`);
}

export function SessionCard({ row, selected, onClick, t }: { row: SessionRow; selected: boolean; onClick(): void; t: Translate }) {
  const played = playedSeconds(row);
  const lists = useWorldmapData(useShallow((w) => ({ sequences: w.sequences, circuits: w.circuits, seasonalSequenceIds: w.seasonalSequenceIds, seasonalCircuitIds: w.seasonalCircuitIds, sequencesLoaded: w.sequencesLoaded, circuitsLoaded: w.circuitsLoaded })));
  const stopped = useBotStore((b) => b.botState === "stopped");
  const card = routeCardOf(row, lists);
  const figures = sessionFigures({ row, kind: card.kind, activity: activityOf(row.id), hunts: huntsOf(row.id), dungeonRuns: dungeonRunsOf(row.id) });
  const actions = cardActions(card, stopped);
  const name = text(row, "name") ?? row.id;
  const mode = card.kind === "circuit" ? "circuit" : "sequence";
  const configure = () => {
    useStatsStore.getState().close();
    useAppStore.getState().closeOverlay();
    entityActions.configure(mode, card.entityId!);
  };
  return (
    <div className={selected ? "stats-card selected" : "stats-card"} data-testid="stats-card" data-kind={card.kind ?? "generic"}>
      <button type="button" className="stats-card-main" aria-pressed={selected} data-testid="stats-session-row" data-session-id={row.id} onClick={onClick}>
        <span className="stats-card-name">
          {isError(row) && <span className="stats-error-mark" aria-label={t("stats.error")}>!</span>}
          {name}
        </span>
        <span className="stats-card-meta">
          {card.kind && <>{kindLabel(card.kind, t)} · </>}
          {sessionDate(row)} · {shortDuration(t, played)}
        </span>
        <ActivityIcons card={card} t={t} />
        <FigureSlots lines={cardFigureLines(card.kind ?? "sequence", figures, t, { ofSession: true })} testId="stats-card-figures" />
      </button>
      {(actions.play || actions.configure || card.status === "deleted" || card.status === "locked") && (
        <span className="stats-card-actions">
          <CardBadge card={card} t={t} />
          {actions.play && (
            <button type="button" data-testid="stats-card-play" aria-label={`${t("catalogue.action.launch")} — ${name}`} title={t("catalogue.action.launch")} onClick={() => void guardedStart({ name, mode, id: card.entityId! })}>
              <Play size={14} aria-hidden />
            </button>
          )}
          {actions.configure && (
            <button type="button" data-testid="stats-card-configure" aria-label={`${t("catalogue.action.configure")} — ${name}`} title={t("catalogue.action.configure")} onClick={configure}>
              <Settings2 size={14} aria-hidden />
            </button>
          )}
        </span>
      )}
    </div>
  );
}

function SessionList({ items, selectedId, onVisible }: { items: ListItem[]; selectedId: string | null; onVisible(rows: SessionRow[]): void }) {
  const t = useT() as Translate;
  const parent = useRef<HTMLDivElement>(null);
  const v = useVirtualizer({ count: items.length, getScrollElement: () => parent.current, estimateSize: (i) => (items[i]!.kind === "header" ? 28 : 72), overscan: LIST_OVERSCAN, getItemKey: (i) => (items[i]!.kind === "header" ? `h:${(items[i] as { group: string }).group}` : (items[i] as { row: SessionRow }).row.id) });
  const virtual = v.getVirtualItems();
  const inView = virtual.map((x) => items[x.index]).flatMap((i) => (i && i.kind === "row" ? [i.row] : []));
  const key = inView.map((r) => r.id).join(",");
  useEffect(() => onVisible(inView), [key]); // eslint-disable-line react-hooks/exhaustive-deps
  // the group of the row under the top edge stays on top while scrolling
  const offset = v.scrollOffset ?? 0;
  const top = offset > 0 ? [...virtual].reverse().find((x) => x.start <= offset) : undefined;
  const sticky = top ? items[top.index]!.group : null;
  return (
    <div className="stats-list" ref={parent} data-testid="stats-session-list">
      {sticky && <div className="stats-group-header sticky">{t(`stats.group.${sticky}`)}</div>}
      <div style={{ height: v.getTotalSize(), position: "relative" }}>
        {virtual.map((x) => {
          const item = items[x.index]!;
          return (
            <div key={x.key} data-index={x.index} ref={v.measureElement} style={{ position: "absolute", top: 0, left: 0, right: 0, transform: `translateY(${x.start}px)` }}>
              {item.kind === "header" ? (
                <div className="stats-group-header" data-testid={`stats-group-${item.group}`}>
                  {t(`stats.group.${item.group}`)}
                </div>
              ) : (
                <SessionCard row={item.row} selected={item.row.id === selectedId} t={t} onClick={() => useStatsStore.getState().select(item.row.id)} />
              )}
            </div>
          );
        })}
      </div>
    </div>
  );
}

/** The session segment's tooltip: name, error, date and the session's time budget. */
function sessionTooltip(r: SessionRow, t: Translate): string {
  const limit = typeof r.session_limit_s === "number" && r.session_limit_s > 0 ? r.session_limit_s : null;
  return [text(r, "name") ?? "", isError(r) ? t("stats.error") : null, t("stats.sessionOf", { date: sessionDate(r) }), limit ? t("stats.budget", { duration: shortDuration(t, limit) }) : null].filter(Boolean).join(" · ");
}

export default function StatsOverlay() {
  const t = useT() as Translate;
  const s = useStatsStore();
  const [listRows, setListRows] = useState<SessionRow[]>([]);
  const [now, setNow] = useState(() => Date.now());
  const close = () => {
    useReplayStore.getState().close();
    useStatsStore.getState().close();
    useAppStore.getState().closeOverlay();
  };
  // the cards show what their entities do by their stored settings
  useEffect(() => {
    const a = useEntityActivityStore.getState();
    if (!a.loading && Object.keys(a.scopes).length === 0) void a.load();
  }, []);
  // a stop of the bot reads the newest runs again a moment later
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const off = useBotStore.subscribe((b, prev) => {
      if (prev.botState !== "stopped" && b.botState === "stopped") {
        clearTimeout(timer);
        timer = setTimeout(() => {
          setNow(Date.now());
          void useStatsStore.getState().reloadAfterStop();
        }, RELOAD_AFTER_STOP_MS);
      }
    });
    return () => {
      off();
      clearTimeout(timer);
    };
  }, []);
  const sessions = s.data?.sessions ?? null;
  const filters = { period: s.period, errorsOnly: s.errorsOnly, hideNoGain: s.hideNoGain };
  const visible = useMemo(() => (sessions ? sortNewestFirst(visibleSessions(sessions, filters, now, s.selectedId)) : []), [sessions, s.period, s.errorsOnly, s.hideNoGain, s.selectedId, now]); // eslint-disable-line react-hooks/exhaustive-deps
  const items = useMemo(() => groupedList(visible, now), [visible, now]);
  const selected = (s.selectedId && sessions?.find((r) => r.id === s.selectedId)) || null;
  const setView = !selected;
  // what is loaded: the selected session, the list rows in view, and the window of a set view
  useEffect(() => {
    void s.ensureSessions(wantedSessions({ selected, listRows, visibleNewestFirst: visible, setView }));
  }, [selected, listRows, visible, setView]); // eslint-disable-line react-hooks/exhaustive-deps
  // the cards of dungeon and hunt runs in view read their figures from their runs
  useEffect(() => {
    const dungeons = listRows.filter((r) => text(r, "type") === "dungeon");
    const hunts = listRows.filter((r) => text(r, "type") === "hunt");
    if (dungeons.length) void s.ensureRuns(dungeons, "dungeons");
    if (hunts.length) void s.ensureRuns(hunts, "hunts");
  }, [listRows]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => {
    if (selected) void s.ensureSelected(selected);
    useStatsStore.setState({ breadcrumbDate: selected ? sessionDate(selected) : null });
  }, [selected]); // eslint-disable-line react-hooks/exhaustive-deps

  const windowed = sampleWindow(visible);
  const loadedWindow = windowed.rows.filter((r) => caches.activity.has(r.id));
  const useTotals = s.period === "all" && !s.errorsOnly && !s.hideNoGain && !selected && !!s.data?.dbTotals && Object.keys(s.data.dbTotals).length > 0;
  const input: SetInput = useMemo(
    () => ({
      rows: visible,
      windowRows: loadedWindow,
      sampled: windowed.sampled,
      activity: activityOf,
      period: s.period,
      now,
      totals: useTotals ? { quantity: s.data!.dbTotals!, kamas: s.data!.dbValues ?? {} } : null,
    }),
    [visible, s.cacheVersion, s.period, now, useTotals], // eslint-disable-line react-hooks/exhaustive-deps
  );
  const shownRows = selected ? [selected] : loadedWindow;
  const axes = offeredAxes(shownRows, s.context?.type ?? "global", activityOf);
  const axis = axes.includes(s.axis) ? s.axis : axes[0]!;
  const runAxis = axis === "dungeons" || axis === "hunts";
  const combatAxis = axis === "combat" || axis === "bestiary" || runAxis;
  const combatRows = (selected ? [selected] : windowed.rows).filter((r) => (axis === "dungeons" ? r.type === "dungeon" || r.type === "circuit" : axis === "hunts" ? r.type === "hunt" : true));
  const combatKey = combatAxis ? combatRows.map((r) => r.id).join(",") : "";
  useEffect(() => {
    if (combatAxis) void s.ensureCombats(combatRows);
    if (runAxis) void s.ensureRuns(combatRows, axis);
  }, [combatKey, axis]); // eslint-disable-line react-hooks/exhaustive-deps
  // the replay closes with the overlay
  useEffect(() => () => useReplayStore.getState().close(), []);
  const combatInput: CombatInput = useMemo(() => {
    const loaded = [...combatRows].reverse().flatMap((r) => {
      const c = combatsOf(r.id);
      return c ? [c] : [];
    });
    return { perSession: loaded, sampled: !selected && windowed.sampled, sampleCount: loaded.length, loading: loaded.length < combatRows.length };
  }, [combatKey, s.cacheVersion]); // eslint-disable-line react-hooks/exhaustive-deps
  const runInput = useMemo(() => {
    if (!runAxis) return null;
    const of = axis === "dungeons" ? dungeonRunsOf : huntsOf;
    const loaded = combatRows.flatMap((r) => {
      const runs = of(r.id);
      const c = combatsOf(r.id);
      return runs && c ? [{ id: r.id, runs, combats: c }] : [];
    });
    return { sessions: loaded, loading: loaded.length < combatRows.length };
  }, [combatKey, axis, s.cacheVersion]); // eslint-disable-line react-hooks/exhaustive-deps
  // the combat and dungeon set views draw the period's progress; a session's view does not
  const periodContext = useMemo(() => {
    if (selected) return undefined;
    const starts = new Map(visible.map((r) => [r.id, r.started_at]));
    return { period: s.period, now, sessionStart: (id: string) => starts.get(id) };
  }, [selected, visible, s.period, now]);
  const auto = sessions ? automaticPeriod(sessions, s.hideNoGain, now) : "30d";
  const active = s.period !== auto || s.errorsOnly || !s.hideNoGain;
  const ctx = s.context;
  const subtitle = !ctx || ctx.type === "global" ? t("stats.allSessions") : `${ctx.name} · ${kindLabel(ctx.type, t)}`;
  const onCancel = () => (useStatsStore.getState().selectedId ? useStatsStore.getState().select(null) : close());
  const errors = sessions ? errorCount(sessions, s.period, now) : 0;

  return (
    <DialogShell testId="stats-overlay" className="stats-overlay" onCancel={onCancel}>
      <aside className="stats-rail" data-testid="stats-rail">
        <div className="stats-rail-head">
          <DialogTitle>
            {t("stats.title")}
            {active && <span className="stats-filter-mark" aria-label={t("stats.filtersActive")}> •</span>}
          </DialogTitle>
          <button type="button" className="close" onClick={close} aria-label={t("common.close")}>
            ×
          </button>
        </div>
        <p className="stats-subtitle" data-testid="stats-subtitle">
          {subtitle}
        </p>
        <div className="stats-periods" role="radiogroup" aria-label={t("stats.periodLabel")}>
          {PERIODS.map((p) => (
            <button key={p} type="button" role="radio" aria-checked={s.period === p} data-testid={`stats-period-${p}`} onClick={() => s.setPeriod(p)}>
              {t(`stats.period.${p}`)}
            </button>
          ))}
        </div>
        <button type="button" disabled={!active} onClick={() => s.resetFilters(now)} data-testid="stats-reset">
          {t("stats.resetFilters")}
        </button>
        <label className="stats-switch">
          <input type="checkbox" role="switch" checked={!s.hideNoGain} disabled={s.errorsOnly} onChange={(e) => s.setHideNoGain(!e.target.checked)} />
          {t("stats.showNoGain")}
        </label>
        <label className="stats-switch">
          <input type="checkbox" role="switch" checked={s.errorsOnly} onChange={(e) => s.setErrorsOnly(e.target.checked)} />
          {t("stats.errorsOnly")} <span className="stats-badge">{errors}</span>
        </label>
        {sessions && <SessionList items={items} selectedId={s.selectedId} onVisible={setListRows} />}
      </aside>
      <main className="stats-main">
        {!sessions ? (
          <div className="stats-skeleton" data-testid="stats-loading" aria-busy="true">
            <div />
            <div />
            <div />
          </div>
        ) : sessions.length === 0 ? (
          <div className="stats-empty" data-testid="stats-no-data">
            <h2>{t("stats.noData")}</h2>
            {ctx && ctx.type !== "global" && <p>{t(`stats.noDataDesc${ctx.type[0]!.toUpperCase()}${ctx.type.slice(1)}`)}</p>}
          </div>
        ) : (
          <>
            <header className="stats-view-head">
              <div className="stats-scope" role="radiogroup" aria-label={t("stats.scopeLabel")}>
                <button type="button" role="radio" aria-checked={!selected} data-testid="stats-scope-all" onClick={() => s.select(null)}>
                  {t("stats.allSessions")} ({visible.length})
                </button>
                <button
                  type="button"
                  role="radio"
                  aria-checked={!!selected}
                  data-testid="stats-scope-session"
                  disabled={!visible.length}
                  title={selected ? sessionTooltip(selected, t) : undefined}
                  onClick={() => {
                    if (selected) return;
                    const target = (s.lastSelectedId && visible.find((r) => r.id === s.lastSelectedId)) || visible[0];
                    if (target) s.select(target.id);
                  }}
                >
                  {selected && isError(selected) && <span className="stats-error-mark">!</span>}
                  {t("stats.session")}
                </button>
              </div>
              <div className="stats-axes" role="tablist" aria-label={t("stats.axesLabel")}>
                {axes.map((a) => (
                  <button key={a} type="button" role="tab" aria-selected={a === axis} data-testid={`stats-axis-${a}`} onClick={() => s.setAxis(a)}>
                    {t(`stats.axis.${a}`)}
                  </button>
                ))}
              </div>
              {s.loadingSessions && <span className="stats-loading-mark" data-testid="stats-loading-sessions" aria-live="polite">{t("stats.loadingSessions")}</span>}
            </header>
            {(axis === "inventory" || axis === "sale") && (selected || visible.length > 0) ? (
              (() => {
                const one = selected ? { ...input, rows: [selected], windowRows: caches.activity.has(selected.id) ? [selected] : [], sampled: false, totals: null } : input;
                return axis === "inventory" ? <InventoryView input={one} /> : <SaleView input={one} grain={selected ? "session" : "period"} />;
              })()
            ) : combatAxis && (selected || visible.length > 0) ? (
              axis === "combat" ? (
                <CombatView input={combatInput} period={periodContext} />
              ) : axis === "dungeons" ? (
                <DungeonsView input={runInput as RunInput<DungeonRun>} period={periodContext} />
              ) : axis === "hunts" ? (
                <HuntsView input={runInput as RunInput<Hunt>} />
              ) : (
                <BestiaryView input={combatInput} />
              )
            ) : selected ? (
              <SessionView
                key={selected.id}
                row={selected}
                activity={activityOf(selected.id)}
                blocks={caches.blocks.peek(selected.id) ?? []}
                harvests={caches.harvests.peek(selected.id)}
                deleteSession={(id) => s.deleteSession(id)}
                onDeleted={() => setNow(Date.now())}
              />
            ) : visible.length === 0 ? (
              <div className="stats-empty" data-testid="stats-no-period-data">
                <h2>{t("stats.noPeriodData")}</h2>
                <p>{t("stats.noPeriodDataDesc")}</p>
                {active && (
                  <button type="button" onClick={() => s.resetFilters(now)}>
                    {t("stats.resetFilters")}
                  </button>
                )}
              </div>
            ) : axis === "harvest" ? (
              <HarvestView input={input} />
            ) : (
              <GlobalView input={input} />
            )}
          </>
        )}
      </main>
      <ReplayLayer />
    </DialogShell>
  );
}
