import { beforeEach, describe, expect, it } from "vitest";
import { setInvoke } from "../api/backend";
import {
  bossGroupName, bossKey, computeGrades, familiesOf, familyTiles, defeatsOfPosition, defeatsPosition, dungeonAvailability, filterBadge, levelBounds, matchesSearch,
  NO_FILTERS, objectiveIndex, objectivePositions, passesFilters, rangeFilter, readDungeon, roomLabel, roomsBeyondObjective, shortRoomName,
  showsLaunch, sortedSections, storedDefeats, type CatalogueRow, type DungeonRecord,
} from "./catalogue";
import { finishedDungeon, nextDungeonState, parseDungeonState, roomGroup, shownRoom } from "./live";
import { dungeonOfSource, loadDungeons, resetDungeonCatalogueForTests, useDungeonCatalogue } from "./store";

const dungeon = (id: number, over: Partial<Record<string, unknown>> = {}): DungeonRecord =>
  readDungeon({ id, nameId: 100 + id, level: 10, worldMap: 1, rooms: [], bosses: [], keys: [], ...over })!;
const boss = (lifeMax: number, gfxId = 1, monsterIds = [1]) => ({ gfxId, monsterIds, nameIds: [null], lifeMin: lifeMax / 2, lifeMax });
const room = (mapId: number, rank: number | null, over: Record<string, unknown> = {}) => ({ mapId, rank, fightMapId: null, nameId: null, played: true, ...over });
const row = (d: DungeonRecord, over: Partial<CatalogueRow> = {}): CatalogueRow => ({ dungeon: d, name: `D${d.id}`, zone: "", bossNames: [], monsterNames: [], families: [], grade: 3, ...over });

describe("difficulty grades", () => {
  it.each([
    ["one dungeon in its bracket", [dungeon(1, { bosses: [boss(500)] })], { 1: 3 }],
    ["a locked dungeon", [dungeon(1, { locked: true }), dungeon(2, { bosses: [boss(9000)], level: 20 })], { 1: 5, 2: 5 }],
    ["equal scores share their grade", [dungeon(1, { bosses: [boss(100)] }), dungeon(2, { bosses: [boss(100)] }), dungeon(3, { bosses: [boss(900), boss(900)] })], { 1: 2, 2: 2, 3: 5 }],
    ["brackets are ranked apart", [dungeon(1, { level: 40, bosses: [boss(100)] }), dungeon(2, { level: 60, bosses: [boss(99999)] })], { 1: 3, 2: 3 }],
    ["a missing life counts nothing", [dungeon(1, { bosses: [{ gfxId: 1, monsterIds: [1], nameIds: [] }] }), dungeon(2, { bosses: [boss(50)] })], { 1: 1, 2: 5 }],
  ])("%s", (_name, list, expected) => {
    expect(Object.fromEntries(computeGrades(list))).toEqual(expected);
  });
});

describe("names", () => {
  it.each([
    ["Donjon des Bouftous - Salle du Chef", "Salle du Chef"],
    ["Antre – Couloir — Salle 3", "Salle 3"],
    ["Pas-de-tiret", "Pas-de-tiret"],
    ["A - B - C", "C"],
  ])("room %s reads %s", (name, short) => expect(shortRoomName(name)).toBe(short));

  it.each([
    [{ rank: 2 }, "Crypte - Hall", { text: "Hall" }],
    [{ rank: 2 }, undefined, { key: "dungeon.view.roomRank", values: { rank: 2 } }],
    [{ rank: null }, "", { key: "dungeon.view.roomUnnamed" }],
  ])("a room label of %o / %s", (r, name, expected) => expect(roomLabel(r, name)).toEqual(expected));

  it.each([
    [["Bouftou Royal", "Bouftou Noir Royal"], "Bouftou Royal"],
    [["Le Chouque", "Le Bworker"], "Le Chouque"],
    [["Kardorim"], "Kardorim"],
    [["", "Tofu Malade"], "Tofu Malade"],
    [[], ""],
  ])("boss group %o is %s", (names, expected) => expect(bossGroupName(names)).toBe(expected));

  it("a boss face keys on its gfx id, else minus its first monster", () => {
    expect([bossKey(boss(1, 42, [7])), bossKey(boss(1, 0, [7])), bossKey(boss(1, -1, [9, 3]))]).toEqual([42, -7, -9]);
  });
});

