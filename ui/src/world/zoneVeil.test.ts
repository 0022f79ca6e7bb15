import { describe, expect, it } from "vitest";
import { builderPassedDoor, doorLook, zoneVeil, type ZoneVeilInput } from "./layerRules";

const zone: [number, number][] = [[0, 0], [1, 0], [2, 0], [0, 1]];
const base: ZoneVeilInput = { cells: zone, builder: "off", selected: false, closed: false, traced: new Set(), steps: 0, maxSteps: 500 };

describe("zone veil", () => {
  it.each<[string, Partial<ZoneVeilInput>, "shade" | "add" | "partial" | null, number]>([
    ["outside the builder the zone is shaded", {}, "shade", 4],
    ["outside the builder the trace does not matter", { traced: new Set(["0,0"]) }, "shade", 4],
    ["free mode paints nothing", { builder: "free" }, null, 0],
    ["zone mode: a new zone is painted in the add look", { builder: "zone" }, "add", 4],
    ["zone mode: cells of the trace are left out", { builder: "zone", traced: new Set(["0,0", "2,0"]) }, "add", 2],
    ["zone mode: a zone wholly traced paints nothing", { builder: "zone", traced: new Set(["0,0", "1,0", "2,0", "0,1"]) }, null, 0],
    ["zone mode: a selected zone (removed by a click) paints nothing", { builder: "zone", selected: true }, null, 0],
    ["zone mode: a closed zone paints nothing", { builder: "zone", closed: true }, null, 0],
    ["zone mode: exactly reaching the limit still adds", { builder: "zone", steps: 496 }, "add", 4],
    ["zone mode: one cell past the limit is partial", { builder: "zone", steps: 497 }, "partial", 4],
    ["zone mode: traced cells do not count towards the limit", { builder: "zone", steps: 497, traced: new Set(["0,0"]) }, "add", 3],
    ["zone mode: a full route is partial", { builder: "zone", steps: 500 }, "partial", 4],
    ["an empty zone paints nothing", { cells: [] }, null, 0],
  ])("%s", (_, over, look, count) => {
    const v = zoneVeil({ ...base, ...over });
    expect(v?.look ?? null).toBe(look);
    expect(v?.cells.length ?? 0).toBe(count);
  });
});

describe("door looks", () => {
  const entrance = { x: 3, y: 4, targetLevel: -1, conditioned: false };
  it.each<[string, typeof entrance, string[], boolean, string]>([
    ["an entrance", entrance, [], false, "entrance"],
    ["an exit", { ...entrance, targetLevel: 0 }, [], false, "exit"],
    ["a sequence starting on the door's cell", entrance, ["3,4"], false, "traversed"],
    ["a sequence starting elsewhere", entrance, ["4,3"], false, "entrance"],
    ["the builder passed through", entrance, ["3,4"], true, "traced"],
    ["a conditioned door stays greyed", { ...entrance, conditioned: true }, ["3,4"], true, "conditioned"],
  ])("%s", (_, d, starts, passed, look) => expect(doorLook(d, new Set(starts), passed)).toBe(look));

  const door = { mapId: 7, level: 0, targetLevel: -1 };
  it.each<[string, { map_id: number; level?: number | null }[], boolean]>([
    ["down through the door", [{ map_id: 6, level: 0 }, { map_id: 7, level: 0 }, { map_id: 70, level: -1 }], true],
    ["back up through it", [{ map_id: 70, level: -1 }, { map_id: 7, level: 0 }, { map_id: 8, level: 0 }], true],
    ["on the door's map without going down", [{ map_id: 6, level: 0 }, { map_id: 7, level: 0 }, { map_id: 8 }], false],
    ["the route ends on the door's map", [{ map_id: 6 }, { map_id: 7 }], false],
    ["no step", [], false],
  ])("%s", (_, steps, passed) => expect(builderPassedDoor(door, steps)).toBe(passed));
});
