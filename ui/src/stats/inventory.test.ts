import { describe, expect, it } from "vitest";
import { categoryLines, inventoryRows, lootGroup, lootTotals, shareText, sortRows, unitPrice } from "./inventory";

describe("inventory", () => {
  it.each([
    [undefined, "objects"],
    [{ typeId: 85, categoryId: 3 }, "captures"],
    [{ typeId: 327, categoryId: 0 }, "captures"],
    [{ typeId: 100, categoryId: 2 }, "bags"],
    [{ typeId: 15, categoryId: 2 }, "monsterResources"],
    [{ typeId: 12, categoryId: 1 }, "consumables"],
    [{ typeId: 1, categoryId: 3 }, null],
    [{ typeId: 1, categoryId: 4 }, null],
    [{ typeId: 148, categoryId: 4 }, "objects"],
    [{ typeId: 9, categoryId: 0 }, "objects"],
  ])("item %o goes to %s", (ref, group) => expect(lootGroup(ref && { ...ref, nameId: null })).toBe(group));

  it.each([
    [100, 3, 33],
    [0, 3, null],
    [100, 0, null],
  ])("unit price of %i kamas over %i is %s", (k, q, p) => expect(unitPrice(k, q)).toBe(p));

  it("sums loot per item with positive kamas only, leaves out equipment and sorts with missing measures last", () => {
    const loot = lootTotals([
      { itemId: 1, quantity: 2, kamas: 10 },
      { itemId: 1, quantity: 3, kamas: -5 },
      { itemId: 2, quantity: 1, kamas: null },
      { itemId: 3, quantity: 4, kamas: 40 },
      { itemId: "x", quantity: 9 },
    ]);
    expect(loot.get(1)).toEqual({ quantity: 5, kamas: 10 });
    const rows = inventoryRows([{ type: "frêne", quantity: 10, kamas: 50, perUnit: 5, perHour: null }, { type: "ortie", quantity: 0, kamas: 3, perUnit: null, perHour: null }], loot, new Map([[3, { typeId: 1, categoryId: 3, nameId: null }]]));
    expect(rows.map((r) => [r.key, r.group, r.unitPrice])).toEqual([
      ["h:frêne", "other", 5],
      ["l:1", "objects", 2],
      ["l:2", "objects", null],
    ]);
    expect(sortRows(rows, "unitPrice").map((r) => r.key)).toEqual(["h:frêne", "l:1", "l:2"]);
    expect(sortRows(rows, "quantity").map((r) => r.key)).toEqual(["h:frêne", "l:1", "l:2"]);
  });

  it("shares per category round, with '< 1 %' for a small share and '0 %' for none", () => {
    const rows = inventoryRows([{ type: "a", quantity: 995, kamas: 0, perUnit: null, perHour: null }], new Map([[1, { quantity: 4, kamas: 8 }]]), new Map());
    const lines = categoryLines(rows.filter((r) => r.family === "loot"), ["captures", "objects"]);
    expect(lines.map((l) => [l.group, l.quantity, l.unitPrice, shareText(l.share)])).toEqual([
      ["captures", 0, null, "0\u00a0%"],
      ["objects", 4, 2, "100\u00a0%"],
    ]);
    expect(shareText(0.004)).toBe("<\u00a01\u00a0%");
  });
});
