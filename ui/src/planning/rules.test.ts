import { describe, expect, it } from "vitest";
import { activeSlot, dateInWeek, huntDay, isValidSlot, mayContinue, missedOccurrences, nextSlot, placeFromNow, placeInDay, scheduledSlots, snoozeOffer, weekMinute, type Schedule, type Slot } from "./rules";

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
