import { afterEach, describe, expect, it, vi } from "vitest";
import { dungeonLoot, fetchIconsInTurn, lootLine, readItemRecords, readLatestPrices, resetDungeonLoot, shownInLoot, type LootReaders, type LootRecord } from "./loot";

const item = (id: number, categoryId: number | null, typeId: number | null): LootRecord => ({ id, categoryId, typeId, nameId: null, icon: null });

afterEach(() => {
  resetDungeonLoot();
  vi.restoreAllMocks();
});

describe("which items the loot line keeps", () => {
  it.each([
    ["a resource", item(1, 2, 15), true],
    ["a consumable (category 3)", item(1, 3, 12), false],
    ["a quest item (category 4)", item(1, 4, 30), false],
    ["a kept type of category 3", item(1, 3, 85), true],
    ["a kept type of category 4", item(1, 4, 148), true],
    ["a left-out type in another category", item(1, 2, 184), false],
    ["left-out type 94", item(1, 1, 94), false],
    ["an item without a record", undefined, true],
  ])("%s", (_, it2, shown) => expect(shownInLoot(it2)).toBe(shown));
});

describe("the loot line's order", () => {
  const drops = new Map([
    [10, [{ itemId: 1, rate: 5 }, { itemId: 2, rate: 1 }, { itemId: 3, rate: 0 }]],
    [11, [{ itemId: 1, rate: 8 }, { itemId: 4, rate: 2 }, { itemId: 5, rate: 2 }, { itemId: 6, rate: 3 }, { itemId: 7, rate: 0.5 }]],
  ]);
  const items = new Map([1, 2, 3, 4, 5, 6].map((id) => [id, item(id, 2, 1)] as const)).set(7, item(7, 3, 12));
  it.each([
    ["priced first (highest first), then unknown by rate then id", new Map([[2, 100], [1, 900]]), [1, 2, 4, 5, 6]],
    ["no prices: rate then id", new Map<number, number>(), [2, 4, 5, 6, 1]],
    ["equal prices: rate decides", new Map([[4, 50], [6, 50], [5, 50]]), [4, 5, 6, 2, 1]],
  ])("%s", (_, prices, ids) => expect(lootLine([10, 11], drops, items, prices).map((e) => e.itemId)).toEqual(ids));
  it("keeps an item's best rate over the monsters, and leaves out zero rates and left-out items", () => {
    const line = lootLine([10, 11], drops, items, new Map());
    expect(line.find((e) => e.itemId === 1)?.rate).toBe(8);
    expect(line.some((e) => e.itemId === 3 || e.itemId === 7)).toBe(false);
  });
  it("reads only the dungeon's monsters", () => expect(lootLine([10], drops, items, new Map()).map((e) => e.itemId)).toEqual([2, 1]));
});

describe("answers", () => {
  it("prices: the newest observation's average; 0 or less is no price", () => {
    const p = readLatestPrices([
      { itemId: 1, observedAt: 100, averagePrice: 50 },
      { itemId: 1, observedAt: 200, averagePrice: 70 },
      { itemId: 2, observedAt: 300, averagePrice: 90 },
      { itemId: 2, observedAt: 400, averagePrice: 0 },
      { itemId: 3, observedAt: "2026-01-02T00:00:00Z", averagePrice: 12 },
      { itemId: "x", observedAt: 1, averagePrice: 5 },
      null,
    ]);
    expect([...p]).toEqual([[1, 70], [3, 12]]);
  });
  it("item records of any category, with their icon name", () => {
    const r = readItemRecords([{ itemId: 5, categoryId: 3, typeId: 85, nameId: 9, icon: "12-abcdefabcdef.webp" }, { itemId: 1.5 }, { itemId: 6 }]);
    expect([...r.keys()]).toEqual([5, 6]);
    expect(r.get(5)).toEqual({ id: 5, categoryId: 3, typeId: 85, nameId: 9, icon: "12-abcdefabcdef.webp" });
    expect(r.get(6)?.icon).toBeNull();
  });
});

describe("one read per dungeon", () => {
  const readers = (over: Partial<LootReaders> = {}): LootReaders & { calls: string[] } => {
    const calls: string[] = [];
    return {
      calls,
      drops: async (ids) => (calls.push(`drops:${ids.join(",")}`), [{ monster_id: 10, item_id: 1, rate_min: 2, rate_max: 4 }, { monster_id: 99, item_id: 2, rate_min: 1, rate_max: 1 }]),
      items: async (ids) => (calls.push(`items:${ids.join(",")}`), [{ itemId: 1, categoryId: 2, typeId: 1 }]),
      prices: async (ids) => (calls.push(`prices:${ids.join(",")}`), [{ itemId: 1, observedAt: 1, averagePrice: 10 }]),
      ...over,
    };
  };
  it("reads the monsters and bosses once, and shares the answer", async () => {
    const r = readers();
    const d = { id: 7, monsterIds: [10], bosses: [{ monsterIds: [99] }] };
    const [a, b] = await Promise.all([dungeonLoot(d, r), dungeonLoot(d, r)]);
    await dungeonLoot(d, r);
    expect(a).toBe(b);
    expect(r.calls).toEqual(["drops:10,99", "items:1,2", "prices:1,2"]);
    expect(a?.entries).toEqual([{ itemId: 1, rate: 4, price: 10 }, { itemId: 2, rate: 1, price: null }]);
  });
  it("a failure is logged, answers null, and is asked again", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    let fail = true;
    const r = readers({ prices: async () => { if (fail) throw new Error("hors ligne"); return []; } });
    const d = { id: 8, monsterIds: [10] };
    expect(await dungeonLoot(d, r)).toBeNull();
    expect(warn).toHaveBeenCalledWith("⚠️ Butin des donjons illisible :", expect.any(Error));
    fail = false;
    expect((await dungeonLoot(d, r))?.entries.map((e) => e.itemId)).toEqual([1]);
  });
  it("a dungeon without monsters asks nothing", async () => {
    const r = readers();
    expect(await dungeonLoot({ id: 9, monsterIds: [] }, r)).toEqual({ entries: [], items: new Map() });
    expect(r.calls).toEqual([]);
  });
});

describe("icons four at a time", () => {
  it("never runs more than four, and stops at the first icon that cannot be had", async () => {
    let running = 0;
    let most = 0;
    const asked: number[] = [];
    const got: number[] = [];
    const gates = new Map<number, () => void>();
    const fetch = (k: number) => {
      asked.push(k);
      running++;
      most = Math.max(most, running);
      return new Promise<string | null>((resolve) => gates.set(k, () => (running--, resolve(k === 5 ? null : `icon-${k}`))));
    };
    const done = fetchIconsInTurn([1, 2, 3, 4, 5, 6, 7, 8, 9, 10], fetch, (k) => got.push(k));
    await Promise.resolve();
    expect(asked).toEqual([1, 2, 3, 4]);
    for (const k of [1, 2, 3, 4, 5, 6, 7, 8]) {
      await Promise.resolve();
      gates.get(k)?.();
      await new Promise((r) => setTimeout(r, 0));
    }
    await done;
    expect(most).toBe(4);
    expect(got).not.toContain(5);
    // 5 failed: the ones already asked finish, no new one starts
    expect(asked.length).toBeLessThan(10);
    expect(asked).not.toContain(10);
  });
  it("a throwing fetch stops the queue like a missing icon", async () => {
    const got: number[] = [];
    await fetchIconsInTurn([1, 2, 3], async (k) => { if (k === 1) throw new Error("x"); return "u"; }, (k) => got.push(k), 1);
    expect(got).toEqual([]);
  });
});
