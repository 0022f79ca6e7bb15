import { describe, expect, it } from "vitest";
import { costOn, destinationsOf, orderDepartures, readNetwork, recommendedPair, type TransportNetwork, type TransportPoint } from "./transports";

const zaap = (id: string, x: number, y: number): TransportPoint => ({ id, type: "zaap", subtype: null, coords: [x, y], hintId: null, nameId: null, destinations: [] });
const boat = (id: string, x: number, y: number, destinations: [number, number, number][] = [], subtype = "boat"): TransportPoint => ({
  id,
  type: "transporter",
  subtype,
  coords: [x, y],
  hintId: null,
  nameId: null,
  destinations: destinations.map(([dx, dy, cost]) => ({ coords: [dx, dy], cost, textId: null })),
});
const net = (...points: TransportPoint[]): TransportNetwork => ({ multiplier: 10, points });
const ids = (xs: { id: string }[]) => xs.map((x) => x.id);

describe("reading the transport network", () => {
  it("takes the answer's multiplier and keeps only zaaps and transporters with coordinates", () => {
    const n = readNetwork({
      zaap_formula: { multiplier: 12, special_zones: { incarnam: { divisor: 4 } } },
      items: [
        { id: "z1", type: "zaap", coords: [1, 2], nameId: 5, hintId: 7, mapId: 9 },
        { id: "b1", type: "transporter", transport_subtype: "boat", coords: [3, 4], destinations: [{ coords: [8, 8], cost: 300, text_id: 11 }, { coords: "far" }] },
        { id: "x", type: "bank", coords: [0, 0] },
        { id: "nc", type: "zaap" },
        "junk",
      ],
    });
    expect(n.multiplier).toBe(12);
    expect(ids(n.points)).toEqual(["z1", "b1"]);
    expect(n.points[1]!.destinations).toEqual([{ coords: [8, 8], cost: 300, textId: 11 }]);
    expect(readNetwork({ items: [] }).multiplier).toBe(10);
    expect(readNetwork(null).points).toEqual([]);
  });
});

describe("ordering departures", () => {
  it("puts the recommended one first, then the reachable ones, then by distance from the previous member", () => {
    const n = net(zaap("near", 1, 0), zaap("mid", 20, 0), zaap("far", 60, 0), zaap("reach", 90, 0));
    expect(ids(orderDepartures(n, { previous: [0, 0], next: null, recommended: "far", reachable: new Set(["reach"]) }))).toEqual(["far", "reach", "near", "mid"]);
    // no filtering when the previous member is off the graph
    expect(ids(orderDepartures(n, { previous: [0, 0], next: null, reachable: null }))).toEqual(["near", "mid", "far", "reach"]);
  });

  // two departures 3 and 8 cells from the previous member, the next member at (50, 0)
  it.each([
    // 5 cells apart: a tie, so the cheaper way on wins: the far boat lands next to the next member
    ["a tie of 5 cells goes by the way on", 3, 8, ["far", "near"]],
    // 6 cells apart: distance decides
    ["6 cells apart go by distance", 3, 9, ["near", "far"]],
  ])("%s", (_, nearX, farX, want) => {
    const n = net(boat("near", nearX, 0, [[20, 0, 100]]), boat("far", farX, 0, [[50, 0, 100]]));
    expect(ids(orderDepartures(n, { previous: [0, 0], next: [50, 0] }))).toEqual(want);
  });

  it("estimates the way on: over the other zaaps for a zaap, over its destinations for a transporter, infinite without any", () => {
    const n = net(zaap("a", 0, 0), zaap("b", 10, 0), zaap("c", 30, 0), boat("lone", 5, 5), boat("ship", 5, 5, [[40, 0, 250], [12, 0, 90]]));
    // to (32, 0): via c 10 × 30 + 5 × 2 = 310; via b 10 × 10 + 5 × 22 = 210
    expect(costOn(n.points[0]!, n, [32, 0])).toBe(210);
    expect(costOn(n.points[3]!, n, [32, 0])).toBe(Infinity);
    // 250 + 5 × 8 = 290; 90 + 5 × 20 = 190
    expect(costOn(n.points[4]!, n, [32, 0])).toBe(190);
  });
});

describe("a departure's destinations", () => {
  it("lists every other zaap at 10 × floor(distance), the recommended one first, then by cost", () => {
    const n = net(zaap("a", 0, 0), zaap("b", 3, 4), zaap("c", 1, 1), zaap("d", 10, 0));
    const d = destinationsOf(n.points[0]!, n, [10, 0]);
    expect(d.map((x) => [x.id, x.cost])).toEqual([["d", 100], ["c", 10], ["b", 50]]);
  });

  it("lists a transporter's own destinations and the other transporters of its kind disabled, last", () => {
    const n = net(boat("b1", 0, 0, [[9, 9, 500], [4, 4, 200]]), boat("b2", 20, 20), boat("b3", 9, 9), boat("cart", 30, 30, [], "brigandin"), zaap("z", 1, 1));
    const d = destinationsOf(n.points[0]!, n);
    expect(d.map((x) => [x.cost, x.disabled, x.point?.id ?? null])).toEqual([[200, false, null], [500, false, "b3"], [0, true, "b2"]]);
  });
});

describe("the recommended pair", () => {
  it.each([
    ["the first zaap or transporter step", [{ type: "walk", from: [0, 0], to: [1, 0] }, { type: "transporter", from: [1, 0], to: [9, 9] }, { type: "zaap", from: [9, 9], to: [4, 4] }], { from: [1, 0], to: [9, 9] }],
    ["none on a walked route", [{ type: "walk", from: [0, 0], to: [1, 0] }, { type: "havresac", from: [1, 0], to: [5, 5] }], null],
    ["a step without coordinates is passed over", [{ type: "zaap", from: null, to: [1, 1] }, { type: "zaap", from: [2, 2], to: [3, 3] }], { from: [2, 2], to: [3, 3] }],
  ])("%s", (_, steps, want) => {
    expect(recommendedPair({ steps })).toEqual(want);
  });
  it("none without a computed route", () => expect(recommendedPair(undefined)).toBeNull());
});
