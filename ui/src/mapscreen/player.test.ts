// Following the player across worlds, levels and places: the level from the map-level table, the
// places holding the player's cell, stale answers ignored.
import { beforeEach, describe, expect, it, vi } from "vitest";
import { useBotStore } from "../bot/store";
import { testBackend } from "../routes/testBackend";
import { useAppStore } from "../stores/app";
import type { PlaceGroup } from "../world/sources";
import { followsAcrossDoor, goToPlayer, placesOfPlayer, startPlayerWorld, useWorldSwitch } from "./worldSwitch";

const group = (id: string, level: number, cells: [number, number][]): PlaceGroup => ({ id, level, cells, useful: true, mapCount: cells.length, monsterIds: [], resources: [] });
const GROUPS = [group("caves", -1, [[3, 0], [4, 0]]), group("crypt", -1, [[9, 9]]), group("rooms", 1, [[3, 0]])];

vi.mock("../world/pointSources", () => ({ mapLevelIndex: () => Promise.resolve({ levelOfMap: new Map([[500, -1], [600, -1]]), passages: [], shownAt: new Map() }) }));
vi.mock("../world/sources", () => ({ levelDoors: () => Promise.resolve({ doors: [], groups: GROUPS }) }));

const flush = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => {
  testBackend({ get_world_for_map: 1 });
  useAppStore.getState().setSelectedWorldId(1);
  useAppStore.getState().setSelectedLevel(0);
  useBotStore.getState().setPlayerPosition(null);
  useBotStore.setState({ botState: "stopped" });
  useWorldSwitch.setState({ switching: false, playerWorld: null, playerLevel: 0, playerCell: null });
});

describe("the player's places", () => {
  it.each([
    ["the group of the level holding the cell", -1, [4, 0], ["caves"]],
    ["the same cell on another level is another group", 1, [3, 0], ["rooms"]],
    ["no group holds it", -1, [7, 7], null],
    ["no cell", -1, null, null],
  ] as const)("%s", (_, level, cell, places) => expect(placesOfPlayer(level, cell, GROUPS)).toEqual(places));
});

describe("going to the player", () => {
  it.each([
    ["inside, in a place: that level with its places", { x: 4, y: 0, mapId: 500 }, -1, ["caves"]],
    ["inside, in no place: just the level", { x: 7, y: 7, mapId: 600 }, -1, null],
    ["outside: the exterior", { x: 2, y: 2, mapId: 42 }, 0, null],
  ])("%s", async (_, position, level, places) => {
    const stop = startPlayerWorld();
    useAppStore.getState().setSelectedLevel(-1);
    useBotStore.getState().setPlayerPosition(position);
    await flush();
    expect(useWorldSwitch.getState()).toMatchObject({ playerWorld: 1, playerLevel: level, playerCell: [position.x, position.y] });
    await goToPlayer();
    expect(useAppStore.getState().selectedLevel).toBe(level);
    if (places) expect(useAppStore.getState().selectedLevelPlaces).toEqual(places);
    stop();
  });

  it("a player who moved while the places were asked is not followed to the old place", async () => {
    const stop = startPlayerWorld();
    useBotStore.getState().setPlayerPosition({ x: 4, y: 0, mapId: 500 });
    await flush();
    const going = goToPlayer();
    useWorldSwitch.setState({ playerCell: [9, 9] });
    await going;
    expect(useAppStore.getState().selectedLevel).toBe(0);
    stop();
  });
});

describe("following through doors", () => {
  const at = (world: number | null, level: number) => ({ world, level });
  it.each([
    ["live, the map on the level left: followed", at(1, 0), at(1, -1), { world: 1, level: 0 }, true, true],
    ["and back out", at(1, -1), at(1, 0), { world: 1, level: -1 }, true, true],
    ["stopped: not followed", at(1, 0), at(1, -1), { world: 1, level: 0 }, false, false],
    ["the map shows another level than the one left", at(1, 0), at(1, -1), { world: 1, level: 1 }, true, false],
    ["the map shows another world", at(1, 0), at(1, -1), { world: 2, level: 0 }, true, false],
    ["no door: the same level", at(1, -1), at(1, -1), { world: 1, level: -1 }, true, false],
    ["a new world is the world switch's business", at(2, 0), at(1, -1), { world: 1, level: 0 }, true, false],
    ["an unknown world", at(1, 0), at(null, -1), { world: 1, level: 0 }, true, false],
  ])("%s", (_, before, after, shown, live, follows) => expect(followsAcrossDoor(before, after, shown, live)).toBe(follows));

  it("a running bot's player who goes down a door takes the map into the place, and out again", async () => {
    const stop = startPlayerWorld();
    useBotStore.setState({ botState: "running" });
    useBotStore.getState().setPlayerPosition({ x: 2, y: 2, mapId: 42 });
    await flush();
    expect(useAppStore.getState().selectedLevel).toBe(0);
    useBotStore.getState().setPlayerPosition({ x: 4, y: 0, mapId: 500 });
    await flush();
    await flush();
    expect([useAppStore.getState().selectedLevel, useAppStore.getState().selectedLevelPlaces]).toEqual([-1, ["caves"]]);
    useBotStore.getState().setPlayerPosition({ x: 3, y: 0, mapId: 42 });
    await flush();
    await flush();
    expect(useAppStore.getState().selectedLevel).toBe(0);
    stop();
  });
});
