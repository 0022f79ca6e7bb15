// Sale figures: the market price at an instant, the price band of a sold lot, the age of a lot
// on sale, and the price and lot-size advice per item. Pure.

export const PRICE_MAX_AGE_MS = 1_800_000;
export const LISTING_SPAN_MS = 2_419_200_000;
export const THREE_DAYS_MS = 259_200_000;
export const SEVEN_DAYS_MS = 604_800_000;
export const LOT_SIZES = [1, 10, 100, 1000] as const;

export interface MarketObservation {
  itemId: number;
  observedAt: number;
  averagePrice: number | null;
  /** Lot size (as text, as the backend keys it) → cheapest lot price. */
  minPriceByLot: Record<string, number>;
}
/** The last observation at or before `at`, when at most 30 minutes older; series sorted by time. */
export function priceAt(series: readonly MarketObservation[], at: number): MarketObservation | null {
  let found: MarketObservation | null = null;
  for (const o of series) {
    if (o.observedAt > at) break;
    found = o;
  }
  return found && at - found.observedAt <= PRICE_MAX_AGE_MS ? found : null;
}

export type PriceBand = "cheapest" | "upTo3" | "from4to5" | "from6to10" | "over10";
/** The band of a lot's gap to the cheapest lot of its size: price / cheapest − 1, in rounded percent. */
export function priceBand(price: number, cheapest: number | null | undefined): PriceBand | null {
  if (cheapest === null || cheapest === undefined || !(cheapest > 0) || !Number.isFinite(price)) return null;
  const gap = price / cheapest - 1;
  if (gap <= 0) return "cheapest";
  const p = Math.round(gap * 100);
  return p <= 3 ? "upTo3" : p <= 5 ? "from4to5" : p <= 10 ? "from6to10" : "over10";
}
/** The band of a posted lot from the market at its posting; none without a fresh observation. */
export function bandAtPosting(lot: { quantity: number; price: number; at: number }, series: readonly MarketObservation[]): PriceBand | null {
  const o = priceAt(series, lot.at);
  return o ? priceBand(lot.price, o.minPriceByLot[String(lot.quantity)]) : null;
}

/** The age of a lot on sale: since its listing, else since its expiry less the listing span. */
export function lotAgeMs(lot: { listedAt: number | null; expiresAt: number | null }, now: number): number | null {
  const listed = lot.listedAt ?? (lot.expiresAt === null ? null : lot.expiresAt - LISTING_SPAN_MS);
  return listed === null ? null : now - listed;
}
export type AgeBucket = "under3d" | "from3to7d" | "over7d";
export const ageBucket = (ms: number): AgeBucket => (ms < THREE_DAYS_MS ? "under3d" : ms > SEVEN_DAYS_MS ? "over7d" : "from3to7d");

export function median(values: readonly number[]): number | null {
  if (!values.length) return null;
  const s = [...values].sort((a, b) => a - b);
  const m = Math.floor(s.length / 2);
  return s.length % 2 ? s[m]! : (s[m - 1]! + s[m]!) / 2;
}

/**
 * The lot size to sell in: at least two sizes sold 3 times or more, the slowest median delay a
 * day or more, and a smaller size selling at least four times faster (the fastest such).
 */
export function sizeAdvice(delaysBySize: ReadonlyMap<number, readonly number[]>): number | null {
  const sizes = [...delaysBySize].filter(([, d]) => d.length >= 3).map(([size, d]) => ({ size, median: median(d)! }));
  if (sizes.length < 2) return null;
  const slowest = sizes.reduce((a, b) => (b.median > a.median ? b : a));
  if (slowest.median < 86_400_000) return null;
  const faster = sizes.filter((s) => s.size < slowest.size && s.median * 4 <= slowest.median).sort((a, b) => a.median - b.median || a.size - b.size);
  return faster[0]?.size ?? null;
}

