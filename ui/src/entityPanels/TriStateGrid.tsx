// The tri-state filter grid: items gathered in family tiles (a click cycles the whole family, a
// mixed one becoming selected; opening one lists its members with a way back), a search field over
// item and family names (accents and case ignored; a search lists the matching items directly), a
// sort, "Tout sélectionner" / "Tout désélectionner" for the list shown, and a reset. Items the
// game knows in a family but the route lacks are listed under it, not choosable. The filter state
// is the caller's; the grid hands back the next one.
import { useState } from "react";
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
const isDefault = (f: FilterState) => f.selected.size === 0 && f.excluded.size === 0 && !f.none;

export function TriStateGrid({ id, title, description, searchLabel, items, absent = [], state, allowExclusion, disabled, dimmed, onChange }: TriStateGridProps) {
  const t = useT();
  const locale = useAppStore((s) => s.locale);
  const [search, setSearch] = useState("");
  const withQuantity = items.some((i) => typeof i.quantity === "number");
  const [sort, setSort] = useState<SortOrder>(() => defaultSort(withQuantity));
  const [openFamily, setOpenFamily] = useState<string | null>(null);
  const all = items.map((i) => i.id);
  const needle = foldText(search.trim());
  const sorted = sortItems(items, sort, locale);
  const families = groupFamilies(sorted, "");
  const opened = families.find((f) => f.id === openFamily && f.id !== "") ?? null;
  const tiled = !needle && !opened && families.some((f) => f.id !== "");
  // the list the tools act on: the open family or everything, narrowed by the search
  const matches = (i: GridItem) => !needle || foldText(i.name).includes(needle) || foldText(i.family?.name ?? "").includes(needle);
  const listed = (opened ? opened.members : sorted).filter(matches);
  const listedIds = listed.map((i) => i.id);
  // the route's absentees of what is listed: the open family's, or every family's a search reaches
  const absentListed = tiled ? [] : sortItems(absent, sort, locale).filter((i) => (opened ? i.family?.id === opened.id : true) && matches(i));
  const absentGroups = groupFamilies(absentListed, t("mapFilter.otherFamily"));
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

  const itemButton = (i: GridItem) => {
    const s = itemState(state, i.id);
    const level = typeof i.level === "number" && i.level > 0 ? t("mapFilter.level", { level: i.level }) : null;
    return (
      <li key={i.id}>
        <button
          type="button"
          className={`filter-item ${s}`}
          data-state={s}
          aria-pressed={s === "selected"}
          aria-label={`${i.name}${level ? ` ${level}` : ""} — ${t(`mapFilter.state.${s}`)}`}
          data-testid={`${id}-item-${i.id}`}
          onClick={() => onChange(cycleItem(state, i.id, all, allowExclusion))}
        >
          {i.name}
          {level && <span className="muted"> {level}</span>}
        </button>
      </li>
    );
  };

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
          {families.map((fam) => {
            if (fam.id === "") return fam.members.map(itemButton);
            const members = fam.members.map((m) => m.id);
            const s = familyState(state, members);
            const count = t("mapFilter.familyCount", { count: members.length });
            return (
              <li key={`family-${fam.id}`} className="filter-family">
                <button
                  type="button"
                  className={`filter-item family ${s}`}
                  data-state={s}
                  aria-pressed={s === "mixed" ? "mixed" : s === "selected"}
                  aria-label={`${fam.name} ${count} — ${t(`mapFilter.state.${s}`)}`}
                  data-testid={`${id}-family-${fam.id}`}
                  onClick={() => onChange(cycleFamily(state, members, all, allowExclusion))}
                >
                  {fam.name} <span className="muted">{count}</span>
                </button>
                <button type="button" className="filter-family-open" aria-label={t("mapFilter.openFamily", { family: fam.name })} data-testid={`${id}-open-${fam.id}`} onClick={() => setOpenFamily(fam.id)}>
                  ›
                </button>
              </li>
            );
          })}
        </ul>
      ) : (
        <ul className="filter-grid-items" data-testid={`${id}-items`}>
          {listed.map(itemButton)}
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
    </fieldset>
  );
}
