// The rules the entity settings panels apply to a change before it is saved: the harvest filter
// that drives the harvest switch, the travel mode of a one-map sequence, the member pauses of a
// single repeat, the chest list that keeps one chest, the tri-state filter cycle, the stop
// condition's bounds and the transport strategy slider.
import { resourceOf, RESOURCE_CATEGORIES, typesOf, type ResourceCategory, type ResourceType as CatalogueType } from "../mapscreen/resources";
import { loopMinimum, LOOP_MAX, type Chest, type EntitySettings, type Pricing, type Range, type ResourceType } from "../settings/records";

// ---------------------------------------------------------------------------------------------
// Harvest filter

/** Resource types the route holds, and which of them are selected (empty set: every one). */
export interface HarvestFilter {
  routeTypes: readonly string[];
  disabledResourceTypes: readonly string[];
  harvestEnabled: boolean;
}

/**
 * Sets the selection of the route's types. Types deselected join the disabled list (stored types
 * not on the route stay); deselecting every type turns harvest off, selecting one while it is off
 * turns it on.
 */
export function selectHarvestTypes(f: HarvestFilter, selected: readonly string[]): Pick<EntitySettings, "disabledResourceTypes" | "harvestEnabled"> {
  const chosen = new Set(selected);
  const offRoute = f.disabledResourceTypes.filter((t) => !f.routeTypes.includes(t));
  const deselected = f.routeTypes.filter((t) => !chosen.has(t));
  const disabledResourceTypes = [...new Set([...offRoute, ...deselected])].sort();
  const any = f.routeTypes.some((t) => chosen.has(t));
  const added = f.routeTypes.some((t) => chosen.has(t) && f.disabledResourceTypes.includes(t));
  const harvestEnabled = f.routeTypes.length === 0 ? f.harvestEnabled : !any ? false : f.harvestEnabled || added;
  return { disabledResourceTypes, harvestEnabled };
}

// ---------------------------------------------------------------------------------------------
// Tri-state grid

export interface FilterState {
  selected: ReadonlySet<string>;
  excluded: ReadonlySet<string>;
  none: boolean;
}
export type ItemState = "selected" | "unselected" | "excluded";

export function itemState(f: FilterState, id: string): ItemState {
  if (f.excluded.has(id)) return "excluded";
  if (f.selected.size === 0) return f.none ? "unselected" : "selected";
  return f.selected.has(id) ? "selected" : "unselected";
}

/** The state one click moves to: neutral → selected → excluded (where allowed) → neutral. */
function nextState(s: ItemState, allowExclusion: boolean): ItemState {
  if (s === "excluded") return "unselected";
  if (s === "selected") return allowExclusion ? "excluded" : "unselected";
  return "selected";
}

/**
 * Puts every item of `ids` in `target`. With nothing chosen every item not excluded counts as
 * selected, so the change starts from that list; selecting every remaining item of `all` empties
 * the selected set again (all).
 */
export function setStates(f: FilterState, ids: readonly string[], target: ItemState, all: readonly string[]): FilterState {
  const explicit = f.selected.size > 0 || f.none;
  const selected = new Set(explicit ? f.selected : all.filter((x) => !f.excluded.has(x)));
  const excluded = new Set(f.excluded);
  for (const id of ids) {
    selected.delete(id);
    excluded.delete(id);
    if (target === "selected") selected.add(id);
    else if (target === "excluded") excluded.add(id);
  }
  const remaining = all.filter((x) => !excluded.has(x));
  if (remaining.length > 0 && remaining.every((x) => selected.has(x))) return { selected: new Set(), excluded, none: false };
  return { selected, excluded, none: selected.size === 0 };
}

/** One click on an item: its next state (see `nextState`). */
export function cycleItem(f: FilterState, id: string, all: readonly string[], allowExclusion: boolean): FilterState {
  return setStates(f, [id], nextState(itemState(f, id), allowExclusion), all);
}

export type FamilyState = ItemState | "mixed";