describe("rules of a dungeon", () => {
  const d = dungeon(1, { rooms: [room(11, 1), room(12, 2), room(13, 3), room(14, null)] });
  it.each([
    ["one ranked room: no slider", dungeon(2, { rooms: [room(1, 1), room(2, null)] }), []],
    ["the last position is the boss", d, [{ mapId: 11, rank: 1 }, { mapId: 12, rank: 2 }, { mapId: null, rank: 3 }]],
    ["with fight maps, only rooms that have one count", dungeon(3, { rooms: [room(1, 1, { fightMapId: 5 }), room(2, 2), room(3, 3, { fightMapId: 6 })] }), [{ mapId: 1, rank: 1 }, { mapId: null, rank: 3 }]],
  ])("%s", (_name, dd, expected) => expect(objectivePositions(dd)).toEqual(expected));

  it.each([
    [11, 0, [12, 13]],
    [12, 1, [13]],
    [13, 2, []],
    [null, 2, []],
    [999, 2, []],
  ])("objective %s sits at %i and leaves rooms %o", (lastRoom, index, beyond) => {
    expect(objectiveIndex(d, lastRoom)).toBe(index);
    expect(roomsBeyondObjective(d, lastRoom).map((r) => r.mapId)).toEqual(beyond);
  });

  it.each([
    [0, 0, 16],
    [20, 15, 15],
    [2.6, 3, 3],
    [undefined, 3, 3],
    ["5", 3, 3],
    [-4, 1, 1],
  ])("defeats stored as %s read %i at slider %i", (stored, reads, position) => {
    expect(storedDefeats(stored)).toBe(reads);
    expect(defeatsPosition(stored)).toBe(position);
    expect(defeatsOfPosition(position)).toBe(reads);
  });
});

describe("availability", () => {
  it.each([
    ["not listed", undefined, true, { state: "deleted" }, false],
    ["locked", dungeon(1, { locked: true }), true, { state: "locked", reason: "notReady" }, false],
    ["seasonal", dungeon(1, { seasonalClosed: true }), true, { state: "locked", reason: "seasonal" }, false],
    ["switch closed", dungeon(1), false, { state: "locked", reason: "comingSoon" }, true],
    ["switch open", dungeon(1), true, { state: "active" }, true],
  ])("%s", (_name, d, open, expected, launch) => {
    const a = dungeonAvailability(d, open);
    expect(a).toEqual(expected);
    expect(showsLaunch(a)).toBe(launch);
  });
});

