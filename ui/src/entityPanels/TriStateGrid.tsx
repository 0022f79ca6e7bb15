// The tri-state filter grid: items gathered in family tiles (a click cycles the whole family, a
// mixed one becoming selected; opening one lists its members with a way back), a search field over
// item and family names (accents and case ignored; a search lists the matching items directly), a
// sort, "Tout sélectionner" / "Tout désélectionner" for the list shown, and a reset. Items the
// game knows in a family but the route lacks are listed under it, not choosable. The filter state
// is the caller's; the grid hands back the next one. A list shows its first items and offers the
// rest a page at a time, and the search narrows on a deferred copy of the field, so a keystroke
// among thousands of items stays cheap; the tools still act on every matching item.
import { memo, useCallback, useDeferredValue, useMemo, useRef, useState } from "react";
import { useT } from "../i18n";
import { useAppStore } from "../stores/app";
import {
  cycleFamily,
  cycleItem,
  defaultSort,
  familyState,
  foldText,
  groupFamilies,
  itemState,
  setStates,
  sortItems,
  type FilterState,
  type SortKey,
  type FamilyState,
  type ItemState,
  type SortOrder,
} from "./panelRules";

export interface GridItem {
  id: string;
  name: string;
  level?: number | null;
  quantity?: number | null;
  /** The family tile the item belongs to; items without one are listed directly. */
  family?: { id: string; name: string } | null;
}

export interface TriStateGridProps {
  id: string;
  title: string;
  description?: string;
  searchLabel: string;
  items: readonly GridItem[];
  /** Items of the same families known to the game but absent from the route (shown, not choosable). */
  absent?: readonly GridItem[];
  state: FilterState;
  allowExclusion: boolean;
  disabled?: boolean;
  dimmed?: boolean;
  onChange: (next: FilterState) => void;
}

const ALL: FilterState = { selected: new Set(), excluded: new Set(), none: false };
/** Items a list shows at first, and how many more each "show more" adds. */
export const GRID_PAGE = 120;
const NO_ITEMS: readonly GridItem[] = [];
const isDefault = (f: FilterState) => f.selected.size === 0 && f.excluded.size === 0 && !f.none;

