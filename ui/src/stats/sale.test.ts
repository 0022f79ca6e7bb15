import { describe, expect, it } from "vitest";
import { ageBucket, bandAtPosting, houseLots, latestBalances, lotAgeMs, priceBand, priceDownPercent, priceSeries, saleFigures, saleVisits, sizeAdvice, undercut, type MarketObservation, type PostedLot } from "./sale";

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

describe("the houses' lots against their maximum", () => {
  const h = (houseId: number | null, kind: string, observedAt: number, lotsCount: number | null, maxLots: number | null) => ({ houseId, kind, observedAt, lotsCount, maxLots });
  it.each([
    ["two houses sum their lots and maximums, less the expired lots", [h(1, "resources", 10, 12, 40), h(2, "equipment", 10, 3, 20)], 2, { lots: 13, max: 60 }],
    ["a house observed twice counts its latest observation only", [h(1, "resources", 10, 30, 40), h(1, "resources", 20, 5, 50)], 0, { lots: 5, max: 50 }],
    ["houses without an id are told apart by kind", [h(null, "resources", 10, 4, 10), h(null, "equipment", 10, 6, 10)], 0, { lots: 10, max: 20 }],
    ["an unreadable later time does not hide a readable one", [h(1, "resources", 20, 7, 40), h(1, "resources", NaN, 1, 1)], 0, { lots: 7, max: 40 }],
    ["more expired lots than counted never go below 0", [h(1, "resources", 10, 2, 40)], 5, { lots: 0, max: 40 }],
    ["a house without a maximum gives none; no count gives none", [h(1, "resources", 10, null, null)], 0, { lots: null, max: null }],
    ["no house at all", [], 3, { lots: null, max: null }],
  ])("%s", (_, houses, expired, want) => expect(houseLots(houses, expired)).toEqual(want));
});

describe("the treasury's places", () => {
  const b = (place: string, kamas: number, observedAt: number) => ({ place, kamas, observedAt });
  it("keeps each place's latest balance, character, havre-sac and bank first, then other codes by name", () => {
    const got = latestBalances([b("bank", 1, 10), b("zz-coffre", 9, 10), b("havresac", 5, 10), b("inventory", 2, 10), b("bank", 3, 20), b("guilde", 4, 5), b("inventory", 8, NaN)]);
    expect(got.map((x) => [x.place, x.kamas])).toEqual([["inventory", 2], ["havresac", 5], ["bank", 3], ["guilde", 4], ["zz-coffre", 9]]);
  });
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

  it("sums the kamas sold per lot size, the largest size first, leaving out sizes that did not sell", () => {
    const lot = (quantity: number, price: number, lotId: number) => ({ itemId: 1, quantity, price, fee: 0, at: 0, lotId });
    const sold = (quantity: number, price: number, lotId: number) => ({ lotId, itemId: 1, quantity, price, soldAt: 10, soldAtKnown: true });
    const f = saleFigures([lot(1, 10, 1), lot(100, 900, 2), lot(1, 12, 3), lot(10, 95, 4)], [sold(1, 10, 1), sold(100, 900, 2), sold(1, 12, 3)], new Map(), [], 100);
    expect(f.kamasBySize).toEqual([{ size: 100, kamas: 900 }, { size: 1, kamas: 22 }]);
  });
});

describe("the market price series of an item", () => {
  const o = (observedAt: number, averagePrice: number | null, minPriceByLot: Record<string, number>): MarketObservation => ({ itemId: 1, observedAt, averagePrice, minPriceByLot });
  it("starts at the earliest shown session, prices the cheapest lot of my size per unit, and keeps at most 24 points", () => {
    const series = [o(0, 9, { "10": 80 }), o(10, 10, { "10": 90, "100": 700 }), o(20, 11, { "100": 800 })];
    expect(priceSeries(series, 10, 5)).toEqual([
      { at: 10, average: 10, cheapestUnit: 9 },
      { at: 20, average: 11, cheapestUnit: null },
    ]);
    const long = Array.from({ length: 100 }, (_, i) => o(i, i, {}));
    const thinned = priceSeries(long, 1, 0);
    expect(thinned).toHaveLength(24);
    expect([thinned[0]!.at, thinned[23]!.at]).toEqual([0, 99]);
  });
});

describe("undercut: my lots on sale against the cheapest lot at the last observation", () => {
  const now = 100 * DAY;
  const market = new Map([
    [1, [obs(now - 2 * DAY, { "10": 50 }), obs(now - DAY, { "10": 100, "100": 900 })]],
    [2, [{ ...obs(now - DAY, { "1": 20 }), itemId: 2 }]],
  ]);
  const lot = (itemId: number, quantity: number, price: number, listedAt: number | null, expiresAt: number | null = null) => ({ lotId: null, itemId, quantity, price, listedAt, expiresAt });
  it("counts the share of lots priced above the cheapest; a size the market does not price, a later listing and an expired lot are not compared", () => {
    const u = undercut(
      market,
      [
        lot(1, 10, 120, now - 3 * DAY), // above by 20 %
        lot(1, 10, 100, now - 3 * DAY), // the cheapest itself
        lot(1, 100, 850, null, now + 20 * DAY), // listed 8 days ago by its expiry: under the cheapest
        lot(1, 1000, 5000, now - 3 * DAY), // no price for its size
        lot(1, 10, 130, now - DAY / 2), // put up after the observation
        lot(1, 10, 130, now - 3 * DAY, now - 1), // expired
        lot(3, 10, 130, now - 3 * DAY), // never observed
      ],
      [
        { lotId: 7, itemId: 2, quantity: 1, price: 25, soldAt: now - DAY / 2, soldAtKnown: true, listedAt: now - 2 * DAY }, // on sale then, above
        { lotId: 8, itemId: 2, quantity: 1, price: 30, soldAt: now - 2 * DAY, soldAtKnown: true, listedAt: now - 3 * DAY }, // sold before it
        { lotId: 9, itemId: 2, quantity: 1, price: 30, soldAt: now - DAY / 2, soldAtKnown: false, listedAt: now - 3 * DAY }, // sale time unknown
      ],
      now,
    );
    expect(u.above.map((l) => [l.itemId, l.price])).toEqual([[2, 25], [1, 120]]);
    expect(u.cheapest.map((l) => [l.itemId, l.price])).toEqual([[1, 850], [1, 100]]);
    expect(u.share).toBe(0.5);
    expect(undercut(market, [], [], now).share).toBeNull();
  });
});

