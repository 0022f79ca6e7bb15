// The treasure hunt places (fixed: one world), their settings and availability, and the live
// hunt state the bot sends, read strictly so that game texts and pictures stay data.
import type { EntitySettings } from "../settings/records";

export interface HuntPlace {
  id: string;
  mapId: number;
  coords: [number, number];
  nameId: number;
  worldMap: number;
  launchable: boolean;
}
export const HUNT_PLACES: readonly HuntPlace[] = [
  { id: "treasure-chest", mapId: 128452097, coords: [-25, -36], nameId: 407657, worldMap: 1, launchable: true },
  { id: "travelers-tower", mapId: 164496396, coords: [-22, -24], nameId: 407658, worldMap: 1, launchable: false },
];
/** The hunt rooms shown on the world map: the chest pictograms of the hunts' maps. */
export interface HuntRoom extends Pick<HuntPlace, "mapId" | "coords" | "nameId" | "worldMap"> {
  pictoGfx: number;
}
export const HUNT_ROOMS: readonly HuntRoom[] = [
  { mapId: 128452097, coords: [-25, -36], nameId: 407657, worldMap: 1, pictoGfx: 444 },
  { mapId: 128453121, coords: [-24, -36], nameId: 415258, worldMap: 1, pictoGfx: 444 },
];
export const huntRoomPicture = (r: Pick<HuntRoom, "pictoGfx">): string => `/poi-picto/${r.pictoGfx}.png`;
export const huntPlace = (idOrMap: string): HuntPlace | undefined => HUNT_PLACES.find((p) => p.id === idOrMap || String(p.mapId) === idOrMap);
export const huntAvailability = (p: HuntPlace | undefined): "active" | "deleted" => (p?.launchable ? "active" : "deleted");
export const huntSourceKey = (p: HuntPlace): string => `hunt://${p.mapId}`;

/** The hunt rules of a place, as the panel shows them: on a touch screen the choices that wait for the player read as their automatic form. */
export function shownHuntRules(s: Pick<EntitySettings, "huntOnStuck" | "huntFinalFight" | "aggression">, touch: boolean) {
  return {
    huntOnStuck: touch && s.huntOnStuck === "ask" ? "retry" : s.huntOnStuck,
    huntFinalFight: touch && s.huntFinalFight === "manual" ? "fight" : s.huntFinalFight,
    aggression: touch && s.aggression === "manual" ? "fight" : s.aggression,
  };
}

export interface HuntClue {
  status: string;
  x: number | null;
  y: number | null;
  poiId: number | null;
  unknown: boolean;
}
export interface HuntState {
  huntId: number;
  step: number;
  stepCount: number;
  clues: HuntClue[];
  clueCount: number;
  final: boolean;
  startMapId: number | null;
  /** Where the step starts, in map coordinates. */
  startX: number | null;
  startY: number | null;
  outcome: string | null;
  reason: string | null;
  retries: number | null;
  endedAt: number | null;
  stepStartedAt: number | null;
  baseline: HuntBaseline | null;
}
export interface HuntBaseline {
  experience: number;
  combats: number;
  won: number;
  lost: number;
  surrendered: number;
}

/** The figures at the start of the hunt, when every one of them is a number. */
function readBaseline(v: unknown): HuntBaseline | null {
  if (!v || typeof v !== "object" || Array.isArray(v)) return null;
  const b = v as Record<string, unknown>;
  const keys = ["experience", "combats", "won", "lost", "surrendered"] as const;
  if (!keys.every((k) => typeof b[k] === "number" && Number.isFinite(b[k]))) return null;
  return Object.fromEntries(keys.map((k) => [k, b[k] as number])) as unknown as HuntBaseline;
}

const int = (v: unknown): number | null => (typeof v === "number" && Number.isSafeInteger(v) ? v : null);
const intOrAbsent = (v: unknown): number | null | undefined => (v === undefined || v === null ? null : int(v) ?? undefined);