export function TriStateGrid({ id, title, description, searchLabel, items, absent = NO_ITEMS, state, allowExclusion, disabled, dimmed, onChange }: TriStateGridProps) {
  const t = useT();
  const locale = useAppStore((s) => s.locale);
  const [search, setSearch] = useState("");
  const deferredSearch = useDeferredValue(search);
  const withQuantity = items.some((i) => typeof i.quantity === "number");
  const [sort, setSort] = useState<SortOrder>(() => defaultSort(withQuantity));
  const [openFamily, setOpenFamily] = useState<string | null>(null);
  const all = useMemo(() => items.map((i) => i.id), [items]);
  const needle = foldText(deferredSearch.trim());
  const sorted = useMemo(() => sortItems(items, sort, locale), [items, sort, locale]);
  const families = useMemo(() => groupFamilies(sorted, ""), [sorted]);
  const sortedAbsent = useMemo(() => sortItems(absent, sort, locale), [absent, sort, locale]);
  // folded names are computed once per item list, not on every keystroke
  const folded = useMemo(() => {
    const m = new Map<GridItem, string>();
    for (const i of [...items, ...absent]) m.set(i, `${foldText(i.name)}\u0000${foldText(i.family?.name ?? "")}`);
    return m;
  }, [items, absent]);
  const opened = families.find((f) => f.id === openFamily && f.id !== "") ?? null;
  const tiled = !needle && !opened && families.some((f) => f.id !== "");
  // the list the tools act on: the open family or everything, narrowed by the search
  const matches = (i: GridItem) => !needle || (folded.get(i) ?? "").includes(needle);
  const listed = useMemo(() => (opened ? opened.members : sorted).filter(matches), [opened, sorted, needle, folded]);
  const listedIds = listed.map((i) => i.id);
  // the route's absentees of what is listed: the open family's, or every family's a search reaches
  const absentListed = useMemo(
    () => (tiled ? [] : sortedAbsent.filter((i) => (opened ? i.family?.id === opened.id : true) && matches(i))),
    [tiled, sortedAbsent, opened, needle, folded],
  );
  // how much of the list is shown: a page, more on demand; a new search or family starts again
  const listKey = `${needle}\u0000${opened?.id ?? ""}`;
  const [pages, setPages] = useState({ key: listKey, count: 1 });
  if (pages.key !== listKey) setPages({ key: listKey, count: 1 });
  const shownCount = (pages.key === listKey ? pages.count : 1) * GRID_PAGE;
  const shown = listed.slice(0, shownCount);
  const absentShown = absentListed.slice(0, Math.max(0, shownCount - listed.length));
  const hidden = listed.length + absentListed.length - shown.length - absentShown.length;
  const absentGroups = groupFamilies(absentShown, t("mapFilter.otherFamily"));
  const notExcluded = listedIds.filter((x) => !state.excluded.has(x));
  const whole = !opened && !needle;
  const keys: SortKey[] = withQuantity ? ["quantity", "level", "name"] : ["level", "name"];

  const selectAll = () => onChange(whole ? { ...ALL, excluded: state.excluded } : setStates(state, notExcluded, "selected", all));
  const deselectAll = () => onChange(whole ? { selected: new Set(), excluded: state.excluded, none: true } : setStates(state, notExcluded, "unselected", all));
  const reset = () => {
    setSearch("");
    setOpenFamily(null);
    onChange(ALL);
  };

  // the rows are memoised: a click or a keystroke re-renders only the rows whose state changed
  const latest = useRef({ state, all, allowExclusion, onChange, families });
  latest.current = { state, all, allowExclusion, onChange, families };
  const cycleOne = useCallback((itemId: string) => {
    const l = latest.current;
    l.onChange(cycleItem(l.state, itemId, l.all, l.allowExclusion));
  }, []);
  const cycleTile = useCallback((familyId: string) => {
    const l = latest.current;
    const fam = l.families.find((f) => f.id === familyId);
    if (fam) l.onChange(cycleFamily(l.state, fam.members.map((m) => m.id), l.all, l.allowExclusion));
  }, []);
  const itemButton = (i: GridItem) => <ItemButton key={i.id} gridId={id} item={i} state={itemState(state, i.id)} onCycle={cycleOne} />;

  return (
    <fieldset className={dimmed ? "filter-grid dimmed" : "filter-grid"} disabled={disabled} data-testid={id}>
      <legend>{title}</legend>
      {description && <p className="muted">{description}</p>}
      <div className="filter-grid-tools">
        <input type="search" aria-label={searchLabel} placeholder={searchLabel} value={search} data-testid={`${id}-search`} onChange={(e) => setSearch(e.target.value)} />
        <label className="filter-grid-sort">
          <span>{t("mapFilter.sortLabel")}</span>
          <select value={sort.key} data-testid={`${id}-sort`} onChange={(e) => setSort({ ...sort, key: e.target.value as SortKey })}>
            {keys.map((k) => (
              <option key={k} value={k}>
                {t(`mapFilter.sort.${k}`)}
              </option>
            ))}
          </select>
        </label>
        <button type="button" data-testid={`${id}-direction`} aria-label={t(sort.descending ? "mapFilter.sortDescending" : "mapFilter.sortAscending")} title={t(sort.descending ? "mapFilter.sortDescending" : "mapFilter.sortAscending")} onClick={() => setSort({ ...sort, descending: !sort.descending })}>
          {sort.descending ? "↓" : "↑"}
        </button>
        <button type="button" data-testid={`${id}-all`} onClick={selectAll}>
          {t("mapFilter.selectAll")}
        </button>
        <button type="button" data-testid={`${id}-none`} onClick={deselectAll}>
          {t("mapFilter.deselectAll")}
        </button>
        <button type="button" data-testid={`${id}-reset`} disabled={isDefault(state) && !search} onClick={reset}>
          {t("mapFilter.reset")}
        </button>
      </div>
      {opened && (
        <div className="filter-grid-crumb" data-testid={`${id}-crumb`}>
          <button type="button" data-testid={`${id}-back`} onClick={() => setOpenFamily(null)}>
            ← {t("mapFilter.breadcrumb")}
          </button>
          <strong>{opened.name}</strong>
        </div>
      )}
      {tiled ? (
        <ul className="filter-grid-items" data-testid={`${id}-families`}>
          {families.map((fam) =>
            fam.id === "" ? (
              fam.members.map(itemButton)
            ) : (
              <FamilyTile key={`family-${fam.id}`} gridId={id} id={fam.id} name={fam.name} count={fam.members.length} state={familyState(state, fam.members.map((m) => m.id))} onCycle={cycleTile} onOpen={setOpenFamily} />
            ),
          )}
        </ul>
      ) : (
        <ul className="filter-grid-items" data-testid={`${id}-items`}>
          {shown.map(itemButton)}
        </ul>
      )}
      {absentGroups.map((g) => (
        <div key={`absent-${g.id}`} className="filter-absent" data-testid={`${id}-absent${g.id ? `-${g.id}` : ""}`}>
          <p className="muted">{opened ? t("mapFilter.absent") : t("mapFilter.absentOf", { family: g.name })}</p>
          <ul className="filter-grid-items">
            {g.members.map((i) => (
              <li key={i.id} data-testid={`${id}-absent-item-${i.id}`}>
                <span className="filter-item absent">
                  {i.name}
                  {typeof i.level === "number" && i.level > 0 && <span className="muted"> {t("mapFilter.level", { level: i.level })}</span>}
                </span>
              </li>
            ))}
          </ul>
        </div>
      ))}
      {!tiled && hidden > 0 && (
        <div className="filter-grid-more" data-testid={`${id}-more`}>
          <span className="muted" role="status">
            {t("mapFilter.shownOf", { shown: shown.length + absentShown.length, total: listed.length + absentListed.length })}
          </span>
          <button type="button" data-testid={`${id}-more-button`} onClick={() => setPages({ key: listKey, count: shownCount / GRID_PAGE + 1 })}>
            {t("mapFilter.showMore", { count: Math.min(GRID_PAGE, hidden) })}
          </button>
        </div>
      )}
    </fieldset>
  );
}

