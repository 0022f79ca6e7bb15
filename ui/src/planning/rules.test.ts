import { describe, expect, it } from "vitest";
import { activeSlot, dateInWeek, dropStart, overlappingSlots, huntDay, isValidSlot, mayContinue, missedOccurrences, nextSlot, placeFromNow, placeInDay, planDrag, resizeSpan, scheduledSlots, snoozeOffer, weekMinute, type PlacedSlot, type Schedule, type Slot } from "./rules";

const slot = (day: number, start: string, end: string, id = `s${day}${start}`): Slot => ({ id, day, start_time: start, end_time: end });
const schedule = (slots: Slot[], extra: Partial<Schedule> = {}): Schedule => ({ id: "sched_1", circuit_id: "c1", enabled: true, slots, entity_type: "circuit", ...extra });
const at = (day: number, hhmm: string) => day * 1440 + Number(hhmm.slice(0, 2)) * 60 + Number(hhmm.slice(3));

describe("slot checks", () => {
  it.each([
    [slot(0, "08:00", "10:00"), true],
    [slot(6, "22:00", "24:00"), true],
    [slot(9, "08:00", "10:00"), false],
    [slot(-1, "08:00", "10:00"), false],
    [{ ...slot(0, "08:00", "10:00"), day: "1" as unknown as number }, false],
    [slot(1.5, "08:00", "10:00"), false],
    [slot(0, "later", "10:00"), false],
    [slot(0, "25:99", "26:00"), false],
    [slot(0, "10:00", "08:00"), false],
    [slot(0, "10:00", "10:00"), false],
    [slot(0, "23:00", "24:30"), false],
  ])("%j is valid: %s", (s, valid) => expect(isValidSlot(s)).toBe(valid));
});

describe("the scheduler's slots", () => {
  it("merges Sunday 22:00-24:00 with Monday 00:00-02:00 into one slot across midnight", () => {
    const [merged, ...rest] = scheduledSlots([schedule([slot(0, "00:00", "02:00"), slot(6, "22:00", "24:00")])]);
    expect(rest).toEqual([]);
    expect(merged).toMatchObject({ day: 6, startTime: "22:00", endTime: "02:00", durationMinutes: 240, slotKey: "c1|6|22:00|24:00+c1|0|00:00|02:00" });
    expect(activeSlot([merged!], at(0, "01:00"))?.left).toBe(60);
  });

  it("a whole week of day-long slots stops merging where it would loop", () => {
    const slots = scheduledSlots([schedule([0, 1, 2, 3, 4, 5, 6].map((d) => slot(d, "00:00", "24:00")))]);
    expect(slots).toHaveLength(1);
    expect(slots[0]!.durationMinutes).toBe(7 * 1440);
  });

  it("leaves out disabled schedules and invalid slots", () => {
    expect(scheduledSlots([schedule([slot(0, "08:00", "10:00")], { enabled: false })])).toEqual([]);
    expect(scheduledSlots([schedule([slot(9, "08:00", "10:00"), slot(0, "10:00", "08:00")])])).toEqual([]);
  });

  it("an end of 23:59 counts as midnight", () => {
    expect(scheduledSlots([schedule([slot(2, "20:00", "23:59")])])[0]!.durationMinutes).toBe(240);
  });
});

describe("active and next slot", () => {
  const slots = scheduledSlots([schedule([slot(0, "08:00", "10:00"), slot(3, "14:00", "15:00")])]);
  it.each([
    [at(0, "07:59"), null, 1],
    [at(0, "08:00"), 120, 3 * 1440 + 360],
    [at(0, "09:55"), 5, 3 * 1440 + 245],
    [at(0, "10:00"), null, 3 * 1440 + 240],
    [at(3, "14:30"), 30, 0],
  ])("at %d: left %s, next in %d minutes", (t, left, until) => {
    expect(activeSlot(slots, t)?.left ?? null).toBe(left);
    if (left === null) expect(nextSlot(slots, t)!.until).toBe(until);
  });
  it("a slot that starts now counts for next week", () => {
    const one = scheduledSlots([schedule([slot(0, "08:00", "10:00")])]);
    expect(nextSlot(one, at(0, "08:00"))!.until).toBe(7 * 1440);
  });
  it("reads the local week minute from a date", () => {
    expect(weekMinute(new Date(2026, 11, 28, 7, 59, 30))).toBe(at(0, "07:59") + 0.5); // a Monday
    expect(weekMinute(new Date(2027, 0, 3, 23, 0))).toBe(at(6, "23:00")); // a Sunday
  });
});