/** "Baisser de N %" when my unit price is 5 % or more above the average: N = round((1 − 1 / (1 + gap)) × 100), at least 1. */
export function priceDownPercent(gapToAverage: number | null): number | null {
  if (gapToAverage === null || !Number.isFinite(gapToAverage) || Math.round(gapToAverage * 100) < 5) return null;
  const p = Math.round((1 - 1 / (1 + gapToAverage)) * 100);
  return p >= 1 ? p : null;
}

// ---- the figures of the sale view --------------------------------------------------------------

export interface PostedLot {
  itemId: number;
  quantity: number;
  price: number;
  fee: number;
  at: number;
  lotId: number | null;
}
export interface LotSale {
  lotId: number | null;
  itemId: number;
  quantity: number;
  price: number;
  soldAt: number;
  soldAtKnown: boolean;
}
export interface ListedLot {
  lotId: number | null;
  itemId: number;
  quantity: number;
  price: number;
  listedAt: number | null;
  expiresAt: number | null;
}
export type Suggestion = { kind: "down"; percent: number; gap: number } | { kind: "size"; size: number } | { kind: "up"; percent: number } | { kind: "volume" } | null;
export interface SaleItem {
  itemId: number;
  posted: number;
  fees: number;
  lotSize: number;
  lotPrice: number;
  sold: number;
  kamasSold: number;
  unitsSold: number;
  unitPrice: number | null;
  medianDelay: number | null;
  onSale: number;
  oldLots: number;
  gapToAverage: number | null;
  suggestion: Suggestion;
}
export interface SaleFigures {
  items: SaleItem[];
  kamasSold: number;
  /** kamas sold per lot size of the game that sold, largest size first */
  kamasBySize: { size: number; kamas: number }[];
  lotsSold: number;
  medianDelay: number | null;
  fees: number;
  lotsPosted: number;
  bands: { band: PriceBand; lots: number; medianDelay: number | null }[];
  onSale: { kamas: number; lots: number; byAge: Record<AgeBucket, number>; expired: number };
}
export const BANDS: readonly PriceBand[] = ["cheapest", "upTo3", "from4to5", "from6to10", "over10"];

function suggest(gap: number | null, delays: readonly number[], bySize: ReadonlyMap<number, readonly number[]>, posted: number, sold: number, onSale: number): Suggestion {
  const down = priceDownPercent(gap);
  if (down !== null) return { kind: "down", percent: down, gap: gap! };
  const size = sizeAdvice(bySize);
  if (size !== null) return { kind: "size", size };
  const m = median(delays);
  if (gap !== null && Math.round(gap * 100) <= -5 && delays.length >= 3 && m !== null && m <= 10_800_000) {
    const p = Math.round((1 / (1 + gap) - 1) * 100);
    if (p >= 1) return { kind: "up", percent: p };
  }
  if (delays.length >= 3 && posted >= 1 && sold / posted >= 0.85 && m !== null && m <= 43_200_000 && onSale <= 2) return { kind: "volume" };
  return null;
}

