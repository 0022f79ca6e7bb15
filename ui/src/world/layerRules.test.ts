import { describe, expect, it } from "vitest";
import {
  BASE_CONTEXT, cellRuns, grownSegments, layerShown, markerTitle, readVerdict, recededOpacity, sequenceMarkers, sheetProgress,
  shownTransports, storedVerdict, transportKey, transportName, usageTier, USABLE_TRANSPORTS_KEY, auctionHousePicto, launchModifierHeld,
  doorKind, shownDoors, bankName, markerMorph, MARKER_MORPH_MS, poiDimmed, type LayerContext, type LayerName, type TransportItem, type TextRef,
  transportIcon, TRANSPORT_GREY, sequenceStatus, sequenceMarkerLook,
} from "./layerRules";
import { createI18n } from "../i18n";

const ALL: LayerName[] = ["grid", "revealExtent", "levelCells", "zoneVeil", "seasonalVeil", "doors", "banks", "auctionHouses", "huntRooms", "transports", "sequenceMarkers", "hoveredTrace", "selectedSequence", "circuits", "hunts", "dungeons", "revealPoints", "player", "pins", "cellHover"];
const shown = (over: Partial<LayerContext>) => ALL.filter((l) => layerShown(l, { ...BASE_CONTEXT, ...over }));

describe("layer table", () => {
  it.each([
    ["the plain map", {}, ["grid", "seasonalVeil", "banks", "auctionHouses", "huntRooms", "transports", "sequenceMarkers", "player", "pins", "cellHover"]],
    ["inside a level: doors, points, resources, player and level cells", { level: -1, worldLevels: 3, revealHeld: true, hoveringZone: true, hoveringSequence: true },
      ["grid", "revealExtent", "levelCells", "doors", "banks", "auctionHouses", "huntRooms", "transports", "revealPoints", "player", "pins", "cellHover"]],
    ["leaving the level brings the markers back", { level: 0, worldLevels: 3 }, ["grid", "seasonalVeil", "doors", "banks", "auctionHouses", "huntRooms", "transports", "sequenceMarkers", "player", "pins", "cellHover"]],
    ["an open sequence hides the markers and pins", { sequenceOpen: true, topBar: "sequence" }, ["grid", "seasonalVeil", "banks", "auctionHouses", "huntRooms", "transports", "selectedSequence", "player"]],
    ["circuit mode", { mode: "circuit", hoveringZone: true }, ["grid", "zoneVeil", "seasonalVeil", "banks", "auctionHouses", "huntRooms", "transports", "circuits", "player", "pins", "cellHover"]],
    ["the builder's zone mode keeps the zone veil", { sequenceBuilder: "zone", hoveringZone: true, topBar: "sequenceBuilder" }, ["grid", "zoneVeil", "seasonalVeil", "banks", "auctionHouses", "huntRooms", "transports", "sequenceMarkers", "player"]],
    ["the builder's free mode drops it", { sequenceBuilder: "free", hoveringZone: true }, ["grid", "seasonalVeil", "banks", "auctionHouses", "huntRooms", "transports", "sequenceMarkers", "player"]],
    ["a zaap tour drops the seasonal veil and shows doors", { zaapTour: true, worldLevels: 2, topBar: "other" }, ["grid", "doors", "banks", "auctionHouses", "huntRooms", "transports", "sequenceMarkers", "player", "pins", "cellHover"]],
    ["a place view hides the player", { mode: "dungeon", placeViewOpen: true }, ["grid", "seasonalVeil", "banks", "auctionHouses", "huntRooms", "transports", "dungeons"]],
  ] as [string, Partial<LayerContext>, LayerName[]][])("%s", (_n, over, layers) => expect(shown(over)).toEqual(layers));
});