describe("postponing and grace", () => {
  it.each([
    [120, 0, 15],
    [119, 0, 10],
    [60, 2, 10],
    [59, 0, 5],
    [15, 0, 5],
    [14, 0, null],
    [200, 3, null],
  ])("%d minutes left after %d postponements offer %s", (left, count, minutes) => expect(snoozeOffer(left, count)).toBe(minutes));

  const slots = scheduledSlots([schedule([slot(0, "08:00", "10:00")])]);
  it.each([
    [at(0, "09:00"), true, true, "ok"],
    [at(0, "10:12"), true, true, "ok"],
    [at(0, "10:13"), true, true, "overrun"],
    [at(0, "10:13"), true, false, "slot_gone"],
    [at(0, "09:00"), false, true, "master_off"],
  ])("at %d (master %s, slot kept %s) the run is %s", (t, master, kept, verdict) =>
    expect(mayContinue(slots, "c1", t, { master, slotStillExists: kept })).toBe(verdict),
  );
  it("a hunt keeps its run two hours after launch", () => {
    expect(mayContinue([], "h1", at(0, "12:00"), { master: true, hunt: true, minutesSinceLaunch: 119 })).toBe("ok");
    expect(mayContinue([], "h1", at(0, "12:00"), { master: true, hunt: true, minutesSinceLaunch: 120 })).toBe("slot_gone");
  });
});

describe("a new slot in a day", () => {
  const m = (hhmm: string) => Number(hhmm.slice(0, 2)) * 60 + Number(hhmm.slice(3));
  it.each([
    ["an empty day starts at 08:00", [], [], "08:00", "12:00"],
    ["after the entity's last slot", [slot(0, "08:00", "12:00")], [], "12:00", "16:00"],
    ["past another entity's slot", [], [slot(0, "09:00", "11:00")], "11:00", "15:00"],
    ["back before 08:00 when the evening is full", [], [slot(0, "06:00", "24:00")], "00:00", "04:00"],
    ["after its last slot, cut at midnight, when nothing is free", [slot(0, "22:00", "23:00")], [slot(0, "00:00", "22:00")], "23:00", "24:00"],
  ])("%s", (_name, own, others, start, end) => {
    const r = placeInDay(own as Slot[], others as Slot[]);
    expect([r.start, r.end]).toEqual([m(start as string), m(end as string)]);
  });
});

describe("hunt days", () => {
  it.each([
    ["2026-03-28T05:59:00Z", "2026-03-27"], // 06:59 in Paris (winter): the day before
    ["2026-03-28T06:00:00Z", "2026-03-28"], // 07:00 in Paris
    ["2026-03-29T04:59:00Z", "2026-03-28"], // 06:59 in Paris (summer, the change's day)
    ["2026-03-29T05:00:00Z", "2026-03-29"], // 07:00 in Paris (summer)
    ["2026-10-25T05:59:00Z", "2026-10-24"], // 06:59 back in winter
    ["2026-10-25T06:00:00Z", "2026-10-25"],
  ])("%s belongs to the hunt day %s", (iso, day) => expect(huntDay(new Date(iso))).toBe(day));
});

describe("the calendar's place for a new slot", () => {
  const m = (hhmm: string) => Number(hhmm.slice(0, 2)) * 60 + Number(hhmm.slice(3));
  const now = new Date(2026, 11, 28, 9, 20); // a Monday
  it.each([
    ["the next whole hour of today", [], now, 120, 0, "10:00", "12:00"],
    ["after a slot in the way", [slot(0, "10:30", "12:00")], now, 120, 0, "12:00", "14:00"],
    ["tomorrow when today is full", [slot(0, "10:00", "24:00")], now, 120, 1, "00:00", "02:00"],
    ["a whole hour stays as it is", [], new Date(2026, 11, 28, 9, 0), 60, 0, "09:00", "10:00"],
  ])("%s", (_n, taken, at, length, day, start, end) => expect(placeFromNow(taken as Slot[], at as Date, length as number)).toEqual({ day, start: m(start as string), end: m(end as string) }));

  const dayOf = (day: number, start: number) => huntDay(dateInWeek(now, day, start));
  it("a hunt goes to a hunt day no other hunt slot starts on", () => {
    const other = slot(0, "10:00", "10:30");
    const free = placeFromNow([other], now, 30, []);
    expect(free).toEqual({ day: 0, start: m("10:30"), end: m("11:00") });
    const place = placeFromNow([other], now, 30, [other])!;
    expect(dayOf(place.day, place.start)).not.toBe(dayOf(0, m("10:00")));
    expect(place.day * 1440 + place.start).toBeGreaterThan(m("10:30"));
  });

  it("a hunt finds no place when every hunt day of the week has one; another slot still goes at the hour", () => {
    const hunts = [0, 1, 2, 3, 4, 5, 6].map((d) => slot(d, "12:00", "12:30"));
    expect(placeFromNow(hunts, now, 30, hunts)).toBeNull();
    expect(placeFromNow(hunts, now, 30)).toEqual({ day: 0, start: m("10:00"), end: m("10:30") });
  });
});

