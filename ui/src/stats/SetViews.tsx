// The views of a set of sessions: "Agrégée" and "Récolte".
import { useMemo, useState } from "react";
import { useT } from "../i18n";
import { RateChart, type ChartPoint } from "./Charts";
import { setViewFigures, type PeriodProgress, type SetInput } from "./figures";
import { abbreviated, dateLocale, grouped, percent, shortDuration, tableDuration, type Translate, trendText } from "./format";
import { Kpi, Section, SlotShares, TimeSplitView, Trend } from "./parts";
import { playedSeconds, sessionKamas, text } from "./sessions";

export type { SetInput };

const SetTrend = ({ ratio, t, count }: { ratio: number | null | undefined; t: Translate; count: number }) => <Trend ratio={ratio} tooltip={t("stats.trendTooltip", { count })} />;

function slotLabel(p: PeriodProgress, start: number): string {
  const d = new Date(start);
  return p.grain.unit === "month" ? `${String(d.getMonth() + 1).padStart(2, "0")}/${String(d.getFullYear()).slice(2)}` : `${d.getDate()}/${d.getMonth() + 1}`;
}

export function PeriodCard({ progress, t }: { progress: PeriodProgress; t: Translate }) {
  const points: ChartPoint[] = progress.slots.map((s) => ({ label: slotLabel(progress, s.start), value: s.perHour, trend: s.trend, upcoming: s.upcoming }));
  const best = Math.max(0, ...progress.slots.map((s) => s.perHour ?? 0));
  const unit = progress.grain.unit;
  const dayNumbers = unit === "day" && progress.grain.size === 1 && progress.total <= 8;
  const regularity =
    progress.grain.size > 1
      ? t("stats.harvestAxis.regularityOther", { count: progress.played, total: progress.total })
      : unit === "day"
        ? t("stats.harvestAxis.regularityDays", { count: progress.played, total: progress.total })
        : unit === "week"
          ? t("stats.harvestAxis.regularityWeeks", { count: progress.played, total: progress.total })
          : t("stats.harvestAxis.regularityMonths", { count: progress.played, total: progress.total });
  return (
    <Section title={t("stats.progressTitle")} testId="stats-period-progress">
      <RateChart points={points} testId="stats-period-chart" name={t("stats.kamasPerHour")} />
      <div className="stats-regularity" data-testid="stats-regularity">
        <strong>{t("stats.harvestAxis.tendency")}</strong>{" "}
        {progress.ratio === null ? `-- (${t("stats.harvestAxis.notEnough")})` : `${trendText(progress.ratio).text} ${t("stats.harvestAxis.endOfPeriod")}`}
        <div className="stats-squares">
          {progress.slots
            .filter((s) => !s.upcoming)
            .map((s) => (
              <span key={s.start} className="stats-square-cell">
                <span className="stats-square" style={{ background: `hsl(215 70% ${22 + 63 * (best > 0 && s.perHour ? s.perHour / best : 0)}%)` }} title={slotLabel(progress, s.start)} />
                {dayNumbers && <span className="stats-square-day">{new Date(s.start).getDate()}</span>}
              </span>
            ))}
        </div>
        <div>
          {t("stats.harvestAxis.regularity")} : {regularity}
        </div>
      </div>
    </Section>
  );
}

function useSetFigures(input: SetInput, basisMode: "played" | "set") {
  return useMemo(() => setViewFigures(input, basisMode), [input, basisMode]);
}

