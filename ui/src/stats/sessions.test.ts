import { describe, expect, it } from "vitest";
import { automaticPeriod, groupedList, inPeriod, mergeById, sortNewestFirst, timeBasisOf, visibleSessions, type SessionRow } from "./sessions";

const DAY = 86_400_000;
const NOW = new Date(2026, 11, 28, 12, 0, 0).getTime();
/** A local sessions.db text `days` days before NOW. */
const ago = (days: number) => {
  const d = new Date(NOW - days * DAY);
  const p = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}T${p(d.getHours())}:${p(d.getMinutes())}:${p(d.getSeconds())}`;
};
const row = (id: string, days: number, over: Partial<SessionRow> = {}): SessionRow => ({ id, started_at: ago(days), status: "completed", harvest_count: 1, ...over });

describe("visible sessions", () => {
  it("keeps a session that started exactly at the period's edge, read as local time", () => {
    expect(inPeriod(row("a", 7), "7d", NOW)).toBe(true);
    expect(inPeriod(row("a", 7.0001), "7d", NOW)).toBe(false);
    expect(inPeriod({ id: "a", started_at: ago(6.9).replace("T", " ") }, "7d", NOW)).toBe(true);
  });

  it("never counts an unreadable start in a period, and sorts it last", () => {
    const bad = row("bad", 0, { started_at: "hier" });
    expect(inPeriod(bad, "30d", NOW)).toBe(false);
    expect(inPeriod(bad, "all", NOW)).toBe(true);
    expect(sortNewestFirst([bad, row("old", 40), row("new", 1)]).map((r) => r.id)).toEqual(["new", "old", "bad"]);
  });

  it.each([
    ["no-gain sessions hidden", { period: "all", errorsOnly: false, hideNoGain: true }, ["gain", "running"]],
    ["no-gain sessions shown", { period: "all", errorsOnly: false, hideNoGain: false }, ["gain", "none", "running", "error"]],
    ["errors only ignores the no-gain filter", { period: "all", errorsOnly: true, hideNoGain: true }, ["error"]],
  ] as const)("%s", (_, filters, ids) => {
    const rows = [row("gain", 1), row("none", 1, { harvest_count: 0 }), row("running", 1, { harvest_count: 0, status: "running" }), row("error", 1, { harvest_count: 0, status: "error" })];
    expect(visibleSessions(rows, filters, NOW).map((r) => r.id)).toEqual(ids);
  });

  it("keeps the selected session listed outside the period", () => {
    const rows = [row("recent", 1), row("old", 100)];
    expect(visibleSessions(rows, { period: "30d", errorsOnly: false, hideNoGain: true }, NOW, "old").map((r) => r.id)).toEqual(["recent", "old"]);
  });

  it.each([
    ["a recent session", [row("a", 3)], "30d"],
    ["only sessions of two months ago", [row("a", 60)], "90d"],
    ["only old sessions", [row("a", 400)], "all"],
    ["no session with a gain", [row("a", 3, { harvest_count: 0 })], "30d"],
  ])("chooses the automatic period with %s", (_, rows, period) => {
    expect(automaticPeriod(rows, true, NOW)).toBe(period);
  });
});

describe("the list", () => {
  it("groups by recency newest first, one header per group", () => {
    const rows = [row("older", 45), row("today", 0.01), row("month", 20), row("week", 3)];
    expect(groupedList(rows, NOW).map((i) => (i.kind === "header" ? `#${i.group}` : i.row.id))).toEqual(["#today", "today", "#week", "week", "#month", "month", "#older", "older"]);
  });

  it("merges a fresh page by id: the page wins, the rest stays", () => {
    const merged = mergeById([row("a", 2), row("b", 3, { status: "running" })], [row("b", 3, { status: "completed" }), row("c", 0)]);
    expect(merged.map((r) => [r.id, r.status])).toEqual([["c", "completed"], ["a", "completed"], ["b", "completed"]]);
  });
});

describe("time basis", () => {
  const split = { time_harvest_s: 10, time_travel_s: 5, time_depot_s: 1, time_combat_s: 0, time_pause_s: 2 };
  it("is harvest only when every session has a time split; null parts count as absent", () => {
    expect(timeBasisOf([row("a", 1, split), row("b", 1, split)])).toBe("harvest");
    expect(timeBasisOf([row("a", 1, split), row("b", 1, { ...split, time_pause_s: null })])).toBe("played");
  });
});