/** A `bot:hunt_state` payload, or null when one of its fields breaks its type. */
export function parseHuntState(payload: unknown): HuntState | null {
  if (!payload || typeof payload !== "object" || Array.isArray(payload)) return null;
  const p = payload as Record<string, unknown>;
  const huntId = int(p.huntId);
  const step = int(p.step);
  const stepCount = int(p.stepCount);
  if (huntId === null || step === null || stepCount === null || step < 1 || stepCount < 0) return null;
  if (p.clues !== undefined && !Array.isArray(p.clues)) return null;
  const clues: HuntClue[] = [];
  for (const raw of (p.clues as unknown[] | undefined) ?? []) {
    if (!raw || typeof raw !== "object") return null;
    const c = raw as Record<string, unknown>;
    const [x, y, poiId] = [intOrAbsent(c.x), intOrAbsent(c.y), intOrAbsent(c.poiId)];
    if (typeof c.status !== "string" || x === undefined || y === undefined || poiId === undefined) return null;
    clues.push({ status: c.status, x, y, poiId, unknown: c.unknown === true });
  }
  const [startMapId, retries, endedAt, stepStartedAt, startX, startY] = [intOrAbsent(p.startMapId), intOrAbsent(p.retries), intOrAbsent(p.endedAt), intOrAbsent(p.stepStartedAt), intOrAbsent(p.startX), intOrAbsent(p.startY)];
  if (startMapId === undefined || retries === undefined || endedAt === undefined || stepStartedAt === undefined || startX === undefined || startY === undefined) return null;
  return {
    huntId, step, stepCount, clues,
    clueCount: Math.max(0, int(p.clueCount) ?? 0),
    final: p.final === true,
    startMapId,
    startX,
    startY,
    outcome: typeof p.outcome === "string" ? p.outcome : null,
    reason: typeof p.reason === "string" ? p.reason : null,
    retries,
    endedAt,
    stepStartedAt,
    baseline: readBaseline(p.baseline),
  };
}

/** The point of interest's picture, built only from an integer id. */
export const poiPicture = (poiId: unknown): string | null => (typeof poiId === "number" && Number.isSafeInteger(poiId) && poiId >= 0 ? `/hunt-poi/${poiId}.webp` : null);

/** A clue's label: unreadable, the guardian (no point of interest), its name, else its rank. */
export function clueLabel(c: HuntClue, rank: number, poiName: string | undefined): { key: string; values?: Record<string, unknown> } | { text: string } {
  if (c.unknown) return { key: "hunt.clue.unreadable" };
  if (c.poiId === null) return { key: "hunt.clue.phorreur" };
  return poiName ? { text: poiName } : { key: "hunt.clue.rank", values: { rank } };
}

/** The current step's progress: "Indice {{rank}} / {{count}}" and its gauge parts (none when nothing is announced). */
export function stepProgress(s: HuntState): { rank: number; announced: number; found: number } | null {
  const announced = Math.max(s.clueCount, s.clues.length);
  if (announced === 0) return null;
  const found = s.clues.filter((c) => c.status === "found").length;
  return { rank: Math.min(found + 1, announced), announced, found };
}

export const huntFinished = (s: HuntState): boolean => s.step > s.stepCount || s.outcome === "lost";
export const shownStep = (s: HuntState): number => Math.min(s.step, Math.max(1, s.stepCount));

/** The chest's guardians: a fight against one of them is the hunt's final fight. */
export const HUNT_GUARDIANS: readonly number[] = [7024, 7025, 7026, 7027];
export const isHuntFinalFight = (fighters: readonly { monster: readonly [number, ...unknown[]] | null }[] | null | undefined): boolean =>
  !!fighters?.some((f) => f.monster !== null && HUNT_GUARDIANS.includes(f.monster[0]));
/** The step is the final fight: the state says so, or, without that flag, it has no clue and is the last one. */
export const onFinalStep = (s: HuntState): boolean => s.final || (s.clues.length === 0 && s.step === s.stepCount);

