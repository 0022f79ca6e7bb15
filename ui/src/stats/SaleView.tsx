// The "Vente" view: the lots the sessions posted, their sales and delays, the price bands, the
// lots on sale by age, advice per item and the treasury. The sale sources are read whole when the
// view opens; each that fails is logged, read as empty, and the view says it is incomplete.
import { useEffect, useMemo, useState } from "react";
import { backendApi } from "../api/backend";
import { useT } from "../i18n";
import type { SetInput } from "./figures";
import { abbreviated, grouped, MISSING, percent, shortDuration, type Translate } from "./format";
import { Kpi, Section, Tabs } from "./parts";
import { saleFigures, saleTop, treasurySeries, type SaleTopTab, type ListedLot, type LotSale, type MarketObservation, type PostedLot, type SaleItem } from "./sale";
import { startedMs, type SessionRow } from "./sessions";
import { localTimeMs } from "./time";

type Json = Record<string, unknown>;
const rows = (v: unknown): Json[] => (Array.isArray(v) ? v.filter((x): x is Json => !!x && typeof x === "object") : []);
const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);
const time = (v: unknown): number => localTimeMs(v);

interface Sources {
  sales: LotSale[];
  market: Map<number, MarketObservation[]>;
  listed: ListedLot[];
  balances: { place: string; kamas: number; observedAt: number }[];
  incomplete: boolean;
}
async function read<T>(p: Promise<unknown>, what: string, shape: (a: unknown) => T, empty: T, failed: () => void): Promise<T> {
  try {
    return shape(await p);
  } catch (err) {
    console.warn(`⚠️ ${what} illisibles :`, err);
    failed();
    return empty;
  }
}
function useSaleSources(since: string | null): Sources | null {
  const [s, setS] = useState<Sources | null>(null);
  useEffect(() => {
    let live = true;
    let incomplete = false;
    const failed = () => {
      incomplete = true;
    };
    void Promise.all([
      read(backendApi.getLotSales(null), "Ventes de lots", (a) => rows(a).flatMap((r) => (num(r.itemId) === null ? [] : [{ lotId: num(r.lotId), itemId: num(r.itemId)!, quantity: num(r.quantity) ?? 0, price: num(r.price) ?? 0, soldAt: time(r.soldAt), soldAtKnown: r.soldAtKnown === true }])), [] as LotSale[], failed),
      read(
        backendApi.getMarketPrices(since),
        "Prix du marché",
        (a) => {
          const m = new Map<number, MarketObservation[]>();
          for (const r of rows(a)) {
            const itemId = num(r.itemId);
            if (itemId === null) continue;
            const lots: Record<string, number> = {};
            if (r.minPriceByLot && typeof r.minPriceByLot === "object") for (const [k, v] of Object.entries(r.minPriceByLot as Json)) if (num(v) !== null) lots[k] = v as number;
            m.set(itemId, [...(m.get(itemId) ?? []), { itemId, observedAt: time(r.observedAt), averagePrice: num(r.averagePrice), minPriceByLot: lots }]);
          }
          for (const l of m.values()) l.sort((x, y) => x.observedAt - y.observedAt);
          return m;
        },
        new Map<number, MarketObservation[]>(),
        failed,
      ),
      read(
        backendApi.getAuctionHouseListings(),
        "Annonces",
        (a) => rows(a).flatMap((h) => rows(h.lots).flatMap((l) => (num(l.itemId) === null ? [] : [{ lotId: num(l.lotId), itemId: num(l.itemId)!, quantity: num(l.quantity) ?? 0, price: num(l.price) ?? 0, listedAt: l.listedAt === null || l.listedAt === undefined ? null : time(l.listedAt), expiresAt: l.expiresAt === null || l.expiresAt === undefined ? null : time(l.expiresAt) }]))),
        [] as ListedLot[],
        failed,
      ),
      read(backendApi.getKamasBalances(), "Soldes de kamas", (a) => rows(a).flatMap((r) => (typeof r.place === "string" && num(r.kamas) !== null ? [{ place: r.place, kamas: num(r.kamas)!, observedAt: time(r.observedAt) }] : [])), [] as Sources["balances"], failed),
    ]).then(([sales, market, listed, balances]) => live && setS({ sales, market, listed, balances, incomplete }));
    return () => {
      live = false;
    };
  }, [since]);
  return s;
}

