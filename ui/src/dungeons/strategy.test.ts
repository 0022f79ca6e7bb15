import { beforeEach, describe, expect, it } from "vitest";
import { setInvoke } from "../api/backend";
import { companionNameId, computeStrategy, markStrategyStale, resetStrategyForTests, strategyOf, strategyWithin, useDungeonStrategy, validStrategy } from "./strategy";

const ANSWER = {
  dungeons: { "7": { mechanics: ["rat-noir.out_of_reach", 3], advised: [{ id: 2, covers: ["push", "state:Pesanteur"], role: null }, { id: "x" }] } },
  companions: { "2": { nameId: 555 } },
};

describe("the strategy answer", () => {
  it.each([
    ["an object with dungeons", ANSWER, true],
    ["dungeons as a list", { dungeons: [] }, false],
    ["a list", [ANSWER], false],
    ["null", null, false],
  ])("%s is %s", (_name, answer, kept) => expect(validStrategy(answer) !== null).toBe(kept));

  it.each([
    ["the dungeon's entry", ANSWER, 7, { mechanics: ["rat-noir.out_of_reach"], advised: [{ id: 2, covers: ["push", "state:Pesanteur"], role: null }] }],
    ["a dungeon without entry", ANSWER, 8, null],
    ["one character's own advice replaces the list", { ...ANSWER, characters: [{ dungeons: [{ dungeonId: 7, advised: [{ id: 9, covers: [], role: "heal" }] }] }] }, 7, { mechanics: ["rat-noir.out_of_reach"], advised: [{ id: 9, covers: [], role: "heal" }] }],
    ["one character without advice for it: none", { ...ANSWER, characters: [{ dungeons: [] }] }, 7, { mechanics: ["rat-noir.out_of_reach"], advised: [] }],
    ["two characters keep the dungeon's list", { ...ANSWER, characters: [{ dungeons: [] }, { dungeons: [] }] }, 7, { mechanics: ["rat-noir.out_of_reach"], advised: [{ id: 2, covers: ["push", "state:Pesanteur"], role: null }] }],
  ])("%s", (_name, answer, id, expected) => expect(strategyOf(validStrategy(answer), id)).toEqual(expected));

  it("companion names come from the answer", () => {
    expect([companionNameId(ANSWER, 2), companionNameId(ANSWER, 3)]).toEqual([555, null]);
  });
});

describe("the strategy store", () => {
  let calls: number;
  let answers: unknown[];
  let release: (() => void)[];
  beforeEach(() => {
    resetStrategyForTests();
    calls = 0;
    answers = [];
    release = [];
    setInvoke(async () => {
      calls++;
      const answer = answers.shift();
      await new Promise<void>((r) => release.push(r));
      if (answer instanceof Error) throw answer;
      return answer as never;
    });
  });
  const settle = async () => {
    await new Promise((r) => setTimeout(r, 0));
    release.shift()?.();
    await new Promise((r) => setTimeout(r, 0));
  };

  it("runs one computation at a time, then once more for a request made meanwhile", async () => {
    answers = [ANSWER, { nope: 1 }];
    void computeStrategy();
    void computeStrategy();
    expect(calls).toBe(1);
    await settle();
    expect(useDungeonStrategy.getState().answer).toEqual(ANSWER);
    expect(calls).toBe(2);
    await settle();
    // an invalid answer keeps nothing
    expect(useDungeonStrategy.getState().answer).toBeNull();
  });

  it("recomputes at the end of a run once an answer is held, and the gate waits no longer than told", async () => {
    markStrategyStale();
    expect(calls).toBe(0);
    answers = [ANSWER, new Error("bot gone")];
    const first = strategyWithin(1000);
    await settle();
    expect(await first).toEqual(ANSWER);
    markStrategyStale();
    expect(calls).toBe(2);
    // a failed computation keeps the answer held
    await settle();
    expect(useDungeonStrategy.getState().answer).toEqual(ANSWER);
    answers = [ANSWER];
    useDungeonStrategy.setState({ stale: true });
    expect(await strategyWithin(5)).toEqual(ANSWER);
  });
});
