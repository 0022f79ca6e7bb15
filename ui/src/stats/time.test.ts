import { afterAll, describe, expect, it } from "vitest";
import { isoUtc, localTimeMs, newestFirst } from "./time";

// A zone away from UTC, so that reading a local text as UTC would show.
const zone = process.env.TZ;
process.env.TZ = "America/Sao_Paulo";
afterAll(() => void (zone === undefined ? delete process.env.TZ : (process.env.TZ = zone)));

describe("sessions.db times", () => {
  it.each([
    ["the T form", "2025-06-11T03:57:00", new Date(2025, 5, 11, 3, 57, 0).getTime()],
    ["the space form", "2025-06-11 03:57:00", new Date(2025, 5, 11, 3, 57, 0).getTime()],
    ["a fraction (the start-up close)", "2026-12-27T19:07:52.639", new Date(2026, 11, 27, 19, 7, 52, 639).getTime()],
    ["minutes only", "2026-12-27 19:07", new Date(2026, 11, 27, 19, 7).getTime()],
    ["a day alone", "2026-12-27", new Date(2026, 11, 27).getTime()],
    ["a zone Z", "2026-12-27T19:07:52Z", Date.UTC(2026, 11, 27, 19, 7, 52)],
    ["an offset", "2026-12-27T21:07:52+02:00", Date.UTC(2026, 11, 27, 19, 7, 52)],
    ["milliseconds as a number", 1_700_000_000_000, 1_700_000_000_000],
  ])("reads %s as local time unless it names a zone", (_, text, expected) => {
    expect(localTimeMs(text)).toBe(expected);
  });

  it("the local form differs from a Z form by the zone's offset", () => {
    const local = localTimeMs("2026-06-01T12:00:00");
    expect(local - localTimeMs("2026-06-01T12:00:00Z")).toBe(3 * 3600_000);
  });

  it.each([["garbage"], [""], ["2026-13-01 00:00:00"], ["2026-02-30 10:00:00"], ["2026-01-01 25:00:00"], [null], [undefined], [{}], [Number.NaN]])("gives NaN for %j", (v) => {
    expect(localTimeMs(v)).toBeNaN();
  });

  it("sorts unreadable times last in a newest-first order", () => {
    const times = [localTimeMs("nope"), localTimeMs("2026-01-02 00:00:00"), localTimeMs("2026-01-03 00:00:00")];
    expect([...times].sort(newestFirst)).toEqual([times[2], times[1], times[0]]);
  });

  it("turns a local text into an ISO UTC text", () => {
    expect(isoUtc("2026-06-01 12:00:00")).toBe("2026-06-01T15:00:00.000Z");
    expect(isoUtc("?")).toBeNull();
  });
});