const PLACE_KEYS: Record<string, string> = { inventory: "stats.saleAxis.place.inventory", bank: "stats.saleAxis.place.bank" };
function suggestionText(i: SaleItem, t: Translate): string {
  const s = i.suggestion;
  if (!s) return MISSING;
  if (s.kind === "down") return t("stats.saleAxis.suggest.down", { percent: s.percent });
  if (s.kind === "up") return t("stats.saleAxis.suggest.up", { percent: s.percent });
  if (s.kind === "size") return t("stats.saleAxis.suggest.size", { size: s.size });
  return t("stats.saleAxis.suggest.volume");
}

const SALE_TOP_TABS = ["kamas", "unitPrice", "delay"] as const satisfies readonly SaleTopTab[];

/** The five sold items with the most kamas, the best unit price or the quickest sale. */
function SaleTop({ items, delay, t }: { items: readonly SaleItem[]; delay(ms: number | null): string; t: Translate }) {
  const [tab, setTab] = useState<SaleTopTab>("kamas");
  const top = saleTop(items, tab);
  if (!items.some((i) => i.sold > 0)) return null;
  return (
    <Section title={t("stats.saleAxis.top", { count: top.length })} testId="stats-sale-top">
      <Tabs<SaleTopTab> keys={SALE_TOP_TABS} value={tab} onChange={setTab} label={t("stats.saleAxis.top", { count: top.length })} prefix="stats.saleAxis.topTab" t={t} testId="stats-sale-top-tab" />
      <table className="stats-table">
        <thead>
          <tr>
            <th scope="col">{t("stats.saleAxis.item")}</th>
            <th scope="col">{t("stats.saleAxis.lotsSold")}</th>
            <th scope="col">{t("stats.saleAxis.kamasSold")}</th>
            <th scope="col">{t("stats.harvestAxis.perUnit")}</th>
            <th scope="col">{t("stats.saleAxis.medianDelay")}</th>
          </tr>
        </thead>
        <tbody>
          {top.map((i) => (
            <tr key={i.itemId} data-testid="stats-sale-top-row">
              <td>{t("stats.inventoryAxis.itemNumber", { id: i.itemId })}</td>
              <td>{grouped(i.sold)}</td>
              <td>{abbreviated(i.kamasSold)}</td>
              <td>{abbreviated(i.unitPrice)}</td>
              <td>{delay(i.medianDelay)}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </Section>
  );
}

/** The treasury's total over time as a small line. */
function TreasuryLine({ points, label }: { points: readonly { at: number; total: number }[]; label: string }) {
  if (points.length < 2) return null;
  const [w, h] = [240, 48];
  const t0 = points[0]!.at;
  const span = points[points.length - 1]!.at - t0 || 1;
  const low = Math.min(...points.map((p) => p.total));
  const range = Math.max(...points.map((p) => p.total)) - low || 1;
  const line = points.map((p) => `${(((p.at - t0) / span) * w).toFixed(1)},${(h - 2 - ((p.total - low) / range) * (h - 4)).toFixed(1)}`).join(" ");
  return (
    <svg className="stats-treasury-line" data-testid="stats-treasury-line" data-points={points.length} viewBox={`0 0 ${w} ${h}`} width={w} height={h} role="img" aria-label={label}>
      <polyline points={line} fill="none" stroke="#5fd08a" strokeWidth={2} />
    </svg>
  );
}

export function SaleView({ input }: { input: SetInput }) {
  const t = useT() as Translate;
  // the market is read from the earliest start, in the stored local-time text (no zone shift)
  const earliest = input.windowRows.filter((r) => !Number.isNaN(startedMs(r))).reduce<SessionRow | null>((a, r) => (!a || startedMs(r) < startedMs(a) ? r : a), null);
  const since = earliest && typeof earliest.started_at === "string" ? earliest.started_at : null;
  const src = useSaleSources(since);
  const posted: PostedLot[] = useMemo(
    () =>
      input.windowRows.flatMap((r) =>
        (input.activity(r.id)?.sales ?? []).flatMap((s) => (num(s.itemId) === null ? [] : [{ itemId: num(s.itemId)!, quantity: num(s.quantity) ?? 0, price: num(s.price) ?? 0, fee: num(s.fee) ?? 0, at: time(s.at), lotId: num(s.lotId) }])),
      ),
    [input],
  );
  const visits = input.windowRows.reduce((a, r) => a + (input.activity(r.id)?.events ?? []).filter((e) => e.eventType === "sale").length, 0);
  const f = useMemo(() => (src ? saleFigures(posted, src.sales, src.market, src.listed, Date.now()) : null), [posted, src]);
  if (!src || !f)
    return (
      <div className="stats-view" data-testid="stats-view-sale">
        <div className="stats-skeleton" aria-busy="true">
          <div />
        </div>
      </div>
    );
  const latest = new Map<string, { kamas: number; observedAt: number }>();
  for (const b of src.balances) if (!latest.has(b.place) || latest.get(b.place)!.observedAt < b.observedAt) latest.set(b.place, b);
  const treasury = [...latest.values()].reduce((a, b) => a + b.kamas, 0);
  const evolution = treasurySeries(src.balances, earliest ? startedMs(earliest) : -Infinity);
  const delay = (ms: number | null) => (ms === null ? MISSING : shortDuration(t, ms / 1000));
  return (
    <div className="stats-view" data-testid="stats-view-sale">
      {src.incomplete && (
        <p className="stats-note" data-testid="stats-sale-incomplete">
          {t("stats.saleAxis.incomplete")}
        </p>
      )}
      <div className="stats-band" data-testid="stats-sale-band">
        <Kpi label={t("stats.saleAxis.kamasSold")} value={abbreviated(f.kamasSold)} />
        <Kpi label={t("stats.saleAxis.lotsSold")} value={grouped(f.lotsSold)} parts={`${t("stats.saleAxis.lotsPosted")} ${grouped(f.lotsPosted)}`} />
        <Kpi label={t("stats.saleAxis.medianDelay")} value={delay(f.medianDelay)} />
        <Kpi label={t("stats.partSaleFees")} value={abbreviated(f.fees)} />
        <Kpi label={t("stats.saleAxis.visits")} value={grouped(visits)} />
        <Kpi label={t("stats.saleAxis.onSale")} value={abbreviated(f.onSale.kamas)} parts={`${t("stats.saleAxis.age.under3d")} ${abbreviated(f.onSale.byAge.under3d)} · ${t("stats.saleAxis.age.from3to7d")} ${abbreviated(f.onSale.byAge.from3to7d)} · ${t("stats.saleAxis.age.over7d")} ${abbreviated(f.onSale.byAge.over7d)}`} />
      </div>
      <Section title={t("stats.saleAxis.treasury")} testId="stats-sale-treasury">
        <ul>
          {[...latest].map(([place, b]) => (
            <li key={place}>
              {PLACE_KEYS[place] ? t(PLACE_KEYS[place]!) : place} : {abbreviated(b.kamas)}
            </li>
          ))}
        </ul>
        <p>
          {t("stats.saleAxis.total")} : {abbreviated(treasury)}
        </p>
        <TreasuryLine points={evolution} label={evolution.length ? `${t("stats.saleAxis.treasury")} ${abbreviated(evolution[0]!.total)} → ${abbreviated(evolution[evolution.length - 1]!.total)}` : t("stats.saleAxis.treasury")} />
      </Section>
      <Section title={t("stats.saleAxis.bandsTitle")} testId="stats-sale-bands">
        <table className="stats-table">
          <thead>
            <tr>
              <th>{t("stats.saleAxis.band")}</th>
              <th>{t("stats.saleAxis.lotsSold")}</th>
              <th>{t("stats.saleAxis.medianDelay")}</th>
            </tr>
          </thead>
          <tbody>
            {f.bands.map((b) => (
              <tr key={b.band}>
                <td>{t(`stats.saleAxis.bands.${b.band}`)}</td>
                <td>{grouped(b.lots)}</td>
                <td>{delay(b.medianDelay)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </Section>
      <SaleTop items={f.items} delay={delay} t={t} />
      <Section title={t("stats.saleAxis.itemsTitle")} testId="stats-sale-items">
        <table className="stats-table">
          <thead>
            <tr>
              <th>{t("stats.saleAxis.item")}</th>
              <th>{t("stats.saleAxis.lotsPosted")}</th>
              <th>{t("stats.saleAxis.lotsSold")}</th>
              <th>{t("stats.saleAxis.kamasSold")}</th>
              <th>{t("stats.harvestAxis.perUnit")}</th>
              <th>{t("stats.saleAxis.medianDelay")}</th>
              <th>{t("stats.saleAxis.gap")}</th>
              <th>{t("stats.saleAxis.advice")}</th>
            </tr>
          </thead>
          <tbody>
            {f.items.map((i) => (
              <tr key={i.itemId} data-testid="stats-sale-item">
                <td>{t("stats.inventoryAxis.itemNumber", { id: i.itemId })}</td>
                <td>{grouped(i.posted)}</td>
                <td>{grouped(i.sold)}</td>
                <td>{abbreviated(i.kamasSold)}</td>
                <td>{abbreviated(i.unitPrice)}</td>
                <td>{delay(i.medianDelay)}</td>
                <td>{percent(i.gapToAverage)}</td>
                <td>{suggestionText(i, t)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </Section>
    </div>
  );
}
