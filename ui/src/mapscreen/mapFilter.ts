// The map filter, shared by the map, the catalogue and the advanced search: which resource types
// and monsters are on, the level ranges, the sorts and folded sections of the lists, and the ids
// each list shows. A builder saves the whole state, works on a clean one and restores it.
import { create } from "zustand";
import { TEST_HOOKS } from "../config";
import { RESOURCE_LEVEL_RANGE, resourceLevel, typesOf, type ResourceCategory } from "./resources";

export type ListKind = "sequence" | "circuit" | "hunt" | "dungeon";
export type Range = readonly [number, number];

export interface FilterFields {
  activeTypes: string[];
  excludedTypes: string[];
  noTypesSelected: boolean;
  levelRange: Range;
  filterAxis: "harvest" | "combat";
  activeMonsters: number[];
  excludedMonsters: number[];
  noMonstersSelected: boolean;
  monsterLevelRange: Range | null;
  catalogueSort: string;
  huntSort: string;
  dungeonSort: string;
  closedSections: Partial<Record<ListKind, string[]>>;
  visibleIds: Partial<Record<ListKind, string[] | null>>;
}

export type Selection = { selected: string[]; excluded: string[]; none: boolean };

export interface MapFilterState extends FilterFields {
  saved: FilterFields[];
  toggleType(key: string): void;
  setType(key: string, on: boolean): void;
  toggleCategory(category: ResourceCategory): void;
  setCategory(category: ResourceCategory, on: boolean): void;
  selectAll(): void;
  clearAll(): void;
  setLevelRange(range: Range): void;
  toggleMonster(id: number): void;
  setMonsters(ids: readonly number[], on: boolean): void;
  applyTypeFilter(sel: Selection): void;
  applyMonsterFilter(sel: { selected: number[]; excluded: number[]; none: boolean }): void;
  setSort(kind: ListKind, key: string): void;
  toggleSection(kind: ListKind, section: string): void;
  setVisibleIds(kind: ListKind, ids: string[] | null): void;
  /** A builder opens: save everything, start clean with its default types. */
  saveForBuilder(defaultTypes?: string[]): void;
  /** The builder closes: the state saved last comes back. */
  restoreAfterBuilder(): void;
}

export const DEFAULT_FILTER: FilterFields = {
  activeTypes: [],
  excludedTypes: [],
  noTypesSelected: false,
  levelRange: RESOURCE_LEVEL_RANGE,
  filterAxis: "harvest",
  activeMonsters: [],
  excludedMonsters: [],
  noMonstersSelected: false,
  monsterLevelRange: null,
  catalogueSort: "recent",
  huntSort: "alphaAsc",
  dungeonSort: "levelAsc",
  closedSections: {},
  visibleIds: {},
};

const fields = (s: MapFilterState): FilterFields => {
  const { saved: _saved, ...rest } = s;
  const out: Partial<FilterFields> = {};
  for (const k of Object.keys(DEFAULT_FILTER) as (keyof FilterFields)[]) (out as Record<string, unknown>)[k] = rest[k];
  return out as FilterFields;
};

const withOut = <T,>(list: readonly T[], x: T): T[] => list.filter((y) => y !== x);
const withIn = <T,>(list: readonly T[], x: T): T[] => (list.includes(x) ? [...list] : [...list, x]);

/** A category counts as on when at least one of its types is on. */
export const categoryOn = (active: readonly string[], category: ResourceCategory): boolean => typesOf(category).some((t) => active.includes(t.key));

/** A range covering the whole default range is no level filter at all. */
export const isFullRange = (range: Range, full: Range = RESOURCE_LEVEL_RANGE): boolean => range[0] <= full[0] && range[1] >= full[1];

/** A type passes the level range when it has no level or its level lies within it. */
export function typePassesLevel(key: string, range: Range): boolean {
  if (isFullRange(range)) return true;
  const level = resourceLevel(key);
  return level === null || (level >= range[0] && level <= range[1]);
}

const sortField = (kind: ListKind): "catalogueSort" | "huntSort" | "dungeonSort" => (kind === "hunt" ? "huntSort" : kind === "dungeon" ? "dungeonSort" : "catalogueSort");

export const useMapFilter = create<MapFilterState>((set, get) => ({
  ...DEFAULT_FILTER,
  saved: [],

  toggleType(key) {
    get().setType(key, !get().activeTypes.includes(key));
  },
  setType(key, on) {
    const s = get();
    set({ activeTypes: on ? withIn(s.activeTypes, key) : withOut(s.activeTypes, key), excludedTypes: withOut(s.excludedTypes, key), noTypesSelected: false });
  },
  toggleCategory(category) {
    get().setCategory(category, !categoryOn(get().activeTypes, category));
  },
  setCategory(category, on) {
    const keys = typesOf(category).map((t) => t.key);
    const s = get();
    const rest = s.activeTypes.filter((k) => !keys.includes(k));
    set({ activeTypes: on ? [...rest, ...keys] : rest, excludedTypes: s.excludedTypes.filter((k) => !keys.includes(k)), noTypesSelected: false });
  },
  selectAll() {
    set({ activeTypes: [], excludedTypes: [], noTypesSelected: false });
  },
  clearAll() {
    set({ activeTypes: [], excludedTypes: [], noTypesSelected: true });
  },
  setLevelRange(range) {
    set({ levelRange: [Math.min(range[0], range[1]), Math.max(range[0], range[1])] });
  },
  toggleMonster(id) {
    const s = get();
    get().setMonsters([id], !s.activeMonsters.includes(id));
  },
  setMonsters(ids, on) {
    const s = get();
    const rest = s.activeMonsters.filter((m) => !ids.includes(m));
    set({ activeMonsters: on ? [...rest, ...ids] : rest, excludedMonsters: s.excludedMonsters.filter((m) => !ids.includes(m)), noMonstersSelected: false });
  },
  applyTypeFilter(sel) {
    set({ activeTypes: [...sel.selected], excludedTypes: [...sel.excluded], noTypesSelected: sel.none });
  },
  applyMonsterFilter(sel) {
    set({ activeMonsters: [...sel.selected], excludedMonsters: [...sel.excluded], noMonstersSelected: sel.none });
  },
  setSort(kind, key) {
    const closed = { ...get().closedSections, [kind]: [] };
    set({ [sortField(kind)]: key, closedSections: closed } as Partial<FilterFields>);
  },
  toggleSection(kind, section) {
    const list = get().closedSections[kind] ?? [];
    set({ closedSections: { ...get().closedSections, [kind]: list.includes(section) ? withOut(list, section) : [...list, section] } });
  },
  setVisibleIds(kind, ids) {
    const now = get().visibleIds[kind];
    if (now === ids || (now && ids && now.length === ids.length && now.every((x, i) => x === ids[i]))) return;
    set({ visibleIds: { ...get().visibleIds, [kind]: ids } });
  },
  saveForBuilder(defaultTypes = []) {
    const s = get();
    set({ saved: [...s.saved, fields(s)], activeTypes: [...defaultTypes], excludedTypes: [], noTypesSelected: false, levelRange: RESOURCE_LEVEL_RANGE, filterAxis: "harvest" });
  },
  restoreAfterBuilder() {
    const saved = get().saved;
    const last = saved[saved.length - 1];
    if (!last) return;
    set({ ...last, saved: saved.slice(0, -1) });
  },
}));

// browser tests read the ids the lists show
if (TEST_HOOKS && typeof window !== "undefined") (window as unknown as { __pellmoraVisibleIds?: () => FilterFields["visibleIds"] }).__pellmoraVisibleIds = () => useMapFilter.getState().visibleIds;
