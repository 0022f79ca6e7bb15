// The advanced search's loot criterion: the resources dropped by the monsters searched for (the
// chosen ones, else every monster of the library), grouped by item type, each a choice at its
// best base rate, and an item level range (0–200, steps of 10). Item names are game texts.
import { useEffect, useMemo, useState } from "react";
import { backendApi } from "../api/backend";
import { useT } from "../i18n";
import { gameTextRows, textIn } from "../i18n/gameTexts";
import { useAppStore } from "../stores/app";
import { LevelRangeInputs } from "./MonsterCriteria";
import type { Range } from "./mapFilter";
import type { Drop, LootFacts } from "./scoring";

/** The item category of resources: the loot the search offers. */
export const RESOURCE_ITEM_CATEGORY = 2;
export const LOOT_LEVEL_RANGE: Range = [0, 200];

export interface LootItem extends LootFacts {
  id: number;
  typeId: number;
  nameId: number | null;
  typeNameId: number | null;
}

export type Loot = { state: "loading" } | { state: "failed" } | { state: "ready"; drops: Map<number, Drop[]>; items: Map<number, LootItem>; texts: Map<number, string> };

const int = (v: unknown): number | null => (typeof v === "number" && Number.isSafeInteger(v) ? v : null);
const rows = (answer: unknown): Record<string, unknown>[] => (Array.isArray(answer) ? answer.filter((r): r is Record<string, unknown> => !!r && typeof r === "object") : []);
const rate = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? Math.max(0, v) : 0);

/** `list_monster_drops` rows as each monster's drops, one per item at its best base rate. */
export function readMonsterDrops(answer: unknown): Map<number, Drop[]> {
  const best = new Map<number, Map<number, number>>();
  for (const r of rows(answer)) {
    const monster = int(r.monster_id);
    const item = int(r.item_id);
    if (monster === null || item === null) continue;
    const own = best.get(monster) ?? new Map<number, number>();
    own.set(item, Math.max(own.get(item) ?? 0, rate(r.rate_min), rate(r.rate_max)));
    best.set(monster, own);
  }
  return new Map([...best].map(([m, items]) => [m, [...items].map(([itemId, r]) => ({ itemId, rate: r }))]));
}

/** `list_items_refdata` rows of the resource category, by item id. */
export function readLootItems(answer: unknown): Map<number, LootItem> {
  const out = new Map<number, LootItem>();
  for (const r of rows(answer)) {
    const id = int(r.itemId);
    if (id === null || r.categoryId !== RESOURCE_ITEM_CATEGORY) continue;
    out.set(id, { id, typeId: int(r.typeId) ?? -1, level: int(r.level) ?? 0, nameId: int(r.nameId), typeNameId: int(r.typeNameId) });
  }
  return out;
}

/** The drops of these monsters (resources only), their items and the items' and types' names. */
export function useSearchLoot(monsterIds: readonly number[]): Loot {
  const locale = useAppStore((s) => s.locale);
  const key = [...monsterIds].sort((a, b) => a - b).join(",");
  const [loot, setLoot] = useState<Loot>({ state: "loading" });
  useEffect(() => {
    let live = true;
    void (async () => {
      try {
        const all = monsterIds.length ? readMonsterDrops(await backendApi.listMonsterDrops([...monsterIds])) : new Map<number, Drop[]>();
        const ids = [...new Set([...all.values()].flatMap((d) => d.map((x) => x.itemId)))];
        const items = ids.length ? readLootItems(await backendApi.listItemsRefdata(ids)) : new Map<number, LootItem>();
        const drops = new Map([...all].map(([m, d]) => [m, d.filter((x) => items.has(x.itemId))] as const).filter(([, d]) => d.length > 0));
        const textIds = [...items.values()].flatMap((i) => [i.nameId, i.typeNameId]).filter((x): x is number => x !== null);
        const found = await gameTextRows(textIds, "⚠️ Noms du butin indisponibles :").catch(() => new Map());
        const texts = new Map(textIds.map((id) => [id, textIn(found.get(id), locale)] as const).filter(([, v]) => v !== ""));
        if (live) setLoot({ state: "ready", drops, items, texts });
      } catch (err) {
        console.warn("⚠️ Butin des monstres illisible :", err);
        if (live) setLoot({ state: "failed" });
      }
    })();
    return () => {
      live = false;
    };
  }, [key, locale]); // eslint-disable-line react-hooks/exhaustive-deps
  return loot;
}

