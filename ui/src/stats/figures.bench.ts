// The aggregate view on "Tout" with 10,000 runs against 100: what the first render and a period
// switch compute (visible sessions, the list, the window, every figure), both sizes in one run.
// Run with `npx vitest bench --run src/stats/figures.bench.ts`; the summary prints the ratios.
import { bench, describe } from "vitest";
import { setViewFigures } from "./figures";
import { emptyActivity, sampleWindow, type Activity } from "./loading";
import { groupedList, sortNewestFirst, visibleSessions, type Period, type SessionRow } from "./sessions";

const NOW = new Date(2026, 11, 28, 12).getTime();
const p = (n: number) => String(n).padStart(2, "0");
const local = (ms: number) => {
  const d = new Date(ms);
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}T${p(d.getHours())}:${p(d.getMinutes())}:00`;
};
function history(runs: number): { rows: SessionRow[]; activity: Map<string, Activity> } {
  const rows: SessionRow[] = [];
  const activity = new Map<string, Activity>();
  for (let i = 0; i < runs; i++) {
    const id = `r${String(i).padStart(5, "0")}`;
    rows.push({ id, type: i % 3 ? "sequence" : "circuit", name: `Route ${i % 40}`, source_file: `db://${i % 40}`, status: "completed", started_at: local(NOW - i * 2 * 3_600_000), played_s: 1800 + (i % 7) * 60, duration_s: 2000, harvest_count: 10 + (i % 5), kamas_value: 5000 + (i % 11) * 300, loot_value: 100, combat_kamas_won: 50 });
    activity.set(id, { ...emptyActivity(), loops: [{ harvested: 20, exhausted: 3, ignored: 1, startedAt: local(NOW - i * 7_200_000) }], harvests: [{ resourceType: "frêne", displayed: 12, kamas: 400 }], events: [{ eventType: "combat", durationS: 60 }] });
  }
  return { rows, activity };
}

function view(h: ReturnType<typeof history>, period: Period) {
  const visible = sortNewestFirst(visibleSessions(h.rows, { period, errorsOnly: false, hideNoGain: true }, NOW));
  groupedList(visible, NOW);
  const w = sampleWindow(visible);
  return setViewFigures({ rows: visible, windowRows: w.rows, sampled: w.sampled, activity: (id) => h.activity.get(id), period, now: NOW, totals: null }, "played");
}

const small = history(100);
const large = history(10_000);
describe("first render on Tout", () => {
  bench("100 runs", () => void view(small, "all"));
  bench("10,000 runs", () => void view(large, "all"));
});
describe("period switch to 90 days", () => {
  bench("100 runs", () => void view(small, "90d"));
  bench("10,000 runs", () => void view(large, "90d"));
});