/** The sale view's figures: posted lots matched to their sales by lot id, bands, lots on sale and advice. */
export function saleFigures(posted: readonly PostedLot[], sales: readonly LotSale[], market: ReadonlyMap<number, readonly MarketObservation[]>, listed: readonly ListedLot[], now: number): SaleFigures {
  const saleOf = new Map(sales.filter((s) => s.lotId !== null).map((s) => [s.lotId!, s]));
  const items = new Map<number, { posted: PostedLot[]; sold: LotSale[]; delays: number[]; bySize: Map<number, number[]>; onSale: number; old: number }>();
  const item = (id: number) => {
    let e = items.get(id);
    if (!e) items.set(id, (e = { posted: [], sold: [], delays: [], bySize: new Map(), onSale: 0, old: 0 }));
    return e;
  };
  const bands = new Map<PriceBand, number[]>();
  const bandLots = new Map<PriceBand, number>();
  const allDelays: number[] = [];
  const bySize = new Map<number, number>();
  for (const lot of [...posted].sort((a, b) => a.at - b.at)) {
    const e = item(lot.itemId);
    e.posted.push(lot);
    const sale = lot.lotId === null ? undefined : saleOf.get(lot.lotId);
    if (!sale) continue;
    e.sold.push(sale);
    bySize.set(sale.quantity, (bySize.get(sale.quantity) ?? 0) + sale.price);
    const band = bandAtPosting(lot, market.get(lot.itemId) ?? []);
    if (band) bandLots.set(band, (bandLots.get(band) ?? 0) + 1);
    if (sale.soldAtKnown && !Number.isNaN(sale.soldAt) && !Number.isNaN(lot.at)) {
      const d = Math.max(0, sale.soldAt - lot.at);
      e.delays.push(d);
      allDelays.push(d);
      e.bySize.set(lot.quantity, [...(e.bySize.get(lot.quantity) ?? []), d]);
      if (band) bands.set(band, [...(bands.get(band) ?? []), d]);
    }
  }
  const byAge: Record<AgeBucket, number> = { under3d: 0, from3to7d: 0, over7d: 0 };
  let expired = 0;
  let onSaleKamas = 0;
  let onSaleLots = 0;
  for (const l of listed) {
    if (l.expiresAt !== null && l.expiresAt <= now) {
      expired++;
      continue;
    }
    const age = lotAgeMs(l, now);
    const e = item(l.itemId);
    e.onSale++;
    onSaleLots++;
    onSaleKamas += l.price;
    if (age !== null) {
      const b = ageBucket(age);
      byAge[b] += l.price;
      if (b === "over7d") e.old++;
    }
  }
  const out: SaleItem[] = [...items].map(([itemId, e]) => {
    const last = e.posted[e.posted.length - 1];
    const kamasSold = e.sold.reduce((a, s) => a + s.price, 0);
    const unitsSold = e.sold.reduce((a, s) => a + s.quantity, 0);
    const series = market.get(itemId) ?? [];
    const latest = series[series.length - 1];
    const myUnit = last && last.quantity > 0 ? last.price / last.quantity : null;
    const gap = myUnit !== null && latest?.averagePrice ? myUnit / latest.averagePrice - 1 : null;
    return {
      itemId,
      posted: e.posted.length,
      fees: e.posted.reduce((a, p) => a + p.fee, 0),
      lotSize: last?.quantity ?? 0,
      lotPrice: last?.price ?? 0,
      sold: e.sold.length,
      kamasSold,
      unitsSold,
      unitPrice: unitsSold > 0 ? kamasSold / unitsSold : null,
      medianDelay: median(e.delays),
      onSale: e.onSale,
      oldLots: e.old,
      gapToAverage: gap,
      suggestion: suggest(gap, e.delays, e.bySize, e.posted.length, e.sold.length, e.onSale),
    };
  });
  out.sort((a, b) => b.kamasSold - a.kamasSold || b.posted - a.posted || b.onSale - a.onSale || a.itemId - b.itemId);
  return {
    items: out,
    kamasSold: out.reduce((a, i) => a + i.kamasSold, 0),
    kamasBySize: [...LOT_SIZES].reverse().flatMap((size) => (bySize.has(size) ? [{ size, kamas: bySize.get(size)! }] : [])),
    lotsSold: out.reduce((a, i) => a + i.sold, 0),
    medianDelay: median(allDelays),
    fees: out.reduce((a, i) => a + i.fees, 0),
    lotsPosted: posted.length,
    bands: BANDS.map((band) => ({ band, lots: bandLots.get(band) ?? 0, medianDelay: median(bands.get(band) ?? []) })),
    onSale: { kamas: onSaleKamas, lots: onSaleLots, byAge, expired },
  };
}

export const SALE_TOP = 5;
export type SaleTopTab = "kamas" | "unitPrice" | "delay";
/** The five sold items with the most kamas, the best unit price, or the quickest sale (then by item id). */
export function saleTop(items: readonly SaleItem[], tab: SaleTopTab): SaleItem[] {
  const value = (i: SaleItem): number | null => (tab === "kamas" ? (i.kamasSold > 0 ? i.kamasSold : null) : tab === "unitPrice" ? i.unitPrice : i.medianDelay);
  const sign = tab === "delay" ? 1 : -1;
  return items
    .filter((i) => i.sold > 0 && value(i) !== null)
    .sort((a, b) => sign * (value(a)! - value(b)!) || a.itemId - b.itemId)
    .slice(0, SALE_TOP);
}