/** A family's state: its members' common state, "mixed" when they differ. */
export function familyState(f: FilterState, members: readonly string[]): FamilyState {
  const states = new Set(members.map((id) => itemState(f, id)));
  return states.size === 1 ? [...states][0]! : states.size === 0 ? "selected" : "mixed";
}

/** One click on a family tile: every member moves to the family's next state; a mixed family becomes selected. */
export function cycleFamily(f: FilterState, members: readonly string[], all: readonly string[], allowExclusion: boolean): FilterState {
  const s = familyState(f, members);
  return setStates(f, members, s === "mixed" ? "selected" : nextState(s, allowExclusion), all);
}

export type SortKey = "level" | "name" | "quantity";
export interface SortOrder {
  key: SortKey;
  descending: boolean;
}
export interface SortableItem {
  name: string;
  level?: number | null;
  quantity?: number | null;
}

/** The default order: quantity descending where quantities are known (resources), level ascending otherwise. */
export const defaultSort = (withQuantity: boolean): SortOrder => (withQuantity ? { key: "quantity", descending: true } : { key: "level", descending: false });

/** Items in the chosen order; ties by level then name, both ascending. */
export function sortItems<T extends SortableItem>(items: readonly T[], order: SortOrder, locale?: string): T[] {
  const collator = new Intl.Collator(locale);
  const byName = (a: T, b: T) => collator.compare(a.name, b.name);
  const byLevel = (a: T, b: T) => (a.level ?? 0) - (b.level ?? 0);
  const primary = (a: T, b: T) => (order.key === "name" ? byName(a, b) : order.key === "level" ? byLevel(a, b) : (a.quantity ?? 0) - (b.quantity ?? 0));
  const sign = order.descending ? -1 : 1;
  return [...items].sort((a, b) => sign * primary(a, b) || byLevel(a, b) || byName(a, b));
}

export interface Family<T> {
  id: string;
  name: string;
  members: T[];
}

/** Items gathered by family, each family in the order of its first member (the items come sorted). */
export function groupFamilies<T extends { family?: { id: string; name: string } | null }>(sorted: readonly T[], otherName: string): Family<T>[] {
  const out = new Map<string, Family<T>>();
  for (const item of sorted) {
    const key = item.family?.id ?? "";
    let fam = out.get(key);
    if (!fam) out.set(key, (fam = { id: key, name: item.family?.name ?? otherName, members: [] }));
    fam.members.push(item);
  }
  return [...out.values()];
}

// ---------------------------------------------------------------------------------------------
// Travel, pauses, chests, stop condition, sale

/** The panels' two layouts: the desktop one, and the touch one of a phone-sized view. */
export type PanelLayout = "desktop" | "touch";

/**
 * A one-map sequence always camps; "Normal" is not offered. The touch layout does not offer
 * camping yet; a stored choice is shown as it is and kept until the user picks "Normal".
 */
export function travelChoice(mapCount: number, stored: EntitySettings["travelMode"], layout: PanelLayout = "desktop"): { mode: EntitySettings["travelMode"]; normalDisabled: boolean; campingDisabled: boolean } {
  const campingDisabled = layout === "touch";
  return mapCount === 1 ? { mode: "camping", normalDisabled: true, campingDisabled } : { mode: stored, normalDisabled: false, campingDisabled };
}

/** "Manuel" waits for the player: the touch layout does not offer it, and shows a stored "manual" as "Combattre". */
export function aggressionChoice(stored: EntitySettings["aggression"], layout: PanelLayout): { shown: EntitySettings["aggression"]; offered: readonly EntitySettings["aggression"][] } {
  return layout === "touch" ? { shown: stored === "manual" ? "fight" : stored, offered: ["surrender", "fight"] } : { shown: stored, offered: ["manual", "surrender", "fight"] };
}

/** A member repeated once has no pause between repetitions. */
export const memberPausesAvailable = (repeatCount: number): boolean => repeatCount >= 2;