const ItemButton = memo(function ItemButton({ gridId, item: i, state: s, onCycle }: { gridId: string; item: GridItem; state: ItemState; onCycle: (id: string) => void }) {
  const t = useT();
  const level = typeof i.level === "number" && i.level > 0 ? t("mapFilter.level", { level: i.level }) : null;
  return (
    <li>
      <button
        type="button"
        className={`filter-item ${s}`}
        data-state={s}
        aria-pressed={s === "selected"}
        aria-label={`${i.name}${level ? ` ${level}` : ""} — ${t(`mapFilter.state.${s}`)}`}
        data-testid={`${gridId}-item-${i.id}`}
        onClick={() => onCycle(i.id)}
      >
        {i.name}
        {level && <span className="muted"> {level}</span>}
      </button>
    </li>
  );
});

const FamilyTile = memo(function FamilyTile({ gridId, id, name, count: n, state: s, onCycle, onOpen }: { gridId: string; id: string; name: string; count: number; state: FamilyState; onCycle: (id: string) => void; onOpen: (id: string) => void }) {
  const t = useT();
  const count = t("mapFilter.familyCount", { count: n });
  return (
    <li className="filter-family">
      <button
        type="button"
        className={`filter-item family ${s}`}
        data-state={s}
        aria-pressed={s === "mixed" ? "mixed" : s === "selected"}
        aria-label={`${name} ${count} — ${t(`mapFilter.state.${s}`)}`}
        data-testid={`${gridId}-family-${id}`}
        onClick={() => onCycle(id)}
      >
        {name} <span className="muted">{count}</span>
      </button>
      <button type="button" className="filter-family-open" aria-label={t("mapFilter.openFamily", { family: name })} data-testid={`${gridId}-open-${id}`} onClick={() => onOpen(id)}>
        ›
      </button>
    </li>
  );
});
