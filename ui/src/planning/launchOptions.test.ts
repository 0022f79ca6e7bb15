import { describe, expect, it } from "vitest";
import type { DungeonRecord } from "../dungeons/catalogue";
import { HUNT_PLACES } from "../hunts/places";
import { entityUnavailable, plannedOptions } from "./launchOptions";

const dungeon = (id: number, over: Partial<DungeonRecord> = {}) => [id, { id, locked: false, seasonalClosed: false, ...over } as DungeonRecord] as const;
const LISTS = {
  sequences: [{ id: "s1", name: "Forêt" }, { id: "s2", name: "Mine" }],
  circuits: [{ id: "c1", name: "Tour" }],
  seasonalSequenceIds: new Set(["s2"]),
  seasonalCircuitIds: new Set<string>(),
} as never;
const DUNGEONS = { loaded: true, open: true, byId: new Map([dungeon(1), dungeon(2, { seasonalClosed: true }), dungeon(3, { locked: true })]) };
const [open, closed] = HUNT_PLACES;

describe("which planned entities can run", () => {
  it.each([
    { name: "an open sequence", type: "sequence", id: "s1", want: null },
    { name: "a sequence closed for the season", type: "sequence", id: "s2", want: "Seasonal" },
    { name: "a deleted circuit", type: "circuit", id: "gone", want: "Deleted" },
    { name: "an open dungeon", type: "dungeon", id: "1", want: null },
    { name: "a dungeon closed for the season", type: "dungeon", id: "2", want: "Seasonal" },
    { name: "a dungeon not ready yet", type: "dungeon", id: "3", want: "NotReady" },
    { name: "a dungeon no longer in the catalogue", type: "dungeon", id: "9", want: "Deleted" },
    { name: "an open dungeon while dungeons are not open", type: "dungeon", id: "1", dungeons: { ...DUNGEONS, open: false }, want: "NotReady" },
    { name: "any dungeon while the catalogue is not read", type: "dungeon", id: "1", dungeons: { ...DUNGEONS, loaded: false }, want: "Loading" },
    { name: "a launchable hunt place", type: "hunt", id: String(open!.mapId), want: null },
    { name: "a hunt place that cannot be launched", type: "hunt", id: String(closed!.mapId), want: "Deleted" },
    { name: "an unknown hunt map", type: "hunt", id: "123", want: "Deleted" },
  ] as const)("$name", ({ type, id, want, ...rest }) => {
    expect(entityUnavailable(type, id, LISTS, ("dungeons" in rest ? rest.dungeons : undefined) ?? DUNGEONS)).toBe(want);
  });
});

describe("a planned run's options", () => {
  const plan = { sessionDurationMinutes: 95, sessionUntil: "2026-12-28T10:00:00.000Z" };
  it.each([
    // the entity's own fields stay; the slot bounds the run and loops it
    { name: "a dungeon keeps its rules, and asks nothing on a defeat", kind: "dungeon", own: { dungeonName: "Bouftous", combatEnabled: true, dungeonOnDefeat: "ask" }, slot: { disconnectOnFinish: true }, want: { dungeonName: "Bouftous", combatEnabled: true, dungeonOnDefeat: "retry", disconnectOnFinish: false } },
    { name: "a hunt loops within its slot and fights its final fight", kind: "hunt", own: { huntName: "Chasse", loopMode: false, huntFinalFight: "manual", huntOnStuck: "ask", disconnectOnFinish: true }, slot: { disconnectOnFinish: true }, want: { huntName: "Chasse", loopMode: true, huntFinalFight: "fight", huntOnStuck: "retry", disconnectOnFinish: true } },
    { name: "a circuit asked to close the game does when nothing follows soon", kind: "circuit", own: { disconnectOnFinish: true }, slot: { disconnectOnFinish: true }, want: { disconnectOnFinish: true } },
    { name: "a circuit asked to close the game does not when a slot follows", kind: "circuit", own: { disconnectOnFinish: true }, slot: { disconnectOnFinish: false }, want: { disconnectOnFinish: false } },
  ] as const)("$name", ({ kind, own, slot, want }) => {
    const options = plannedOptions(kind, { ...own }, { ...plan, ...slot });
    expect(options).toMatchObject({ ...want, sessionDurationEnabled: true, sessionDurationMinutes: 95, sessionUntil: plan.sessionUntil, loopMode: true, loopCount: 0 });
  });
});
