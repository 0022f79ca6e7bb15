// The administrator's "Monitoring" block: memory and processor use of the bot and of the game,
// one small chart each, from the run's performance samples.
import { memo } from "react";
import { Area, AreaChart, Legend, Tooltip, YAxis } from "recharts";
import { useT } from "../i18n";
import type { PerfSample } from "../bot/execution";

type Measure = "botRamMb" | "dofusRamMb" | "botCpu" | "dofusCpu";
export interface MonitoringChart {
  measure: Measure;
  kind: "memory" | "cpu";
  /** The legend's name of the process. */
  process: "PMBot" | "Dofus";
  color: string;
  /** The newest value, or null before any sample. */
  latest: number | null;
}

const CHARTS: Omit<MonitoringChart, "latest">[] = [
  { measure: "botRamMb", kind: "memory", process: "PMBot", color: "#4f8cff" },
  { measure: "dofusRamMb", kind: "memory", process: "Dofus", color: "#f0a030" },
  { measure: "botCpu", kind: "cpu", process: "PMBot", color: "#4f8cff" },
  { measure: "dofusCpu", kind: "cpu", process: "Dofus", color: "#f0a030" },
];

/** The four charts of the samples, in the rail's order, each with its newest value. */
export function monitoringCharts(samples: readonly PerfSample[]): MonitoringChart[] {
  const last = samples[samples.length - 1];
  return CHARTS.map((c) => ({ ...c, latest: last && Number.isFinite(last[c.measure]) ? last[c.measure] : null }));
}

const rounded = (v: number, kind: MonitoringChart["kind"]): string => (kind === "cpu" ? v.toFixed(1) : Math.round(v).toLocaleString("fr-FR"));

// Memoised: the view re-renders at every log frame, the samples change far less often.
export const MonitoringCharts = memo(function MonitoringCharts({ samples }: { samples: readonly PerfSample[] }) {
  const t = useT();
  const charts = monitoringCharts(samples);
  return (
    <section className="monitoring" data-testid="run-monitoring">
      <h3>{t("execution.monitoring.title")}</h3>
      <div className="monitoring-grid">
        {charts.map((c) => {
          const unit = t(`execution.monitoring.unit.${c.kind}`);
          return (
            <figure key={c.measure} className="monitoring-chart" data-testid={`monitoring-${c.measure}`}>
              <figcaption>
                {t(`execution.monitoring.${c.kind}`)}
                <b>{c.latest === null ? "–" : `${rounded(c.latest, c.kind)} ${unit}`}</b>
              </figcaption>
              <AreaChart width={170} height={96} data={samples as PerfSample[]} margin={{ top: 4, right: 4, bottom: 0, left: 0 }}>
                <YAxis width={34} tick={{ fontSize: 10 }} domain={c.kind === "cpu" ? [0, (max: number) => Math.max(10, Math.ceil(max))] : [0, "auto"]} allowDecimals={false} />
                <Tooltip formatter={(v) => `${rounded(Number(v), c.kind)} ${unit}`} labelFormatter={() => ""} isAnimationActive={false} />
                <Area type="monotone" dataKey={c.measure} name={c.process} stroke={c.color} fill={c.color} fillOpacity={0.25} dot={false} isAnimationActive={false} />
                <Legend verticalAlign="bottom" height={16} iconSize={8} wrapperStyle={{ fontSize: 10 }} />
              </AreaChart>
            </figure>
          );
        })}
      </div>
    </section>
  );
});
