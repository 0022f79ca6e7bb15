// A planned run's start: whether its entity can run now, and its options — the entity's own
// launch options (a dungeon's rules, a hunt's rules, a sequence's or circuit's settings) with the
// slot's bounds laid over them and nothing left that waits for an answer.
import { entityOptions } from "../bot/launch";
import { dungeonStartFields } from "../dungeons/launch";
import { dungeonAvailability, type DungeonRecord } from "../dungeons/catalogue";
import { loadDungeons, useDungeonCatalogue } from "../dungeons/store";
import { huntAvailability, huntPlace } from "../hunts/places";
import { availabilityOf, type AvailabilityLists } from "../routes/availability";
import { huntLaunchOptions, plannedRunOptions, toUnattendedOptions, type BotStartOptions, type PlannedSlot } from "../settings/botOptions";
import { loadSettings, settingsWritesSettled } from "../settings/entitySettings";
import { mergeWithDefaults } from "../settings/records";
import { isFeatureOpen } from "../stores/account";
import type { EntityType } from "./rules";

export type Unavailable = "Seasonal" | "NotReady" | "Deleted" | "Loading" | null;

/**
 * Why an entity cannot run from the planning, or null. Dungeons wait for the catalogue
 * ("Loading" while it is not read); a dungeon not open yet counts as not ready.
 */
export function entityUnavailable(type: EntityType, id: string, lists: AvailabilityLists, dungeons: { loaded: boolean; byId: ReadonlyMap<number, DungeonRecord>; open: boolean }): Unavailable {
  if (type === "hunt") return huntAvailability(huntPlace(id)) === "active" ? null : "Deleted";
  if (type === "dungeon") {
    if (!dungeons.loaded) return "Loading";
    const a = dungeonAvailability(dungeons.byId.get(Number(id)), dungeons.open);
    return a.state === "active" ? null : a.state === "deleted" ? "Deleted" : a.reason === "seasonal" ? "Seasonal" : "NotReady";
  }
  const a = availabilityOf(type, id, lists);
  return a.status === "deleted" ? "Deleted" : a.lockKind === "seasonal" ? "Seasonal" : a.lockKind === "notReady" ? "NotReady" : null;
}

/** The dungeon catalogue as the scheduler reads it; a first read loads it (once: a failure is logged by the load). */
export function dungeonCatalogueNow(): { loaded: boolean; byId: ReadonlyMap<number, DungeonRecord>; open: boolean } {
  const c = useDungeonCatalogue.getState();
  if (c.version === 0 && !c.loading && !c.failed) void loadDungeons().catch(() => []);
  return { loaded: c.version > 0, byId: c.byId, open: isFeatureOpen("dungeons") };
}

/** The planned run's options from the entity's own ones. */
export function plannedOptions(kind: EntityType, own: BotStartOptions, plan: PlannedSlot): BotStartOptions {
  return toUnattendedOptions(plannedRunOptions(own, plan), "planned", kind);
}

/** The entity's own launch options, as its panel would start it. */
export async function ownLaunchOptions(kind: EntityType, id: string, name: string): Promise<BotStartOptions> {
  if (kind === "dungeon") {
    const base = await entityOptions("dungeon", id);
    await loadDungeons().catch(() => []);
    const d = useDungeonCatalogue.getState().byId.get(Number(id));
    return d ? { ...base, ...(await dungeonStartFields(d, name)) } : base;
  }
  if (kind === "hunt") {
    // a hunt's rules are kept under its place, the planning knows it by its map
    const place = huntPlace(id);
    if (!place) return entityOptions("hunt", id);
    await settingsWritesSettled("hunt", place.id).catch(() => []);
    const settings = mergeWithDefaults(await loadSettings("hunt", place.id).catch(() => ({})), "hunt");
    return huntLaunchOptions(settings, { name });
  }
  return entityOptions(kind, id);
}
