import { describe, expect, it } from "vitest";
import { sortCategories, unfoldedRows, UNFOLDED_ROWS, type CategoryLine, type InventoryRow } from "./inventory";

const row = (key: string, quantity: number, kamas: number): InventoryRow => ({ family: "harvest", key, resourceType: key, itemId: null, group: "wood", quantity, kamas, unitPrice: quantity > 0 && kamas > 0 ? Math.round(kamas / quantity) : null });
const line = (group: string, quantity: number, kamas: number, unitPrice: number | null, share: number): CategoryLine => ({ group, quantity, kamas, unitPrice, share });

describe("an unfolded category", () => {
  const rows = [row("a", 10, 0), row("b", 5, 500), row("c", 20, 100)];
  it.each<[string, "quantity" | "kamas" | "unitPrice" | "category", InventoryRow[], string[]]>([
    ["by quantity", "quantity", rows, ["c", "a", "b"]],
    ["by kamas when sorted by kamas", "kamas", rows, ["b", "c", "a"]],
    ["by kamas when sorted by unit price", "unitPrice", rows, ["b", "c", "a"]],
    ["by quantity when nothing is priced", "kamas", [row("a", 1, 0), row("b", 3, 0)], ["b", "a"]],
    ["by quantity when sorted by name", "category", rows, ["c", "a", "b"]],
  ])("%s", (_, column, list, order) => {
    expect(unfoldedRows(list, column).rows.map((r) => r.key)).toEqual(order);
  });

  it("shows twelve rows and counts the others with their quantity", () => {
    const many = Array.from({ length: 15 }, (_, i) => row(`r${i}`, 100 - i, 0));
    const u = unfoldedRows(many, "quantity");
    expect(u.rows).toHaveLength(UNFOLDED_ROWS);
    expect(u).toMatchObject({ more: 3, moreQuantity: 88 + 87 + 86 });
    expect(unfoldedRows(many.slice(0, 12), "quantity")).toMatchObject({ more: 0, moreQuantity: 0 });
  });
});

describe("the categories' order", () => {
  const lines = [line("wood", 10, 100, 10, 0.25), line("ore", 30, 60, 2, 0.75), line("fish", 0, 0, null, 0), line("herb", 5, 0, null, 0.125)];
  const label = (g: string) => ({ wood: "Bois", ore: "Minerai", fish: "Poisson", herb: "Alchimie" })[g] ?? g;
  it.each<[string, "category" | "quantity" | "kamas" | "unitPrice" | "share", string[]]>([
    ["by quantity, empty ones last", "quantity", ["ore", "wood", "herb", "fish"]],
    ["by kamas", "kamas", ["wood", "ore", "herb", "fish"]],
    ["by unit price, unpriced last", "unitPrice", ["wood", "ore", "herb", "fish"]],
    ["by share", "share", ["ore", "wood", "herb", "fish"]],
    ["by name, empty ones still last", "category", ["herb", "wood", "ore", "fish"]],
  ])("%s", (_, column, order) => {
    expect(sortCategories(lines, column, label).map((c) => c.group)).toEqual(order);
  });
});