describe("sequence markers beside an open sequence", () => {
  it.each([
    ["no sequence open", {}, true],
    ["a sequence open", { sequenceOpen: true, topBar: "sequence" }, false],
    ["the circuit builder in circuit mode", { mode: "circuit", circuitBuilder: true }, true],
    ["a sequence open in the circuit builder", { mode: "circuit", circuitBuilder: true, sequenceOpen: true }, false],
    ["the circuit builder asking for a sequence beside an open one", { mode: "circuit", circuitBuilder: true, sequenceOpen: true, sequencePick: true }, true],
    ["a sequence pick without the circuit builder", { sequenceOpen: true, sequencePick: true }, false],
    ["a pick inside a level", { level: -1, worldLevels: 2, circuitBuilder: true, sequencePick: true }, false],
  ] as [string, Partial<LayerContext>, boolean][])("%s", (_n, over, on) => expect(layerShown("sequenceMarkers", { ...BASE_CONTEXT, ...over })).toBe(on));
});

describe("the open sequence's marker morph", () => {
  it.each([
    [-40, 0.5, 1],
    [0, 0.5, 1],
    [MARKER_MORPH_MS / 2, 0.9375, 0.5],
    [MARKER_MORPH_MS, 1, 0],
    [MARKER_MORPH_MS * 3, 1, 0],
  ])("at %s ms", (ms, scale, halo) => {
    const m = markerMorph(ms);
    expect(m.scale).toBeCloseTo(scale, 6);
    expect(m.halo).toBeCloseTo(halo, 6);
  });
  it("only grows", () => {
    const scales = Array.from({ length: 51 }, (_, i) => markerMorph(i * 10).scale);
    expect(scales.every((v, i) => i === 0 || v >= scales[i - 1]!)).toBe(true);
  });
});

describe("points of interest while an entity is hovered", () => {
  it.each([
    ["nothing hovered", false, false, false],
    ["a hovered marker or catalogue entity", true, false, true],
    ["a hovered marker while a circuit is built or configured", true, true, false],
    ["the circuit editor open, nothing hovered", false, true, false],
  ])("%s", (_, hovering, circuitEditing, dimmed) => {
    expect(poiDimmed(hovering, circuitEditing)).toBe(dimmed);
  });
});

describe("usable transports", () => {
  const t = (id: number, type: string, x: number, y: number, hintId: number, more: Partial<TransportItem> = {}): TransportItem => ({ id, type, coords: [x, y], hintId, ...more });
  const items = [t(1, "zaap", 4, -18, 10), t(2, "transporter", 0, 0, 11), t(3, "zaap", -2, 5, 12, { mapId: 99 })];
  it.each([
    ["null shows every transport", null, [1, 2, 3]],
    ["an empty list shows every transport", [], [1, 2, 3]],
    ["two keys show only those two", ["zaap|4,-18|10", "transporter|0,0|11"], [1, 2]],
    ["no verdict yet shows none", undefined, []],
  ] as [string, string[] | null | undefined, number[]][])("a verdict of %s", (_n, verdict, ids) => expect(shownTransports(items, verdict).map((i) => i.id)).toEqual(ids));

  it("keeps zaaps only, without the hidden maps, during a zaap tour", () => expect(shownTransports(items, null, true, new Set([99])).map((i) => i.id)).toEqual([1]));

  it.each([
    [{ prenables: null }, null],
    [{ prenables: [{ type: "zaap", hint_id: 10, coords: [4, -18] }, { type: "transporter", hint_id: 11, coords: { x: 0, y: 0 } }, 7] }, ["zaap|4,-18|10", "transporter|0,0|11"]],
    [{ other: 1 }, undefined],
    [{ prenables: "x" }, undefined],
    [null, undefined],
  ])("reads the bot's answer %j", (answer, verdict) => expect(readVerdict(answer)).toEqual(verdict));

  it.each([
    [null, undefined],
    ["null", null],
    ['["zaap|1,2|3"]', ["zaap|1,2|3"]],
    ["{broken", undefined],
    ["[1]", undefined],
  ])("reads the stored verdict %j", (raw, verdict) => {
    const store = new Map<string, string>();
    if (raw !== null) store.set(USABLE_TRANSPORTS_KEY(1), raw);
    expect(storedVerdict({ getItem: (k) => store.get(k) ?? null }, 1)).toEqual(verdict);
  });

  it("stores under the world's key", () => {
    expect(USABLE_TRANSPORTS_KEY(1)).toBe("pellmora.usableTransports.v3.1");
    expect(transportKey("zaap", "4, -18", 10)).toBe("zaap|4,-18|10");
  });
});

