// The advanced search: which routes match the criteria and how well (a score within 0…1).
// A term whose divisor is 0 (a route without maps, a maximum of 0 over the results) counts 0.
import { normalise, type CatalogueRoute } from "./catalogue";
import { resourceName, resourceOf, type ResourceCategory } from "./resources";
import { typePassesLevel, type Range } from "./mapFilter";

/** a / b, or 0 when the divisor is 0 or either side is not a number */
export const share = (a: number, b: number): number => (b > 0 && Number.isFinite(a) && Number.isFinite(b) ? a / b : 0);
const clamp01 = (x: number): number => (Number.isFinite(x) ? Math.min(1, Math.max(0, x)) : 0);

/** The text score of a name against a normalised query; null when the name does not match. */
export function nameScore(name: string, q: string): number | null {
  const n = normalise(name);
  if (!q) return null;
  if (n === q) return 1;
  if (n.startsWith(q)) return 0.9;
  if (n.split(/[\s'’\-_.,()]+/).some((w) => w.startsWith(q))) return 0.8;
  if (n.includes(q)) return 0.68;
  return null;
}

/** A name that contains the query gets a part of its score from how much of the name it is. */
export const lengthAdjusted = (score: number, q: string, name: string): number => 0.85 * score + 0.15 * Math.min(1, share(q.length, normalise(name).length));

export type SearchKind = "sequence" | "circuit" | "dungeon" | "hunt";
export const SEARCH_KINDS: readonly SearchKind[] = ["sequence", "circuit", "dungeon", "hunt"];

export interface SearchRoute extends CatalogueRoute {
  kind: SearchKind;
  /** A dungeon's boss names. */
  bossNames?: string[];
  /** A dungeon's or hunt's world and cell. */
  world?: number | null;
  cell?: readonly [number, number] | null;
  /** Per-type resource counts, when known. */
  resourceCounts: Record<string, number>;
  /** A circuit's number of sequences. */
  sequenceCount?: number;
}

export interface Criteria {
  query: string;
  kinds: readonly SearchKind[];
  types: readonly string[];
  levelRange: Range;
  /** The yield figures that weigh in the score ("kamas" by default). */
  yields?: readonly YieldChoice[];
  /** The monsters chosen, their level range (none = any level) and what the bestiary knows of them. */
  monsters?: readonly number[];
  monsterRange?: Range | null;
  bestiary?: ReadonlyMap<number, MonsterFacts>;
  /** The loot items chosen, their item level range (none = any level), each monster's drops and the items' levels. */
  loot?: readonly number[];
  lootRange?: Range | null;
  drops?: ReadonlyMap<number, readonly Drop[]>;
  items?: ReadonlyMap<number, LootFacts>;
}

/** One item a monster drops, at its best base rate (a rate that is not a number counts 0). */
export interface Drop {
  itemId: number;
  rate: number;
}

/** What the search needs of a dropped item: its level. */
export interface LootFacts {
  level: number;
}

/** An item fits the item level range when its level lies within it (an unknown item fits). */
const itemFits = (id: number, c: Criteria): boolean => {
  const level = c.items?.get(id)?.level;
  return !c.lootRange || level === undefined || (level >= c.lootRange[0] && level <= c.lootRange[1]);
};

/** The chosen items within the item level range. */
export const targetedLoot = (c: Criteria): number[] => (c.loot ?? []).filter((id) => itemFits(id, c));

/** The best base rate at which one of the route's monsters drops a targeted item; null when none drops one. */
export function bestDropRate(r: { monsterIds: readonly number[] }, loot: readonly number[], drops: ReadonlyMap<number, readonly Drop[]> | undefined): number | null {
  let best: number | null = null;
  for (const id of new Set(r.monsterIds))
    for (const d of drops?.get(id) ?? [])
      if (loot.includes(d.itemId)) best = Math.max(best ?? 0, Number.isFinite(d.rate) ? Math.max(0, d.rate) : 0);
  return best;
}

/** What the search needs of a monster: its levels (0–0 = none) and its family. */
export interface MonsterFacts {
  lvlMin: number;
  lvlMax: number;
  family: number;
}

/** A monster without level fits every range; otherwise its range overlaps. */
const monsterFits = (id: number, c: Criteria): boolean => {
  const m = c.bestiary?.get(id);
  if (!c.monsterRange || !m || (m.lvlMin === 0 && m.lvlMax === 0)) return true;
  return m.lvlMax >= c.monsterRange[0] && m.lvlMin <= c.monsterRange[1];
};

/** The chosen monsters that the searched routes hold, provided one of them fits the level range; else none. */
export function targetedMonsters(routes: readonly SearchRoute[], c: Criteria): number[] {
  const chosen = c.monsters ?? [];
  if (!chosen.length) return [];
  const kinds = searchedKinds(c);
  const held = new Set(routes.filter((r) => kinds.includes(r.kind)).flatMap((r) => r.monsterIds));
  const present = chosen.filter((id) => held.has(id));
  return present.some((id) => monsterFits(id, c)) ? present : [];
}

export type YieldChoice = "kamas" | "xp";
const YIELD_FIGURE = { kamas: "kamasPerHour", xp: "xpPerHour" } as const;

/** 0.7 × relevance + 0.3 × the mean, over the chosen figures with a positive best, of figure / best (0.5 when unknown). */
export function withYields(scored: readonly Scored[], choices: readonly YieldChoice[]): Scored[] {
  const figures = choices.map((c) => YIELD_FIGURE[c]);
  const known = (r: SearchRoute, f: (typeof figures)[number]) => {
    const v = r.yields?.[f];
    return typeof v === "number" && Number.isFinite(v) ? v : null;
  };
  const usable = figures.filter((f) => Math.max(0, ...scored.map((s) => known(s.route, f) ?? 0)) > 0);
  if (usable.length === 0) return [...scored];
  const best = new Map(usable.map((f) => [f, Math.max(...scored.map((s) => known(s.route, f) ?? 0))]));
  return scored.map((s) => {
    const parts = usable.map((f) => {
      const v = known(s.route, f);
      return v === null ? 0.5 : clamp01(v / best.get(f)!);
    });
    return { route: s.route, score: clamp01(0.7 * s.score + 0.3 * (parts.reduce((a, b) => a + b, 0) / parts.length)) };
  });
}

export const hasCriteria = (c: Criteria): boolean => normalise(c.query) !== "" || c.types.length > 0 || (c.monsters?.length ?? 0) > 0 || (c.loot?.length ?? 0) > 0;

/** The text score of a sequence: its name, else what else of it matches. */
export function sequenceTextScore(r: CatalogueRoute, q: string, categoryLabel: (c: ResourceCategory) => string): number {
  const byName = nameScore(r.name, q);
  if (byName !== null) return lengthAdjusted(byName, q, r.name);
  const has = (texts: readonly string[]) => texts.some((t) => normalise(t).includes(q));
  if (has(r.resources.map(resourceName))) return 0.52;
  if (has(r.monsterNames)) return 0.48;
  if (has(r.categories.map(categoryLabel))) return 0.42;
  if (r.zone && has([r.zone])) return 0.34;
  return 0.25;
}

const textOf = (r: SearchRoute, categoryLabel: (c: ResourceCategory) => string): string =>
  normalise([r.name, ...r.resources.map(resourceName), ...r.categories.map(categoryLabel), ...r.monsterNames, r.zone ?? ""].join(" "));

/** The kinds searched: the chosen ones, or all four when none is chosen. */
export const searchedKinds = (c: Pick<Criteria, "kinds">): readonly SearchKind[] => (c.kinds.length ? c.kinds : SEARCH_KINDS);

const isPlace = (r: SearchRoute): boolean => r.kind === "dungeon" || r.kind === "hunt";

/** The text score of a dungeon or hunt: its name, else (a dungeon) its boss or monster names, else its zone; 0 when nothing matches. */
export function placeTextScore(r: SearchRoute, q: string): number {
  const byName = nameScore(r.name, q);
  if (byName !== null) return lengthAdjusted(byName, q, r.name);
  if (r.kind === "hunt") return 0;
  const has = (texts: readonly string[]) => texts.some((t) => normalise(t).includes(q));
  if (has([...(r.bossNames ?? []), ...r.monsterNames])) return 0.48;
  if (r.zone && has([r.zone])) return 0.34;
  return 0;
}

/** A dungeon matches on any of: a targeted monster it holds, the query, a targeted item dropping in it; a hunt on its monsters or its name. */
function placeMatches(r: SearchRoute, c: Criteria, monsters: readonly number[]): boolean {
  const q = normalise(c.query);
  if (monsters.length && r.monsterIds.some((id) => monsters.includes(id))) return true;
  if (q && placeTextScore(r, q) > 0) return true;
  return r.kind === "dungeon" && !!c.loot?.length && bestDropRate(r, targetedLoot(c), c.drops) !== null;
}

/** Whether a route matches the criteria (without any criterion nothing does). */
export function matches(r: SearchRoute, c: Criteria, targeted: readonly string[], categoryLabel: (c: ResourceCategory) => string, monsters: readonly number[] = []): boolean {
  if (!hasCriteria(c)) return false;
  if (!searchedKinds(c).includes(r.kind)) return false;
  if (isPlace(r)) return placeMatches(r, c, monsters);
  // monsters chosen but none of them targeted (outside the level range, or in no route): nothing matches
  if (c.monsters?.length) {
    if (!monsters.length) return false;
    const hit = r.monsterIds.some((id) => monsters.includes(id) && (r.kind !== "sequence" || monsterFits(id, c)));
    if (!hit) return false;
  }
  // items chosen: one of the route's monsters drops one within the item level range (none there: nothing matches)
  if (c.loot?.length && bestDropRate(r, targetedLoot(c), c.drops) === null) return false;
  const q = normalise(c.query);
  if (c.types.length) {
    const counted = Object.keys(r.resourceCounts);
    const professions = new Set(targeted.map((k) => resourceOf(k)?.category).filter(Boolean));
    const hit = counted.length && r.kind === "sequence" ? counted.some((k) => targeted.includes(k)) : r.categories.some((cat) => professions.has(cat));
    if (!hit) return false;
  }
  if (q) {
    const text = r.kind === "sequence" ? textOf(r, categoryLabel) : normalise([r.name, ...r.monsterNames].join(" "));
    if (!text.includes(q)) return false;
  }
  return true;
}

interface Parts {
  text: number | null;
  richness: number;
  density: number;
  purity: number;
  coverage: number;
}

interface FaunaParts {
  density: number;
  focus: number;
  levelFit: number;
  familyCoverage: number;
}

/** With monsters targeted: how many of them per map, their share of its monsters, of its levels, of their families. */
function faunaParts(r: SearchRoute, targeted: readonly number[], c: Criteria): FaunaParts {
  const own = [...new Set(r.monsterIds)];
  const present = own.filter((id) => targeted.includes(id));
  const familyOf = (id: number) => c.bestiary?.get(id)?.family ?? id;
  const families = new Set(targeted.map(familyOf));
  const covered = new Set(present.map(familyOf));
  return {
    density: share(present.length, r.mapCount),
    focus: share(present.length, own.length),
    levelFit: share(present.filter((id) => monsterFits(id, c)).length, present.length),
    familyCoverage: families.size ? share([...families].filter((f) => covered.has(f)).length, families.size) : 1,
  };
}

function sequenceParts(r: SearchRoute, q: string, targeted: readonly string[], categoryLabel: (c: ResourceCategory) => string): Parts {
  const counts = r.resourceCounts;
  const all = Object.values(counts).reduce((a, b) => a + (Number.isFinite(b) ? b : 0), 0);
  const targetedCount = targeted.reduce((a, k) => a + (counts[k] ?? 0), 0);
  let richness: number;
  if (targeted.length) richness = Object.keys(counts).length ? targetedCount : r.resources.filter((k) => targeted.includes(k)).length;
  else if (q) richness = r.resources.filter((k) => normalise(resourceName(k)).includes(q)).length;
  else richness = r.resources.length || r.mapCount;
  const professions = [...new Set(targeted.map((k) => resourceOf(k)?.category).filter((x): x is ResourceCategory => !!x))];
  return {
    text: q ? sequenceTextScore(r, q, categoryLabel) : null,
    richness,
    density: share(richness, r.mapCount),
    purity: all > 0 && targeted.length ? share(targetedCount, all) : 1,
    coverage: professions.length ? share(professions.filter((p) => r.categories.includes(p)).length, professions.length) : 1,
  };
}

export interface Scored {
  route: SearchRoute;
  score: number;
}

/** Weighted mean of the terms present. */
const weighted = (terms: [number, number][]): number => {
  const w = terms.reduce((a, [, wt]) => a + wt, 0);
  return w > 0 ? terms.reduce((a, [v, wt]) => a + v * wt, 0) / w : 0;
};

/** The matching routes with their scores, best first (ties: sequences, circuits, dungeons, hunts, then list order). */
export function search(routes: readonly SearchRoute[], c: Criteria, categoryLabel: (c: ResourceCategory) => string): Scored[] {
  const q = normalise(c.query);
  const targeted = c.types.filter((k) => typePassesLevel(k, c.levelRange));
  const monsters = targetedMonsters(routes, c);
  const found = routes.filter((r) => matches(r, c, targeted, categoryLabel, monsters));
  const seqs = found.filter((r) => r.kind === "sequence").map((r) => ({ r, p: sequenceParts(r, q, targeted, categoryLabel), f: monsters.length ? faunaParts(r, monsters, c) : null }));
  const maxRich = Math.max(0, ...seqs.map((s) => s.p.richness));
  const maxDensity = Math.max(0, ...seqs.map((s) => s.p.density));
  const maxFauna = Math.max(0, ...seqs.map((s) => s.f?.density ?? 0));
  const circuits = found.filter((r) => r.kind === "circuit");
  // with loot targeted: the route's best rate of a targeted item against the best among the results
  const loot = c.loot?.length ? targetedLoot(c) : [];
  const rates = new Map(loot.length ? found.map((r) => [r, bestDropRate(r, loot, c.drops) ?? 0] as const) : []);
  const maxRate = Math.max(0, ...rates.values());
  const dropTerm = (r: SearchRoute): [number, number][] => (loot.length ? [[share(rates.get(r) ?? 0, maxRate), 0.45]] : []);
  const maxSeqCount = Math.max(0, ...circuits.map((r) => r.sequenceCount ?? 0));
  const places = found.filter(isPlace);
  const scored: Scored[] = [];
  for (const { r, p, f } of seqs) {
    const yieldPart = 0.3 * Math.sqrt(share(p.richness, maxRich)) + 0.35 * Math.sqrt(share(p.density, maxDensity)) + 0.35 * p.purity;
    const terms: [number, number][] = [[yieldPart, 0.45]];
    if (p.text !== null) terms.push([p.text, 0.55]);
    if (f) terms.push([0.35 * Math.sqrt(share(f.density, maxFauna)) + 0.35 * f.focus + 0.3 * f.levelFit, 0.45]);
    terms.push(...dropTerm(r));
    const families = f ? f.familyCoverage ** 2 : 1;
    scored.push({ route: r, score: Math.max(0.08, clamp01(weighted(terms) * p.coverage ** 2 * families)) });
  }
  for (const r of circuits) {
    // a circuit's name that does not match (or no query at all) counts 0.3
    const text = (q ? nameScore(r.name, q) : null) ?? 0.3;
    const terms: [number, number][] = [
      [Math.sqrt(share(r.sequenceCount ?? 0, maxSeqCount)), 0.45],
      [text, 0.55],
      ...dropTerm(r),
    ];
    scored.push({ route: r, score: Math.max(0.08, clamp01(weighted(terms))) });
  }
  for (const r of places) {
    // the text, the share of the targeted monsters it holds, its best rate of a targeted item
    const terms: [number, number][] = [];
    if (q) terms.push([placeTextScore(r, q), 0.55]);
    if (monsters.length) terms.push([share(new Set(r.monsterIds.filter((id) => monsters.includes(id))).size, monsters.length), 0.45]);
    terms.push(...dropTerm(r));
    scored.push({ route: r, score: clamp01(weighted(terms)) });
  }
  const rank = (r: SearchRoute) => SEARCH_KINDS.indexOf(r.kind);
  return withYields(scored, c.yields ?? []).map((s, i) => ({ s, i })).sort((a, b) => b.s.score - a.s.score || rank(a.s.route) - rank(b.s.route) || a.i - b.i).map((x) => x.s);
}

/** The result section of a score. */
export const matchSection = (score: number): "high" | "mid" | "low" => (score >= 0.75 ? "high" : score >= 0.5 ? "mid" : "low");
