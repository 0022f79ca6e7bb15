import { describe, expect, it } from "vitest";
import { levelSections, placesLabel, shownCells, type LevelNames } from "./levels";
import { readDoorsAnswer, readWorldRef, type PlaceGroup, type WorldRef } from "./sources";
import { accessBadges, panelGroups, worldSelectorOffered } from "./worldPanel";

const ref = (worldMap: number, nature: string, over: Partial<WorldRef> = {}): WorldRef => ({
  ...readWorldRef({ worldMap, nature, coverage: "actif" })!,
  ...over,
});

describe("world panel", () => {
  const refs = [ref(20, "monde_ouvert"), ref(2, "dimension"), ref(1, "monde_ouvert"), ref(13, "zone_speciale"), ref(17, "dimension"), ref(5, "monde_ouvert", { harvestable: true })];
  const label = (r: WorldRef) => `Monde ${r.worldMap}`;

  it("lists world 1 first, harvestable open worlds next, then dimensions and zones, selectable first", () => {
    const groups = panelGroups([1, 2, 5, 13, 17, 20], refs, label, "fr");
    expect(groups.map((g) => [g.nature, g.worlds.map((w) => [w.id, w.selectable])])).toEqual([
      [
        null,
        [
          [1, true],
          [5, false],
          [20, false],
        ],
      ],
      [
        "dimension",
        [
          [17, true],
          [2, true],
        ],
      ],
      ["zone_speciale", [[13, true]]],
    ]);
  });

  it.each([
    ["both a record and a reference row for two worlds", [1, 2], true],
    ["one world with both", [1, 99], false],
    ["no record", [], false],
  ])("offers the selector with %s: %s", (_, ids, offered) => {
    expect(worldSelectorOffered(ids, refs)).toBe(offered);
  });

  it("reads the reference rows the backend sends: tags split and trimmed, resource types lower-cased once", () => {
    const r = readWorldRef({ worldMap: 2, nature: "dimension", coverage: "pilote", accessTags: ["conditionne_quete", " conditionne_portail"], resourceTypes: ["Fer", "fer", " Bois "], accessMinLevel: 50 })!;
    expect(r.accessTags).toEqual(["conditionne_quete", "conditionne_portail"]);
    expect(r.resourceTypes).toEqual(["fer", "bois"]);
    expect(accessBadges(r).map((b) => b.key)).toEqual(["accessLevel", "accessPortal", "accessQuest"]);
    expect(accessBadges({ accessTags: ["conditionne_abonnement", "libre"], accessMinLevel: null })).toEqual([
      { key: "accessFree", tone: "neutral" },
      { key: "accessSubscription", tone: "amber" },
    ]);
  });
});

