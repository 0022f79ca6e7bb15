import { describe, expect, it } from "vitest";
import type { InventoryRow } from "./inventory";
import { circuitPassages, distribution, mapCompetition, mapLines, pressurePoints, priceMeta, sessionPressureSlots, sessionResourceLines } from "./recapParts";

const at = (mapId: unknown, x: unknown, y: unknown, harvested: unknown, exhausted: unknown) => ({ sessionId: "s", mapId, coordX: x, coordY: y, harvested, exhausted });

describe("competition by map", () => {
  it.each<[string, Record<string, unknown>[], { label: string; share: number; encountered: number }[]]>([
    ["sums the rows of one map", [at(1, 2, -3, 4, 1), at(1, 2, -3, 2, 3)], [{ label: "2, -3", share: 4 / 10, encountered: 10 }]],
    ["drops maps with nothing harvested or exhausted", [at(1, 0, 0, 0, 0), at(2, 1, 1, 3, 0)], [{ label: "1, 1", share: 0, encountered: 3 }]],
    ["a map without id is keyed by its coordinates", [at(null, 5, 6, 1, 1), at(null, 5, 6, 1, 1)], [{ label: "5, 6", share: 0.5, encountered: 4 }]],
    ["an unknown coordinate reads ?", [at(9, 5, null, 0, 2)], [{ label: "5, ?", share: 1, encountered: 2 }]],
    ["null counts are zero", [at(3, 1, 2, null, 2)], [{ label: "1, 2", share: 1, encountered: 2 }]],
  ])("%s", (_, rows, expected) => {
    expect(mapLines(rows)).toMatchObject(expected);
  });

  it("sorts by share, the most encountered first among equals, and shows the tabs beyond ten maps", () => {
    const few = [at(1, 0, 0, 9, 1), at(2, 0, 1, 1, 1), at(3, 0, 2, 2, 2)];
    const contested = mapCompetition(few);
    expect(contested.rows.map((r) => r.label)).toEqual(["0, 2", "0, 1", "0, 0"]);
    expect(contested).toMatchObject({ more: 0, tabs: false });
    expect(mapCompetition(few, "favourable").rows.map((r) => r.label)).toEqual(["0, 0", "0, 2", "0, 1"]);

    const many = Array.from({ length: 13 }, (_, i) => at(i, i, 0, 13 - i, i));
    const c = mapCompetition(many);
    expect(c).toMatchObject({ tabs: true, more: 3 });
    expect(c.rows).toHaveLength(10);
    expect(c.rows[0]!.label).toBe("12, 0");
    expect(mapCompetition(many, "favourable").rows[0]!.label).toBe("0, 0");
  });
});

describe("a circuit's passages", () => {
  it.each<[string, Record<string, unknown>[], { index: number | null; name: string; count: number }[]]>([
    ["counts each block's passes, in the order first reached", [{ blockIndex: 1, blockName: "Frênes" }, { blockIndex: 2, blockName: "Blé" }, { blockIndex: 1, blockName: "Frênes" }], [{ index: 1, name: "Frênes", count: 2 }, { index: 2, name: "Blé", count: 1 }]],
    ["the same name at two places of the circuit stays two rows", [{ blockIndex: 1, blockName: "A" }, { blockIndex: 3, blockName: "A" }], [{ index: 1, name: "A", count: 1 }, { index: 3, name: "A", count: 1 }]],
    ["a block without a name keeps its index", [{ blockIndex: 4, blockName: null }], [{ index: 4, name: "", count: 1 }]],
    ["a block with neither is left out", [{ blockIndex: null, blockName: "  " }], []],
  ])("%s", (_, blocks, expected) => {
    expect(circuitPassages(blocks)).toEqual(expected);
  });
});

