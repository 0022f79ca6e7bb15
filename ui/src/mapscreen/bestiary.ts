// The bestiary's helpers for rows, tooltips and panels: level labels and ranges, the kind of a
// monster, names with their fallbacks, and the fauna tiles of a place (bosses, families, one chip
// for archmonsters and bounties, at most three or four tiles).
export interface Monster {
  id: number;
  lvlMin: number;
  lvlMax: number;
  race: number;
  superRace?: number | null;
  boss?: boolean;
  archmonster?: boolean;
  bounty?: boolean;
  name?: string | null;
}

export type Text = { key: string; values?: Record<string, string | number> };

/** No level when both bounds are 0; one level when equal; else the range. */
export function levelLabel(m: Pick<Monster, "lvlMin" | "lvlMax">): Text | null {
  if (m.lvlMin === 0 && m.lvlMax === 0) return null;
  return m.lvlMin === m.lvlMax ? { key: "bestiary.level", values: { level: m.lvlMin } } : { key: "bestiary.levelRange", values: { min: m.lvlMin, max: m.lvlMax } };
}

/** A monster without a level fits every range; else its range must overlap. */
export const fitsLevel = (m: Pick<Monster, "lvlMin" | "lvlMax">, range: readonly [number, number]): boolean =>
  (m.lvlMin === 0 && m.lvlMax === 0) || (m.lvlMin <= range[1] && m.lvlMax >= range[0]);

export type MonsterKind = "absent" | "hors_echelle" | "boss" | "poutch" | "recherche" | "quete" | "archimonstre" | "ordinaire";
const OFF_SCALE = new Set([4362, 4363, 4364, 2819]);

export function monsterKind(m: Monster): MonsterKind {
  if (m.id === 2793) return "absent";
  if (OFF_SCALE.has(m.id)) return "hors_echelle";
  if (m.boss) return "boss";
  if (m.race === 250) return "poutch";
  if (m.bounty) return "recherche";
  if (m.superRace === 27) return "quete";
  if (m.archmonster) return "archimonstre";
  return "ordinaire";
}

export const monsterName = (m: Pick<Monster, "id" | "name">): Text | string => (m.name ? m.name : { key: "bestiary.monsterUnnamed", values: { id: m.id } });

const byLevelThenName = (a: Monster, b: Monster): number => a.lvlMin - b.lvlMin || a.lvlMax - b.lvlMax || String(a.name ?? "").localeCompare(String(b.name ?? ""), "fr");

export type FaunaTile =
  | { kind: "boss"; monster: Monster }
  | { kind: "family"; family: number; monster: Monster; count: number; min: number; max: number }
  | { kind: "chip"; count: number; hidden: FaunaTile[]; rare?: Monster[] };

/** The tiles of a set of monsters: bosses, families (by super-race, or race when asked), the chip of the rare ones; at most `max`. */
export function faunaTiles(monsters: readonly Monster[], options: { max?: 3 | 4; byRace?: boolean } = {}): FaunaTile[] {
  const max = options.max ?? 3;
  const bosses = monsters.filter((m) => m.boss).sort(byLevelThenName);
  const rare = monsters.filter((m) => !m.boss && (m.archmonster || m.bounty));
  const families = new Map<number, Monster[]>();
  for (const m of monsters) {
    if (m.boss || m.archmonster || m.bounty) continue;
    const key = options.byRace ? m.race : (m.superRace ?? -1);
    families.set(key, [...(families.get(key) ?? []), m]);
  }
  const familyTiles: FaunaTile[] = [...families].map(([family, list]) => {
    const sorted = [...list].sort(byLevelThenName);
    return { kind: "family" as const, family, monster: sorted[0]!, count: list.length, min: Math.min(...list.map((m) => m.lvlMin)), max: Math.max(...list.map((m) => m.lvlMax)) };
  });
  familyTiles.sort((a, b) => byLevelThenName((a as { monster: Monster }).monster, (b as { monster: Monster }).monster));
  const tiles: FaunaTile[] = [...bosses.map((monster) => ({ kind: "boss" as const, monster })), ...familyTiles];
  if (rare.length) tiles.push({ kind: "chip", count: rare.length, hidden: [], rare });
  if (tiles.length <= max) return tiles;
  const hidden = tiles.slice(2);
  const count = hidden.reduce((n, t) => n + (t.kind === "chip" ? t.count : t.kind === "family" ? t.count : 1), 0);
  return [...tiles.slice(0, 2), { kind: "chip", count, hidden }];
}
