// The "Inventaire" view: what the sessions collected, harvested resources and combat loot, with
// the kamas, in fixed groups, a donut, the top five and the shares per category. Item names are
// game texts, shown as text.
import { Fragment, useMemo, useState } from "react";
import { useT } from "../i18n";
import { useAccountStore } from "../stores/account";
import { Donut } from "./Charts";
import { resourceTop, type SetInput } from "./figures";
import { abbreviated, grouped, MISSING, type Translate } from "./format";
import { groupText, categoryLines, inventoryRows, sortCategories, unfoldedRows, type CategoryColumn, LOOT_GROUPS, lootTotals, OTHER_RESOURCES, shareText, sortRows, type InventoryRow, type Measure } from "./inventory";
import { useItemRefs } from "./itemRefs";
import { Kpi, Section } from "./parts";
import { RESOURCE_CATEGORIES } from "../world/pointSources";

type Family = "all" | "harvest" | "loot";
const CATEGORY_COLUMNS: readonly [CategoryColumn, string][] = [
  ["category", "stats.inventoryAxis.category"],
  ["quantity", "stats.harvestAxis.quantity"],
  ["kamas", "stats.harvestAxis.kamas"],
  ["unitPrice", "stats.harvestAxis.perUnit"],
  ["share", "stats.inventoryAxis.share"],
];

