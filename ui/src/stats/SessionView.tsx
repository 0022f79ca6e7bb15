// One session: its recap (summary band, progress, timeline, competition, time split, resources)
// and its deletion.
import { Component, useMemo, useState, type ReactNode } from "react";
import { DialogDescription, DialogShell, DialogTitle } from "../components/DialogShell";
import { useT } from "../i18n";
import { RateChart } from "./Charts";
import { clusters, competition, sessionProgress, TREND_RECENT, summarize, timelineEvents, timelineSpan, timeParts, TIMELINE_TYPES, type TimelineEvent, type TimelineType } from "./figures";
import { abbreviated, dateLocale, grouped, percent, shortDuration, type Translate } from "./format";
import type { Activity } from "./loading";
import { Kpi, Section, SlotShares, Tabs, TimeSplitView, Trend } from "./parts";
import { circuitPassages, distribution, mapCompetition, pressurePoints, priceMeta, sessionPressureSlots, sessionResourceLines, type MapTab, type PriceMeta } from "./recapParts";
import { groupText, inventoryRows, lootTotals } from "./inventory";
import { useItemRefs } from "./itemRefs";
import { localTimeMs } from "./time";
import { isRunning, num, playedSeconds, startedMs, type SessionRow } from "./sessions";

const n = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);
const TYPES: TimelineType[] = ["combat", "depot", "pause", "sequence", "restart", "monde", "sale"];
const LABEL: Record<TimelineType, string> = {
  combat: "stats.eventCombat",
  depot: "stats.eventDepot",
  pause: "stats.eventPause",
  sequence: "stats.eventSequence",
  restart: "stats.eventRestart",
  monde: "stats.eventMonde",
  sale: "stats.eventSale",
};
const PAUSE_DETAIL: Record<string, string> = {
  manual_sequence: "manual",
  manual_circuit: "manual",
  manual_interrupt: "manual",
  manual_pausable: "manual",
  manual_focus: "manual",
  periodic: "periodic",
  auto_focus: "focusLost",
  auto_focus_covered: "covered",
  periodic_circuit: "scheduled",
};
const OUTCOME: Record<string, string> = { victory: "victory", defeat: "defeat", surrendered: "surrender", surrender: "surrender" };

export const sessionDate = (r: SessionRow): string => {
  const t = startedMs(r);
  return Number.isNaN(t) ? "?" : new Date(t).toLocaleString(dateLocale(), { dateStyle: "medium", timeStyle: "short" });
};
const clock = (ms: number) => new Date(ms).toLocaleTimeString(dateLocale(), { hour: "2-digit", minute: "2-digit" });

/** The detail of an event line, all of it text (names and details come from the database). */
function eventDetail(e: TimelineEvent, t: Translate): string {
  switch (e.type) {
    case "combat":
      if (e.detail === "SURRENDERED") return t("stats.timeline.surrender");
      if (e.detail === "DEFEATED") return t("stats.timeline.defeated");
      return t(`stats.timeline.outcome.${OUTCOME[e.outcome ?? ""] ?? "unknown"}`);
    case "pause":
      return e.detail && PAUSE_DETAIL[e.detail] ? t(`stats.timeline.pause.${PAUSE_DETAIL[e.detail]}`) : (e.detail ?? "");
    case "restart":
      return e.detail === "full_restart" ? t("stats.timeline.fullRestart") : (e.detail ?? "");
    case "depot":
      return t("stats.timeline.depotCost", { kamas: grouped(Number(e.detail) || 0) });
    case "monde":
      return t("stats.timeline.arrival", { monde: e.detail ?? "" });
    case "sequence":
      return e.name ?? "";
    case "sale": {
      let parsed: Record<string, unknown> = {};
      try {
        parsed = e.detail ? (JSON.parse(e.detail) as Record<string, unknown>) : {};
      } catch {
        return e.detail ?? "";
      }
      return t("stats.timeline.saleLine", { count: n(parsed.count ?? parsed.lots), kamas: grouped(n(parsed.kamas)), fees: grouped(n(parsed.fees)) });
    }
  }
}