describe("levels", () => {
  const group = (id: string, level: number, cells: [number, number][], over: Partial<PlaceGroup> = {}): PlaceGroup => ({ id, level, cells, useful: false, mapCount: cells.length, monsterIds: [], resources: [], ...over });
  const zones: Record<string, string> = { "-1:0,0": "Grotte", "-1:1,0": "Grotte", "-1:5,5": "Mine", "-1:6,5": "Mine", "-1:7,5": "Grotte", "1:3,3": "Auberge" };
  const names: LevelNames = { exterior: "Extérieur", rooms: "Salles", zone: "Autre zone", zoneOf: (l, x, y) => zones[`${l}:${x},${y}`] ?? null };

  it("shows every cell outside, the chosen groups inside, else the useful ones, else all", () => {
    const groups = [group("1", -1, [[0, 0]]), group("2", -1, [[5, 5]], { useful: true })];
    expect(shownCells(0, groups, null)).toBeNull();
    expect([...shownCells(-1, groups, ["1"])!]).toEqual(["0,0"]);
    expect([...shownCells(-1, groups, null)!]).toEqual(["5,5"]);
    expect([...shownCells(-1, [group("1", -1, [[0, 0]])], null)!]).toEqual(["0,0"]);
  });

  it("gathers groups by their main zone, sums their maps and lists entrances sorted", () => {
    const groups = [
      group("10", -1, [[0, 0], [1, 0]], { mapCount: 2, resources: [{ resourceType: "fer", count: 2 }], monsterIds: [7, 3] }),
      group("2", -1, [[5, 5], [6, 5], [7, 5]], { mapCount: 3 }),
      group("11", -1, [[1, 0]], { mapCount: 4, resources: [{ resourceType: "fer", count: 1 }, { resourceType: "bois", count: 5 }], monsterIds: [3] }),
      group("30", 1, [[3, 3]]),
    ];
    const doors = readDoorsAnswer({
      doors: [
        { level: 0, x: 4, y: 1, mapId: 1, targetLevel: -1, toGroups: [11] },
        { level: 0, x: 2, y: 9, mapId: 2, targetLevel: -1, toGroups: [10] },
        { level: 0, x: 2, y: 1, mapId: 3, targetLevel: -1, toGroups: [10, 11] },
        { level: -1, x: 0, y: 0, mapId: 4, targetLevel: 0, toGroups: null },
      ],
      groups: [],
    }).doors;
    const { zones: z, otherZones } = levelSections([0, -1, 1], groups, doors, names);
    expect(z.map((l) => [l.name, l.groupIds, l.maps, l.entrances, l.monsters, l.resources])).toEqual([
      ["Grotte", ["10", "11"], 6, [[2, 1], [2, 9], [4, 1]], [3, 7], { bois: 5, fer: 3 }],
      ["Mine", ["2"], 3, [], [], {}],
    ]);
    // a level with a single group takes the level's label
    expect(otherZones.map((l) => [l.name, l.groupIds])).toEqual([["Salles", ["30"]]]);
    // groups in id order: "2" (Mine) before "10" (Grotte)
    expect(placesLabel(-1, groups, ["10", "2"], names)).toBe("Mine +1");
    expect(placesLabel(-1, groups, ["10", "11"], names)).toBe("Grotte");
  });

  it("converts the backend's numeric group ids to texts", () => {
    const { groups, doors } = readDoorsAnswer({ groups: [{ id: 4, level: -1, cells: [[1, 2]], useful: true, mapCount: 1 }], doors: [{ level: 0, fromGroup: 0, x: 1, y: 2, mapId: 9, targetLevel: -1, toGroups: [4], arrival: [1, 2] }] });
    expect(groups[0]!.id).toBe("4");
    expect(doors[0]).toMatchObject({ fromGroup: "0", toGroups: ["4"], arrival: [1, 2] });
  });
});

