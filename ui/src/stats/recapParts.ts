// Two parts of a session's recap: the competition by map and the blocks a circuit passed.
import { pressureShare } from "./figures";

const n = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);
const coord = (v: unknown): string => (typeof v === "number" && Number.isFinite(v) ? String(v) : "?");

export const MAP_ROWS = 10;
export type MapTab = "contested" | "favourable";
export interface MapLine {
  key: string;
  /** the map's coordinates, "x, y" ("?" for an unknown one) */
  label: string;
  exhausted: number;
  harvested: number;
  encountered: number;
  share: number;
}

/** The recorded maps with harvested or exhausted resources, summed per map, with their share found exhausted. */
export function mapLines(pressure: readonly Record<string, unknown>[]): MapLine[] {
  const maps = new Map<string, MapLine>();
  for (const p of pressure) {
    const label = `${coord(p.coordX)}, ${coord(p.coordY)}`;
    const key = typeof p.mapId === "number" || typeof p.mapId === "string" ? `id:${p.mapId}` : `at:${label}`;
    const m = maps.get(key) ?? { key, label, exhausted: 0, harvested: 0, encountered: 0, share: 0 };
    m.exhausted += n(p.exhausted);
    m.harvested += n(p.harvested);
    maps.set(key, m);
  }
  const out: MapLine[] = [];
  for (const m of maps.values()) {
    const share = pressureShare(m);
    if (share === null) continue;
    out.push({ ...m, encountered: m.harvested + m.exhausted, share });
  }
  return out;
}

/** The rows a tab shows (at most ten; the most encountered first among equal shares) and how many are left out. */
export function mapCompetition(pressure: readonly Record<string, unknown>[], tab: MapTab = "contested"): { rows: MapLine[]; more: number; tabs: boolean } {
  const lines = mapLines(pressure);
  const sign = tab === "contested" ? -1 : 1;
  lines.sort((a, b) => sign * (a.share - b.share) || b.encountered - a.encountered || a.label.localeCompare(b.label));
  return { rows: lines.slice(0, MAP_ROWS), more: Math.max(0, lines.length - MAP_ROWS), tabs: lines.length > MAP_ROWS };
}

export interface Passage {
  index: number | null;
  name: string;
  count: number;
}
/** The blocks a circuit session passed, in the order first reached, with how many times each was passed. */
export function circuitPassages(blocks: readonly Record<string, unknown>[]): Passage[] {
  const out = new Map<string, Passage>();
  for (const b of blocks) {
    const index = typeof b.blockIndex === "number" && Number.isFinite(b.blockIndex) ? b.blockIndex : null;
    const name = typeof b.blockName === "string" && b.blockName.trim() ? b.blockName : "";
    if (index === null && !name) continue;
    const key = `${index ?? ""}|${name}`;
    const p = out.get(key) ?? { index, name, count: 0 };
    p.count += 1;
    out.set(key, p);
  }
  return [...out.values()];
}
