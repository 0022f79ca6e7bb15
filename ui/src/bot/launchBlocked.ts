// Why a launch button is disabled: one pure rule every launch button calls, and its texts.
import { launchHold, usePermissionStore } from "./permissions";

export type LaunchBlockedReason =
  | "seasonalClosed"
  | "permissions"
  | "hdr"
  | "camp"
  | "membersDeleted"
  | "membersMissing"
  | "huntUnavailable"
  | "zaapTourNotReady";

/** What a launch button knows of its entity; absent facts never block. */
export interface LaunchFacts {
  seasonalClosed?: boolean;
  hold?: "permissions" | "hdr" | null;
  travelMode?: string | null;
  campingMapId?: unknown;
  membersDeleted?: boolean;
  membersMissing?: boolean;
  /** Set by the hunt and zaap-tour panels. */
  panel?: "huntUnavailable" | "zaapTourNotReady" | null;
}

const hasCamp = (id: unknown) => (typeof id === "number" && Number.isFinite(id)) || (typeof id === "string" && id.trim() !== "");

/** The first reason that holds, in the order the user must deal with them; null when the button may launch. */
export function launchBlockedReason(f: LaunchFacts): LaunchBlockedReason | null {
  if (f.seasonalClosed) return "seasonalClosed";
  if (f.hold) return f.hold;
  if (f.travelMode === "camping" && !hasCamp(f.campingMapId)) return "camp";
  if (f.membersDeleted) return "membersDeleted";
  if (f.membersMissing) return "membersMissing";
  return f.panel ?? null;
}

const TEXTS: Record<LaunchBlockedReason, { title: string; description: string }> = {
  seasonalClosed: { title: "launchBlocked.seasonalClosedTitle", description: "launchBlocked.seasonalClosedDesc" },
  permissions: { title: "launchBlocked.permissionsTitle", description: "launchBlocked.permissionsDesc" },
  hdr: { title: "launchBlocked.hdrTitle", description: "launchBlocked.hdrDesc" },
  camp: { title: "launchBlocked.campTitle", description: "launchBlocked.campDesc" },
  membersDeleted: { title: "launchBlocked.membersDeletedTitle", description: "launchBlocked.membersDeletedDesc" },
  membersMissing: { title: "launchBlocked.membersMissingTitle", description: "launchBlocked.membersMissingDesc" },
  huntUnavailable: { title: "launchBlocked.huntUnavailableTitle", description: "launchBlocked.huntUnavailableDesc" },
  zaapTourNotReady: { title: "launchBlocked.zaapTourNotReadyTitle", description: "launchBlocked.zaapTourNotReadyDesc" },
};

/** The keys of a reason's title and description; a reason without text is a programming error. */
export function launchBlockedTexts(reason: LaunchBlockedReason): { title: string; description: string } {
  const texts = Object.hasOwn(TEXTS, reason) ? TEXTS[reason] : undefined;
  if (!texts) throw new Error(`Raison de blocage sans texte : ${String(reason)}`);
  return texts;
}

/** The blocked reason of a launch button, following the permission store's hold. */
export function useLaunchBlocked(facts: Omit<LaunchFacts, "hold">): LaunchBlockedReason | null {
  const hold = usePermissionStore((s) => launchHold(s));
  return launchBlockedReason({ ...facts, hold });
}