export const TREASURY_POINTS = 60;
/** Whether an observation at `next` replaces one at `held`: later, or readable where the held one is not. */
const laterReading = (held: number, next: number): boolean => next > held || (Number.isNaN(held) && !Number.isNaN(next));

/** One sales house as its listings were last observed: its lots and the most it can hold. */
export interface HouseListing {
  houseId: number | null;
  kind: string;
  observedAt: number;
  lotsCount: number | null;
  maxLots: number | null;
}

/**
 * Lots on sale over the period: the houses' lot counts (the latest observation of each house)
 * less the expired lots, beside the houses' maximum lots. A count or maximum no house gives is null.
 */
export function houseLots(houses: readonly HouseListing[], expired: number): { lots: number | null; max: number | null } {
  const latest = new Map<string, HouseListing>();
  for (const h of houses) {
    const key = h.houseId !== null ? `id:${h.houseId}` : `kind:${h.kind}`;
    const seen = latest.get(key);
    if (!seen || laterReading(seen.observedAt, h.observedAt)) latest.set(key, h);
  }
  const counted = [...latest.values()].filter((h) => h.lotsCount !== null);
  const limited = [...latest.values()].filter((h) => h.maxLots !== null);
  return {
    lots: counted.length ? Math.max(0, counted.reduce((a, h) => a + h.lotsCount!, 0) - expired) : null,
    max: limited.length ? limited.reduce((a, h) => a + h.maxLots!, 0) : null,
  };
}

/** The balance places the bot records, in the order the treasury shows them; another code shows as is. */
export const BALANCE_PLACES = ["inventory", "havresac", "bank"] as const;
/** Latest balance per place, known places first in their order, then the others by code. */
export function latestBalances(balances: readonly { place: string; kamas: number; observedAt: number }[]): { place: string; kamas: number; observedAt: number }[] {
  const latest = new Map<string, { place: string; kamas: number; observedAt: number }>();
  for (const b of balances) {
    const seen = latest.get(b.place);
    if (!seen || laterReading(seen.observedAt, b.observedAt)) latest.set(b.place, b);
  }
  const rank = (p: string) => {
    const i = (BALANCE_PLACES as readonly string[]).indexOf(p);
    return i < 0 ? BALANCE_PLACES.length : i;
  };
  return [...latest.values()].sort((a, b) => rank(a.place) - rank(b.place) || (a.place < b.place ? -1 : a.place > b.place ? 1 : 0));
}

/** The total of the latest balance per place after each observation since `since`, thinned evenly to at most 60 points (first and last kept). */
export function treasurySeries(balances: readonly { place: string; kamas: number; observedAt: number }[], since: number, max = TREASURY_POINTS): { at: number; total: number }[] {
  const latest = new Map<string, number>();
  const points: { at: number; total: number }[] = [];
  const sorted = balances.filter((b) => Number.isFinite(b.observedAt)).sort((a, b) => a.observedAt - b.observedAt);
  for (const b of sorted) {
    latest.set(b.place, b.kamas);
    if (b.observedAt < since) continue;
    const total = [...latest.values()].reduce((a, k) => a + k, 0);
    const last = points[points.length - 1];
    if (last && last.at === b.observedAt) last.total = total;
    else points.push({ at: b.observedAt, total });
  }
  return thin(points, max);
}

/** Thins a series evenly to at most `max` points, the first and last kept. */
function thin<T>(points: readonly T[], max: number): T[] {
  if (points.length <= max) return [...points];
  return Array.from({ length: max }, (_, i) => points[Math.round((i * (points.length - 1)) / (max - 1))]!);
}

