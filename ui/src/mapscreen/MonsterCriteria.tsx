// The advanced search's monster criterion: the monsters of the library grouped by family, each a
// choice, and a monster level range bounded by their levels (steps of 10).
import { useEffect, useMemo, useState } from "react";
import { i18n, useT } from "../i18n";
import { textIn } from "../i18n/gameTexts";
import { bestiary } from "../world/pointSources";
import { levelLabel } from "./bestiary";
import type { Range } from "./mapFilter";
import type { MonsterFacts } from "./scoring";

export interface SearchMonster extends MonsterFacts {
  id: number;
  name: string;
  familyName: string;
}

type Beasts = { state: "loading" } | { state: "failed" } | { state: "ready"; byId: Map<number, SearchMonster> };

/** The bestiary as the search reads it: levels, families (by super-race) and names. */
export function useSearchBestiary(): Beasts {
  const [b, setB] = useState<Beasts>({ state: "loading" });
  useEffect(() => {
    let live = true;
    bestiary().then(
      (x) => {
        if (!live) return;
        if (!x) return setB({ state: "failed" });
        const lang = i18n().language;
        const t = i18n().t.bind(i18n());
        const text = (id: number | null) => (id === null ? "" : textIn(x.texts.get(id), lang));
        const race = new Map(x.races.map((r) => [r.id, r]));
        const family = new Map(x.superRaces.map((s) => [s.id, s]));
        const byId = new Map<number, SearchMonster>();
        for (const m of x.monsters) {
          const fam = race.get(m.raceId)?.superRaceId ?? -1;
          byId.set(m.id, {
            id: m.id,
            lvlMin: m.lvlMin,
            lvlMax: m.lvlMax,
            family: fam,
            name: text(m.nameId) || t("bestiary.monsterUnnamed", { id: m.id }),
            familyName: fam === -1 ? t("bestiary.miscFamily") : text(family.get(fam)?.nameId ?? null) || t("bestiary.familyUnnamed"),
          });
        }
        setB({ state: "ready", byId });
      },
      () => live && setB({ state: "failed" }),
    );
    return () => {
      live = false;
    };
  }, []);
  return b;
}

/** The level bounds of monsters, rounded out to tens, within 0…300; a monster without level counts for nothing. */
export function monsterBounds(monsters: readonly Pick<MonsterFacts, "lvlMin" | "lvlMax">[]): Range {
  const levelled = monsters.filter((m) => !(m.lvlMin === 0 && m.lvlMax === 0));
  if (!levelled.length) return [0, 300];
  const lo = Math.floor(Math.min(...levelled.map((m) => m.lvlMin)) / 10) * 10;
  const hi = Math.ceil(Math.max(...levelled.map((m) => m.lvlMax)) / 10) * 10;
  return [Math.max(0, lo), Math.min(300, Math.max(hi, lo))];
}

/** A range outside the bounds falls back to the bounds. */
export const boundedRange = (range: Range | null, bounds: Range): Range =>
  !range || range[1] < bounds[0] || range[0] > bounds[1] ? bounds : [Math.max(bounds[0], range[0]), Math.min(bounds[1], range[1])];

export function MonsterCriteria({ beasts, held, chosen, onChosen, range, onRange }: { beasts: Beasts; held: readonly number[]; chosen: readonly number[]; onChosen: (ids: number[]) => void; range: Range | null; onRange: (r: Range) => void }) {
  const t = useT();
  const monsters = useMemo(() => (beasts.state === "ready" ? [...new Set(held)].map((id) => beasts.byId.get(id)).filter((m): m is SearchMonster => !!m) : []), [beasts, held]);
  const families = useMemo(() => {
    const by = new Map<number, SearchMonster[]>();
    for (const m of monsters) by.set(m.family, [...(by.get(m.family) ?? []), m]);
    return [...by.values()]
      .map((list) => list.sort((a, b) => a.lvlMin - b.lvlMin || a.lvlMax - b.lvlMax || a.name.localeCompare(b.name, "fr")))
      .sort((a, b) => a[0]!.familyName.localeCompare(b[0]!.familyName, "fr"));
  }, [monsters]);
  const bounds = monsterBounds(monsters);
  const shown = boundedRange(range, bounds);
  const toggle = (id: number) => onChosen(chosen.includes(id) ? chosen.filter((x) => x !== id) : [...chosen, id]);
  const level = (m: SearchMonster) => {
    const l = levelLabel(m);
    return l ? t(l.key, l.values) : "";
  };
  return (
    <fieldset data-testid="search-monsters">
      <legend>{t("catalogue.filterGroupFauna")}</legend>
      {beasts.state === "loading" && <p className="muted">{t("common.loading")}</p>}
      {beasts.state === "failed" && <p className="muted">{t("bestiary.unavailable")}</p>}
      {beasts.state === "ready" && !families.length && <p className="muted">{t("catalogue.noFauna")}</p>}
      {families.map((list) => (
        <details key={list[0]!.family}>
          <summary>{list[0]!.familyName}</summary>
          {list.map((m) => (
            <label key={m.id} data-testid={`search-monster-${m.id}`}>
              <input type="checkbox" checked={chosen.includes(m.id)} onChange={() => toggle(m.id)} /> {m.name} <small className="muted">{level(m)}</small>
            </label>
          ))}
        </details>
      ))}
      {families.length > 0 && <LevelRangeInputs testId="search-monster-range" label={t("catalogue.filterGroupFauna")} bounds={bounds} shown={shown} onRange={onRange} />}
    </fieldset>
  );
}

/** Two sliders (steps of 10) over a level range within its bounds, the lower never above the upper. */
export function LevelRangeInputs({ testId, label, bounds, shown, onRange }: { testId: string; label: string; bounds: Range; shown: Range; onRange: (r: Range) => void }) {
  const t = useT();
  return (
    <div className="search-range" data-testid={testId}>
      <span>{t("bestiary.levelRange", { min: shown[0], max: shown[1] })}</span>
      <input type="range" aria-label={`${label} — min`} min={bounds[0]} max={bounds[1]} step={10} value={shown[0]} onChange={(e) => onRange([Math.min(Number(e.target.value), shown[1]), shown[1]])} />
      <input type="range" aria-label={`${label} — max`} min={bounds[0]} max={bounds[1]} step={10} value={shown[1]} onChange={(e) => onRange([shown[0], Math.max(Number(e.target.value), shown[0])])} />
    </div>
  );
}