describe("point names", () => {
  const has = (keys: string[]) => (k: string) => keys.includes(k);
  it.each([
    ["a named zaap", { type: "zaap", coords: [1, 2] }, "Astrub", [], { key: "circuit.poi.zaapNamed", values: { name: "Astrub" } }],
    ["an unnamed zaap", { type: "zaap", coords: [1, 2] }, "", [], { key: "circuit.poi.zaapUnnamed", values: { x: 1, y: 2 } }],
    ["a one-destination transporter with a route text", { type: "transporter", coords: [1, 2], destinations: [{ coords: [3, 4] }] }, "Bac", ["circuit.poi.routeNamed.1_2_3_4"], { key: "circuit.poi.routeNamed.1_2_3_4" }],
    ["a one-destination transporter without one uses its game name", { type: "transporter", coords: [1, 2], destinations: [{ coords: [3, 4] }] }, "Bac", [], { text: "Bac" }],
    ["a transporter without any name", { type: "transporter", coords: [1, 2], destinations: [] }, "", [], { key: "circuit.poi.unnamed", values: { x: 1, y: 2 } }],
  ] as [string, TransportItem, string, string[], unknown][])("%s", (_n, item, name, keys, ref) => expect(transportName({ ...item, id: 1 }, name, has(keys))).toEqual(ref));

  it("read in French with every placeholder filled", () => {
    const fr = createI18n("fr", undefined, false);
    const read = (r: TextRef) => ("text" in r ? r.text : fr.t(r.key, r.values));
    const none = () => false;
    expect(read(transportName({ id: 1, type: "zaap", coords: [1, 2] } as TransportItem, "Astrub", none))).toBe("Zaap Astrub");
    expect(read(transportName({ id: 1, type: "zaap", coords: [1, 2] } as TransportItem, "", none))).toBe("Zaap [1, 2]");
    expect(read(transportName({ id: 1, type: "transporter", coords: [1, 2], destinations: [] } as TransportItem, "", none))).toBe("Transport [1, 2]");
    expect(read(bankName("Astrub", [3, 4]))).toBe("Banque : Astrub");
    expect(read(bankName("", [3, 4]))).toBe("Banque [3, 4]");
  });

  it.each([
    ["resources", null, 226],
    ["runes", undefined, 220],
    ["resources", 5, 5],
    ["unknown", null, null],
  ] as [string, number | null | undefined, number | null][])("auction house %s with picto %s draws %s", (kind, gfx, picto) => expect(auctionHousePicto(kind, gfx)).toBe(picto));
});

describe("sequence markers", () => {
  const seqs = [
    { id: "a", name: "Blé", start: [1, 1] as [number, number] },
    { id: "b", name: "Orge", start: [1, 1] as [number, number] },
    { id: "c", name: "Frêne", start: [2, 1] as [number, number] },
    { id: "d", name: "Sans départ", start: null },
  ];
  it("two sequences on one start cell make one marker listing both; the first opens", () => {
    const markers = sequenceMarkers(seqs);
    expect(markers.map((m) => [m.key, m.sequences.map((s) => s.id)])).toEqual([["1,1", ["a", "b"]], ["2,1", ["c"]]]);
    expect(markerTitle(markers[0]!)).toEqual({ key: "sequenceMarkers.multipleSequences", values: { count: 2 } });
    expect(markerTitle(markers[1]!)).toEqual({ text: "Frêne" });
  });
  it("hides sequences the catalogue filters out", () => expect(sequenceMarkers(seqs, new Set(["b", "c"])).map((m) => m.sequences.map((s) => s.id))).toEqual([["b"], ["c"]]));

  it.each([
    [0, 0, 1], [5, 0, 1], [66, 100, 3], [65.9, 100, 2], [33, 100, 2], [32.9, 100, 1], [100, 100, 3],
  ])("%f runs of at most %f is tier %i", (r, m, tier) => expect(usageTier(r, m)).toBe(tier));

  it.each([
    [{ altKey: true, metaKey: false }, "Linux x86_64", true],
    [{ altKey: false, metaKey: true }, "Linux x86_64", false],
    [{ altKey: true, metaKey: false }, "MacIntel", false],
    [{ altKey: false, metaKey: true }, "MacIntel", true],
  ])("launch modifier %j on %s", (e, platform, held) => expect(launchModifierHeld(e, platform)).toBe(held));
});