function Timeline({ row, activity, blocks }: { row: SessionRow; activity: Activity | undefined; blocks: Record<string, unknown>[] }) {
  const t = useT() as Translate;
  const events = useMemo(() => timelineEvents(activity, blocks), [activity, blocks]);
  const span = timelineSpan(row, activity, events);
  const [hidden, setHidden] = useState<Set<TimelineType>>(new Set());
  const [open, setOpen] = useState<TimelineEvent[] | null>(null);
  if (!span) return null;
  const width = span.end - span.start;
  const present = TYPES.filter((k) => events.some((e) => e.type === k));
  const ticks = Array.from({ length: 8 }, (_, i) => span.start + (width * i) / 7);
  return (
    <Section title={t("stats.timeline.title")} testId="stats-timeline">
      <div className="stats-timeline-filters" role="group" aria-label={t("stats.timeline.title")}>
        {present.map((k) => (
          <label key={k}>
            <input
              type="checkbox"
              checked={!hidden.has(k)}
              onChange={() => setHidden((h) => {
                const next = new Set(h);
                if (next.has(k)) next.delete(k);
                else next.add(k);
                return next;
              })}
            />{" "}
            {t(`stats.timeline.filter.${k}`)}
          </label>
        ))}
      </div>
      {!events.length && <p className="stats-note">{t("stats.timeline.empty")}</p>}
      {present
        .filter((k) => !hidden.has(k))
        .map((k) => (
          <div key={k} className="stats-timeline-row" data-testid={`stats-timeline-row-${k}`}>
            <span className="stats-timeline-name">{t(LABEL[k])}</span>
            <div className="stats-timeline-track">
              {clusters(
                events.filter((e) => e.type === k),
                span,
                0.018,
              ).map((c) => (
                <button
                  key={c[0]!.at}
                  type="button"
                  className="stats-timeline-mark"
                  style={{ left: `${(100 * (c[0]!.at - span.start)) / width}%` }}
                  aria-label={`${t(LABEL[k])} ${t("stats.timeline.at", { time: clock(c[0]!.at) })}${c.length > 1 ? ` ×${c.length}` : ""}`}
                  onClick={() => setOpen(c)}
                >
                  {c.length > 1 ? `×${c.length}` : ""}
                </button>
              ))}
            </div>
          </div>
        ))}
      <div className="stats-timeline-axis" aria-hidden="true">
        {ticks.map((tick) => (
          <span key={tick}>{clock(tick)}</span>
        ))}
      </div>
      {open && (
        <ul className="stats-timeline-lines" data-testid="stats-timeline-lines">
          {open.slice(0, 8).map((e, i) => (
            <li key={i}>
              {t(LABEL[e.type])} {t("stats.timeline.at", { time: clock(e.at) })}
              {e.durationS ? ` · ${shortDuration(t, e.durationS, { seconds: true })}` : ""} · {eventDetail(e, t)}
              {e.coords ? ` · ${e.coords}` : ""}
            </li>
          ))}
          {open.length > 8 && <li>{t("stats.timeline.more", { count: open.length - 8 })}</li>}
        </ul>
      )}
    </Section>
  );
}

export function SessionView({ row, activity, blocks, harvests, onDeleted, deleteSession }: {
  row: SessionRow;
  activity: Activity | undefined;
  blocks: Record<string, unknown>[];
  harvests: Record<string, number> | null | undefined;
  onDeleted(): void;
  deleteSession(id: string): Promise<boolean>;
}) {
  const t = useT() as Translate;
  const [confirm, setConfirm] = useState(false);
  const empty = !activity || (ACTIVITY_EMPTY(activity) && !blocks.length);
  return (
    <div className="stats-view" data-testid="stats-view-session">
      <div className="stats-session-actions">
        {!isRunning(row) && (
          <button type="button" data-testid="stats-delete" onClick={() => setConfirm(true)}>
            {t("stats.deleteSession")}
          </button>
        )}
      </div>
      {empty && activity ? (
        <Section title={t("stats.noDetail")} testId="stats-no-detail">
          <p>{t("stats.noDetailDesc")}</p>
        </Section>
      ) : (
        <RecapBoundary key={row.id} fallback={<ProvisionalRecap row={row} t={t} />}>
          <SessionRecap row={row} activity={activity} blocks={blocks} harvests={harvests} t={t} />
        </RecapBoundary>
      )}
      {confirm && (
        <DialogShell testId="stats-delete-dialog" alert tone="red" onCancel={() => setConfirm(false)}>
          <DialogTitle>{t("stats.deleteTitle")}</DialogTitle>
          <DialogDescription>{t("stats.deleteDesc", { date: sessionDate(row) })}</DialogDescription>
          <div className="stats-dialog-actions">
            <button type="button" onClick={() => setConfirm(false)}>
              {t("common.cancel")}
            </button>
            <button
              type="button"
              className="danger"
              data-testid="stats-delete-confirm"
              onClick={() => {
                setConfirm(false);
                void deleteSession(row.id).then((ok) => ok && onDeleted());
              }}
            >
              {t("stats.deleteConfirm")}
            </button>
          </div>
        </DialogShell>
      )}
    </div>
  );
}