function SummaryBand({ f, t }: { f: ReturnType<typeof useSetFigures>; t: Translate }) {
  const s = f.summary;
  const count = f.trends?.count ?? 3;
  const transport = Math.max(0, s.kamasSpent - (f.bank ?? 0) - s.kamasSpentConsumables - s.kamasSpentSaleFees);
  return (
    <div className="stats-band" data-testid="stats-summary-band">
      <Kpi testId="stats-kpi-rate" label={t("stats.kamasPerHour")} value={abbreviated(s.kamasPerHour, { positiveOnly: true })} trend={<SetTrend ratio={f.trends?.kamasPerHour} t={t} count={count} />} />
      <Kpi
        testId="stats-kpi-kamas"
        label={t("stats.kamasObtained")}
        value={abbreviated(s.kamas, { positiveOnly: true })}
        trend={<SetTrend ratio={f.trends?.kamas} t={t} count={count} />}
        parts={`${t("stats.partHarvest")} ${abbreviated(s.kamasHarvest)} · ${t("stats.partCombat")} ${abbreviated(s.kamasCombat)}`}
      />
      <Kpi
        testId="stats-kpi-spent"
        label={t("stats.kamasSpent")}
        value={abbreviated(s.kamasSpent, { positiveOnly: true })}
        trend={<SetTrend ratio={f.trends?.spent} t={t} count={count} />}
        parts={[
          `${t("stats.partBank")} ${abbreviated(f.bank)}`,
          `${t("stats.partTransport")} ${abbreviated(transport)}`,
          s.kamasSpentConsumables > 0 ? `${t("stats.partConsumables")} ${abbreviated(s.kamasSpentConsumables)}` : null,
          s.kamasSpentSaleFees > 0 ? `${t("stats.partSaleFees")} ${abbreviated(s.kamasSpentSaleFees)}` : null,
        ]
          .filter(Boolean)
          .join(" · ")}
      />
      <Kpi label={t("stats.playTime")} value={shortDuration(t, s.playedS)} />
      <Kpi label={t("stats.mapsPerHour")} value={abbreviated(s.harvestedMapsPerHour)} trend={<SetTrend ratio={f.trends?.mapsPerHour} t={t} count={count} />} />
      <Kpi label={t("stats.competition")} value={percent(f.competition.share)} />
    </div>
  );
}

function Landmarks({ f, t }: { f: ReturnType<typeof useSetFigures>; t: Translate }) {
  const r = f.records;
  return (
    <div className="stats-landmarks">
      <Section title={t("stats.bestRoutes")} testId="stats-best-routes">
        <ol>
          {f.routes.slice(0, 3).map((route) => (
            <li key={route.key}>
              {route.name} — {abbreviated(route.perHour)} {t("stats.perHourUnit")}
            </li>
          ))}
        </ol>
      </Section>
      <Section title={t("stats.records")} testId="stats-records">
        <ul>
          <li>
            {t("stats.recordMostKamas")} : {r.mostKamas ? `${abbreviated(sessionKamas(r.mostKamas))} (${text(r.mostKamas, "name") ?? ""})` : "–"}
          </li>
          <li>
            {t("stats.recordBestRate")} : {r.bestRate ? `${abbreviated(r.bestRate.perHour)} (${text(r.bestRate.row, "name") ?? ""})` : "–"}
          </li>
          <li>
            {t("stats.recordLongest")} : {r.longest ? shortDuration(t, playedSeconds(r.longest)) : "–"}
          </li>
        </ul>
      </Section>
    </div>
  );
}

function SampleNote({ input, t }: { input: SetInput; t: Translate }) {
  if (!input.sampled) return null;
  return (
    <p className="stats-note" data-testid="stats-sample-note">
      {t("stats.sampleNote", { count: input.windowRows.length })}
    </p>
  );
}

export function GlobalView({ input }: { input: SetInput }) {
  const t = useT() as Translate;
  const f = useSetFigures(input, "played");
  const series: ChartPoint[] = f.series.map((p) => ({ label: new Date(p.at).toLocaleDateString(dateLocale()), value: p.perHour, trend: p.trend }));
  return (
    <div className="stats-view" data-testid="stats-view-global">
      <SampleNote input={input} t={t} />
      <SummaryBand f={f} t={t} />
      <Section title={t("stats.progressTitle")} testId="stats-progress">
        <RateChart points={series} testId="stats-session-series" name={t("stats.kamasPerHour")} />
        <h4>{t("stats.yieldTitle")}</h4>
        <ul className="stats-yields" data-testid="stats-yields">
          <li>
            {t("stats.partHarvest")} : {abbreviated(f.yields.harvest.perHour)} {t("stats.perHourUnit")} · {percent(f.yields.harvest.share)}
          </li>
          {f.yields.combat && (
            <li>
              {t("stats.partCombat")} : {abbreviated(f.yields.combat.perHour)} {t("stats.perHourUnit")} · {percent(f.yields.combat.share)}
            </li>
          )}
        </ul>
      </Section>
      <PeriodCard progress={f.period} t={t} />
      <Landmarks f={f} t={t} />
      <TimeSplitView parts={f.time} title={t("stats.timeTitle")} />
    </div>
  );
}

