import { describe, expect, it } from "vitest";
import { usageByDay } from "./usage";

const local = (d: number, h: number, m = 0) => {
  const x = new Date(2026, 2, d, h, m);
  const p = (n: number) => String(n).padStart(2, "0");
  return `${x.getFullYear()}-${p(x.getMonth() + 1)}-${p(x.getDate())} ${p(x.getHours())}:${p(x.getMinutes())}:00`;
};

describe("the usage summary", () => {
  // 29 March 2026 is a 23-hour day where summer time starts in Europe
  const now = new Date(2026, 2, 30, 10, 0).getTime();
  const rows = [
    { started_at: local(30, 9), played_s: 1800, duration_s: 2000 },
    { started_at: local(29, 23, 30), duration_s: 600 },
    { started_at: local(29, 0, 10), played_s: 60 },
    { started_at: local(17, 12), played_s: 7200 }, // the first of the fourteen days
    { started_at: local(16, 23, 59), played_s: 9999 }, // the day before: left out
    { started_at: "pas une date", played_s: 5 },
    { started_at: local(30, 11), played_s: -40 },
  ];

  it("sums time played and sessions per calendar day over the last two weeks, oldest first", () => {
    const days = usageByDay(rows, now);
    expect(days).toHaveLength(14);
    expect(new Date(days[0]!.day).getDate()).toBe(17);
    expect(new Date(days[13]!.day).getDate()).toBe(30);
    expect(days.map((d) => [new Date(d.day).getDate(), d.playedS, d.sessions]).filter(([, , n]) => n)).toEqual([
      [17, 7200, 1],
      [29, 660, 2],
      [30, 1800, 2],
    ]);
  });
});