/** A recap that fails to build leaves the provisional one from the session's row, and says so in the log. */
class RecapBoundary extends Component<{ children: ReactNode; fallback: ReactNode }, { failed: boolean }> {
  state = { failed: false };
  static getDerivedStateFromError() {
    return { failed: true };
  }
  componentDidCatch(err: unknown) {
    console.warn("⚠️ Bilan de la session illisible, bilan provisoire gardé :", err);
  }
  render() {
    return this.state.failed ? this.props.fallback : this.props.children;
  }
}

/** The recap from the session's row alone: its kamas, spending, duration and combats. */
function ProvisionalRecap({ row, t }: { row: SessionRow; t: Translate }) {
  const summary = summarize([row], "played");
  return (
    <div className="stats-band" data-testid="stats-session-recap" data-provisional="true">
      <Kpi label={t("stats.kamasPerHour")} value={abbreviated(summary.kamasPerHour, { positiveOnly: true })} />
      <Kpi label={t("stats.kamasObtained")} value={abbreviated(summary.kamas, { positiveOnly: true })} />
      <Kpi label={t("stats.kamasSpent")} value={abbreviated(summary.kamasSpent, { positiveOnly: true })} />
      <Kpi label={t("stats.sessionDuration")} value={shortDuration(t, playedSeconds(row))} />
      <Kpi label={t("stats.combats")} value={grouped(num(row, "combat_count") ?? 0)} />
    </div>
  );
}

