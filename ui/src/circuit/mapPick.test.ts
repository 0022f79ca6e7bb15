import { describe, expect, it } from "vitest";
import { bankChoice, endMapPicks, endPointPick, pickAt, pickTargets, sequenceChoice, startPointPick, startTransportPick, transportOffered, usePointPick, useTransportPick } from "./mapPick";
import { readNetwork, type Coords } from "./transports";

// two zaaps, two boats (one sailing to the other and to a cell with no transport), a brigandin
const NETWORK = readNetwork({
  zaap_formula: { multiplier: 10 },
  items: [
    { id: "z1", type: "zaap", coords: [0, 0] },
    { id: "z2", type: "zaap", coords: [7, 3] },
    { id: "b1", type: "transporter", transport_subtype: "boat", coords: [5, 0], destinations: [{ coords: [20, 0], cost: 200 }, { coords: [30, 30], cost: 90 }, { coords: [40, 0], cost: 50 }, { coords: [5, 0], cost: 0 }] },
    { id: "b2", type: "transporter", transport_subtype: "boat", coords: [20, 0], destinations: [] },
    { id: "g1", type: "transporter", transport_subtype: "brigandin", coords: [40, 0], destinations: [] },
  ],
});
const point = (id: string) => NETWORK.points.find((p) => p.id === id)!;
const sorted = (s: Set<string> | null) => (s ? [...s].sort() : null);

describe("the transport pick on the map", () => {
  it.each([
    { name: "departure, previous member off the graph: every transport", departure: null, reachable: null, cells: null },
    { name: "departure: the transports reachable from the previous member", departure: "", reachable: ["z2", "b1"], cells: ["5,0", "7,3"] },
    { name: "destination after a zaap: the other zaaps", departure: "z1", reachable: ["b1"], cells: ["7,3"] },
    // a cell without a transport, the brigandin of another kind and the departure itself are not offered
    { name: "destination after a boat: its own boat destinations", departure: "b1", reachable: null, cells: ["20,0"] },
    { name: "destination after a transporter without destinations: nothing", departure: "b2", reachable: null, cells: [] },
  ])("$name", ({ departure, reachable, cells }) => {
    const targets = pickTargets(NETWORK, departure ? point(departure) : null, reachable ? new Set(reachable) : null);
    expect(sorted(targets)).toEqual(cells);
  });

  it("chooses a departure, then a destination with its cost, and ignores cells it does not offer", () => {
    const reach = new Set(["z1", "b1"]);
    expect(pickAt(NETWORK, "departure", null, reach, [7, 3])).toBeNull();
    expect(pickAt(NETWORK, "departure", null, reach, [0, 0])).toEqual({ departure: point("z1") });
    expect(pickAt(NETWORK, "departure", null, null, [40, 0])).toEqual({ departure: point("g1") });
    expect(pickAt(NETWORK, "departure", null, null, [3, 3])).toBeNull();
    // a zaap trip costs the multiplier per whole cell: floor(hypot(7, 3)) = 7
    expect(pickAt(NETWORK, "destination", point("z1"), reach, [7, 3])).toMatchObject({ destination: { coords: [7, 3], cost: 70 } });
    const ignored: Coords[] = [[0, 0], [5, 0], [40, 0]];
    for (const c of ignored) expect(pickAt(NETWORK, "destination", point("z1"), reach, c)).toBeNull();
    expect(pickAt(NETWORK, "destination", point("b1"), null, [20, 0])).toMatchObject({ destination: { coords: [20, 0], cost: 200 } });
    expect(pickAt(NETWORK, "destination", point("b1"), null, [40, 0])).toBeNull();
    expect(pickAt(NETWORK, "destination", null, null, [20, 0])).toBeNull();
  });

  it("offers every transport when no pick is asked", () => {
    expect(transportOffered(null, [1, 1])).toBe(true);
    const pick = { blockId: "t", step: "departure" as const, active: new Set(["1,1"]), departureName: null, centre: null, choose: null };
    expect(transportOffered(pick, [1, 1])).toBe(true);
    expect(transportOffered(pick, [2, 1])).toBe(false);
    expect(transportOffered({ ...pick, active: null }, [2, 1])).toBe(true);
  });
});

describe("the bank and sequence picks on the map", () => {
  it("runs one pick at a time, ends only its own block's pick, and Escape's end stops every kind", () => {
    startTransportPick("t1", [1, 2]);
    startPointPick("d1", "bank", null, null);
    expect([useTransportPick.getState().pick, usePointPick.getState().pick?.kind]).toEqual([null, "bank"]);
    endPointPick("other");
    expect(usePointPick.getState().pick?.blockId).toBe("d1");
    startTransportPick("t1", null);
    expect([useTransportPick.getState().pick?.blockId, usePointPick.getState().pick]).toEqual(["t1", null]);
    startPointPick("s1", "sequence", [4, 4], null);
    endMapPicks();
    expect([useTransportPick.getState().pick, usePointPick.getState().pick]).toEqual([null, null]);
  });

  it.each([
    { name: "an open synced sequence is chosen", sequence: { id: "a" }, want: { source: "a" } },
    { name: "a sequence closed for the season is refused", sequence: { id: "s" }, want: { refused: "locked" } },
    { name: "one not yet sent to the cloud is refused", sequence: { id: "b", cloud_pending: true }, want: { refused: "notSynced" } },
    { name: "a marker of a sequence no longer listed is refused", sequence: undefined, want: { refused: "missing" } },
  ])("$name", ({ sequence, want }) => {
    expect(sequenceChoice(sequence, new Set(["s"]))).toEqual(want);
  });

  it("writes a clicked bank as its coordinates, with every item deposited", () => {
    expect(bankChoice([-3, 12])).toEqual({ bank: "-3,12", bankCoords: [-3, 12], depositAll: true });
  });
});
