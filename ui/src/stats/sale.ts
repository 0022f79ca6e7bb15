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
