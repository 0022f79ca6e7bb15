// The tri-state filter grid: items with a search field (accents and case ignored), sorted by level
// then name, a click cycling each item's state, "Tout sélectionner" / "Tout désélectionner" and a
// reset. The state is the caller's; the grid hands back the next one.
import { useState } from "react";
import { useT } from "../i18n";
import { cycleItem, foldText, itemState, type FilterState } from "./panelRules";

export interface GridItem {
  id: string;
  name: string;
  level?: number | null;
}

export interface TriStateGridProps {
  id: string;
  title: string;
  description?: string;
  searchLabel: string;
  items: readonly GridItem[];
  state: FilterState;
  allowExclusion: boolean;
  disabled?: boolean;
  dimmed?: boolean;
  onChange: (next: FilterState) => void;
}

const ALL: FilterState = { selected: new Set(), excluded: new Set(), none: false };
const isDefault = (f: FilterState) => f.selected.size === 0 && f.excluded.size === 0 && !f.none;

export function TriStateGrid({ id, title, description, searchLabel, items, state, allowExclusion, disabled, dimmed, onChange }: TriStateGridProps) {
  const t = useT();
  const [search, setSearch] = useState("");
  const all = items.map((i) => i.id);
  const needle = foldText(search.trim());
  const shown = items
    .filter((i) => !needle || foldText(i.name).includes(needle))
    .sort((a, b) => (a.level ?? 0) - (b.level ?? 0) || a.name.localeCompare(b.name));
  return (
    <fieldset className={dimmed ? "filter-grid dimmed" : "filter-grid"} disabled={disabled} data-testid={id}>
      <legend>{title}</legend>
      {description && <p className="muted">{description}</p>}
      <div className="filter-grid-tools">
        <input type="search" aria-label={searchLabel} placeholder={searchLabel} value={search} data-testid={`${id}-search`} onChange={(e) => setSearch(e.target.value)} />
        <button type="button" data-testid={`${id}-all`} onClick={() => onChange({ ...ALL, excluded: state.excluded })}>
          {t("mapFilter.selectAll")}
        </button>
        <button type="button" data-testid={`${id}-none`} onClick={() => onChange({ selected: new Set(), excluded: state.excluded, none: true })}>
          {t("mapFilter.deselectAll")}
        </button>
        <button type="button" data-testid={`${id}-reset`} disabled={isDefault(state) && !search} onClick={() => (setSearch(""), onChange(ALL))}>
          {t("mapFilter.reset")}
        </button>
      </div>
      <ul className="filter-grid-items">
        {shown.map((i) => {
          const s = itemState(state, i.id);
          return (
            <li key={i.id}>
              <button
                type="button"
                className={`filter-item ${s}`}
                data-state={s}
                aria-pressed={s === "selected"}
                aria-label={`${i.name} — ${t(`mapFilter.state.${s}`)}`}
                data-testid={`${id}-item-${i.id}`}
                onClick={() => onChange(cycleItem(state, i.id, all, allowExclusion))}
              >
                {i.name}
                {typeof i.level === "number" && i.level > 0 && <span className="muted"> {t("mapFilter.level", { level: i.level })}</span>}
              </button>
            </li>
          );
        })}
      </ul>
    </fieldset>
  );
}