export const PRICE_POINTS = 24;
export interface PricePoint {
  at: number;
  /** the market's average unit price */
  average: number | null;
  /** the cheapest lot of my lot size, per unit */
  cheapestUnit: number | null;
}
/** An item's market since `since`: the average price and the cheapest lot of my size per unit, at most 24 points. */
export function priceSeries(series: readonly MarketObservation[], lotSize: number, since: number, max = PRICE_POINTS): PricePoint[] {
  const points = series
    .filter((o) => Number.isFinite(o.observedAt) && o.observedAt >= since)
    .map((o) => {
      const cheapest = lotSize > 0 ? o.minPriceByLot[String(lotSize)] : undefined;
      return { at: o.observedAt, average: o.averagePrice, cheapestUnit: cheapest !== undefined && cheapest > 0 ? cheapest / lotSize : null };
    });
  return thin(points, max);
}

export interface UndercutLot {
  itemId: number;
  quantity: number;
  price: number;
  /** the cheapest lot of the same item and size at the item's last market observation */
  cheapest: number;
  /** price / cheapest − 1 */
  gap: number;
}
export interface Undercut {
  /** my lots priced above the cheapest, the largest gap first */
  above: UndercutLot[];
  /** my lots at or under the cheapest, the largest lead first */
  cheapest: UndercutLot[];
  /** above / the lots that could be compared; none without any */
  share: number | null;
}
/**
 * My lots on sale against the cheapest lot of their item and size at that item's last market
 * observation. The lots compared are mine that were on sale at that instant: the listings put up
 * by then (and not expired), and the lots sold after it that were posted before it. A lot whose
 * size the observation does not price is not compared.
 */
export function undercut(market: ReadonlyMap<number, readonly MarketObservation[]>, listed: readonly ListedLot[], sold: readonly (LotSale & { listedAt: number | null })[], now: number): Undercut {
  const compared: UndercutLot[] = [];
  const compare = (lot: { itemId: number; quantity: number; price: number }, obs: MarketObservation) => {
    const cheapest = obs.minPriceByLot[String(lot.quantity)];
    if (cheapest === undefined || !(cheapest > 0) || !Number.isFinite(lot.price)) return;
    compared.push({ itemId: lot.itemId, quantity: lot.quantity, price: lot.price, cheapest, gap: lot.price / cheapest - 1 });
  };
  const last = (itemId: number) => {
    const s = market.get(itemId);
    return s && s.length ? s[s.length - 1]! : null;
  };
  for (const l of listed) {
    if (l.expiresAt !== null && l.expiresAt <= now) continue;
    const o = last(l.itemId);
    if (!o) continue;
    const since = l.listedAt ?? (l.expiresAt === null ? null : l.expiresAt - LISTING_SPAN_MS);
    if (since !== null && since > o.observedAt) continue;
    compare(l, o);
  }
  for (const s of sold) {
    const o = last(s.itemId);
    if (!o || !s.soldAtKnown || !(s.soldAt > o.observedAt) || s.listedAt === null || s.listedAt > o.observedAt) continue;
    compare(s, o);
  }
  const above = compared.filter((l) => l.gap > 0).sort((a, b) => b.gap - a.gap || a.itemId - b.itemId);
  const cheapest = compared.filter((l) => l.gap <= 0).sort((a, b) => a.gap - b.gap || a.itemId - b.itemId);
  return { above, cheapest, share: compared.length ? above.length / compared.length : null };
}

export const VISIT_COUNT_WINDOW_MS = 60_000;
export interface SaleVisitEvent {
  sessionId: string;
  /** the session's start, to put the newest session first */
  sessionStart: number;
  startedAt: number;
  durationS: number | null;
}
export interface ListingCount {
  kind: string;
  houseId: number | null;
  observedAt: number;
  lotsCount: number;
}
export interface VisitLine {
  itemId: number;
  quantity: number;
  price: number;
  lots: number;
}
export interface Visit {
  sessionId: string;
  at: number;
  lines: VisitLine[];
  kamas: number;
  fees: number;
  sold: number;
  soldMedianDelay: number | null;
  /** the mean of the posted lots' unit price / the market average at posting − 1 */
  meanGapToAverage: number | null;
  /** lots on sale at the visit, when something tells */
  onSale: number | null;
}
/**
 * One line per sale event of each session, newest session first and latest visit first: the lots
 * posted during the visit grouped by item, quantity and price, their kamas and fees, how many sold
 * and how fast, their mean gap to the average price, and the lots on sale at the visit (the listing
 * counts observed during it or within a minute after, else the listings then and the lots sold later).
 */
