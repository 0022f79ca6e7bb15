import { describe, expect, it } from "vitest";
import { EMPTY_BOOK, huntSummary, onBotStopped, onHuntReward, onHuntState, onHuntWalked, stepTiles, type HuntBook } from "./bookkeeping";

const BASE = { experience: 100, combats: 2, won: 2, lost: 0, surrendered: 0 };
const state = (over: Record<string, unknown> = {}) => ({
  huntId: 1_000_000, step: 1, stepCount: 3, clueCount: 2, startMapId: 50, retries: 3, baseline: BASE,
  clues: [{ status: "found", x: 1, y: 2, poiId: 5 }, { status: "current", x: null, y: null, poiId: 6 }],
  ...over,
});
const walked = (...ids: number[]) => ({ walked: ids.map((mapId) => ({ mapId, x: 0, y: 0 })) });
const feed = (book: HuntBook, ...payloads: unknown[]) => payloads.reduce<HuntBook>((b, p, i) => onHuntState(b, p, 2_000_000 + i * 1000), book);

describe("the hunt's book", () => {
  it("records each step's clues, start map, start time and the highest retry count", () => {
    const book = feed(EMPTY_BOOK, state(), state({ retries: 2 }), state({ step: 2, clues: [], clueCount: 0, startMapId: 60, stepStartedAt: 1_500_000, retries: 2 }));
    expect([book.found, book.announced, book.starts, book.stepAt, book.retriesMax]).toEqual([{ 1: 1, 2: 0 }, { 1: 2, 2: 0 }, { 1: 50, 2: 60 }, { 1: 1_000_000, 2: 1_500_000 }, 3]);
    expect(Object.keys(book.history)).toEqual(["1", "2"]);
  });

  it("a hunt restarted under a new id at the same step keeps its walked maps and baseline", () => {
    let book = onHuntWalked(feed(EMPTY_BOOK, state()), walked(1, 2));
    book = onHuntState(book, state({ huntId: 2_000_000, baseline: { ...BASE, experience: 900 } }), 3_000_000);
    expect(book.held!.huntId).toBe(1_000_000);
    expect(book.held!.baseline).toEqual(BASE);
    expect(book.mapping).toMatchObject({ from: 2_000_000, to: 1_000_000 });
    // the restarted hunt's walked list adds to the one held
    book = onHuntWalked(book, walked(2, 3));
    expect(book.walked.map((w) => w.mapId)).toEqual([1, 2, 3]);
    expect(book.found).toEqual({ 1: 1 });
  });

  it.each([
    ["at another step", { huntId: 2_000_000, step: 2 }],
    ["from another start map", { huntId: 2_000_000, startMapId: 99 }],
  ])("a new id %s is a new hunt: every record starts again", (_name, over) => {
    const book = onHuntState(onHuntWalked(feed(EMPTY_BOOK, state()), walked(1)), state(over), 3_000_000);
    expect([book.mapping, book.walked, Object.keys(book.found), book.held!.huntId]).toEqual([null, [], [String((over as { step?: number }).step ?? 1)], 2_000_000]);
  });

  it("an identical or unreadable payload changes nothing", () => {
    const book = feed(EMPTY_BOOK, state());
    expect(onHuntState(book, state(), 9)).toBe(book);
    expect(onHuntState(book, { ...state(), step: "2" }, 9)).toBe(book);
    expect(onHuntWalked(book, { walked: [{ mapId: "x" }] })).toBe(book);
  });

  it("a lost hunt adds the walked maps, a running one replaces them", () => {
    const running = onHuntWalked(onHuntWalked(feed(EMPTY_BOOK, state()), walked(1, 2)), walked(3));
    expect(running.walked.map((w) => w.mapId)).toEqual([3]);
    const lost = onHuntWalked(onHuntWalked(feed(EMPTY_BOOK, state({ outcome: "lost" })), walked(1, 2)), walked(2, 3));
    expect(lost.walked.map((w) => w.mapId)).toEqual([1, 2, 3]);
  });
});

describe("the step tiles and the summary", () => {
  it("done steps carry their duration; the current one its clues; a lost hunt fails the current tile", () => {
    const book = feed(EMPTY_BOOK, state(), state({ step: 2, stepStartedAt: 1_060_000, clues: [], clueCount: 0 }));
    expect(stepTiles(book).map((t) => [t.rank, t.state, t.durationMs, t.final, t.selectable])).toEqual([
      [1, "done", 60_000, false, true],
      [2, "current", null, false, false],
      [3, "upcoming", null, true, false],
    ]);
    const lost = onHuntState(book, state({ step: 2, stepStartedAt: 1_060_000, clues: [], clueCount: 0, outcome: "lost", reason: "tries" }), 0);
    expect(stepTiles(lost)[1]!.state).toBe("failed");
  });

  it("the last step ends when the bot stops; the summary counts clues, tries, time per clue and maps", () => {
    let book = onBotStopped(feed(EMPTY_BOOK, state(), state({ retries: 1 })), 1_090_000);
    book = onHuntReward(onHuntWalked(book, walked(1, 2, 3)), { opened: true, items: [{ itemId: 7, quantity: 2 }, { itemId: "x" }] });
    expect(huntSummary(book, 5_000_000)).toEqual({ found: 1, announced: 2, retries: { left: 1, used: 2 }, perClueMs: 90_000, durationMs: 90_000, walked: 3 });
    expect(book.reward).toEqual({ opened: true, items: [{ itemId: 7, quantity: 2 }] });
    expect(huntSummary(feed(EMPTY_BOOK, state({ clues: [], retries: null })), 1_000_500)).toMatchObject({ perClueMs: null, retries: null });
  });
});