describe("missed slots", () => {
  const slots = scheduledSlots([schedule([slot(0, "08:00", "10:00"), slot(1, "08:00", "09:00")])]);
  it("lists the occurrences that ended while the application was closed", () => {
    const missed = missedOccurrences(slots, new Date(2026, 11, 28, 9, 0), new Date(2026, 11, 29, 12, 0));
    expect(missed.map((x) => [x.slot.startTime, x.end.getDate(), x.end.getHours()])).toEqual([
      ["08:00", 28, 10],
      ["08:00", 29, 9],
    ]);
    expect(missedOccurrences(slots, new Date(2026, 11, 29, 12, 0), new Date(2026, 11, 28, 9, 0))).toEqual([]);
  });
});

describe("dragging slots on the calendar", () => {
  const m = (hhmm: string) => Number(hhmm.slice(0, 2)) * 60 + Number(hhmm.slice(3));
  const now = new Date(2026, 11, 28, 9, 20); // a Monday
  const placed = (entityId: string, s: Slot, hunt = false): PlacedSlot => ({ entityId, hunt, slot: s });
  const week: PlacedSlot[] = [
    placed("c1", slot(0, "08:00", "10:00", "a")),
    placed("c1", slot(0, "14:00", "15:00", "b")),
    placed("c2", slot(1, "10:30", "12:30", "c")),
    placed("c1", slot(6, "22:00", "24:00", "d")),
    placed("h1", slot(2, "12:00", "12:30", "h"), true),
    placed("h2", slot(3, "12:00", "12:30", "k"), true),
  ];
  const of = (...ids: string[]) => ids.map((id) => ({ entityId: week.find((p) => p.slot.id === id)!.entityId, slotId: id }));
  const short = (r: ReturnType<typeof planDrag>) => ({ refused: r.refused, to: r.targets.map((t) => `${t.slotId}@${t.day} ${t.start / 60}-${t.end / 60}`) });
  it.each([
    ["one slot a day later and 30 minutes down", of("a"), 1, 30, false, false, ["a@1 8.5-10.5"]],
    ["a move onto a slot of another entity is refused", of("a"), 1, 60, false, true, ["a@1 9-11"]],
    ["a move that touches a slot end to end is fine", of("a"), 1, 270, false, false, ["a@1 12.5-14.5"]],
    ["a move onto the slot's own old place is fine", of("a"), 0, 15, false, false, ["a@0 8.25-10.25"]],
    ["a copy onto its original is refused", of("a"), 0, 15, true, true, ["a@0 8.25-10.25"]],
    ["a copy to the next day sits beside the other entity", of("a"), 1, -60, true, false, ["a@1 7-9"]],
    ["the selection moves together, past each other", of("a", "b"), 0, 360, false, false, ["a@0 14-16", "b@0 20-21"]],
    ["a slot that would leave the day is skipped, the others move", of("a", "b"), 0, 600, false, false, ["a@0 18-20"]],
    ["a slot that would leave the week is skipped", of("a", "d"), 1, 0, false, false, ["a@1 8-10"]],
    ["up to midnight exactly", of("b"), 0, m("09:00"), false, false, ["b@0 23-24"]],
    ["back to 00:00 exactly", of("a"), 0, -m("08:00"), false, false, ["a@0 0-2"]],
    ["before the week's Monday is skipped", of("a"), -1, 0, false, false, []],
    ["a hunt onto another hunt's day is refused", of("h"), 1, 60, false, true, ["h@3 13-13.5"]],
    ["a hunt copied to its own hunt day is refused", of("h"), 0, 60, true, true, ["h@2 13-13.5"]],
    ["a hunt moved within its day keeps its day", of("h"), 0, 60, false, false, ["h@2 13-13.5"]],
    ["a hunt copied to a free day is fine", of("h"), -1, 60, true, false, ["h@1 13-13.5"]],
    ["two hunts moved together keep one day each", of("h", "k"), 1, 0, false, false, ["h@3 12-12.5", "k@4 12-12.5"]],
  ])("%s", (_n, dragged, days, minutes, copy, refused, to) => expect(short(planDrag(week, dragged, days, minutes, copy, now))).toEqual({ refused, to }));

  it("invalid slots are neither moved nor in the way", () => {
    const broken = placed("c3", { id: "x", day: 1, start_time: "later", end_time: "25:99" });
    expect(planDrag([...week, broken], [...of("b"), { entityId: "c3", slotId: "x" }], 1, 0, false, now)).toEqual({ refused: false, targets: [{ entityId: "c1", slotId: "b", hunt: false, day: 1, start: m("14:00"), end: m("15:00") }] });
  });
});