export function saleVisits(
  events: readonly SaleVisitEvent[],
  postedBySession: ReadonlyMap<string, readonly PostedLot[]>,
  sales: readonly (LotSale & { listedAt: number | null })[],
  market: ReadonlyMap<number, readonly MarketObservation[]>,
  counts: readonly ListingCount[],
  listed: readonly ListedLot[],
): Visit[] {
  const saleOf = new Map(sales.filter((s) => s.lotId !== null).map((s) => [s.lotId!, s]));
  const ordered = events.filter((e) => Number.isFinite(e.startedAt)).sort((a, b) => (Number.isNaN(b.sessionStart) ? -1 : Number.isNaN(a.sessionStart) ? 1 : b.sessionStart - a.sessionStart) || b.startedAt - a.startedAt);
  return ordered.map((e) => {
    const end = e.startedAt + Math.max(0, e.durationS ?? 0) * 1000;
    const posted = (postedBySession.get(e.sessionId) ?? []).filter((p) => p.at >= e.startedAt && p.at <= end);
    const lines = new Map<string, VisitLine>();
    const delays: number[] = [];
    const gaps: number[] = [];
    let sold = 0;
    for (const p of posted) {
      const key = `${p.itemId}|${p.quantity}|${p.price}`;
      const line = lines.get(key) ?? { itemId: p.itemId, quantity: p.quantity, price: p.price, lots: 0 };
      line.lots++;
      lines.set(key, line);
      const sale = p.lotId === null ? undefined : saleOf.get(p.lotId);
      if (sale) {
        sold++;
        if (sale.soldAtKnown && Number.isFinite(sale.soldAt)) delays.push(Math.max(0, sale.soldAt - p.at));
      }
      const o = priceAt(market.get(p.itemId) ?? [], p.at);
      if (o?.averagePrice && p.quantity > 0) gaps.push(p.price / p.quantity / o.averagePrice - 1);
    }
    const during = counts.filter((c) => c.observedAt >= e.startedAt && c.observedAt <= end + VISIT_COUNT_WINDOW_MS);
    let onSale: number | null = null;
    if (during.length) {
      // the latest count of each house seen
      const perHouse = new Map<string, ListingCount>();
      for (const c of during) {
        const k = `${c.kind}|${c.houseId ?? ""}`;
        if (!perHouse.has(k) || perHouse.get(k)!.observedAt <= c.observedAt) perHouse.set(k, c);
      }
      onSale = [...perHouse.values()].reduce((a, c) => a + c.lotsCount, 0);
    } else if (listed.length || sales.length) {
      const listedThen = listed.filter((l) => {
        const since = l.listedAt ?? (l.expiresAt === null ? null : l.expiresAt - LISTING_SPAN_MS);
        return since !== null && since <= end;
      }).length;
      const soldLater = sales.filter((s) => s.soldAtKnown && s.soldAt > end && s.listedAt !== null && s.listedAt <= end).length;
      onSale = listedThen + soldLater;
    }
    return {
      sessionId: e.sessionId,
      at: e.startedAt,
      lines: [...lines.values()].sort((a, b) => a.itemId - b.itemId || a.quantity - b.quantity || a.price - b.price),
      kamas: posted.reduce((a, p) => a + p.price, 0),
      fees: posted.reduce((a, p) => a + p.fee, 0),
      sold,
      soldMedianDelay: median(delays),
      meanGapToAverage: gaps.length ? gaps.reduce((a, g) => a + g, 0) / gaps.length : null,
      onSale,
    };
  });
}