describe("route lines", () => {
  it.each([
    ["a straight run", [[0, 0], [1, 0], [2, 0]], [[0, 0], [2, 0]]],
    ["a corner where both change", [[0, 0], [1, 1]], [[0, 0], [1, 0], [1, 1]]],
    ["repeated cells", [[0, 0], [0, 0], [0, 2]], [[0, 0], [0, 2]]],
    ["an L", [[0, 0], [0, 1], [0, 2], [1, 2], [2, 2]], [[0, 0], [0, 2], [2, 2]]],
    ["one cell", [[3, 3]], [[3, 3]]],
    ["out and back along a row keeps the far end", [[0, 0], [1, 0], [3, 0], [2, 0], [1, 0]], [[0, 0], [3, 0], [1, 0]]],
    ["out and back along a column after a corner", [[1, 1], [-3, 1], [-3, -1], [-3, 1]], [[1, 1], [-3, 1], [-3, -1], [-3, 1]]],
  ] as [string, [number, number][], [number, number][]][])("%s", (_n, cells, runs) => expect(cellRuns(cells)).toEqual(runs));

  it.each([[1, 0, 1], [1, 1, 0.38], [0.5, 0.5, 0.5 * 0.69]])("opacity %f receded by %f is %f", (o, tone, r) => expect(recededOpacity(o, tone)).toBeCloseTo(r, 6));
  it.each([[10, 0, 1], [10, 15, 1], [10, 16, 2], [10, 1000, 10]])("a growing line of %i segments at %i ms shows %i", (n, t, k) => expect(grownSegments(n, t)).toBe(k));
});

describe("computing sheet", () => {
  const ticks = (start: number, done: number | null, total: number, n: number) => {
    let p = start;
    const seen = [p];
    for (let i = 0; i < n; i++) seen.push((p = sheetProgress(p, done, total)));
    return seen;
  };
  it("jumps to the done share and creeps towards the next one, never back", () => {
    const s = ticks(0, 1, 4, 200);
    expect(s[1]).toBeGreaterThanOrEqual(25);
    expect(s.every((v, i) => i === 0 || v >= s[i - 1]!)).toBe(true);
    expect(s[s.length - 1]).toBeCloseTo(47.5, 1);
  });
  it("caps at 96 while running", () => expect(ticks(0, 10, 10, 100).at(-1)).toBe(96));
  it("does not go back when the shown value is ahead", () => expect(sheetProgress(60, 1, 4)).toBe(60));
  it("runs to 100 when the computation ends", () => {
    expect(sheetProgress(50, null, 4)).toBeCloseTo(72.5, 6);
    expect(sheetProgress(98, null, 4)).toBe(100);
    expect(ticks(0, null, 1, 20).at(-1)).toBe(100);
  });
});

describe("doors", () => {
  const door = (level: number, fromGroup: string | null, targetLevel: number, conditioned = false) => ({ level, fromGroup, targetLevel, conditioned });
  const doors = [door(0, null, -1), door(0, null, -1, true), door(-1, "g1", 0), door(-1, "g2", 0), door(-1, "g2", -2)];
  it.each([
    ["the exterior shows its entrances", 0, null, [0, 1]],
    ["a level shows the doors of every group", -1, null, [2, 3, 4]],
    ["a place shows only the doors out of its groups", -1, new Set(["g2"]), [3, 4]],
    ["a level without doors shows none", -3, null, []],
  ] as [string, number, Set<string> | null, number[]][])("%s", (_n, level, groups, idx) => expect(shownDoors(doors, level, groups)).toEqual(idx.map((i) => doors[i])));
  it.each([
    [door(0, null, -1), "entrance"], [door(-1, "g", 0), "exit"], [door(0, null, -1, true), "conditioned"], [door(-1, "g", 0, true), "conditioned"],
  ])("door %j is %s", (d, kind) => expect(doorKind(d)).toBe(kind));
});