/** Checks or unchecks a chest; unchecking the last checked one is refused (answers the list as is). */
export function toggleChest(chests: readonly Chest[], chest: Chest): Chest[] {
  if (chests.includes(chest)) return chests.length === 1 ? [...chests] : chests.filter((c) => c !== chest);
  return [...chests, chest];
}

/** Moves a checked chest to another place of the order. */
export function moveChest(chests: readonly Chest[], from: number, to: number): Chest[] {
  const out = [...chests];
  if (from < 0 || from >= out.length || to < 0 || to >= out.length) return out;
  const [c] = out.splice(from, 1);
  out.splice(to, 0, c!);
  return out;
}

/** The loop counts "Par boucles" offers: from 1 for dungeons, from 2 elsewhere, up to 25. */
export function loopChoices(scope: ResourceType): number[] {
  const min = loopMinimum(scope);
  return Array.from({ length: LOOP_MAX - min + 1 }, (_, i) => min + i);
}

/** The markup slider shows with "Ambitieux" only; the stored markup stays either way. */
export const showsMarkup = (pricing: Pricing): boolean => pricing === "ambitious";

// ---------------------------------------------------------------------------------------------
// Transport strategy slider

/** Positions of the slider: the last computation's count clamped to 3..7, or 7 when unknown. */
export const sliderPositions = (positions: number | null | undefined): number => (typeof positions === "number" && Number.isFinite(positions) ? Math.min(7, Math.max(3, Math.round(positions))) : 7);

/** The value "0".."6" position i stands for (halves rounded up). */
export const positionValue = (i: number, n: number): string => String(Math.floor((6 * i) / (n - 1) + 0.5));

/** The position a stored value shows at. */
export const valuePosition = (v: string, n: number): number => Math.min(n - 1, Math.max(0, Math.floor((Number(v) * (n - 1)) / 6 + 0.5)));

export const strategyLabel = (v: string): "fast" | "balanced" | "economic" => (Number(v) <= 1 ? "fast" : Number(v) <= 4 ? "balanced" : "economic");

// ---------------------------------------------------------------------------------------------
// Route resource types

/** The resource types a sequence record lists, lower-cased, once each and sorted, named by their id. */
export function resourceTypesOf(raw: unknown): { id: string; name: string }[] {
  const ids = Array.isArray(raw) ? raw.flatMap((r) => (typeof r === "string" && r.trim() ? [r.trim().toLowerCase()] : [])) : [];
  return [...new Set(ids)].sort().map((id) => ({ id, name: id.charAt(0).toUpperCase() + id.slice(1) }));
}

/** A resource type as the filter grids show it: named, levelled and in its category's tile when the catalogue knows it. */
export interface ResourceGridItem {
  id: string;
  name: string;
  level?: number | null;
  quantity?: number | null;
  family?: { id: string; name: string } | null;
}

/**
 * The route's resource types for a filter grid, and the catalogue's types of the same categories
 * the route lacks. Types the catalogue does not know keep their given name and no category.
 */
export function resourceGrid(
  types: readonly { id: string; name: string; quantity?: number | null }[],
  categoryName: (category: ResourceCategory) => string,
): { items: ResourceGridItem[]; absent: ResourceGridItem[] } {
  const onRoute = new Set(types.map((r) => r.id));
  const item = (r: CatalogueType, quantity?: number | null): ResourceGridItem => ({ id: r.key, name: r.name, level: r.level, family: { id: r.category, name: categoryName(r.category) }, ...(typeof quantity === "number" ? { quantity } : {}) });
  const categories = new Set<ResourceCategory>();
  const items = types.map((r) => {
    const known = resourceOf(r.id);
    if (!known) return { ...r };
    categories.add(known.category);
    return item(known, r.quantity);
  });
  const absent = RESOURCE_CATEGORIES.filter((c) => categories.has(c)).flatMap((c) => typesOf(c).filter((r) => !onRoute.has(r.key)).map((r) => item(r)));
  return { items, absent };
}

