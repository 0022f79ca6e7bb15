import { describe, expect, it } from "vitest";
import { inLanguage } from "../i18n";
import { useAppStore } from "../stores/app";
import type { SessionRow } from "./sessions";
import { sessionDate } from "./SessionView";
import { abbreviated, grouped, NBSP, percent, rate, shortDuration, tableDuration, trendText } from "./format";

const t = (key: string, v: Record<string, unknown> = {}) => `${key.split(".").pop()}(${Object.values(v).join(",")})`;

describe("statistics formats", () => {
  it.each([
    [950, "950"],
    [999.6, "1K"],
    [12_500, "12,5K"],
    [12_000, "12K"],
    [999_949, "999,9K"],
    [999_950, "1M"],
    [3_000_000, "3M"],
    [1_234_567_890, "1,2Md"],
    [5_000_000_000_000, "5000Md"],
    [-12_500, "−12,5K"],
    [null, "–"],
    [Number.NaN, "–"],
  ])("abbreviates %s as %s", (v, expected) => {
    expect(abbreviated(v)).toBe(expected);
  });

  it("shows 0 or less as missing in the main values of the bands", () => {
    expect(abbreviated(0, { positiveOnly: true })).toBe("–");
    expect(abbreviated(-4, { positiveOnly: true })).toBe("–");
    expect(abbreviated(0)).toBe("0");
  });

  it.each([
    [0.045, `4,5${NBSP}%`],
    [0.37, `37${NBSP}%`],
    [0.05, `5${NBSP}%`],
    [1, `100${NBSP}%`],
    [null, "–"],
  ])("writes the ratio %s as %s", (v, expected) => {
    expect(percent(v)).toBe(expected);
  });

  it("groups digits with no-break spaces", () => {
    expect(grouped(1_234_567)).toBe(`1${NBSP}234${NBSP}567`);
    expect(grouped(-1000)).toBe(`−1${NBSP}000`);
  });

  it("gives a rate per hour only over positive seconds", () => {
    expect(rate(100, 1800)).toBe(200);
    expect(rate(100, 0)).toBeNull();
    expect(rate(null, 10)).toBeNull();
  });

  it.each([
    [1.06, "+6", "up"],
    [1.04, "+4", "flat"],
    [0.5, "−50", "down"],
  ])("writes the trend %s as %s (%s)", (ratio, text, direction) => {
    expect(trendText(ratio)).toEqual({ text: `${text}${NBSP}%`, direction });
  });

  it.each([
    [30, {}, "lessThanMinute()"],
    [30, { seconds: true }, "seconds(30)"],
    [125, { seconds: true }, "minutesSeconds(2,5)"],
    [125, {}, "minutes(2)"],
    [3600, {}, "hours(1)"],
    [3 * 3600 + 300, {}, "hoursMinutes(3,5)"],
    [2 * 86_400, {}, "days(2)"],
    [2 * 86_400 + 7200, {}, "daysHours(2,2)"],
  ])("writes %s s %j through the short duration texts", (s, options, expected) => {
    expect(shortDuration(t, s, options)).toBe(expected);
  });

  it.each([
    [30, `<${NBSP}1${NBSP}min`],
    [720, `12${NBSP}min`],
    [4 * 3600 + 300, `4${NBSP}h${NBSP}05`],
    [2 * 86_400 + 3 * 3600, `2${NBSP}j${NBSP}3${NBSP}h`],
  ])("writes %s s as %s in tables", (s, expected) => {
    expect(tableDuration(s)).toBe(expected);
  });

  it.each([
    ["en", "1,2B", "−3M", `2${NBSP}d${NBSP}3${NBSP}h`, `40${NBSP}s`],
    ["es", "1,2MM", "−3M", `2${NBSP}d${NBSP}3${NBSP}h`, `40${NBSP}s`],
    ["de", "1,2Mrd.", "−3Mio.", `2${NBSP}T${NBSP}3${NBSP}Std.`, `40${NBSP}s`],
    ["pt", "1,2B", "−3M", `2${NBSP}d${NBSP}3${NBSP}h`, `40${NBSP}s`],
  ] as const)("the units follow the interface language (%s)", (lang, billions, millions, days, seconds) => {
    inLanguage(lang, () => {
      expect([abbreviated(1_234_567_890), abbreviated(-3_000_000), abbreviated(12_500)]).toEqual([billions, millions, "12,5K"]);
      expect([tableDuration(2 * 86_400 + 3 * 3600), tableDuration(40, { seconds: true }), tableDuration(4 * 3600 + 300)]).toEqual([days, seconds, expect.stringMatching(/^4\u00a0(h|Std\.)\u00a005$/)]);
    });
  });
});

describe("dates in the statistics", () => {
  it.each([
    ["fr", "28 déc. 2026"],
    ["de", "28.12.2026"],
    ["en", "Dec 28, 2026"],
  ] as const)("follow the interface language (%s), not the system's", (locale, day) => {
    const before = useAppStore.getState().locale;
    useAppStore.setState({ locale });
    try {
      expect(sessionDate({ id: "s", started_at: "2026-12-28T09:05:00" } as SessionRow)).toContain(day);
    } finally {
      useAppStore.setState({ locale: before });
    }
  });
});
