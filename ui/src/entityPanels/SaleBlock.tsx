// The sale block of an entity panel: opening the harvest bags and loot pouches, the sale at the
// end of the session, the pricing ("Prix de vente", the markup with "Ambitieux"), the lot sizes,
// the tolerated drop below the market, the route's resource types and other items to sell, and
// the pricing of each house that has items to sell.
import { ToggleGroup } from "radix-ui";
import { useT } from "../i18n";
import type { EntitySettings, LotSize, Pricing, SaleSettings } from "../settings/records";
import { candidateKey, saleExclusions, saleFilter, saleSummary, type SaleCandidateView } from "./saleCandidates";
import { floorOfDrop, LOT_SIZES, resourceGrid, showsMarkup, toggleLotSize, toleratedDrop } from "./panelRules";
import { StepSlider } from "./StepSlider";
import { SwitchRow } from "./SwitchRow";
import { TriStateGrid, type GridItem } from "./TriStateGrid";
import "./panels.css";

const PRICINGS: readonly Pricing[] = ["fast", "aligned", "patient", "ambitious"];

type PricingFields = Pick<SaleSettings, "pricing" | "markupPercent" | "lotSizes" | "marketFloorPercent">;

/** The pricing of the sale or of one house. */
export function PricingBlock({ id, title, fields, disabled, onChange }: { id: string; title: string; fields: PricingFields; disabled?: boolean; onChange: (f: Partial<PricingFields>) => void }) {
  const t = useT();
  return (
    <div className="card" data-testid={id}>
      <span id={`${id}-title`}>{title}</span>
      <ToggleGroup.Root type="single" className="card-choice" aria-labelledby={`${id}-title`} value={fields.pricing} disabled={disabled} onValueChange={(v) => v && onChange({ pricing: v as Pricing })}>
        {PRICINGS.map((p) => (
          <ToggleGroup.Item key={p} value={p} className="card" data-testid={`${id}-${p}`}>
            {t(`sale.pricing.${p}`)}
          </ToggleGroup.Item>
        ))}
      </ToggleGroup.Root>
      {showsMarkup(fields.pricing) && <StepSlider id={`${id}-markup`} label={t("sale.markup")} value={[fields.markupPercent]} min={5} max={200} step={5} valueText={(value) => t("sale.markupValue", { value })} disabled={disabled} onChange={([markupPercent]) => markupPercent !== undefined && onChange({ markupPercent })} />}
      <fieldset className="lot-sizes" disabled={disabled}>
        <legend>{t("sale.lotSizes")}</legend>
        {LOT_SIZES.map((l) => (
          <label key={l} className="radio">
            <input type="checkbox" checked={fields.lotSizes.includes(l)} data-testid={`${id}-lot-${l}`} onChange={() => onChange({ lotSizes: toggleLotSize(fields.lotSizes, l) as LotSize[] })} />
            {l}
          </label>
        ))}
      </fieldset>
      <StepSlider id={`${id}-drop`} label={t("sale.toleratedDrop")} value={[toleratedDrop(fields.marketFloorPercent)]} min={0} max={100} step={5} valueText={(value) => t("sale.percent", { value })} disabled={disabled} onChange={([d]) => d !== undefined && onChange({ marketFloorPercent: floorOfDrop(d) })} />
    </div>
  );
}

/** The sale row's summary: the route's types and the items the sale leaves out; nothing when none is. */
export function SaleSummary({ id, sale, resourceTypes, view }: { id: string; sale: SaleSettings; resourceTypes: readonly { id: string }[]; view?: SaleCandidateView }) {
  const t = useT();
  const { types, items } = saleSummary(resourceTypes.map((r) => r.id), view?.candidates ?? [], sale);
  const parts = [...(types > 0 ? [t("activities.excludedTypes", { count: types })] : []), ...(items > 0 ? [t("sale.excludedItems", { count: items })] : [])];
  return parts.length ? (
    <span className="muted" data-testid={id}>
      {parts.join(" · ")}
    </span>
  ) : null;
}

export interface SaleBlockProps {
  idPrefix: string;
  settings: EntitySettings;
  loaded: boolean;
  /** The route's resource types with their names. */
  resourceTypes: readonly { id: string; name: string }[];
  /** Sequences and dungeons sell at the end of the session; circuits do not offer it. */
  withEndSale: boolean;
  /** The route's other things to sell (none while unknown). */
  view?: SaleCandidateView;
  change: (patch: Partial<EntitySettings>) => void;
}

export function SaleBlock({ idPrefix, settings, loaded, resourceTypes, withEndSale, view, change }: SaleBlockProps) {
  const t = useT();
  const sale = settings.sale;
  const set = (patch: Partial<SaleSettings>) => change({ sale: { ...sale, ...patch } });
  const off = !loaded || !sale.enabled;
  const id = (s: string) => `${idPrefix}-${s}`;
  const routeTypes = resourceTypes.map((r) => r.id);
  const candidates = view?.candidates ?? [];
  const grid: GridItem[] = [
    ...resourceGrid(resourceTypes, (c) => t(`resourceCategory.${c}`)).items,
    ...candidates.map((c) => ({
      id: candidateKey(c.itemId),
      name: view?.names.get(c.itemId) ?? c.fallbackName ?? t("sale.itemUnnamed", { id: c.itemId }),
      quantity: c.quantity,
      family: { id: `sale-${c.family}`, name: t(`sale.family.${c.family}`) },
    })),
  ];
  return (
    <div className="combat-block" data-testid={id("sale-block")}>
      <SwitchRow id={id("open-bags")} label={t("sale.openBags")} checked={sale.openBags} disabled={off} onChange={(openBags) => set({ openBags })} />
      <SwitchRow id={id("open-pouches")} label={t("sale.openPouches")} checked={sale.openPouches} disabled={off} onChange={(openPouches) => set({ openPouches })} />
      {withEndSale && <SwitchRow id={id("end-sale")} label={t("sale.endSale")} checked={settings.endSale} disabled={off} onChange={(endSale) => change({ endSale })} />}
      <PricingBlock id={id("pricing")} title={t("sale.pricingTitle")} fields={sale} disabled={off} onChange={set} />
      {grid.length > 0 && (
        <TriStateGrid
          id={id("sale-items")}
          title={t("sale.itemsTitle")}
          searchLabel={t("mapFilter.searchResource")}
          items={grid}
          state={saleFilter(routeTypes, candidates, sale)}
          allowExclusion={false}
          disabled={off}
          dimmed={off}
          onChange={(f) => set(saleExclusions(routeTypes, candidates, f, sale))}
        />
      )}
      {(["consumables", "souls"] as const).map(
        (house) =>
          candidates.some((c) => c.house === house) && (
            <PricingBlock key={house} id={id(`pricing-${house}`)} title={t(`sale.pricingHouse.${house}`)} fields={sale[house]} disabled={off} onChange={(f) => set({ [house]: { ...sale[house], ...f } })} />
          ),
      )}
    </div>
  );
}