describe("the catalogue's search, filters and sorts", () => {
  const a = row(dungeon(1, { level: 12, bosses: [boss(1, 5, [50])] }), { name: "Château Ensablé", bossNames: ["Mob l'Éponge"], families: [3], grade: 1 });
  const b = row(dungeon(2, { level: 55, bosses: [boss(1, 0, [60])] }), { name: "Antre du Kralamour", zone: "Île", families: [4], grade: 4 });
  const c = row(dungeon(3, { level: 120 }), { name: "Bibliothèque", grade: null });

  it.each([
    ["chateau", [1]],
    ["EPONGE", [1]],
    ["ile", [2]],
    ["", [1, 2, 3]],
    ["zzz", []],
  ])("search %s", (q, ids) => expect([a, b, c].filter((r) => matchesSearch(r, q)).map((r) => r.dungeon.id)).toEqual(ids));

  it.each([
    ["none", NO_FILTERS, [1, 2, 3], 0],
    ["level 50-130", { ...NO_FILTERS, level: [50, 130] }, [2, 3], 1],
    ["difficulty 3-5 keeps the ungraded", { ...NO_FILTERS, difficulty: [3, 5] }, [2, 3], 1],
    ["a boss by gfx", { ...NO_FILTERS, bosses: [5] }, [1], 1],
    ["a boss by minus its monster", { ...NO_FILTERS, bosses: [-60, 5] }, [1, 2], 2],
    ["a family and a level", { ...NO_FILTERS, families: [4], level: [1, 100] }, [2], 2],
  ] as const)("filter %s", (_n, f, ids, badge) => {
    const filters = { ...f, bosses: [...f.bosses], families: [...f.families] } as typeof NO_FILTERS;
    expect([a, b, c].filter((r) => passesFilters(r, filters)).map((r) => r.dungeon.id)).toEqual(ids);
    expect(filterBadge(filters)).toBe(badge);
  });

  it("a range covering the bounds is no filter", () => {
    const bounds = levelBounds([a.dungeon, b.dungeon, c.dungeon]);
    expect(bounds).toEqual([10, 120]);
    expect(rangeFilter([10, 120], bounds)).toBeNull();
    expect(rangeFilter([20, 120], bounds)).toEqual([20, 120]);
  });

  it.each([
    ["levelAsc", [["1 – 50", [1]], ["51 – 100", [2]], ["101 – 150", [3]]]],
    ["levelDesc", [["101 – 150", [3]], ["51 – 100", [2]], ["1 – 50", [1]]]],
    ["difficultyAsc", [["dungeon.difficulty.grade1", [1]], ["dungeon.difficulty.grade4", [2]], ["dungeon.difficulty.ungraded", [3]]]],
    ["difficultyDesc", [["dungeon.difficulty.grade4", [2]], ["dungeon.difficulty.grade1", [1]], ["dungeon.difficulty.ungraded", [3]]]],
    ["alphaAsc", [["", [2, 3, 1]]]],
  ] as const)("sort %s", (sort, expected) => {
    const sections = sortedSections([c, a, b], sort);
    expect(sections.map((s) => ["text" in s.label ? s.label.text : s.label.key, s.rows.map((r) => r.dungeon.id)])).toEqual(expected);
  });

  it("difficulty ties fall back to the level, then the name", () => {
    const x = row(dungeon(4, { level: 30 }), { name: "B", grade: 2 });
    const y = row(dungeon(5, { level: 30 }), { name: "A", grade: 2 });
    const z = row(dungeon(6, { level: 10 }), { name: "C", grade: 2 });
    expect(sortedSections([x, y, z], "difficultyAsc")[0]!.rows.map((r) => r.dungeon.id)).toEqual([6, 5, 4]);
  });
});

describe("monster families", () => {
  const monsters = new Map([
    [50, { id: 50, raceId: 7, lvlMin: 10, lvlMax: 14 }],
    [51, { id: 51, raceId: 8, lvlMin: 3, lvlMax: 5 }],
    [52, { id: 52, raceId: 7, lvlMin: 30, lvlMax: 40 }],
  ]);
  it("a dungeon's families come from its bosses and monsters, each once; unknown monsters add none", () => {
    expect(familiesOf(dungeon(1, { bosses: [boss(1, 5, [50])], monsterIds: [51, 50, 999] }), monsters)).toEqual([7, 8]);
  });
  it("the tiles give each family's level range and its dungeon count, most dungeons first", () => {
    const rows = [row(dungeon(1, { bosses: [boss(1, 5, [50])], monsterIds: [51] })), row(dungeon(2, { monsterIds: [52, 50] }))];
    expect(familyTiles(rows, monsters)).toEqual([
      { raceId: 7, levels: [10, 40], dungeons: 2 },
      { raceId: 8, levels: [3, 5], dungeons: 1 },
    ]);
  });
});

