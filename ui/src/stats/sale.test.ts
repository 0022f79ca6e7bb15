import { describe, expect, it } from "vitest";
import { ageBucket, bandAtPosting, lotAgeMs, priceBand, priceDownPercent, saleFigures, sizeAdvice, type MarketObservation } from "./sale";

const DAY = 86_400_000;
const obs = (observedAt: number, minPriceByLot: Record<string, number>): MarketObservation => ({ itemId: 1, observedAt, averagePrice: null, minPriceByLot });

describe("price bands", () => {
  it.each([
    [90, 100, "cheapest"],
    [100, 100, "cheapest"],
    [103, 100, "upTo3"],
    [103.4, 100, "upTo3"],
    [105, 100, "from4to5"],
    [110, 100, "from6to10"],
    [111, 100, "over10"],
    [100, 0, null],
    [100, null, null],
  ])("%s against %s is %s", (price, cheapest, band) => expect(priceBand(price, cheapest)).toBe(band));

  it("a posted lot with a market observation older than 30 minutes falls in no band", () => {
    const series = [obs(0, { "10": 100 })];
    expect(bandAtPosting({ quantity: 10, price: 104, at: 1_800_000 }, series)).toBe("from4to5");
    expect(bandAtPosting({ quantity: 10, price: 104, at: 1_800_001 }, series)).toBeNull();
    expect(bandAtPosting({ quantity: 100, price: 104, at: 10 }, series)).toBeNull();
    expect(bandAtPosting({ quantity: 10, price: 104, at: -1 }, series)).toBeNull();
  });
});

describe("lots on sale", () => {
  it("a lot listed without listedAt whose expiry is in 10 days counts as 18 days old", () => {
    const now = 100 * DAY;
    expect(lotAgeMs({ listedAt: null, expiresAt: now + 10 * DAY }, now)).toBe(18 * DAY);
    expect(lotAgeMs({ listedAt: now - DAY, expiresAt: now + 10 * DAY }, now)).toBe(DAY);
    expect(lotAgeMs({ listedAt: null, expiresAt: null }, now)).toBeNull();
  });
  it.each([
    [DAY, "under3d"],
    [3 * DAY, "from3to7d"],
    [7 * DAY, "from3to7d"],
    [7 * DAY + 1, "over7d"],
  ])("age %i is %s", (ms, bucket) => expect(ageBucket(ms)).toBe(bucket));
});

describe("advice", () => {
  it.each([
    ["one lot size only never gets a size advice", [[10, [2 * DAY, 2 * DAY, 2 * DAY, 3 * DAY]]], null],
    ["a smaller size four times faster", [[100, [2 * DAY, 2 * DAY, 2 * DAY]], [10, [DAY / 2, DAY / 4, DAY / 2]], [1, [DAY, DAY, DAY]]], 10],
    ["the slowest under a day", [[100, [DAY / 2, DAY / 2, DAY / 2]], [10, [1, 1, 1]]], null],
    ["a size sold under 3 times does not count", [[100, [2 * DAY, 2 * DAY, 2 * DAY]], [10, [1, 1]]], null],
    ["a larger size faster is no advice", [[10, [2 * DAY, 2 * DAY, 2 * DAY]], [100, [1, 1, 1]]], null],
  ] as const)("%s", (_, sizes, advice) => expect(sizeAdvice(new Map(sizes.map(([s, d]) => [s, [...d]])))).toBe(advice));

  it.each([
    [0.04, null],
    [0.05, 5],
    [0.25, 20],
    [-0.1, null],
    [null, null],
  ])("gap %s to the average: lower by %s %", (gap, p) => expect(priceDownPercent(gap)).toBe(p));
});

describe("sale figures", () => {
  const H = 3_600_000;
  it("matches posted lots to sales by lot id only, bands and delays, lots on sale by age, and the advice", () => {
    const now = 100 * DAY;
    const posted = [
      { itemId: 1, quantity: 10, price: 1000, fee: 20, at: now - 10 * H, lotId: 1 },
      { itemId: 1, quantity: 10, price: 1000, fee: 20, at: now - 9 * H, lotId: 2 },
      { itemId: 1, quantity: 10, price: 1000, fee: 20, at: now - 8 * H, lotId: 3 },
      { itemId: 2, quantity: 1, price: 130, fee: 2, at: now - 5 * H, lotId: null },
    ];
    const sales = [
      { lotId: 1, itemId: 1, quantity: 10, price: 1000, soldAt: now - 9 * H, soldAtKnown: true },
      { lotId: 2, itemId: 1, quantity: 10, price: 1000, soldAt: now - 7 * H, soldAtKnown: true },
      { lotId: 3, itemId: 1, quantity: 10, price: 1000, soldAt: now, soldAtKnown: false },
      { lotId: null, itemId: 2, quantity: 1, price: 130, soldAt: now, soldAtKnown: true },
    ];
    const market = new Map([
      [1, [obs(now - 10 * H - 60_000, { "10": 1000 })].map((o) => ({ ...o, averagePrice: 100 }))],
      [2, [{ ...obs(now - 6 * H, { "1": 100 }), itemId: 2, averagePrice: 100 }]],
    ]);
    const listed = [
      { lotId: 9, itemId: 2, quantity: 1, price: 130, listedAt: null, expiresAt: now + 10 * DAY },
      { lotId: 10, itemId: 2, quantity: 1, price: 130, listedAt: now - DAY, expiresAt: now + 20 * DAY },
      { lotId: 11, itemId: 2, quantity: 1, price: 130, listedAt: null, expiresAt: now - 1 },
    ];
    const f = saleFigures(posted, sales, market, listed, now);
    expect(f).toMatchObject({ kamasSold: 3000, lotsSold: 3, medianDelay: 1.5 * H, fees: 62, lotsPosted: 4 });
    expect(f.bands.find((b) => b.band === "cheapest")).toEqual({ band: "cheapest", lots: 1, medianDelay: H });
    expect(f.onSale).toEqual({ kamas: 260, lots: 2, byAge: { under3d: 130, from3to7d: 0, over7d: 130 }, expired: 1 });
    const [one, two] = f.items;
    expect(one).toMatchObject({ itemId: 1, sold: 3, unitPrice: 100, medianDelay: 1.5 * H, suggestion: null });
    expect(two).toMatchObject({ itemId: 2, sold: 0, onSale: 2, oldLots: 1, suggestion: { kind: "down", percent: 23 } });
  });
});
