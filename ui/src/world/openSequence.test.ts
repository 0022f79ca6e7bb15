import { describe, expect, it } from "vitest";
import { defaultEntitySettings } from "../settings/records";
import { avoidedMaps, cellAction, clickedSettings, mapFactsLines, placeBadgeCell, playCell, readOptimizedSteps, routeMapsOf, type OpenSettings } from "./openSequence";
import type { TraceStep } from "./traces";

const step = (map: number, x: number, y: number, level = 0, harvest = true): TraceStep => ({ map, x, y, level, harvest });
const SEQ = [step(10, 0, 0), step(11, 1, 0), step(12, 2, 0, 0, false), step(20, 5, 5, -1)];
const settings = (patch: Partial<OpenSettings> = {}): OpenSettings => ({ ...defaultEntitySettings("sequence"), ...patch });

describe("the path finder's answer as trace steps", () => {
  it.each([
    ["a list of steps, transit and placeless ones left out", [{ id: "10", direction: null, transit: false, x: 0, y: 0 }, { id: "99", direction: "right", transit: true }, { id: "12", direction: "left", transit: false, x: 2, y: 0 }], [step(10, 0, 0), step(12, 2, 0, 0, false)]],
    ["the steps under `steps`", { steps: [{ id: "20", direction: null, transit: false, x: 5, y: 5 }] }, [step(20, 5, 5, -1)]],
    ["a map the sequence does not hold, on the exterior", [{ id: "77", direction: null, transit: false, x: 9, y: 9 }], [step(77, 9, 9, 0, false)]],
    ["an empty route", [], []],
  ])("%s", (_, answer, expected) => {
    expect(readOptimizedSteps(answer, SEQ)).toEqual(expected);
  });

  it.each([
    ["not a list", { error: "x" }],
    ["a step that is not a record", ["10"]],
    ["an id that is not a map id", [{ id: "ten", transit: false, x: 0, y: 0 }]],
    ["no answer", null],
  ])("refuses %s", (_, answer) => {
    expect(readOptimizedSteps(answer, SEQ)).toBeNull();
  });
});

describe("the play button", () => {
  it.each([
    ["the first step of the shown level", 0, {}, true, [0, 0]],
    ["inside, the first step of that level", -1, {}, true, [5, 5]],
    ["none on a level the route does not touch", 3, {}, true, null],
    ["the camp map while camping", 0, { travelMode: "camping" as const, campingMapId: "12" }, true, [2, 0]],
    ["none while camping without a camp", 0, { travelMode: "camping" as const, campingMapId: null }, true, null],
    ["none when it cannot be launched", 0, {}, false, null],
  ])("%s", (_, level, patch, launchable, expected) => {
    expect(playCell(SEQ, level, settings(patch), launchable)).toEqual(expected);
  });
});

describe("a click on a map of the open sequence", () => {
  const maps = routeMapsOf(SEQ);
  it("lists each map once in route order", () => {
    expect(routeMapsOf([...SEQ, step(10, 0, 0)]).map((m) => m.mapId)).toEqual(["10", "11", "12", "20"]);
  });

  it.each([
    ["an enabled map is disabled", "11", settings(), new Set<string>(), 0, { kind: "toggle", key: "sequence.toggleDisable", noun: "sequence.toggleNounMap" }],
    ["a disabled room comes back", "20", settings(), new Set(["20"]), -1, { kind: "toggle", key: "sequence.toggleEnable", noun: "sequence.toggleNounRoom" }],
    ["camping: another map becomes the camp", "11", settings({ travelMode: "camping", campingMapId: "10" }), new Set<string>(), 0, { kind: "camp", key: "activities.campHere" }],
    ["camping: the camp is removed", "11", settings({ travelMode: "camping", campingMapId: "11" }), new Set<string>(), 0, { kind: "camp", key: "activities.campRemove" }],
  ])("%s", (_, mapId, s, disabled, level, expected) => {
    expect(cellAction(mapId, s, disabled, level)).toEqual(expected);
  });

  it.each([
    ["disabling keeps the stored ids off the route", settings({ disabledMapIds: ["555"] }), "11", { manualDisabledMapIds: ["11"], manualEnabledMapIds: [], disabledMapIds: ["11", "555"] }],
    ["enabling a map disabled by hand", settings({ manualDisabledMapIds: ["11"], disabledMapIds: ["11"] }), "11", { manualDisabledMapIds: [], manualEnabledMapIds: [], disabledMapIds: [] }],
    ["camping on a map leaves every other one out", settings({ travelMode: "camping", campingMapId: null }), "12", { campingMapId: "12", disabledMapIds: ["10", "11", "20"] }],
    ["removing the camp", settings({ travelMode: "camping", campingMapId: "12" }), "12", { campingMapId: null, disabledMapIds: ["10", "11", "12", "20"] }],
  ])("%s", (_, s, mapId, expected) => {
    expect(clickedSettings(maps, s, mapId)).toEqual(expected);
  });

  it("asks the path finder to avoid only the disabled maps of the route", () => {
    expect(avoidedMaps(maps, { disabledMapIds: ["555", "20", "11", "20"] })).toEqual(["11", "20"]);
  });
});

describe("a route that starts inside a level", () => {
  const inside = [step(20, 5, 5, -1), step(10, 0, 0)];
  it.each([
    ["on the exterior, at the door the sequence list gives", inside, 0, [7, 8], [7, 8]],
    ["not inside the level itself", inside, -1, [7, 8], null],
    ["not for a route that starts outside", SEQ, 0, [7, 8], null],
    ["not without a start cell", inside, 0, null, null],
  ])("%s", (_, steps, level, start, expected) => {
    expect(placeBadgeCell(steps, level, start as [number, number] | null)).toEqual(expected);
  });
});

describe("what a cell of the open sequence says of its map", () => {
  const say = (key: string, values?: Record<string, string | number>) => (key === "mapFilter.level" ? `niv. ${values!.level}` : key === "resourceFilter.resourcesTitle" ? "Ressources" : key === "sequence.worldmapFaunaHint" ? "Monstres" : key);
  const monster = (id: number, name: string | null, level: number | null) => ({ id, name, level, familyId: null, familyName: null });
  it.each([
    ["nothing known yet", null, null, []],
    ["a map without resources nor monsters", [], [], []],
    [
      "resources, most plentiful first, with their levels; a type the table lacks under its key",
      [{ type: "fer", count: 2 }, { type: "bois_de_chene", count: 5 }, { type: "inconnu", count: 2 }],
      null,
      ["Ressources : Bois de Chêne (niv. 60) ×5, Fer (niv. 1) ×2, inconnu ×2"],
    ],
    [
      "monsters by level, one the bestiary cannot name under its id, one without level last",
      [{ type: "charbon", count: 1 }],
      [monster(31, "Bouftou", 5), monster(30, null, 1), monster(40, "Tofu", null)],
      ["Ressources : Charbon ×1", "Monstres : #30 (niv. 1), Bouftou (niv. 5), Tofu"],
    ],
  ])("%s", (_, resources, monsters, lines) => {
    expect(mapFactsLines(resources, monsters, say)).toEqual(lines);
  });
});