describe("resizing a slot", () => {
  const m = (hhmm: string) => Number(hhmm.slice(0, 2)) * 60 + Number(hhmm.slice(3));
  const target = slot(2, "10:00", "12:00", "t");
  const day = [slot(2, "08:00", "09:30", "before"), slot(2, "13:00", "14:00", "after"), slot(3, "11:00", "11:30", "other day"), target];
  it.each([
    ["the end down by 30 minutes", "end", 30, "10:00", "12:30"],
    ["the end rounded to 15-minute steps", "end", 37, "10:00", "12:30"],
    ["the end stops at the next slot", "end", 180, "10:00", "13:00"],
    ["the end keeps 15 minutes", "end", -300, "10:00", "10:15"],
    ["the start up stops at the slot before", "start", -120, "09:30", "12:00"],
    ["the start down keeps 15 minutes", "start", 300, "11:45", "12:00"],
    ["the start by -15", "start", -15, "09:45", "12:00"],
  ] as const)("%s", (_n, edge, minutes, start, end) => expect(resizeSpan(target, day, edge, minutes)).toEqual({ start: m(start), end: m(end) }));

  it.each([
    ["at the day's ends without neighbours", "end", 1000, { start: m("10:00"), end: 1440 }],
    ["from 00:00 without neighbours", "start", -1000, { start: 0, end: m("12:00") }],
  ] as const)("%s", (_n, edge, minutes, span) => expect(resizeSpan(target, [target, slot(3, "11:00", "11:30")], edge, minutes)).toEqual(span));
});

describe("dropping a rail card on a day", () => {
  // pointer minute in the column, slot length → start and end
  it.each([
    [9 * 60 + 20, 120, 9 * 60 + 15, 11 * 60 + 15], // 20 minutes into 09:00 rounds to 15
    [9 * 60 + 53, 60, 10 * 60, 11 * 60], // 53 rounds to 60, the most an offset adds
    [9 * 60 + 7, 30, 9 * 60, 9 * 60 + 30], // 7 rounds down to the hour
    [23 * 60 + 40, 120, 22 * 60, 24 * 60], // moved back to end at 24:00
    [24 * 60, 60, 23 * 60, 24 * 60], // the column's very bottom
    [-30, 60, 0, 60], // above the column
  ])("a drop at minute %i for %i minutes starts at %i", (pointer, length, start, end) => {
    expect(dropStart(pointer, length)).toEqual({ start, end });
  });
});

describe("overlaps on the calendar", () => {
  const at = (entityId: string, day: number, start: string, end: string, id: string): PlacedSlot => ({ entityId, hunt: false, slot: slot(day, start, end, id) });
  it("marks slots of different entities that share time on a day, and only those", () => {
    const marked = overlappingSlots([
      at("a", 0, "08:00", "10:00", "a1"),
      at("b", 0, "09:30", "11:00", "b1"), // overlaps a1
      at("a", 0, "10:30", "12:00", "a2"), // overlaps b1, not a1's own entity
      at("c", 0, "12:00", "13:00", "c1"), // touches a2 only at its end
      at("a", 1, "09:00", "10:00", "a3"),
      at("a", 1, "09:30", "10:30", "a4"), // the same entity: not marked
      at("d", 2, "08:00", "20:00", "d1"),
      at("e", 2, "19:00", "21:00", "e1"), // a long slot reaches a later one
      at("f", 2, "25:00", "26:00", "f1"), // invalid: ignored
    ]);
    expect([...marked].sort()).toEqual(["a1", "a2", "b1", "d1", "e1"]);
  });
});
