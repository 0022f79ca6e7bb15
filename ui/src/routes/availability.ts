// Whether an entity can be used (active, deleted, seasonally locked, read-only reference) and the
// badge a circuit member or catalogue entry shows for it.
import { entityIndex } from "../api/backend";
import { routeHooks } from "./hooks";
import type { CircuitRecord, SequenceRecord } from "./shared";

export type EntityKind = "sequence" | "circuit" | "dungeon" | "hunt" | "zaapTour";
export interface Availability {
  status: "active" | "deleted" | "locked";
  isReferential: boolean;
  lockKind: "seasonal" | "notReady" | null;
}

export const DELETED_SEQUENCES_KEY = "pellmora.deletedSequenceIds";
export const DELETED_SEQUENCES_MAX = 500;

/** The ids of the sequences deleted on this computer, newest last. */
export function deletedSequenceIds(): string[] {
  try {
    const parsed: unknown = JSON.parse(localStorage.getItem(DELETED_SEQUENCES_KEY) ?? "[]");
    return Array.isArray(parsed) ? parsed.filter((x): x is string => typeof x === "string") : [];
  } catch {
    return [];
  }
}

export interface AvailabilityLists {
  sequences: readonly SequenceRecord[];
  circuits: readonly CircuitRecord[];
  seasonalSequenceIds: ReadonlySet<string>;
  seasonalCircuitIds: ReadonlySet<string>;
}

const active: Availability = { status: "active", isReferential: false, lockKind: null };
const deleted: Availability = { status: "deleted", isReferential: false, lockKind: null };

export function availabilityOf(kind: EntityKind, id: string, lists: AvailabilityLists): Availability {
  switch (kind) {
    case "sequence": {
      const s = entityIndex(lists.sequences).get(id);
      if (!s) return deleted;
      const isReferential = s.is_default === true;
      if (lists.seasonalSequenceIds.has(String(s.id))) return { status: "locked", isReferential, lockKind: "seasonal" };
      return { ...active, isReferential };
    }
    case "circuit": {
      const c = entityIndex(lists.circuits).get(id);
      if (!c) return deleted;
      if (lists.seasonalCircuitIds.has(String(c.id))) return { status: "locked", isReferential: false, lockKind: "seasonal" };
      return active;
    }
    case "dungeon": {
      const d = routeHooks.dungeon(id);
      if (!d.known) return deleted;
      if (d.locked) return { status: "locked", isReferential: false, lockKind: "notReady" };
      if (d.seasonal) return { status: "locked", isReferential: false, lockKind: "seasonal" };
      return active;
    }
    case "hunt":
      return routeHooks.huntLaunchable(id) ? active : deleted;
    case "zaapTour":
      return routeHooks.knownCharacter(id) ? active : deleted;
  }
}

/** A circuit member whose sequence is not listed here: deleted on this computer (or not an own id), or not arrived yet. */
export function absentMemberReason(sequenceId: string, deletedIds: readonly string[] = deletedSequenceIds()): "deleted" | "missing" {
  return deletedIds.includes(sequenceId) || !sequenceId.startsWith("user_") ? "deleted" : "missing";
}

export type BadgeReason = "deleted" | "referential" | "notSynced" | "missing" | "unavailable";
export interface Badge {
  title: string;
  tooltip: string | null;
}

/** The title and tooltip keys of a badge (an "unavailable" badge takes the caller's message as its title). */
export function badgeKeys(reason: BadgeReason, kind: "sequence" | "circuit", message = ""): Badge {
  switch (reason) {
    case "deleted":
      return kind === "circuit"
        ? { title: "availability.deletedCircuitTitle", tooltip: "availability.deletedCircuitTooltip" }
        : { title: "availability.deletedSequenceTitle", tooltip: "availability.deletedSequenceTooltip" };
    case "referential":
      return { title: "sequence.referentialLockTitle", tooltip: "sequence.referentialLockTooltip" };
    case "notSynced":
      return { title: "availability.notSyncedTitle", tooltip: "availability.notSyncedTooltip" };
    case "missing":
      return { title: "availability.missingSequenceTitle", tooltip: "availability.missingSequenceTooltip" };
    case "unavailable":
      return { title: message, tooltip: null };
  }
}

/** The text a circuit member shows when its sequence is gone. */
export const absentMemberText = (reason: "deleted" | "missing"): string =>
  reason === "deleted" ? "availability.builderDeletedMember" : "availability.builderMissingMember";

/** The seasonal lock text of a kind; a closed sequence or circuit keeps its launch button, a closed dungeon does not. */
export const seasonalLock = (kind: "sequence" | "circuit" | "dungeon"): { text: string; launchable: boolean } => ({
  text: `availability.seasonalClosed${kind[0]!.toUpperCase()}${kind.slice(1)}`,
  launchable: kind !== "dungeon",
});