describe("visit by visit", () => {
  const H = 3_600_000;
  const posted = (itemId: number, quantity: number, price: number, at: number, lotId: number | null, fee = 2): PostedLot => ({ itemId, quantity, price, fee, at, lotId });
  const market = new Map([[1, [{ itemId: 1, observedAt: 0, averagePrice: 10, minPriceByLot: {} }]]]);
  const byS = new Map([
    ["a", [posted(1, 10, 110, 1000, 1), posted(1, 10, 110, 2000, 2), posted(1, 10, 90, 3000, 3), posted(1, 10, 100, 10 * H, 4)]],
    ["b", [posted(2, 1, 50, 50 * H, 5)]],
  ]);
  const sales = [
    { lotId: 1, itemId: 1, quantity: 10, price: 110, soldAt: 1000 + H, soldAtKnown: true, listedAt: 1000 },
    { lotId: 2, itemId: 1, quantity: 10, price: 110, soldAt: 2000 + 3 * H, soldAtKnown: true, listedAt: 2000 },
    { lotId: 5, itemId: 2, quantity: 1, price: 50, soldAt: 0, soldAtKnown: false, listedAt: 50 * H },
  ];
  it("groups a visit's posted lots, times their sales, and orders newest session then latest visit first", () => {
    const visits = saleVisits(
      [
        { sessionId: "a", sessionStart: 0, startedAt: 0, durationS: 60 },
        { sessionId: "a", sessionStart: 0, startedAt: 10 * H, durationS: null },
        { sessionId: "b", sessionStart: 40 * H, startedAt: 50 * H, durationS: 10 },
        { sessionId: "b", sessionStart: 40 * H, startedAt: Number.NaN, durationS: 10 },
      ],
      byS,
      sales,
      market,
      [
        { kind: "resources", houseId: 1, observedAt: 50 * H + 5000, lotsCount: 3 },
        { kind: "resources", houseId: 1, observedAt: 50 * H + 30_000, lotsCount: 4 },
        { kind: "equipment", houseId: 2, observedAt: 50 * H + 40_000, lotsCount: 2 },
        { kind: "resources", houseId: 1, observedAt: 50 * H + 80_000, lotsCount: 9 }, // more than a minute after
      ],
      [],
    );
    expect(visits.map((v) => [v.sessionId, v.at])).toEqual([["b", 50 * H], ["a", 10 * H], ["a", 0]]);
    const [b, late, first] = visits;
    expect(b).toMatchObject({ sold: 1, soldMedianDelay: null, onSale: 6, kamas: 50, meanGapToAverage: null });
    expect(first!.lines).toEqual([
      { itemId: 1, quantity: 10, price: 90, lots: 1 },
      { itemId: 1, quantity: 10, price: 110, lots: 2 },
    ]);
    expect(first).toMatchObject({ kamas: 310, fees: 6, sold: 2, soldMedianDelay: 2 * H });
    // unit prices 11, 11, 9 against an average of 10 (the observation is fresh at posting)
    expect(first!.meanGapToAverage).toBeCloseTo(1 / 30);
    expect(late).toMatchObject({ lines: [{ itemId: 1, quantity: 10, price: 100, lots: 1 }], sold: 0, meanGapToAverage: null });
  });
  it("without listing counts, the lots on sale at a visit are the listings put up by then and the lots sold after it", () => {
    const listed = [
      { lotId: 10, itemId: 1, quantity: 1, price: 5, listedAt: 0, expiresAt: null },
      { lotId: 11, itemId: 1, quantity: 1, price: 5, listedAt: 20 * H, expiresAt: null },
      { lotId: 12, itemId: 1, quantity: 1, price: 5, listedAt: null, expiresAt: 5 * H },
    ];
    const [v] = saleVisits([{ sessionId: "a", sessionStart: 0, startedAt: 0, durationS: 60 }], byS, sales, market, [], listed);
    // lot 10 and lot 12 (listed 28 days before its expiry), plus lots 1 and 2 sold after the visit
    expect(v!.onSale).toBe(4);
    expect(saleVisits([{ sessionId: "z", sessionStart: 0, startedAt: 0, durationS: 0 }], new Map(), [], new Map(), [], [])[0]).toMatchObject({ lines: [], kamas: 0, onSale: null, soldMedianDelay: null });
  });
});
