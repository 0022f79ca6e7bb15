// What was collected: the harvested resource types and the combat loot of the sessions, in rows
// with their kamas and unit price, the loot sorted into its five fixed groups by the item
// reference data, and the shares per category. Pure.
import type { ResourceLine } from "./figures";

export const SOUL_STONE_TYPES = new Set([85, 307, 327, 328]);
export const RESOURCE_BAG_TYPE = 100;
export const KEPT_TYPE = 148;
export const LOOT_GROUPS = ["captures", "bags", "monsterResources", "consumables", "objects"] as const;
export type LootGroup = (typeof LOOT_GROUPS)[number];
export const OTHER_RESOURCES = "other";

export interface ItemRef {
  typeId: number;
  categoryId: number;
  nameId: number | null;
}
/** The loot group of an item; null for the equipment categories 3 and 4 (soul stones and type 148 stay). An unknown item is an object. */
export function lootGroup(ref: ItemRef | undefined): LootGroup | null {
  if (!ref) return "objects";
  if (SOUL_STONE_TYPES.has(ref.typeId)) return "captures";
  if ((ref.categoryId === 3 || ref.categoryId === 4) && ref.typeId !== KEPT_TYPE) return null;
  if (ref.typeId === RESOURCE_BAG_TYPE) return "bags";
  if (ref.categoryId === 2) return "monsterResources";
  if (ref.categoryId === 1) return "consumables";
  return "objects";
}

export interface InventoryRow {
  family: "harvest" | "loot";
  key: string;
  /** The resource type (harvest) or the item id (loot). */
  resourceType: string | null;
  itemId: number | null;
  group: string;
  quantity: number;
  kamas: number;
  unitPrice: number | null;
}
/** The name of a group: a resource category, "Autres ressources", or one of the loot groups. */
export const groupText = (t: (key: string) => string, group: string): string =>
  group === OTHER_RESOURCES ? t("stats.inventoryAxis.otherResources") : (LOOT_GROUPS as readonly string[]).includes(group) ? t(`stats.inventoryAxis.group.${group}`) : t(`resourceCategory.${group}`);
export const unitPrice = (kamas: number, quantity: number): number | null => (quantity > 0 && kamas > 0 ? Math.round(kamas / quantity) : null);

const n = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);
/** The loot of the sessions' activity summed per item (kamas above 0 only). */
export function lootTotals(loot: readonly Record<string, unknown>[]): Map<number, { quantity: number; kamas: number }> {
  const out = new Map<number, { quantity: number; kamas: number }>();
  for (const l of loot) {
    if (typeof l.itemId !== "number") continue;
    const e = out.get(l.itemId) ?? { quantity: 0, kamas: 0 };
    e.quantity += n(l.quantity);
    if (n(l.kamas) > 0) e.kamas += n(l.kamas);
    out.set(l.itemId, e);
  }
  return out;
}

/** Rows of the harvest (per resource type, category when known) and of the loot (per item, in its group). */
export function inventoryRows(harvest: readonly ResourceLine[], loot: ReadonlyMap<number, { quantity: number; kamas: number }>, refs: ReadonlyMap<number, ItemRef>, categoryOf: (resourceType: string) => string | null = () => null): InventoryRow[] {
  const rows: InventoryRow[] = harvest
    .filter((h) => h.quantity > 0)
    .map((h) => ({ family: "harvest", key: `h:${h.type}`, resourceType: h.type, itemId: null, group: categoryOf(h.type) ?? OTHER_RESOURCES, quantity: h.quantity, kamas: h.kamas, unitPrice: unitPrice(h.kamas, h.quantity) }));
  for (const [itemId, l] of loot) {
    if (l.quantity <= 0) continue;
    const group = lootGroup(refs.get(itemId));
    if (group) rows.push({ family: "loot", key: `l:${itemId}`, resourceType: null, itemId, group, quantity: l.quantity, kamas: l.kamas, unitPrice: unitPrice(l.kamas, l.quantity) });
  }
  return rows;
}

export type Measure = "quantity" | "kamas" | "unitPrice";
const measureOf = (r: InventoryRow, m: Measure): number | null => (m === "quantity" ? r.quantity : m === "kamas" ? (r.kamas > 0 ? r.kamas : null) : r.unitPrice);
/** Rows by the measure, descending; rows without it last, by quantity. */
export function sortRows(rows: readonly InventoryRow[], m: Measure): InventoryRow[] {
  return [...rows].sort((a, b) => {
    const va = measureOf(a, m);
    const vb = measureOf(b, m);
    if (va === null || vb === null) return va === vb ? b.quantity - a.quantity : va === null ? 1 : -1;
    return vb - va || b.quantity - a.quantity;
  });
}

export interface CategoryLine {
  group: string;
  quantity: number;
  kamas: number;
  unitPrice: number | null;
  share: number;
}
/** Per group of one family: quantity, kamas, unit price over its priced rows, share of the family's quantity. */
export function categoryLines(rows: readonly InventoryRow[], groups: readonly string[]): CategoryLine[] {
  const total = rows.reduce((a, r) => a + r.quantity, 0);
  return groups.map((group) => {
    const mine = rows.filter((r) => r.group === group);
    const priced = mine.filter((r) => r.kamas > 0);
    const quantity = mine.reduce((a, r) => a + r.quantity, 0);
    const kamas = mine.reduce((a, r) => a + r.kamas, 0);
    return { group, quantity, kamas, unitPrice: unitPrice(kamas, priced.reduce((a, r) => a + r.quantity, 0)), share: total > 0 ? quantity / total : 0 };
  });
}
/** A share as a rounded percentage: "< 1 %" when it rounds to 0 but is not 0. */
export function shareText(share: number): string {
  if (share <= 0) return "0\u00a0%";
  const p = Math.round(share * 100);
  return p === 0 ? "<\u00a01\u00a0%" : `${p}\u00a0%`;
}

export type CategoryColumn = "category" | "quantity" | "kamas" | "unitPrice" | "share";
/** Categories with a quantity by the chosen column (names A to Z, figures largest first), the empty ones last. */
export function sortCategories(lines: readonly CategoryLine[], column: CategoryColumn, label: (group: string) => string): CategoryLine[] {
  const value = (c: CategoryLine): number | null => (column === "kamas" ? c.kamas : column === "unitPrice" ? c.unitPrice : column === "share" ? c.share : c.quantity);
  return [...lines].sort((a, b) => {
    const filled = (b.quantity > 0 ? 1 : 0) - (a.quantity > 0 ? 1 : 0);
    if (filled) return filled;
    if (column === "category") return label(a.group).localeCompare(label(b.group));
    const va = value(a);
    const vb = value(b);
    if (va === null || vb === null) return va === vb ? b.quantity - a.quantity : va === null ? 1 : -1;
    return vb - va || b.quantity - a.quantity;
  });
}

export const UNFOLDED_ROWS = 12;
/** An unfolded category: its first twelve rows (by kamas when sorted by kamas or unit price and prices exist, else by quantity) and the rest. */
export function unfoldedRows(rows: readonly InventoryRow[], column: CategoryColumn): { rows: InventoryRow[]; more: number; moreQuantity: number } {
  const byKamas = (column === "kamas" || column === "unitPrice") && rows.some((r) => r.kamas > 0);
  const sorted = sortRows(rows, byKamas ? "kamas" : "quantity");
  const rest = sorted.slice(UNFOLDED_ROWS);
  return { rows: sorted.slice(0, UNFOLDED_ROWS), more: rest.length, moreQuantity: rest.reduce((a, r) => a + r.quantity, 0) };
}