// ---------------------------------------------------------------------------------------------
// Bestiary filter

/** The grid state of the route's monsters from the stored combat lists. */
export function bestiaryFilter(routeMonsters: readonly number[], excludedMonsterIds: readonly number[], untargetedMonsterIds: readonly number[]): FilterState {
  const onRoute = new Set(routeMonsters);
  const excluded = new Set(excludedMonsterIds.filter((m) => onRoute.has(m)).map(String));
  const untargeted = new Set(untargetedMonsterIds.filter((m) => onRoute.has(m) && !excluded.has(String(m))).map(String));
  if (untargeted.size === 0) return { selected: new Set(), excluded, none: false };
  const selected = new Set(routeMonsters.map(String).filter((m) => !excluded.has(m) && !untargeted.has(m)));
  return { selected, excluded, none: selected.size === 0 };
}

/** The combat lists of a grid state: neutral monsters are not targeted, excluded ones are avoided; entries off the route stay. */
export function bestiaryLists(routeMonsters: readonly number[], f: FilterState, stored: { excludedMonsterIds: readonly number[]; untargetedMonsterIds: readonly number[] }): { excludedMonsterIds: number[]; untargetedMonsterIds: number[] } {
  const onRoute = new Set(routeMonsters);
  const keep = (ids: readonly number[]) => ids.filter((m) => !onRoute.has(m));
  const states = routeMonsters.map((m) => [m, itemState(f, String(m))] as const);
  const sortNum = (ids: number[]) => [...new Set(ids)].sort((a, b) => a - b);
  return {
    excludedMonsterIds: sortNum([...keep(stored.excludedMonsterIds), ...states.filter(([, s]) => s === "excluded").map(([m]) => m)]),
    untargetedMonsterIds: sortNum([...keep(stored.untargetedMonsterIds), ...states.filter(([, s]) => s === "unselected").map(([m]) => m)]),
  };
}

/** Search text folded: accents and case ignored. */
export const foldText = (s: string): string => s.normalize("NFD").replace(/\p{M}/gu, "").toLowerCase();

/** Bounds of the monster level slider: the span of the route's levels on multiples of 10, at least 10 apart; 0..300 when unknown. */
export function levelBounds(levels: readonly number[]): Range {
  const known = levels.filter((l) => Number.isFinite(l) && l > 0);
  if (known.length === 0) return [0, 300];
  const lo = Math.floor(Math.min(...known) / 10) * 10;
  const hi = Math.max(lo + 10, Math.ceil(Math.max(...known) / 10) * 10);
  return [lo, hi];
}

/** A stored range shown within the slider's bounds. */
export const clampRange = ([a, b]: Range, [lo, hi]: Range): Range => [Math.min(hi, Math.max(lo, a)), Math.min(hi, Math.max(lo, b))];

export const POSTURES = ["preservateur", "securitaire", "equilibre", "offensif", "fonceur"] as const;
/** The label a posture shows under: the first two are cautious, the last two offensive. */
export const postureLabel = (p: string): "cautious" | "balanced" | "offensive" => {
  const i = POSTURES.indexOf(p as (typeof POSTURES)[number]);
  return i < 0 ? "balanced" : i <= 1 ? "cautious" : i === 2 ? "balanced" : "offensive";
};

/** The archmonster capture choice of the two stored switches, and back. */
export const captureChoice = (c: { captureArchmonsters: boolean; captureArchmonstersOnce: boolean }): "none" | "once" | "always" => (!c.captureArchmonsters ? "none" : c.captureArchmonstersOnce ? "once" : "always");
export const captureFields = (choice: "none" | "once" | "always") => ({ captureArchmonsters: choice !== "none", captureArchmonstersOnce: choice === "once" });