describe("transport icons", () => {
  it.each([
    ["a zaap", "zaap", null, true, { fill: "#4ecdc4", glyph: "✦" }],
    ["a boat", "transporter", "boat", true, { fill: "#4ecdc4", glyph: "⛵" }],
    ["a transporter without sub-type is a boat", "transporter", null, true, { fill: "#4ecdc4", glyph: "⛵" }],
    ["a brigandin", "transporter", "brigandin", true, { fill: "#4ecdc4", glyph: "🐎" }],
    ["the haven-bag trip", "havresac", null, true, { fill: "#f59e0b", glyph: "🎒" }],
    ["a zaap the pick does not offer", "zaap", null, false, { fill: TRANSPORT_GREY, glyph: "✦" }],
  ] as const)("%s", (_, type, subtype, offered, icon) => expect(transportIcon(type, subtype, offered)).toEqual(icon));
});

describe("a sequence's status icons", () => {
  const base = { footprint: { interior: false }, own: true, slots: 0, runs: 0, maxRuns: 0 };
  const of = (over: Partial<typeof base> & { footprint?: { interior: boolean } | null }) => {
    const s = sequenceStatus({ ...base, ...over });
    return [s.env.bright, s.env.label, s.own.label, s.scheduled.bright, s.frequent.bright, s.frequent.label];
  };
  it.each([
    ["an own outdoor sequence never run (every tier is 1 when nothing ran)", {}, [true, "catalogue.status.envExterior", "catalogue.status.personal", false, false, "catalogue.status.rare"]],
    ["its footprint inside a level", { footprint: { interior: true } }, [true, "catalogue.status.envInterior", "catalogue.status.personal", false, false, "catalogue.status.rare"]],
    ["no footprint known: dim", { footprint: null }, [false, "catalogue.status.envUnknown", "catalogue.status.personal", false, false, "catalogue.status.rare"]],
    ["a reference sequence with a slot", { own: false, slots: 1 }, [true, "catalogue.status.envExterior", "catalogue.status.pellmora", true, false, "catalogue.status.rare"]],
    ["run a third of the most: tier 2, bright flame", { runs: 33, maxRuns: 100 }, [true, "catalogue.status.envExterior", "catalogue.status.personal", false, true, "catalogue.status.frequent"]],
    ["run just under a third: tier 1", { runs: 32, maxRuns: 100 }, [true, "catalogue.status.envExterior", "catalogue.status.personal", false, false, "catalogue.status.rare"]],
  ] as const)("%s", (_, over, want) => expect(of(over as never)).toEqual(want));
});

describe("a sequence marker's look with the launch modifier", () => {
  const base = { held: false, circuitBuilder: false, firstLocked: false, allLocked: false };
  it.each([
    ["at rest", {}, { glyph: "↻", launch: false, cursor: "pointer" }],
    ["held: play glyph, pointer and halo", { held: true }, { glyph: "▶", launch: true, cursor: "pointer" }],
    ["held in the circuit builder: no launch, the builder's click stays", { held: true, circuitBuilder: true }, { glyph: "↻", launch: false, cursor: "pointer" }],
    ["held on a locked sequence", { held: true, firstLocked: true, allLocked: true }, { glyph: "🔒", launch: false, cursor: "not-allowed" }],
    ["held on a shared cell whose first sequence is locked", { held: true, firstLocked: true }, { glyph: "↻", launch: false, cursor: "not-allowed" }],
    ["held on a shared cell whose other sequence is locked", { held: true, allLocked: false }, { glyph: "▶", launch: true, cursor: "pointer" }],
    ["a locked sequence at rest", { firstLocked: true, allLocked: true }, { glyph: "🔒", launch: false, cursor: "pointer" }],
  ] as const)("%s", (_, over, want) => expect(sequenceMarkerLook({ ...base, ...over })).toEqual(want));
});