type Ready = Extract<Loot, { state: "ready" }>;

/** The items these monsters drop, each at its best rate among them. */
export function offeredLoot(loot: Ready, monsters: readonly number[]): Map<number, number> {
  const rates = new Map<number, number>();
  for (const m of new Set(monsters)) for (const d of loot.drops.get(m) ?? []) rates.set(d.itemId, Math.max(rates.get(d.itemId) ?? 0, d.rate));
  return rates;
}

/** The items these monsters drop, grouped by item type (types by name, items by level then name), each at its best rate. */
export function lootGroups(loot: Ready, monsters: readonly number[], name: (i: LootItem) => string, typeName: (i: LootItem) => string): { typeId: number; name: string; items: { item: LootItem; name: string; rate: number }[] }[] {
  const rates = offeredLoot(loot, monsters);
  const byType = new Map<number, { typeId: number; name: string; items: { item: LootItem; name: string; rate: number }[] }>();
  for (const [id, r] of rates) {
    const item = loot.items.get(id);
    if (!item) continue;
    const group = byType.get(item.typeId) ?? { typeId: item.typeId, name: typeName(item), items: [] };
    group.items.push({ item, name: name(item), rate: r });
    byType.set(item.typeId, group);
  }
  const groups = [...byType.values()];
  for (const g of groups) g.items.sort((a, b) => a.item.level - b.item.level || a.name.localeCompare(b.name, "fr") || a.item.id - b.item.id);
  return groups.sort((a, b) => a.name.localeCompare(b.name, "fr") || a.typeId - b.typeId);
}

/** A range covering the whole item scale filters nothing. */
export const lootRangeOrNone = (range: Range | null): Range | null => (!range || (range[0] <= LOOT_LEVEL_RANGE[0] && range[1] >= LOOT_LEVEL_RANGE[1]) ? null : range);

export function LootCriteria({ loot, monsters, chosen, onChosen, range, onRange }: { loot: Loot; monsters: readonly number[]; chosen: readonly number[]; onChosen: (ids: number[]) => void; range: Range | null; onRange: (r: Range) => void }) {
  const t = useT();
  const locale = useAppStore((s) => s.locale);
  const groups = useMemo(() => {
    if (loot.state !== "ready") return [];
    const text = (id: number | null) => (id === null ? "" : (loot.texts.get(id) ?? ""));
    return lootGroups(loot, monsters, (i) => text(i.nameId) || t("advancedSearch.lootItemUnnamed", { id: i.id }), (i) => text(i.typeNameId) || t("advancedSearch.lootTypeUnnamed", { id: i.typeId }));
  }, [loot, monsters, t]);
  const percent = new Intl.NumberFormat(locale, { maximumFractionDigits: 2 });
  const shown = range ?? LOOT_LEVEL_RANGE;
  const toggle = (id: number) => onChosen(chosen.includes(id) ? chosen.filter((x) => x !== id) : [...chosen, id]);
  return (
    <fieldset data-testid="search-loot">
      <legend>{t("advancedSearch.loot")}</legend>
      {loot.state === "loading" && <p className="muted">{t("common.loading")}</p>}
      {(loot.state === "failed" || (loot.state === "ready" && !groups.length)) && <p className="muted">{t("advancedSearch.noLootInLibrary")}</p>}
      {groups.map((g) => (
        <details key={g.typeId} data-testid={`search-loot-type-${g.typeId}`}>
          <summary>{g.name}</summary>
          {g.items.map(({ item, name, rate }) => (
            <label key={item.id} data-testid={`search-loot-${item.id}`}>
              <input type="checkbox" checked={chosen.includes(item.id)} onChange={() => toggle(item.id)} /> {name} <small className="muted">{t("bestiary.level", { level: item.level })} · {t("advancedSearch.lootRate", { rate: percent.format(rate) })}</small>
            </label>
          ))}
        </details>
      ))}
      {groups.length > 0 && <LevelRangeInputs testId="search-loot-range" label={t("advancedSearch.loot")} bounds={LOOT_LEVEL_RANGE} shown={shown} onRange={onRange} />}
    </fieldset>
  );
}
