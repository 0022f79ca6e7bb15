import { describe, expect, it } from "vitest";
import type { Bestiary } from "./pointSources";
import { tipFauna, tipTiles } from "./tipTiles";

const t = (key: string, values?: Record<string, string | number>) => (values ? `${key}:${JSON.stringify(values)}` : key);

type M = Partial<Bestiary["monsters"][number]> & { id: number };
const monster = (m: M): Bestiary["monsters"][number] => ({ gfxId: 0, raceId: 1, lvlMin: 10, lvlMax: 20, nameId: null, icon: null, gradeLevels: new Map(), isBoss: false, isArchmonster: false, ...m });
const book = (monsters: M[]): Bestiary => ({
  superRaces: [{ id: 1, nameId: 900 }, { id: 2, nameId: null }, { id: -1, nameId: null }],
  races: [{ id: 1, superRaceId: 1, nameId: null }, { id: 2, superRaceId: 2, nameId: null }, { id: -1, superRaceId: -1, nameId: null }],
  monsters: monsters.map(monster),
  texts: new Map([
    [900, { textId: 900, fr: "Bouftous" }],
    [901, { textId: 901, fr: "<b>Bouftou Royal</b>" }],
    [902, { textId: 902, fr: "Tofu" }],
  ]),
});
const tiles = (categories: string[], ids: number[], monsters: M[]) => tipTiles(categories, ids, tipFauna(book(monsters), "fr"), t).map((x) => [x.kind, x.title, "label" in x ? x.label : "glyph" in x ? x.glyph : x.monsterId]);

describe("the tiles that open a tooltip's facts row", () => {
  it.each([
    ["no category, no monster", [], [], [], []],
    // the catalogue's order whatever the record's, unknown categories left out
    ["categories", ["poissons", "bois", "fleurs", "minerais"], [], [], [
      ["category", "resourceCategory.minerais", "⛏"],
      ["category", "resourceCategory.bois", "🪵"],
      ["category", "resourceCategory.poissons", "🐟"],
    ]],
    ["a boss before its family; a family named by its super-race, counted, with its range", ["bois"], [1, 2, 3], [
      { id: 1, raceId: 1, lvlMin: 1, lvlMax: 5 },
      { id: 2, raceId: 1, lvlMin: 8, lvlMax: 12 },
      { id: 3, raceId: 1, isBoss: true, nameId: 901, lvlMin: 50, lvlMax: 50 },
    ], [
      ["category", "resourceCategory.bois", "🪵"],
      // a game name stays text
      ["boss", '<b>Bouftou Royal</b> · bestiary.level:{"level":50}', 3],
      ["family", 'Bouftous · combat.tooltipMonsterCount:{"count":2} · bestiary.levelRange:{"min":1,"max":12}', 1],
    ]],
    ["an unnamed family, the misc family and the archmonster chip; monsters the bestiary lacks left out", [], [10, 11, 12, 99], [
      { id: 10, raceId: 2, lvlMin: 3, lvlMax: 3 },
      { id: 11, raceId: -1, lvlMin: 7, lvlMax: 9 },
      { id: 12, raceId: 1, isArchmonster: true, lvlMin: 60, lvlMax: 70 },
    ], [
      ["family", 'bestiary.familyUnnamed · combat.tooltipMonsterCount:{"count":1} · bestiary.level:{"level":3}', 10],
      ["family", 'bestiary.miscFamily · combat.tooltipMonsterCount:{"count":1} · bestiary.levelRange:{"min":7,"max":9}', 11],
      ["chip", 'combat.tooltipArchmonsterCount:{"count":1} · bestiary.levelRange:{"min":60,"max":70}', "+1"],
    ]],
    ["more than three: two tiles and a chip naming the hidden ones", [], [1, 2, 3, 4], [
      { id: 1, raceId: 1, isBoss: true, nameId: 902, lvlMin: 30, lvlMax: 30 },
      { id: 2, raceId: 1, lvlMin: 1, lvlMax: 2 },
      { id: 3, raceId: 2, lvlMin: 5, lvlMax: 6 },
      { id: 4, raceId: 1, isArchmonster: true, lvlMin: 0, lvlMax: 0 },
    ], [
      ["boss", 'Tofu · bestiary.level:{"level":30}', 1],
      ["family", 'Bouftous · combat.tooltipMonsterCount:{"count":1} · bestiary.levelRange:{"min":1,"max":2}', 2],
      ["chip", 'bestiary.familyUnnamed · combat.tooltipMonsterCount:{"count":1} · bestiary.levelRange:{"min":5,"max":6} · combat.tooltipArchmonsterCount:{"count":1}', "+2"],
    ]],
  ] as const)("%s", (_, categories, ids, monsters, want) => expect(tiles([...categories], [...ids], [...monsters] as M[])).toEqual(want));

  it("shows category tiles alone while the bestiary is not read", () => {
    expect(tipTiles(["herbes"], [1, 2], tipFauna(null, "fr"), t).map((x) => x.kind)).toEqual(["category"]);
  });
});