/** The full recap: the band, progress, passages, timeline, competition, time split and resources. */
function SessionRecap({ row, activity, blocks, harvests, t }: { row: SessionRow; activity: Activity | undefined; blocks: Record<string, unknown>[]; harvests: Record<string, number> | null | undefined; t: Translate }) {
  const summary = summarize([row], "played", (id) => (id === row.id ? activity : undefined));
  const progress = sessionProgress(row, activity);
  const combatTotals = activity?.combatTotals ?? [];
  const combats = Math.max(num(row, "combat_count") ?? 0, combatTotals.reduce((a, c) => a + n(c.combats), 0));
  const won = combatTotals.reduce((a, c) => a + n(c.won), 0);
  const pressure = competition([row], () => activity);
  const time = timeParts([row], () => activity);
  const loot = useMemo(() => lootTotals(activity?.loot ?? []), [activity]);
  const { refs, names } = useItemRefs(useMemo(() => [...loot.keys()].sort((a, b) => a - b), [loot]));
  const groups = useMemo(() => distribution(inventoryRows(sessionResourceLines(harvests, activity?.harvests ?? []), loot, refs)), [harvests, activity, loot, refs]);
  const meta = priceMeta(row, activity?.harvests ?? [], activity?.loot ?? [], localTimeMs(row.price_observed_at), Date.now());
  return (
        <>
          <div className="stats-band" data-testid="stats-session-recap">
            <Kpi
              label={t("stats.kamasPerHour")}
              value={abbreviated(summary.kamasPerHour, { positiveOnly: true })}
              raw={summary.kamasPerHour}
              rate
              testId="stats-session-rate"
              trend={progress && <Trend ratio={progress.ratio} tooltip={t("stats.sessionProgressTrend", { count: TREND_RECENT, slice: shortDuration(t, progress.minutes * 60) })} />}
            />
            <Kpi label={t("stats.kamasObtained")} value={abbreviated(summary.kamas, { positiveOnly: true })} raw={summary.kamas} parts={`${t("stats.partHarvest")} ${abbreviated(summary.kamasHarvest)} · ${t("stats.partCombat")} ${abbreviated(summary.kamasCombat)}`} />
            <Kpi label={t("stats.kamasSpent")} value={abbreviated(summary.kamasSpent, { positiveOnly: true })} />
            <Kpi label={t("stats.mapsPerHour")} value={abbreviated(summary.harvestedMapsPerHour)} />
            <Kpi label={t("stats.sessionDuration")} value={shortDuration(t, playedSeconds(row))} />
            <Kpi label={t("stats.combats")} value={combatTotals.length ? `${grouped(won)} / ${grouped(combats)}` : grouped(combats)} />
            <Kpi label={t("stats.competition")} value={percent(pressure.share)} />
          </div>
          <PriceMetaLine meta={meta} t={t} />
          {progress && progress.slices.length > 0 && (
            <Section title={t("stats.sessionProgress")} testId="stats-session-progress" note={t("stats.sessionProgressDesc", { slice: shortDuration(t, progress.minutes * 60) })}>
              <RateChart points={progress.slices.map((s) => ({ label: new Date(s.start).toLocaleTimeString(dateLocale(), { hour: "2-digit", minute: "2-digit" }), value: s.perHour, trend: s.trend }))} testId="stats-session-chart" name={t("stats.kamasPerHour")} />
            </Section>
          )}
          {row.type === "circuit" && <CircuitPassages blocks={blocks} t={t} />}
          <Timeline row={row} activity={activity} blocks={blocks} />
          <SessionCompetition share={pressure.share} hours={pressure.hours} activity={activity} t={t} />
          <TimeSplitView parts={time} title={t("stats.timeTitle")} />
          {groups.length > 0 && (
            <Section title={t("stats.distribution")} testId="stats-resources">
              <table className="stats-table">
                <thead>
                  <tr>
                    <th scope="col">{t("stats.inventoryAxis.category")}</th>
                    <th scope="col">{t("stats.harvestAxis.quantity")}</th>
                    <th scope="col">{t("stats.harvestAxis.kamas")}</th>
                  </tr>
                </thead>
                {groups.map((g) => (
                  <tbody key={`${g.family}|${g.group}`} data-testid="stats-distribution-group">
                    <tr className="stats-group-row">
                      <th scope="rowgroup">
                        {groupText(t, g.group)} <span className="stats-note">{t("stats.priceMeta.valued", { priced: g.priced, total: g.rows.length })}</span>
                      </th>
                      <td>{grouped(g.quantity)}</td>
                      <td>{abbreviated(g.kamas > 0 ? g.kamas : null)}</td>
                    </tr>
                    {g.rows.map((r) => (
                      <tr key={r.key}>
                        <td>{r.family === "harvest" ? r.resourceType : (names.get(r.itemId!) ?? t("stats.inventoryAxis.itemNumber", { id: r.itemId }))}</td>
                        <td>{grouped(r.quantity)}</td>
                        <td>{abbreviated(r.kamas > 0 ? r.kamas : null)}</td>
                      </tr>
                    ))}
                  </tbody>
                ))}
              </table>
            </Section>
          )}
        </>
  );
}

/** What the session's value rests on: the harvest value, the priced resources and loot, the kamas won and the price date. */
function PriceMetaLine({ meta, t }: { meta: PriceMeta; t: Translate }) {
  const dated = Number.isFinite(meta.observedAt);
  return (
    <p className="stats-note stats-price-meta" data-testid="stats-price-meta">
      {t("stats.priceMeta.kamasValue")} {abbreviated(meta.kamasValue)} · {t("stats.priceMeta.resources")} {t("stats.priceMeta.valued", { priced: meta.resources.priced, total: meta.resources.total })} · {t("stats.priceMeta.loot")}{" "}
      {t("stats.priceMeta.valued", { priced: meta.loot.priced, total: meta.loot.total })} · {t("stats.priceMeta.kamasWon")} {abbreviated(meta.kamasWon)}
      {dated && <> · {t("stats.priceMeta.priceDate", { date: new Date(meta.observedAt).toLocaleString(dateLocale(), { dateStyle: "medium", timeStyle: "short" }) })}</>}
      {dated && meta.stale && (
        <span className="stats-stale" data-testid="stats-price-stale">
          {" "}
          · {t("stats.priceMeta.stale")}
        </span>
      )}
    </p>
  );
}

