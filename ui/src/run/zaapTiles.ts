// The zaap tour's live tiles: one per target zaap, read defensively from the bot's live state.
const STATES = ["pending", "current", "reached", "missed"] as const;
const REASONS = ["condition", "purse", "no_route", "danger"] as const;
export type ZaapTargetState = (typeof STATES)[number];
export type ZaapMissReason = (typeof REASONS)[number];

export interface ZaapTile {
  map: number;
  state: ZaapTargetState;
  reason: ZaapMissReason | null;
  /** Text key of the tile's status. */
  labelKey: string;
}
export interface ZaapTourLive {
  tiles: ZaapTile[];
  /** Position (1-based) of the zaap aimed at: the current one, else the first pending, else the last. */
  aimed: number;
  tour: number;
}

const isPositiveInt = (v: unknown): v is number => typeof v === "number" && Number.isInteger(v) && v > 0;

/** The live state, or null when it does not read (a single bad target drops the whole state). */
export function zaapTourLive(state: unknown): ZaapTourLive | null {
  if (!state || typeof state !== "object") return null;
  const targets = (state as { targets?: unknown }).targets;
  if (!Array.isArray(targets)) return null;
  const tiles: ZaapTile[] = [];
  for (const raw of targets) {
    if (!raw || typeof raw !== "object") return null;
    const t = raw as { map?: unknown; state?: unknown; reason?: unknown };
    if (!isPositiveInt(t.map) || !STATES.includes(t.state as ZaapTargetState)) return null;
    const st = t.state as ZaapTargetState;
    let reason: ZaapMissReason | null = null;
    if (st === "missed" && t.reason !== undefined && t.reason !== null) {
      if (!REASONS.includes(t.reason as ZaapMissReason)) return null;
      reason = t.reason as ZaapMissReason;
    }
    tiles.push({ map: t.map, state: st, reason, labelKey: reason ? `execution.zaapTour.missed.${reason}` : `execution.zaapTour.state.${st}` });
  }
  const current = tiles.findIndex((x) => x.state === "current");
  const pending = tiles.findIndex((x) => x.state === "pending");
  const aimed = current >= 0 ? current + 1 : pending >= 0 ? pending + 1 : tiles.length;
  return { tiles, aimed, tour: tiles.length };
}

/** A zaap's name from the tour's plan, when the plan carries one for that map. */
export function zaapName(plan: unknown, map: number): string | null {
  const lists = plan && typeof plan === "object" ? Object.values(plan as Record<string, unknown>).filter(Array.isArray) : [];
  for (const list of lists as unknown[][])
    for (const z of list) {
      if (!z || typeof z !== "object") continue;
      const o = z as Record<string, unknown>;
      const id = o.map ?? o.mapId ?? o.map_id;
      if (id === map && typeof o.name === "string" && o.name.trim()) return o.name;
    }
  return null;
}