/** The combat row's summary: excluded and untargeted monsters, counting only those on the route. */
export function combatBadges(routeMonsters: readonly number[], c: { excludedMonsterIds: readonly number[]; untargetedMonsterIds: readonly number[] }): [string, number][] {
  const on = new Set(routeMonsters);
  const count = (ids: readonly number[]) => new Set(ids.filter((m) => on.has(m))).size;
  const out: [string, number][] = [];
  if (count(c.excludedMonsterIds)) out.push(["combat.excludedBadge", count(c.excludedMonsterIds)]);
  if (count(c.untargetedMonsterIds)) out.push(["combat.untargetedBadge", count(c.untargetedMonsterIds)]);
  return out;
}

// ---------------------------------------------------------------------------------------------
// Pause behaviour

export type PauseBehavior = "still" | "moving" | "closed";
/** The behaviour the two stored flags stand for; closing the game wins over moving. */
export const pauseBehavior = (s: Pick<EntitySettings, "pauseDynamic" | "pauseCloseGame">): PauseBehavior => (s.pauseCloseGame ? "closed" : s.pauseDynamic ? "moving" : "still");
export const pauseBehaviorFields = (b: PauseBehavior): Pick<EntitySettings, "pauseDynamic" | "pauseCloseGame"> => ({ pauseDynamic: b === "moving", pauseCloseGame: b === "closed" });

// ---------------------------------------------------------------------------------------------
// Sale

export const LOT_SIZES = [1000, 100, 10, 1] as const;
/**
 * Checks or unchecks a lot size; the list is saved in the order 1000, 100, 10, 1. Unchecking the
 * last one is refused: a record without lot sizes is read back with the default sizes, so the bot
 * would sell what the screen said it would not.
 */
export function toggleLotSize(lots: readonly number[], size: (typeof LOT_SIZES)[number]): (typeof LOT_SIZES)[number][] {
  const kept = lots.filter((l) => l !== size);
  const next = new Set(lots.includes(size) ? (kept.length ? kept : lots) : [...lots, size]);
  return LOT_SIZES.filter((l) => next.has(l));
}

/** "Baisse tolérée" shows the drop below the market the floor allows. */
export const toleratedDrop = (marketFloorPercent: number): number => 100 - Math.min(100, Math.max(0, marketFloorPercent));
export const floorOfDrop = (drop: number): number => 100 - Math.min(100, Math.max(0, drop));

/** The grid state of the route's resource types to sell, and the excluded types it saves (entries off the route kept). */
export function saleTypesFilter(routeTypes: readonly string[], excludedResourceTypes: readonly string[]): FilterState {
  return typesFilter(routeTypes, excludedResourceTypes);
}
/** The grid state of the route's types from a list of types left out (types off the route ignored). */
export function typesFilter(routeTypes: readonly string[], leftOut: readonly string[]): FilterState {
  const off = new Set(leftOut.filter((t) => routeTypes.includes(t)));
  if (off.size === 0) return { selected: new Set(), excluded: new Set(), none: false };
  const selected = new Set(routeTypes.filter((t) => !off.has(t)));
  return { selected, excluded: new Set(), none: selected.size === 0 };
}
export function saleExcludedTypes(routeTypes: readonly string[], f: FilterState, stored: readonly string[]): string[] {
  return [...new Set([...stored.filter((t) => !routeTypes.includes(t)), ...routeTypes.filter((t) => itemState(f, t) !== "selected")])].sort();
}

// ---------------------------------------------------------------------------------------------
// Pause ranges

/** The index of the duration choice nearest a stored duration (the lower one on a tie). */
export function nearestChoice(choices: readonly number[], v: number): number {
  let best = 0;
  for (let i = 1; i < choices.length; i++) if (Math.abs(choices[i]! - v) < Math.abs(choices[best]! - v)) best = i;
  return best;
}

/** How the frequency range reads: every loop, every n loops, or a span of loops. */
export function frequencyText([a, b]: Range): { key: "everyLoop" | "everyNLoops" | "loopsRange"; values: Record<string, number> } {
  if (a === b) return a <= 1 ? { key: "everyLoop", values: {} } : { key: "everyNLoops", values: { count: a } };
  return { key: "loopsRange", values: { min: a, max: b } };
}