const MAP_TABS = ["contested", "favourable"] as const satisfies readonly MapTab[];

/** "Concurrence" of one session: its overall share and the maps where resources were found exhausted. */
function SessionCompetition({ share, hours, activity, t }: { share: number | null; hours: readonly { label: string; share: number | null }[]; activity: Activity | undefined; t: Translate }) {
  const [tab, setTab] = useState<MapTab>("contested");
  const maps = mapCompetition(activity?.mapPressure ?? [], tab);
  const through = useMemo(() => sessionPressureSlots(pressurePoints(activity?.timeBuckets ?? [], activity?.loops ?? [], localTimeMs)), [activity]);
  if (share === null && maps.rows.length === 0) return null;
  return (
    <Section title={t("stats.competition")} testId="stats-session-competition">
      <p className="stats-note">{percent(share)}</p>
      {through && (
        <div data-testid="stats-session-pressure">
          <h4>{t(through.minutes === null ? "stats.competitionByHour" : "stats.sessionPressure.title")}</h4>
          <p className="stats-note">{through.minutes === null ? t("stats.competitionByHourDesc") : t("stats.sessionPressure.desc", { width: shortDuration(t, through.minutes * 60) })}</p>
          <SlotShares slots={through.minutes === null ? hours : through.slots.map((s) => ({ label: clock(s.start), share: s.share }))} />
        </div>
      )}
      {maps.rows.length > 0 && (
        <>
          <h4>{t("stats.byMap.title")}</h4>
          {maps.tabs && <Tabs<MapTab> keys={MAP_TABS} value={tab} onChange={setTab} label={t("stats.byMap.title")} prefix="stats.byMap" t={t} testId="stats-map-tab" />}
          <table className="stats-table" data-testid="stats-map-competition">
            <thead>
              <tr>
                <th scope="col">{t("stats.byMap.map")}</th>
                <th scope="col">{t("stats.byMap.exhausted")}</th>
                <th scope="col">{t("stats.byMap.harvested")}</th>
                <th scope="col">{t("stats.byMap.encountered")}</th>
                <th scope="col">{t("stats.competition")}</th>
              </tr>
            </thead>
            <tbody>
              {maps.rows.map((m) => (
                <tr key={m.key}>
                  <td>{m.label}</td>
                  <td>{grouped(m.exhausted)}</td>
                  <td>{grouped(m.harvested)}</td>
                  <td>{grouped(m.encountered)}</td>
                  <td>{percent(m.share)}</td>
                </tr>
              ))}
            </tbody>
          </table>
          {maps.more > 0 && <p className="stats-note">{t("stats.byMap.more", { count: maps.more })}</p>}
        </>
      )}
    </Section>
  );
}

/** "Parcours" of a circuit session: the blocks passed and how many times. */
function CircuitPassages({ blocks, t }: { blocks: readonly Record<string, unknown>[]; t: Translate }) {
  const passages = circuitPassages(blocks);
  if (passages.length === 0) return null;
  return (
    <Section title={t("stats.circuitBlocks.title")} testId="stats-circuit-passages">
      <ol className="stats-passages">
        {passages.map((p) => (
          <li key={`${p.index ?? ""}|${p.name}`}>
            <span>{p.name || (p.index !== null ? t("stats.circuitBlocks.blockNumber", { index: p.index }) : "")}</span> <span className="stats-note">{t("stats.circuitBlocks.passages", { count: p.count })}</span>
          </li>
        ))}
      </ol>
    </Section>
  );
}

const ACTIVITY_EMPTY = (a: Activity) => Object.values(a).every((list) => list.length === 0);
export { TIMELINE_TYPES };
