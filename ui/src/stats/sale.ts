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
  for (const lot of [...posted].sort((a, b) => a.at - b.at)) {
    const e = item(lot.itemId);
    e.posted.push(lot);
    const sale = lot.lotId === null ? undefined : saleOf.get(lot.lotId);
    if (!sale) continue;
    e.sold.push(sale);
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
  if (points.length <= max) return points;
  return Array.from({ length: max }, (_, i) => points[Math.round((i * (points.length - 1)) / (max - 1))]!);
}