type RouteTab = "sequence" | "circuit" | "mixed";
export function HarvestView({ input }: { input: SetInput }) {
  const t = useT() as Translate;
  const f = useSetFigures(input, "set");
  const hasSeq = f.routes.some((r) => r.type !== "circuit");
  const hasCircuit = f.routes.some((r) => r.type === "circuit");
  const [tab, setTab] = useState<RouteTab>("mixed");
  const shownRoutes = f.routes.filter((r) => tab === "mixed" || (tab === "circuit" ? r.type === "circuit" : r.type !== "circuit")).slice(0, 5);
  const bestRate = Math.max(0, ...shownRoutes.map((r) => r.perHour ?? 0));
  return (
    <div className="stats-view" data-testid="stats-view-harvest">
      <SampleNote input={input} t={t} />
      <p className="stats-note">{f.basis === "harvest" ? t("stats.harvestAxis.basisHarvest") : t("stats.harvestAxis.basisPlayed")}</p>
      <SummaryBand f={f} t={t} />
      <div className="stats-band">
        <Kpi label={t("stats.kamasPerSession")} value={abbreviated(f.summary.avgSessionKamas, { positiveOnly: true })} trend={<SetTrend ratio={f.trends?.kamas} t={t} count={f.trends?.count ?? 3} />} />
      </div>
      <Section title={t("stats.harvestAxis.routesTitle")} testId="stats-routes">
        {hasSeq && hasCircuit && (
          <div role="tablist" aria-label={t("stats.harvestAxis.routesTitle")}>
            {(["sequence", "circuit", "mixed"] as RouteTab[]).map((k) => (
              <button key={k} type="button" role="tab" aria-selected={tab === k} onClick={() => setTab(k)}>
                {t(`stats.harvestAxis.tab.${k}`)}
              </button>
            ))}
          </div>
        )}
        <table className="stats-table">
          <thead>
            <tr>
              <th>{t("stats.harvestAxis.route")}</th>
              <th>{t("stats.kamasPerHour")}</th>
              <th>{t("stats.harvestAxis.sessions")}</th>
              <th>{f.basis === "harvest" ? t("stats.harvestAxis.harvestDuration") : t("stats.harvestAxis.totalDuration")}</th>
              <th>{t("stats.harvestAxis.exhaustion")}</th>
            </tr>
          </thead>
          <tbody>
            {shownRoutes.map((r) => (
              <tr key={r.key}>
                <td>{r.name}</td>
                <td>
                  <span className="stats-rate-bar" style={{ width: `${bestRate > 0 ? (100 * (r.perHour ?? 0)) / bestRate : 0}%` }} />
                  {abbreviated(r.perHour)}
                </td>
                <td>{grouped(r.sessions)}</td>
                <td>{tableDuration(r.seconds)}</td>
                <td className={r.exhaustion !== null && r.exhaustion >= 0.8 ? "stats-high" : undefined}>{percent(r.exhaustion)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </Section>
      <Section title={t("stats.harvestAxis.topResources", { count: f.resources.length })} testId="stats-top-resources">
        <table className="stats-table">
          <thead>
            <tr>
              <th>{t("stats.harvestAxis.resource")}</th>
              <th>{t("stats.harvestAxis.quantity")}</th>
              <th>{t("stats.harvestAxis.kamas")}</th>
              <th>{t("stats.harvestAxis.perUnit")}</th>
              <th>{t("stats.harvestAxis.quantityPerHour")}</th>
            </tr>
          </thead>
          <tbody>
            {f.resources.map((l) => (
              <tr key={l.type}>
                <td>{l.type}</td>
                <td>{grouped(l.quantity)}</td>
                <td>{abbreviated(l.kamas)}</td>
                <td>{abbreviated(l.perUnit)}</td>
                <td>{abbreviated(l.perHour)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </Section>
      <Section title={t("stats.competition")} testId="stats-competition">
        <p>{percent(f.competition.share)}</p>
        <h4>{t("stats.competitionByHour")}</h4>
        <p className="stats-note">{t("stats.competitionByHourDesc")}</p>
        <SlotShares slots={f.competition.hours} />
      </Section>
      <TimeSplitView parts={f.time} title={t("stats.harvestAxis.timeTitle")} />
      <PeriodCard progress={f.period} t={t} />
    </div>
  );
}
