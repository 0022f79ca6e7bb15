import { describe, expect, it } from "vitest";
import { doneForTheDay, huntDayStart, markAfterDayDone, nextHuntDay, readHuntMark, writeHuntMark } from "./huntDay";

const at = (iso: string) => Date.parse(iso);

describe("the hunt day", () => {
  it.each([
    // winter (UTC+1): 07:00 Paris is 06:00 UTC
    ["2026-01-15T05:59:00Z", "2026-01-14T06:00:00Z", "2026-01-15T06:00:00Z"],
    ["2026-01-15T06:00:00Z", "2026-01-15T06:00:00Z", "2026-01-16T06:00:00Z"],
    // summer (UTC+2): 07:00 Paris is 05:00 UTC
    ["2026-07-01T05:00:00Z", "2026-07-01T05:00:00Z", "2026-07-02T05:00:00Z"],
    ["2026-07-01T04:59:59Z", "2026-06-30T05:00:00Z", "2026-07-01T05:00:00Z"],
    // the night of 29 March 2026 the clocks go forward: the day is 23 hours long
    ["2026-03-28T12:00:00Z", "2026-03-28T06:00:00Z", "2026-03-29T05:00:00Z"],
    // the night of 25 October 2026 they go back: 25 hours
    ["2026-10-25T05:30:00Z", "2026-10-24T05:00:00Z", "2026-10-25T06:00:00Z"],
    ["2026-10-25T06:00:00Z", "2026-10-25T06:00:00Z", "2026-10-26T06:00:00Z"],
  ])("%s lies in the day from %s to %s", (now, start, end) => {
    expect(new Date(huntDayStart(at(now))).toISOString()).toBe(new Date(at(start)).toISOString());
    expect(new Date(nextHuntDay(at(now))).toISOString()).toBe(new Date(at(end)).toISOString());
  });

  it.each([
    ["won at 06:59 Paris, seen at 06:59:30", "2026-01-15T05:59:00Z", "2026-01-15T05:59:30Z", true],
    ["won at 06:59 Paris, seen at 07:00", "2026-01-15T05:59:00Z", "2026-01-15T06:00:00Z", false],
    ["won at 07:00 Paris, seen at 06:59 the next day", "2026-01-15T06:00:00Z", "2026-01-16T05:59:00Z", true],
    ["won at 07:00 Paris, seen at 07:00 the next day", "2026-01-15T06:00:00Z", "2026-01-16T06:00:00Z", false],
    ["won the evening before the clocks go forward, seen at 06:30 Paris summer time", "2026-03-28T20:00:00Z", "2026-03-29T04:30:00Z", true],
    ["the same, seen at 07:00 Paris summer time", "2026-03-28T20:00:00Z", "2026-03-29T05:00:00Z", false],
  ])("%s", (_name, won, now, done) => expect(doneForTheDay(at(won), at(now))).toBe(done));

  it.each([
    ["a win stores its time", null, { won: true, at: 5 }, 5],
    ["a lost day after a win of the same day keeps the win", at("2026-01-15T08:00:00Z"), { won: false, at: at("2026-01-15T20:00:00Z") }, at("2026-01-15T08:00:00Z")],
    ["a lost day after yesterday's win stores the new time", at("2026-01-14T08:00:00Z"), { won: false, at: at("2026-01-15T20:00:00Z") }, at("2026-01-15T20:00:00Z")],
    ["a lost day without a mark stores its time", null, { won: false, at: 9 }, 9],
  ])("%s", (_name, held, event, expected) => expect(markAfterDayDone(held, event)).toBe(expected));

  it.each([
    ["1767250000000", 1767250000000],
    ["nonsense", null],
    ["", null],
  ])("a stored mark %s reads %s", (raw, expected) => {
    localStorage.setItem("pellmora.hunt.doneAt.u1", raw);
    expect(readHuntMark("u1")).toBe(expected);
    writeHuntMark("u2", 42);
    expect(readHuntMark("u2")).toBe(42);
  });
});
