// Which worlds the world panel offers and in which order, and the access badges of a world.
import type { WorldRef } from "./sources";

/** Worlds the map can show today; any other listed world is greyed as coming later. */
export const SELECTABLE_WORLDS: ReadonlySet<number> = new Set([1, 2, 3, 8, 9, 12, 13, 14, 15, 16, 17, 34]);

export interface PanelWorld {
  id: number;
  label: string;
  ref: WorldRef;
  selectable: boolean;
}
export interface PanelGroup {
  /** null: the open worlds, shown first without a heading. */
  nature: "dimension" | "zone_speciale" | "donjon" | null;
  worlds: PanelWorld[];
}

/** Worlds that have both a world record and a reference row. */
export const offeredWorlds = (recordIds: readonly number[], refs: readonly WorldRef[]): WorldRef[] => refs.filter((r) => recordIds.includes(r.worldMap));
/** The selector is offered only when more than one world can be listed. */
export const worldSelectorOffered = (recordIds: readonly number[], refs: readonly WorldRef[]): boolean => offeredWorlds(recordIds, refs).length > 1;

export function panelGroups(recordIds: readonly number[], refs: readonly WorldRef[], label: (ref: WorldRef) => string, locale: string): PanelGroup[] {
  const worlds = offeredWorlds(recordIds, refs).map((ref) => ({ id: ref.worldMap, label: label(ref), ref, selectable: SELECTABLE_WORLDS.has(ref.worldMap) }));
  const byLabel = (a: PanelWorld, b: PanelWorld) => a.label.localeCompare(b.label, locale);
  const open = worlds
    .filter((w) => w.ref.nature === "monde_ouvert")
    .sort((a, b) => Number(b.id === 1) - Number(a.id === 1) || Number(b.ref.harvestable) - Number(a.ref.harvestable) || byLabel(a, b));
  const groups: PanelGroup[] = open.length > 0 ? [{ nature: null, worlds: open }] : [];
  for (const nature of ["dimension", "zone_speciale", "donjon"] as const) {
    const list = worlds.filter((w) => w.ref.nature === nature).sort((a, b) => Number(b.selectable) - Number(a.selectable) || byLabel(a, b));
    if (list.length > 0) groups.push({ nature, worlds: list });
  }
  return groups;
}

export type AccessBadge = { key: string; level?: number; tone: "level" | "amber" | "neutral" };
const ACCESS_ORDER: [tag: string, key: string][] = [
  ["conditionne_portail", "accessPortal"],
  ["conditionne_quete", "accessQuest"],
  ["conditionne_objet_cle", "accessItem"],
  ["conditionne_succes", "accessAchievement"],
  ["conditionne_abonnement", "accessSubscription"],
];
/** One badge per access condition: free, minimum level, then the conditioned tags in a fixed order. */
export function accessBadges(ref: Pick<WorldRef, "accessTags" | "accessMinLevel">): AccessBadge[] {
  const tags = new Set(ref.accessTags.map((t) => t.trim()));
  const out: AccessBadge[] = [];
  if (tags.has("libre")) out.push({ key: "accessFree", tone: "neutral" });
  if (ref.accessMinLevel !== null && ref.accessMinLevel > 0) out.push({ key: "accessLevel", level: ref.accessMinLevel, tone: "level" });
  for (const [tag, key] of ACCESS_ORDER) if (tags.has(tag)) out.push({ key, tone: tag === "conditionne_abonnement" ? "amber" : "neutral" });
  return out;
}

// ---- the detail column's figures -------------------------------------------------------------

/** What the detail column shows of a world beyond its reference row. */
export interface WorldFigures {
  categories: string[];
  resourceLevels: [number, number] | null;
  families: { id: number; name: string }[];
  monsterLevels: [number, number] | null;
  sequences: number;
  circuits: number;
}
export const MAX_FAMILIES = 7;
const CATEGORY_ORDER = ["minerais", "bois", "cereales", "herbes", "poissons"];

type Kind = { category: string; level: number | null };
type Beast = { id: number; raceId: number; lvlMin: number; lvlMax: number };
/**
 * The world's resource categories (in the catalogue's order) with the level range of its types;
 * its monster families (by race, most monsters first, at most seven) with the monsters' level range.
 */
export function worldFigures(
  ref: Pick<WorldRef, "resourceTypes" | "monsterIds" | "mobLevelMin" | "mobLevelMax">,
  kindOf: (type: string) => Kind | undefined,
  monsters: ReadonlyMap<number, Beast> | null,
  raceName: (race: number) => string,
  counts: { sequences: number; circuits: number },
): WorldFigures {
  const kinds = ref.resourceTypes.map(kindOf).filter((k): k is Kind => !!k);
  const categories = CATEGORY_ORDER.filter((c) => kinds.some((k) => k.category === c));
  const levels = kinds.flatMap((k) => (k.level === null ? [] : [k.level]));
  const beasts = monsters ? ref.monsterIds.flatMap((id) => (monsters.has(id) ? [monsters.get(id)!] : [])) : [];
  const perRace = new Map<number, number>();
  for (const b of beasts) perRace.set(b.raceId, (perRace.get(b.raceId) ?? 0) + 1);
  const families = [...perRace]
    .map(([id, n]) => ({ id, name: raceName(id), n }))
    .sort((a, b) => b.n - a.n || a.name.localeCompare(b.name))
    .slice(0, MAX_FAMILIES)
    .map(({ id, name }) => ({ id, name }));
  const lows = beasts.map((b) => b.lvlMin).filter((l) => l > 0);
  const highs = beasts.map((b) => b.lvlMax).filter((l) => l > 0);
  const monsterLevels: [number, number] | null =
    lows.length && highs.length ? [Math.min(...lows), Math.max(...highs)] : ref.mobLevelMin !== null && ref.mobLevelMax !== null ? [ref.mobLevelMin, ref.mobLevelMax] : null;
  return { categories, resourceLevels: levels.length ? [Math.min(...levels), Math.max(...levels)] : null, families, monsterLevels, ...counts };
}

/** A level range, lowest and highest joined by an en dash between spaces. */
export const levelRange = (r: readonly [number, number]): string => (r[0] === r[1] ? String(r[0]) : `${r[0]} – ${r[1]}`);

/** The content badge of a selectable world: no resources, no monsters (only when the fauna is known), or both. */
export function contentBadge(ref: Pick<WorldRef, "harvestable" | "monsterIds">, faunaKnown: boolean): "noResources" | "noMonsters" | "both" | null {
  const noRes = !ref.harvestable;
  const noMon = faunaKnown && ref.monsterIds.length === 0;
  return noRes && noMon ? "both" : noRes ? "noResources" : noMon ? "noMonsters" : null;
}