describe("the world panel's detail figures", async () => {
  const { worldFigures, levelRange, contentBadge, MAX_FAMILIES } = await import("./worldPanel");
  const kinds: Record<string, { category: string; level: number | null }> = { fer: { category: "minerais", level: 1 }, or: { category: "minerais", level: 160 }, ble: { category: "cereales", level: 1 }, charbon: { category: "minerais", level: null } };
  const ref = { resourceTypes: ["ble", "or", "fer", "charbon", "inconnu"], monsterIds: [1, 2, 3, 4, 99], mobLevelMin: 5, mobLevelMax: 60 };
  const monsters = new Map([
    [1, { id: 1, raceId: 10, lvlMin: 3, lvlMax: 8 }],
    [2, { id: 2, raceId: 20, lvlMin: 12, lvlMax: 40 }],
    [3, { id: 3, raceId: 20, lvlMin: 0, lvlMax: 0 }],
    [4, { id: 4, raceId: 30, lvlMin: 7, lvlMax: 90 }],
  ]);
  const names: Record<number, string> = { 10: "Bouftous", 20: "Larves", 30: "Arakne" };
  it("lists the categories in the catalogue's order with their level range, and the families with the monsters' range", () => {
    const f = worldFigures(ref, (t) => kinds[t], monsters, (r) => names[r]!, { sequences: 3, circuits: 0 });
    expect(f.categories).toEqual(["minerais", "cereales"]);
    expect(f.resourceLevels).toEqual([1, 160]);
    // the most numerous family first, then by name
    expect(f.families.map((x) => x.name)).toEqual(["Larves", "Arakne", "Bouftous"]);
    expect(f.monsterLevels).toEqual([3, 90]);
    expect([f.sequences, f.circuits]).toEqual([3, 0]);
    expect(levelRange(f.resourceLevels!)).toBe("1 – 160");
    expect(levelRange([7, 7])).toBe("7");
  });
  it("without the bestiary the reference row's range stands; at most seven families", () => {
    expect(worldFigures(ref, (t) => kinds[t], null, String, { sequences: 0, circuits: 0 })).toMatchObject({ families: [], monsterLevels: [5, 60] });
    const many = new Map(Array.from({ length: 12 }, (_, i) => [i, { id: i, raceId: i, lvlMin: 1, lvlMax: 2 }]));
    expect(worldFigures({ ...ref, monsterIds: [...many.keys()] }, () => undefined, many, (r) => `R${String(r).padStart(2, "0")}`, { sequences: 0, circuits: 0 }).families).toHaveLength(MAX_FAMILIES);
  });
  it.each([
    [{ harvestable: false, monsterIds: [] }, true, "both"],
    [{ harvestable: false, monsterIds: [] }, false, "noResources"],
    [{ harvestable: true, monsterIds: [] }, true, "noMonsters"],
    [{ harvestable: true, monsterIds: [] }, false, null],
    [{ harvestable: true, monsterIds: [4] }, true, null],
  ])("content badge of %o (fauna known %s): %s", (r, known, badge) => {
    expect(contentBadge(r, known)).toBe(badge);
  });
});

describe("tiles of a place line", async () => {
  const { placeTiles } = await import("./levels");
  const category: Record<string, string> = { fer: "minerais", ble: "cereales", or: "minerais" };
  const race: Record<number, number> = { 1: 10, 2: 20, 3: 20 };
  it.each([
    ["nothing: three placeholders", {}, [], [null, null, null]],
    ["categories in the catalogue's order, then families by count", { ble: 2, fer: 1, or: 4 }, [1, 2, 3, 99], [{ kind: "category", key: "minerais" }, { kind: "category", key: "cereales" }, { kind: "family", key: 20 }]],
    ["a type counted 0 is not present", { fer: 0 }, [1], [{ kind: "family", key: 10 }, null, null]],
  ])("%s", (_, resources, monsters, expected) => {
    expect(placeTiles({ resources, monsters }, (t) => category[t], (m) => race[m])).toEqual(expected);
  });
});

describe("keyboard hints of the world chrome", async () => {
  const { keyHints } = await import("./keyHints");
  it.each([
    ["plain map with both", { view: "map", resourcesActive: true, faunaKnown: true }, ["Control:sequence.builderResourcesHint", "Shift:sequence.worldmapFaunaHint"]],
    ["plain map, fauna unknown", { view: "map", resourcesActive: true, faunaKnown: false }, ["Control:sequence.builderResourcesHint"]],
    ["plain map, nothing to reveal", { view: "map", resourcesActive: false, faunaKnown: false }, []],
    ["sequence builder", { view: "sequenceBuilder", resourcesActive: true, faunaKnown: true }, ["Control:sequence.builderResourcesHint", "Shift:sequence.circuitBuilderPoisHint", " :sequence.builderPanHint"]],
    ["circuit settings", { view: "circuitSettings", resourcesActive: true, faunaKnown: true }, [" :sequence.builderPanHint"]],
  ] as const)("%s", (_, c, expected) => {
    expect(keyHints(c).map((h) => `${h.key}:${h.text}`)).toEqual(expected);
  });
});
