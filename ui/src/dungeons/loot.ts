// What a dungeon's marker says it drops: the items its monsters drop with a positive rate, less
// the categories and types that are noise in a tooltip, most valuable first. Drops, item records
// and prices are read once per dungeon; item icons are fetched four at a time.
import { backendApi } from "../api/backend";
import { readMonsterDrops } from "../mapscreen/LootCriteria";
import type { Drop } from "../mapscreen/scoring";

export interface LootRecord {
  id: number;
  categoryId: number | null;
  typeId: number | null;
  nameId: number | null;
  icon: string | null;
}
export interface LootEntry {
  itemId: number;
  rate: number;
  price: number | null;
}

/** Categories left out of the loot line, and the types of those categories kept all the same. */
export const LEFT_OUT_CATEGORIES: ReadonlySet<number> = new Set([3, 4]);
export const KEPT_TYPES: ReadonlySet<number> = new Set([85, 307, 327, 328, 148]);
/** Types left out whatever their category. */
export const LEFT_OUT_TYPES: ReadonlySet<number> = new Set([184, 100, 42, 37, 94]);

type Row = Record<string, unknown>;
const int = (v: unknown): number | null => (typeof v === "number" && Number.isSafeInteger(v) ? v : null);
const rowsOf = (answer: unknown): Row[] => (Array.isArray(answer) ? answer.filter((r): r is Row => !!r && typeof r === "object") : []);

/** Whether an item belongs in the loot line (an item without a record is kept: nothing says otherwise). */
export function shownInLoot(item: LootRecord | undefined): boolean {
  if (!item) return true;
  if (item.typeId !== null && LEFT_OUT_TYPES.has(item.typeId)) return false;
  if (item.categoryId !== null && LEFT_OUT_CATEGORIES.has(item.categoryId)) return item.typeId !== null && KEPT_TYPES.has(item.typeId);
  return true;
}

/**
 * The loot line of a dungeon from its monsters' drops: one entry per item at its best rate, rates
 * above 0 only, by known price (highest first, unknown last), then rate (lowest first), then item id.
 */
export function lootLine(monsterIds: readonly number[], drops: ReadonlyMap<number, readonly Drop[]>, items: ReadonlyMap<number, LootRecord>, prices: ReadonlyMap<number, number>): LootEntry[] {
  const best = new Map<number, number>();
  for (const m of monsterIds) for (const d of drops.get(m) ?? []) if (d.rate > 0) best.set(d.itemId, Math.max(best.get(d.itemId) ?? 0, d.rate));
  return [...best]
    .filter(([id]) => shownInLoot(items.get(id)))
    .map(([itemId, rate]) => ({ itemId, rate, price: prices.get(itemId) ?? null }))
    .sort((a, b) => (a.price === null ? (b.price === null ? 0 : 1) : b.price === null ? -1 : b.price - a.price) || a.rate - b.rate || a.itemId - b.itemId);
}

/** `list_items_refdata` rows of any category, by item id. */
export function readItemRecords(answer: unknown): Map<number, LootRecord> {
  const out = new Map<number, LootRecord>();
  for (const r of rowsOf(answer)) {
    const id = int(r.itemId);
    if (id === null) continue;
    out.set(id, { id, categoryId: int(r.categoryId), typeId: int(r.typeId), nameId: int(r.nameId), icon: typeof r.icon === "string" && r.icon !== "" ? r.icon : null });
  }
  return out;
}

/** Each item's price: the average of its newest observation; 0 or less, or none, is no price. */
export function readLatestPrices(answer: unknown): Map<number, number> {
  const newest = new Map<number, { at: number; price: number }>();
  for (const r of rowsOf(answer)) {
    const id = int(r.itemId);
    const at = typeof r.observedAt === "number" ? r.observedAt : typeof r.observedAt === "string" ? Date.parse(r.observedAt) : NaN;
    if (id === null || !Number.isFinite(at)) continue;
    const kept = newest.get(id);
    if (!kept || at > kept.at) newest.set(id, { at, price: typeof r.averagePrice === "number" && Number.isFinite(r.averagePrice) ? r.averagePrice : 0 });
  }
  return new Map([...newest].filter(([, o]) => o.price > 0).map(([id, o]) => [id, o.price]));
}

export interface DungeonLoot {
  entries: LootEntry[];
  items: Map<number, LootRecord>;
}
export interface LootReaders {
  drops(monsterIds: number[]): Promise<unknown>;
  items(itemIds: number[]): Promise<unknown>;
  prices(itemIds: number[]): Promise<unknown>;
}
const backendReaders: LootReaders = {
  drops: (ids) => backendApi.listMonsterDrops(ids) as Promise<unknown>,
  items: (ids) => backendApi.listItemsRefdata(ids) as Promise<unknown>,
  prices: (ids) => backendApi.getLatestMarketPrices(ids) as Promise<unknown>,
};

const loaded = new Map<number, Promise<DungeonLoot | null>>();
/**
 * The loot of one dungeon, read once for the session and shared by every caller. A failure is
 * logged, answers null, and is asked again next time.
 */
export function dungeonLoot(d: { id: number; monsterIds: readonly number[]; bosses?: readonly { monsterIds: readonly number[] }[] }, readers: LootReaders = backendReaders): Promise<DungeonLoot | null> {
  const kept = loaded.get(d.id);
  if (kept) return kept;
  const monsters = [...new Set([...d.monsterIds, ...(d.bosses ?? []).flatMap((b) => b.monsterIds)])];
  const job = (async () => {
    const drops = monsters.length ? readMonsterDrops(await readers.drops(monsters)) : new Map<number, Drop[]>();
    const ids = [...new Set([...drops.values()].flat().filter((x) => x.rate > 0).map((x) => x.itemId))];
    if (!ids.length) return { entries: [], items: new Map() };
    const [items, prices] = await Promise.all([readers.items(ids).then(readItemRecords), readers.prices(ids).then(readLatestPrices)]);
    return { entries: lootLine(monsters, drops, items, prices), items };
  })().catch((err: unknown) => {
    console.warn("⚠️ Butin des donjons illisible :", err);
    loaded.delete(d.id);
    return null;
  });
  loaded.set(d.id, job);
  return job;
}
export function resetDungeonLoot(): void {
  loaded.clear();
}

/**
 * Fetches icons at most `width` at a time, in order; the queue stops at the first icon that cannot
 * be had (the rest are not asked). Each fetched icon is handed to `got` as it arrives.
 */
export async function fetchIconsInTurn<K>(keys: readonly K[], fetch: (key: K) => Promise<string | null>, got: (key: K, url: string) => void, width = 4): Promise<void> {
  let next = 0;
  let stopped = false;
  const worker = async () => {
    while (!stopped && next < keys.length) {
      const key = keys[next++]!;
      const url = await fetch(key).catch(() => null);
      if (url === null) {
        stopped = true;
        return;
      }
      got(key, url);
    }
  };
  await Promise.all(Array.from({ length: Math.min(width, keys.length) }, worker));
}