export function InventoryView({ input }: { input: SetInput }) {
  const t = useT() as Translate;
  const captureOpen = useAccountStore((s) => s.featureSwitches?.["archmonster-capture"] === true);
  const harvest = useMemo(() => resourceTop(input.windowRows, "played", input.activity, input.totals, Infinity), [input]);
  const loot = useMemo(() => lootTotals(input.windowRows.flatMap((r) => input.activity(r.id)?.loot ?? [])), [input]);
  const kamasWon = useMemo(() => input.windowRows.reduce((a, r) => a + (input.activity(r.id)?.combatTotals ?? []).reduce((b, c) => b + (typeof c.kamasGained === "number" ? c.kamasGained : 0), 0), 0), [input]);
  const { refs, names } = useItemRefs([...loot.keys()].sort((a, b) => a - b));
  const rows = useMemo(() => inventoryRows(harvest, loot, refs), [harvest, loot, refs]);
  const [family, setFamily] = useState<Family>("all");
  const [measure, setMeasure] = useState<Measure>("quantity");
  const [column, setColumn] = useState<CategoryColumn>("quantity");
  const [unfolded, setUnfolded] = useState<ReadonlySet<string>>(new Set());
  const toggle = (key: string) =>
    setUnfolded((was) => {
      const next = new Set(was);
      if (!next.delete(key)) next.add(key);
      return next;
    });
  const harvested = rows.filter((r) => r.family === "harvest");
  const looted = rows.filter((r) => r.family === "loot");
  const q = (l: InventoryRow[]) => l.reduce((a, r) => a + r.quantity, 0);
  const priced = rows.some((r) => r.unitPrice !== null);
  const label = (r: InventoryRow) => (r.family === "harvest" ? r.resourceType! : (names.get(r.itemId!) ?? t("stats.inventoryAxis.itemNumber", { id: r.itemId })));
  const groupLabel = (g: string) => groupText(t, g);
  const resourceGroups = [...RESOURCE_CATEGORIES, OTHER_RESOURCES];
  const lootGroups = LOOT_GROUPS.filter((g) => g !== "captures" || captureOpen);
  const shownGroups = [...(family !== "loot" ? resourceGroups : []), ...(family !== "harvest" ? lootGroups : [])];
  const top = sortRows(rows, "quantity").slice(0, 5);
  const donut = [
    { key: "harvest", value: q(harvested), fill: "#5fd08a" },
    { key: "loot", value: q(looted), fill: "#f0a030" },
  ];
  if (!rows.length)
    return (
      <div className="stats-view" data-testid="stats-view-inventory">
        <div className="stats-empty">
          <h2>{t("stats.inventoryAxis.empty")}</h2>
        </div>
      </div>
    );
  return (
    <div className="stats-view" data-testid="stats-view-inventory">
      {input.sampled && <p className="stats-note">{t("stats.sampleNote", { count: input.windowRows.length })}</p>}
      <div className="stats-band" data-testid="stats-inventory-band">
        <Kpi label={t("stats.inventoryAxis.harvest")} value={grouped(q(harvested))} parts={`${abbreviated(harvested.reduce((a, r) => a + r.kamas, 0))} ${t("stats.combatAxis.kamasUnit")}`} />
        <Kpi label={t("stats.inventoryAxis.loot")} value={grouped(q(looted))} parts={`${abbreviated(looted.reduce((a, r) => a + r.kamas, 0))} ${t("stats.combatAxis.kamasUnit")}`} />
        <Kpi label={t("stats.combatAxis.partKamas")} value={abbreviated(kamasWon)} />
      </div>
      <div className="stats-landmarks">
        <Section title={t("stats.bestiaryAxis.overall")} testId="stats-inventory-overall">
          <Donut parts={donut} label={`${t("stats.inventoryAxis.harvest")} ${q(harvested)} · ${t("stats.inventoryAxis.loot")} ${q(looted)}`} total={grouped(q(rows))} unit={t("stats.inventoryAxis.itemsUnit")} />
        </Section>
        <Section title={t("stats.inventoryAxis.top", { count: top.length })} testId="stats-inventory-top">
          <ol>
            {top.map((r) => (
              <li key={r.key}>
                {label(r)} — {grouped(r.quantity)}
              </li>
            ))}
          </ol>
        </Section>
      </div>
      <Section title={t("stats.inventoryAxis.gridTitle")} testId="stats-inventory-grid">
        <div className="stats-tabs" role="tablist" aria-label={t("stats.inventoryAxis.gridTitle")}>
          {(["all", "harvest", ...(looted.length ? ["loot"] : [])] as Family[]).map((f) => (
            <button key={f} type="button" role="tab" aria-selected={family === f} onClick={() => setFamily(f)}>
              {t(`stats.inventoryAxis.family.${f}`)}
            </button>
          ))}
        </div>
        {priced && (
          <div className="stats-tabs" role="radiogroup" aria-label={t("stats.inventoryAxis.sortLabel")}>
            {(["quantity", "kamas", "unitPrice"] as Measure[]).map((m) => (
              <button key={m} type="button" role="radio" aria-checked={measure === m} onClick={() => setMeasure(m)}>
                {t(`stats.inventoryAxis.sort.${m}`)}
              </button>
            ))}
          </div>
        )}
        {shownGroups.map((g) => {
          const mine = sortRows(
            rows.filter((r) => r.group === g && (resourceGroups.includes(g) ? r.family === "harvest" : r.family === "loot")),
            priced ? measure : "quantity",
          );
          return (
            <div key={g} className="stats-inventory-group" data-testid="stats-inventory-group">
              <h4>
                {groupLabel(g)} · {grouped(q(mine))}
              </h4>
              <ul className="stats-slots">
                {mine.map((r) => (
                  <li key={r.key} className="stats-slot" title={`${label(r)} · ${grouped(r.quantity)} · ${abbreviated(r.kamas)} · ${r.unitPrice === null ? MISSING : abbreviated(r.unitPrice)}`}>
                    <span>{label(r)}</span>
                    <span className="stats-slot-corner">{measure === "quantity" || !priced ? grouped(r.quantity) : measure === "kamas" ? abbreviated(r.kamas) : r.unitPrice === null ? MISSING : abbreviated(r.unitPrice)}</span>
                  </li>
                ))}
              </ul>
            </div>
          );
        })}
      </Section>
      <Section title={t("stats.inventoryAxis.byCategory")} testId="stats-inventory-categories">
        {(
          [
            ["harvest", harvested, resourceGroups],
            ["loot", looted, lootGroups],
          ] as const
        ).map(([f, list, groups]) =>
          q(list as InventoryRow[]) > 0 ? (
            <table key={f} className="stats-table">
              <caption>
                {t(`stats.inventoryAxis.family.${f}`)} · {t("stats.inventoryAxis.collected", { count: q(list as InventoryRow[]) })}
              </caption>
              <thead>
                <tr>
                  {CATEGORY_COLUMNS.map(([col, key]) => (
                    <th key={col} scope="col" aria-sort={column === col ? (col === "category" ? "ascending" : "descending") : "none"}>
                      <button type="button" className="stats-sort" onClick={() => setColumn(col)}>
                        {t(key)}
                      </button>
                    </th>
                  ))}
                </tr>
              </thead>
              <tbody>
                {sortCategories(categoryLines(list as InventoryRow[], groups as readonly string[]), column, groupLabel).map((c) => {
                  const key = `${f}:${c.group}`;
                  const open = unfolded.has(key);
                  const inside = open ? unfoldedRows((list as InventoryRow[]).filter((r) => r.group === c.group), column) : null;
                  return (
                    <Fragment key={c.group}>
                      <tr data-testid="stats-inventory-category">
                        <td>
                          {c.quantity > 0 ? (
                            <button type="button" className="stats-unfold" aria-expanded={open} onClick={() => toggle(key)}>
                              {groupLabel(c.group)}
                            </button>
                          ) : (
                            groupLabel(c.group)
                          )}
                        </td>
                        <td>{grouped(c.quantity)}</td>
                        <td>{abbreviated(c.kamas)}</td>
                        <td>{c.unitPrice === null ? MISSING : abbreviated(c.unitPrice)}</td>
                        <td>{shareText(c.share)}</td>
                      </tr>
                      {inside?.rows.map((r) => (
                        <tr key={r.key} className="stats-subrow" data-testid="stats-inventory-category-row">
                          <td>{label(r)}</td>
                          <td>{grouped(r.quantity)}</td>
                          <td>{abbreviated(r.kamas)}</td>
                          <td>{r.unitPrice === null ? MISSING : abbreviated(r.unitPrice)}</td>
                          <td />
                        </tr>
                      ))}
                      {inside && inside.more > 0 && (
                        <tr className="stats-subrow">
                          <td>{t("stats.inventoryAxis.more", { count: inside.more })}</td>
                          <td>{grouped(inside.moreQuantity)}</td>
                          <td colSpan={3} />
                        </tr>
                      )}
                    </Fragment>
                  );
                })}
              </tbody>
            </table>
          ) : null,
        )}
      </Section>
    </div>
  );
}
