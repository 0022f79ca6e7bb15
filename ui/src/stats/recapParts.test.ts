import { describe, expect, it } from "vitest";
import { circuitPassages, mapCompetition, mapLines } from "./recapParts";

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
