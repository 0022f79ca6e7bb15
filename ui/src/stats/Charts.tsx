// The statistics' charts: kamas per hour as bars with their moving trend as a line. Every chart
// draws at most 40 sessions or 16 slots (the figures cut their series to that).
import { Bar, CartesianGrid, ComposedChart, Line, ResponsiveContainer, Tooltip, XAxis, YAxis } from "recharts";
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
