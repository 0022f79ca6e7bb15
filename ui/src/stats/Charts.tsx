// The statistics' charts: kamas per hour as bars with their moving trend as a line. Every chart
// draws at most 40 sessions or 16 slots (the figures cut their series to that).
import { Bar, CartesianGrid, Cell, ComposedChart, Line, LineChart, Pie, PieChart, ResponsiveContainer, Tooltip, XAxis, YAxis } from "recharts";
import { abbreviated } from "./format";

export const MAX_CHART_POINTS = 40;

export interface ChartPoint {
  label: string;
  value: number | null;
  trend: number;
  upcoming?: boolean;
}

export function RateChart({ points, testId, name }: { points: readonly ChartPoint[]; testId: string; name: string }) {
  const data = points.slice(-MAX_CHART_POINTS).map((p) => ({ ...p, value: p.value ?? 0 }));
  return (
    <div className="stats-chart" data-testid={testId} data-points={data.length} role="img" aria-label={name}>
      <ResponsiveContainer width="100%" height={180}>
        <ComposedChart data={data} margin={{ top: 8, right: 8, bottom: 0, left: 0 }}>
          <CartesianGrid stroke="#2a2a36" vertical={false} />
          <XAxis dataKey="label" tick={{ fill: "#9a9aae", fontSize: 11 }} interval="preserveStartEnd" />
          <YAxis tickFormatter={(v: number) => abbreviated(v)} tick={{ fill: "#9a9aae", fontSize: 11 }} width={48} />
          <Tooltip formatter={(v) => abbreviated(Number(v))} contentStyle={{ background: "#17171f", border: "1px solid #2a2a36" }} />
          <Bar dataKey="value" name={name} fill="#4f8cff" isAnimationActive={false} />
          <Line dataKey="trend" dot={false} stroke="#f0a030" strokeWidth={2} isAnimationActive={false} />
        </ComposedChart>
      </ResponsiveContainer>
    </div>
  );
}

/** A donut of parts with the total and its unit in the centre. */
export function Donut({ parts, label, total, unit }: { parts: readonly { key: string; value: number; fill: string }[]; label: string; total: string; unit: string }) {
  return (
    <div className="stats-donut" role="img" aria-label={label}>
      <PieChart width={160} height={160}>
        <Pie data={[...parts]} dataKey="value" innerRadius={50} outerRadius={72} isAnimationActive={false}>
          {parts.map((d) => (
            <Cell key={d.key} fill={d.fill} />
          ))}
        </Pie>
      </PieChart>
      <span className="stats-donut-centre">
        {total}
        <br />
        {unit}
      </span>
    </div>
  );
}

/** Two price lines over time (the market's average and the cheapest lot per unit); missing points leave gaps. */
export function PriceChart({ points, testId, name, averageName, cheapestName }: { points: readonly { label: string; average: number | null; cheapestUnit: number | null }[]; testId: string; name: string; averageName: string; cheapestName: string }) {
  const data = points.slice(-MAX_CHART_POINTS);
  return (
    <div className="stats-chart" data-testid={testId} data-points={data.length} role="img" aria-label={name}>
      <ResponsiveContainer width="100%" height={160}>
        <LineChart data={[...data]} margin={{ top: 8, right: 8, bottom: 0, left: 0 }}>
          <CartesianGrid stroke="#2a2a36" vertical={false} />
          <XAxis dataKey="label" tick={{ fill: "#9a9aae", fontSize: 11 }} interval="preserveStartEnd" />
          <YAxis tickFormatter={(v: number) => abbreviated(v)} tick={{ fill: "#9a9aae", fontSize: 11 }} width={48} />
          <Tooltip formatter={(v) => abbreviated(Number(v))} contentStyle={{ background: "#17171f", border: "1px solid #2a2a36" }} />
          <Line dataKey="average" name={averageName} dot={false} stroke="#4f8cff" strokeWidth={2} isAnimationActive={false} connectNulls={false} />
          <Line dataKey="cheapestUnit" name={cheapestName} dot={false} stroke="#5fd08a" strokeWidth={2} isAnimationActive={false} connectNulls={false} />
        </LineChart>
      </ResponsiveContainer>
    </div>
  );
}
