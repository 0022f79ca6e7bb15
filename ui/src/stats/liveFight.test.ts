import { describe, expect, it } from "vitest";
import { interpret, readJournal } from "./journal";
import { SMALL_FIGHT } from "./fightFixture.test-data";
import { emptyFeed, feedPart, type LiveFeed } from "../bot/liveFeed";
import { feedJournal, liveClock, liveSummary } from "./liveFight";

const moments = SMALL_FIGHT.moments;
const part = (over: Record<string, unknown>) => ({ ...SMALL_FIGHT, run: "r1", generation: 1, start: 0, room_map_id: 9, moments: moments.slice(0, 2), ...over });
const feed = (...parts: unknown[]): LiveFeed => parts.reduce<LiveFeed>(feedPart, emptyFeed());
const count = (f: LiveFeed) => (f.held?.moments as unknown[] | undefined)?.length ?? null;

describe("live feed", () => {
  it.each([
    ["start 0 begins the held journal", [part({})], 1, 2],
    ["a later part appends from its start", [part({}), part({ start: 2, moments: moments.slice(2) })], 1, 5],
    ["a part may restate moments from an earlier start", [part({}), part({ start: 1, moments: moments.slice(1) })], 1, 5],
    ["a start beyond the held moments is ignored", [part({}), part({ start: 3, moments: moments.slice(3) })], 1, 2],
    ["a part of another generation does not continue the held one", [part({}), part({ generation: 2, start: 2, moments: moments.slice(2) })], 1, 2],
    ["an older generation's start does not replace a newer one", [part({ generation: 2 }), part({ generation: 1 })], 2, 2],
    ["a newer generation's start replaces the held one", [part({}), part({ generation: 2, moments: moments.slice(0, 1) })], 2, 1],
    ["parts of a finished generation are ignored", [part({}), { run: "r1", generation: 1, done: true }, part({ start: 2, moments: moments.slice(2) }), part({})], 1, 2],
    ["a new run resets the feed", [part({ generation: 5 }), { run: "r1", generation: 5, done: true }, part({ run: "r2", generation: 1 })], 1, 2],
    ["a part without run or generation is ignored", [part({}), { ...part({ start: 2 }), run: 3 }, { ...part({ start: 2 }), generation: "2" }], 1, 2],
  ])("%s", (_, parts, generation, moments) => {
    const f = feed(...parts);
    expect(f.generation).toBe(generation);
    expect(count(f)).toBe(moments);
  });

  it("done keeps the current fight held and drops an older one", () => {
    const done = feed(part({}), { run: "r1", generation: 1, done: true });
    expect(done.finished).toBe(1);
    expect(count(done)).toBe(2);
    expect(count(feed(part({}), { run: "r1", generation: 2, done: true }))).toBeNull();
  });

  it("the held journal is read strictly", () => {
    expect(feedJournal(feed(part({}), part({ start: 2, moments: [[5000, [["death", { who: 7 }]]]] })))).toBeNull();
    expect(feedJournal(feed(part({})))?.fighters).toHaveLength(2);
  });
});

describe("live fight summary", () => {
  it("needs a round, then gives the room, round, monsters alive, life and the fallen", () => {
    expect(liveSummary(feed(part({})))).toBeNull();
    const s = liveSummary(feed(part({ moments })))!;
    expect(s).toMatchObject({ roomMapId: 9, round: 1, monstersAlive: 0, life: 500, maxLife: 500, fallenMonsters: [101] });
    expect(s.standing.map((f) => [f.rank, f.cell, f.camp])).toEqual([[0, 303, "ally"]]);
  });
});

describe("live clock", () => {
  const scene = (n: number) => interpret(readJournal({ ...SMALL_FIGHT, moments: moments.slice(0, n) })!);
  it("keeps the laid-out beats, starts the next one no earlier than the time shown, and never goes back", () => {
    const first = liveClock(null, 1, scene(4));
    expect(first.time).toBe(first.timeline.end);
    const rewound = { ...first, time: 1 };
    const next = liveClock(rewound, 1, scene(5));
    expect(next.time).toBe(1);
    expect(next.timeline.beats.slice(0, first.timeline.beats.length).map((b) => b.start)).toEqual(first.timeline.beats.map((b) => b.start));
    const late = liveClock(first, 1, scene(5));
    expect(late.timeline.beats.at(-1)!.start).toBeGreaterThanOrEqual(first.time);
    expect(late.time).toBe(first.time);
    const other = liveClock(late, 2, scene(3));
    expect(other.generation).toBe(2);
    expect(other.time).toBe(other.timeline.end);
  });
});
