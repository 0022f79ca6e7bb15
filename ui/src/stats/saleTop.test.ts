import { describe, expect, it } from "vitest";
import { SALE_TOP, saleTop, type SaleItem } from "./sale";

const item = (itemId: number, sold: number, kamasSold: number, unitPrice: number | null, medianDelay: number | null) => ({ itemId, sold, kamasSold, unitPrice, medianDelay }) as SaleItem;
const items = [item(1, 2, 5_000, 50, 3_600_000), item(2, 1, 9_000, 900, null), item(3, 0, 0, null, null), item(4, 3, 5_000, 10, 60_000), item(5, 1, 100, null, 60_000)];

describe("the sale view's top tables", () => {
  it.each<[string, "kamas" | "unitPrice" | "delay", number[]]>([
    ["by kamas, then by item id; unsold items left out", "kamas", [2, 1, 4, 5]],
    ["by unit price; items without one left out", "unitPrice", [2, 1, 4]],
    ["by selling time, quickest first; untimed left out", "delay", [4, 5, 1]],
  ])("%s", (_, tab, order) => {
    expect(saleTop(items, tab).map((i) => i.itemId)).toEqual(order);
  });

  it("keeps five items", () => {
    expect(saleTop(Array.from({ length: 8 }, (_, i) => item(i + 1, 1, 1000 * (i + 1), 10, 1000)), "kamas").map((i) => i.itemId)).toEqual([8, 7, 6, 5, 4]);
    expect(SALE_TOP).toBe(5);
  });
});