describe("the competition through the session", () => {
  const at = (h: number, m: number) => new Date(2026, 5, 1, h, m).getTime();
  const p = (time: number, harvested: number, exhausted: number) => ({ at: time, harvested, exhausted });
  it.each([
    ["40 min from 10:03: 5-minute slots from 10:00", [p(at(10, 3), 3, 1), p(at(10, 43), 1, 1)], 5, 9, at(10, 0)],
    ["an hour and a half: 10-minute slots", [p(at(10, 3), 1, 0), p(at(11, 33), 1, 0)], 10, 10, at(10, 0)],
    ["five hours: 30-minute slots", [p(at(9, 50), 1, 0), p(at(14, 50), 1, 0)], 30, 11, at(9, 30)],
    ["twenty hours: 2-hour slots from an even hour", [p(at(1, 10), 1, 0), p(at(21, 0), 1, 0)], 120, 11, at(0, 0)],
  ])("%s", (_, points, minutes, count, start) => {
    const s = sessionPressureSlots(points)!;
    expect([s.minutes, s.slots.length, s.slots[0]!.start]).toEqual([minutes, count, start]);
    expect(s.slots.reduce((a, x) => a + x.harvested, 0)).toBe(points.reduce((a, x) => a + x.harvested, 0));
  });
  it("puts each point in its slot with its share; a day or more uses the hourly rows; no point, no chart", () => {
    const s = sessionPressureSlots([p(at(10, 3), 3, 1), p(at(10, 4), 0, 0), p(at(10, 43), 1, 1)])!;
    expect(s.slots.map((x) => x.share)).toEqual([0.25, null, null, null, null, null, null, null, 0.5]);
    expect(sessionPressureSlots([p(at(10, 0), 1, 0), p(at(10, 0) + 86_400_000, 1, 0)])).toEqual({ minutes: null, slots: [] });
    expect(sessionPressureSlots([p(Number.NaN, 1, 1)])).toBeNull();
  });
  it("reads the time buckets, else the loops", () => {
    const time = (v: unknown) => (typeof v === "number" ? v : Number.NaN);
    expect(pressurePoints([{ bucketStartMs: 5, harvested: 2, exhausted: 1 }, { bucketStartMs: null }], [{ startedAt: 9, harvested: 7 }], time)).toEqual([{ at: 5, harvested: 2, exhausted: 1 }]);
    expect(pressurePoints([], [{ startedAt: 9, harvested: 7 }, { startedAt: "x" }], time)).toEqual([{ at: 9, harvested: 7, exhausted: 0 }]);
  });
});

describe("the recap's price meta", () => {
  const now = new Date(2026, 5, 10).getTime();
  it("counts the priced resources and loot items and marks prices read more than 7 days ago", () => {
    const m = priceMeta({ kamas_value: 900, combat_kamas_won: 40 }, [{ displayed: 5, kamas: 10 }, { displayed: 3, kamas: 0 }, { displayed: 0, kamas: 8 }], [{ quantity: 2, kamas: 5 }, { quantity: 1, kamas: null }, { quantity: 0 }], now - 604_800_001, now);
    expect(m).toEqual({ kamasValue: 900, resources: { priced: 1, total: 2 }, loot: { priced: 1, total: 2 }, kamasWon: 40, observedAt: now - 604_800_001, stale: true });
    expect(priceMeta({}, [], [], now - 604_800_000, now).stale).toBe(false);
    expect(priceMeta({}, [], [], Number.NaN, now).stale).toBe(false);
  });
});

describe("the recap's distribution", () => {
  const row = (family: "harvest" | "loot", group: string, key: string, quantity: number, kamas: number): InventoryRow => ({ family, key, group, quantity, kamas, resourceType: family === "harvest" ? key : null, itemId: family === "loot" ? 1 : null, unitPrice: null });
  it("groups resources by category (largest first), then loot in its fixed groups, each with its priced count", () => {
    const groups = distribution([row("loot", "objects", "l:1", 1, 0), row("harvest", "bois", "frêne", 5, 50), row("harvest", "herbes", "ortie", 9, 0), row("harvest", "bois", "chêne", 2, 80), row("loot", "captures", "l:2", 1, 900)]);
    expect(groups.map((g) => [g.family, g.group, g.quantity, g.priced, g.rows.length])).toEqual([
      ["harvest", "herbes", 9, 0, 1],
      ["harvest", "bois", 7, 2, 2],
      ["loot", "captures", 1, 1, 1],
      ["loot", "objects", 1, 0, 1],
    ]);
    expect(groups[1]!.rows.map((r) => r.key)).toEqual(["chêne", "frêne"]);
  });
  it("takes the session's harvest quantities, else the displayed ones, with the kamas of its activity", () => {
    const harvests = [{ resourceType: "frêne", displayed: 4, kamas: 40 }, { resourceType: "blé", displayed: 2 }];
    expect(sessionResourceLines({ frêne: 6 }, harvests).map((l) => [l.type, l.quantity, l.kamas])).toEqual([["frêne", 6, 40]]);
    expect(sessionResourceLines(null, harvests).map((l) => [l.type, l.quantity, l.kamas])).toEqual([["frêne", 4, 40], ["blé", 2, 0]]);
  });
});