describe("the dungeon live state", () => {
  const good = { dungeon_id: 7, index: 1, total: 2, block_index: null, outcome: null, rooms: [{ map_id: 11, state: "current", duration_s: null, defeats: 0, group: [{ monster_id: 3, gfx_id: null, level: 40 }] }], room_entered_at: 1000 };
  it.each([
    ["a readable payload", good, true],
    ["a room state outside its list", { ...good, rooms: [{ ...good.rooms[0], state: "boom" }] }, false],
    ["an outcome outside its list", { ...good, outcome: "exploded" }, false],
    ["a number that is not finite", { ...good, index: Number.NaN }, false],
    ["rooms that are not a list", { ...good, rooms: {} }, false],
    ["history that is not a list", { ...good, history: "x" }, false],
    ["a string id", { ...good, dungeon_id: "7" }, false],
  ])("%s", (_name, payload, reads) => {
    const held = parseDungeonState(good);
    expect(parseDungeonState(payload) !== null).toBe(reads);
    expect(nextDungeonState(held, payload)).toEqual(reads ? parseDungeonState(payload) : held);
  });

  it.each([
    [["pending", "current", "pending"], 1],
    [["done", "lost", "current"], 1],
    [["done", "done", "pending"], 1],
    [["pending", "pending"], 0],
  ])("rooms %o show room %i", (states, index) => {
    const rooms = states.map((state, i) => ({ mapId: i, state: state as "pending", durationS: null, defeats: 0, group: [] }));
    expect(shownRoom(rooms)?.mapId).toBe(index);
  });

  const FAUNA = { bosses: [{ monsterIds: [50, 51] }], monsterIds: [60, 61], bossRoomMapId: 3 };
  const live = (...ids: number[]) => ids.map((monsterId) => ({ monsterId, gfxId: null, level: 10 }));
  it.each([
    ["the live group, one kill marks one of two alike", 1, live(60, 60, 61), FAUNA, [60], [[60, true], [60, false], [61, false]]],
    ["two kills of one monster mark both", 1, live(60, 60), FAUNA, [60, 60], [[60, true], [60, true]]],
    ["a kill of a monster not in the group marks nothing", 1, live(61), FAUNA, [99], [[61, false]]],
    ["no live group: the fauna without bosses outside the boss room", 1, [], FAUNA, [], [[60, false], [61, false]]],
    ["no live group in the boss room: bosses first", 3, [], FAUNA, [51], [[50, false], [51, true], [60, false], [61, false]]],
    ["no boss room: bosses in every room", 1, [], { ...FAUNA, bossRoomMapId: null }, [], [[50, false], [51, false], [60, false], [61, false]]],
    ["neither a live group nor a known dungeon", 1, [], undefined, [60], []],
  ])("room group: %s", (_name, mapId, group, dungeon, fallen, expected) => {
    expect(roomGroup({ mapId, group }, dungeon, fallen).map((m) => [m.monsterId, m.dead])).toEqual(expected);
  });

  it("completed and objective finish a dungeon", () => {
    expect((["completed", "objective", "given_up", null] as const).map(finishedDungeon)).toEqual([true, true, false, false]);
  });
});

describe("the catalogue store", () => {
  let answers: unknown[];
  let calls: number;
  beforeEach(() => {
    resetDungeonCatalogueForTests();
    calls = 0;
    answers = [];
    setInvoke(async (cmd) => {
      if (cmd !== "list_dungeons") throw new Error(cmd);
      calls++;
      const next = answers.shift();
      if (next instanceof Error) throw next;
      return next as never;
    });
  });

  it("shares one call, asks again after an empty answer or a failure, and keeps a playable list", async () => {
    answers = [[], new Error("down"), [{ id: 1, level: 5, worldMap: 1, entranceMapId: 77, rooms: [room(10, 1, { fightMapId: 20 }), room(30, null, { played: false })] }, { id: 2, locked: true }]];
    expect(await Promise.all([loadDungeons(), loadDungeons()])).toEqual([[], []]);
    expect(calls).toBe(1);
    expect(await loadDungeons()).toEqual([]);
    expect(useDungeonCatalogue.getState().failed).toBe(true);
    const list = await loadDungeons();
    expect(list.map((d) => d.id)).toEqual([1]);
    expect(list[0]!.rooms.map((r) => r.mapId)).toEqual([10]);
    await loadDungeons();
    expect(calls).toBe(3);
    const s = useDungeonCatalogue.getState();
    expect([s.byMap.get(10), s.byMap.get(20), s.byMap.get(30), s.all.length, s.grades.get(2), s.version]).toEqual([1, 1, 1, 2, 5, 2]);
    expect([dungeonOfSource("dungeon://1")?.id, dungeonOfSource("dungeon://77")?.id, dungeonOfSource("dungeon://2"), dungeonOfSource("hunt://1")]).toEqual([1, 1, undefined, undefined]);
  });
});
