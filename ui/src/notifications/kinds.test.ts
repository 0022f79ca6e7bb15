import { describe, expect, it } from "vitest";
import { isJournalEventCode } from "../journal/events";
import * as K from "./kinds";

const DAY = 86_400_000;
const at = (ms: number) => new Date(ms).toISOString().replace("T", " ").slice(0, 19);
const T0 = Date.parse("2026-12-10T12:00:00Z");
/** An ended session of `file` earning `perHour` kamas an hour over 3,600 s. */
const session = (id: string, perHour: number, endedAt: number, over: Record<string, unknown> = {}) => ({
  id, type: "sequence", source_file: "12.json", ended_at: at(endedAt), played_s: 3600, kamas_value: perHour, loot_value: 0, combat_kamas_won: 0, ...over,
});
const earlier = [800, 900, 1000, 1100, 1200].map((k, i) => session(`e${i}`, k, T0 + i * DAY));

describe("keys", () => {
  it("hashes the new sales' keys with FNV-1a, whatever their order", () => {
    expect(K.fnv1a32("")).toBe("811c9dc5");
    expect(K.fnv1a32("a")).toBe("e40c292c");
    const sales = K.readLotSales([
      { saleKey: "lot:2", itemId: 1, quantity: 10, price: 5, soldAt: "x" },
      { saleKey: "lot:1", itemId: 1, quantity: 10, price: 5, soldAt: "x" },
      { itemId: 3 }, // no key: left out
      null,
    ]);
    expect(sales.map((s) => s.saleKey)).toEqual(["lot:2", "lot:1"]);
    expect(K.salesKey("email", "s1", sales)).toBe(`sales:email:s1:${K.fnv1a32("lot:1|lot:2")}`);
    expect(K.readLotSales({ not: "a list" })).toEqual([]);
  });

  it("keeps the alert codes of the journal, the slot not ready rather than coming soon, and not a slot's start", () => {
    expect([...K.ALERT_CODES].filter((c) => !isJournalEventCode(c))).toEqual([]);
    expect(K.ALERT_CODES.has("scheduleSlotSkippedNotReady")).toBe(true);
    expect(K.ALERT_CODES.has("scheduleSlotSkippedComingSoon")).toBe(false);
    expect(K.ALERT_CODES.has("scheduleSlotStarted")).toBe(false);
  });

  it.each([
    ["a fresh alert", { timestamp: 1000, eventCode: "botDied" }, 1000 + 119_999, true],
    ["120 s old", { timestamp: 1000, eventCode: "botDied" }, 1000 + 120_000, false],
    ["loaded from the database", { timestamp: 1000, eventCode: "botDied", persisted: true }, 1000, false],
    ["not an alert", { timestamp: 1000, eventCode: "blockCompleted" }, 1000, false],
    ["without a code", { timestamp: 1000 }, 1000, false],
  ])("%s is sent: %s", (_name, entry, now, fresh) => expect(K.isFreshAlert(entry, now)).toBe(fresh));

  it("remembers at most so many keys, the oldest forgotten first", () => {
    const m = new K.KeyMemory(2);
    expect([m.add("a"), m.add("a"), m.add("b"), m.add("c")]).toEqual([true, false, true, true]);
    expect([m.has("a"), m.has("b"), m.has("c")]).toEqual([false, true, true]);
  });
});

describe("triggers", () => {
  it.each([
    [{ level: 12, previous: 11, name: "Eni" }, true],
    [{ level: 200, previous: 199 }, true],
    [{ level: 201, previous: 200 }, false],
    [{ level: 11, previous: 11 }, false],
    [{ level: "12", previous: 11 }, false],
    [{ level: 12.5, previous: 11 }, false],
  ])("level-up %j is read: %s", (p, ok) => expect(K.readLevelUp(p, 5) !== null).toBe(ok));

  it("merges level-ups: highest level, lowest previous level, latest name, the first time", () => {
    const a = K.readLevelUp({ level: 11, previous: 10, name: "Eni" }, 1)!;
    const b = K.readLevelUp({ level: 13, previous: 12, name: "Eni-Ya" }, 9)!;
    expect(K.mergeLevelUps(a, b)).toEqual({ level: 13, previous: 10, name: "Eni-Ya", at: 1, lastAt: 9 });
  });

  it.each([
    [3599, null, 0], [3600, null, 1], [1000, 7300, 2], [7300, 1000, 2], [-5, "x", 0],
  ])("effective %s s and played %s s make %s whole hours", (effective, played, hours) => expect(K.playedHours(effective, played)).toBe(hours));

  const now = T0 + 10 * DAY;
  it.each([
    ["a record above every earlier one and the average", session("s", 1300, now), earlier, "personalRecord", "record:s"],
    ["a rise of a quarter without a record", session("s", 1400, now), [...earlier, session("e9", 1400, T0 + 6 * DAY)], "yieldRise", `yield-rise:12.json:${K.dayOf(now)}`],
    ["a drop of a quarter", session("s", 700, now), earlier, "yieldDrop", `yield-drop:12.json:${K.dayOf(now)}`],
    ["an ordinary yield", session("s", 1000, now), earlier, null, null],
    ["four earlier sessions only", session("s", 5000, now), earlier.slice(1), null, null],
    ["a session under 1,200 s", session("s", 5000, now, { played_s: 1000 }), earlier, null, null],
    ["another route's history", session("s", 5000, now, { source_file: "13.json" }), earlier, null, null],
    ["a session not ended", session("s", 5000, now, { ended_at: null }), earlier, null, null],
    ["later sessions do not count as earlier", session("s", 5000, T0 + 2.5 * DAY), earlier, null, null],
  ])("%s", (_name, s, history, kind, key) => {
    const v = K.yieldVerdict(s, history);
    expect(v?.kind ?? null).toBe(kind);
    if (v) expect(K.yieldKey(v, s)).toBe(key);
  });

  it.each([
    ["beats every earlier day", 2, [1000, 1000, 1000, 1000, 1000, 1000, 1500], { kamas: 2000 }],
    ["ties the best earlier day", 1, [1000, 1000, 1000, 1000, 1000, 1000, 2000], null],
    ["has six earlier days only", 2, [1000, 1000, 1000, 1000, 1000, 1000], null],
  ])("today %s", (_name, todaySessions, earlierDays, expected) => {
    const rows = [
      ...earlierDays.map((k, i) => session(`d${i}`, k, T0 + i * DAY)),
      ...Array.from({ length: todaySessions }, (_, i) => session(`t${i}`, 2000 / todaySessions, now + i * 60_000)),
      { id: "open", ended_at: null, kamas_value: 99_999 },
    ];
    const best = K.bestDay(rows, now + DAY / 4);
    expect(best && { kamas: best.kamas }).toEqual(expected);
    if (best) expect(best.day).toBe(K.dayOf(now));
  });
});
