// The "Vente" view: the lots the sessions posted, their sales and delays, the price bands, the
// lots on sale by age, advice per item and the treasury. The sale sources are read whole when the
// view opens; each that fails is logged, read as empty, and the view says it is incomplete.
import { Fragment, useEffect, useMemo, useState } from "react";
import { backendApi } from "../api/backend";
import { useT } from "../i18n";
import type { SetInput } from "./figures";
import { abbreviated, dateLocale, grouped, MISSING, percent, shortDuration, type Translate } from "./format";
import { PriceChart } from "./Charts";
import { useItemRefs } from "./itemRefs";
import { Kpi, Section, Tabs } from "./parts";
import { houseLots, latestBalances, priceSeries, saleFigures, saleTop, saleVisits, treasurySeries, undercut, type HouseListing, type ListingCount, type SaleTopTab, type ListedLot, type LotSale, type MarketObservation, type PostedLot, type SaleItem, type Undercut, type Visit } from "./sale";
import { startedMs, type SessionRow } from "./sessions";
import { localTimeMs } from "./time";

type Json = Record<string, unknown>;
const rows = (v: unknown): Json[] => (Array.isArray(v) ? v.filter((x): x is Json => !!x && typeof x === "object") : []);
const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);
const time = (v: unknown): number => localTimeMs(v);
const optTime = (v: unknown): number | null => (v === null || v === undefined ? null : time(v));
/** A session's posted lots, from the `sales` of its activity. */
const postedLots = (sales: readonly Json[]): PostedLot[] => sales.flatMap((s) => (num(s.itemId) === null ? [] : [{ itemId: num(s.itemId)!, quantity: num(s.quantity) ?? 0, price: num(s.price) ?? 0, fee: num(s.fee) ?? 0, at: time(s.at), lotId: num(s.lotId) }]));

type Sale = LotSale & { listedAt: number | null };
interface Sources {
  sales: Sale[];
  counts: ListingCount[];
  market: Map<number, MarketObservation[]>;
  listed: ListedLot[];
  houses: HouseListing[];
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
      read(backendApi.getLotSales(null), "Ventes de lots", (a) => rows(a).flatMap((r) => (num(r.itemId) === null ? [] : [{ lotId: num(r.lotId), itemId: num(r.itemId)!, quantity: num(r.quantity) ?? 0, price: num(r.price) ?? 0, soldAt: time(r.soldAt), soldAtKnown: r.soldAtKnown === true, listedAt: optTime(r.listedAt) }])), [] as Sale[], failed),
      read(backendApi.getListingCounts(), "Comptes des annonces", (a) => rows(a).flatMap((r) => (typeof r.kind === "string" && num(r.lotsCount) !== null ? [{ kind: r.kind, houseId: num(r.houseId), observedAt: time(r.observedAt), lotsCount: num(r.lotsCount)! }] : [])), [] as ListingCount[], failed),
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
        (a) => ({
          listed: rows(a).flatMap((h) => rows(h.lots).flatMap((l) => (num(l.itemId) === null ? [] : [{ lotId: num(l.lotId), itemId: num(l.itemId)!, quantity: num(l.quantity) ?? 0, price: num(l.price) ?? 0, listedAt: optTime(l.listedAt), expiresAt: optTime(l.expiresAt) }]))),
          houses: rows(a).map((h): HouseListing => ({ houseId: num(h.houseId), kind: typeof h.kind === "string" ? h.kind : "", observedAt: time(h.observedAt), lotsCount: num(h.lotsCount), maxLots: num(h.maxLots) })),
        }),
        { listed: [] as ListedLot[], houses: [] as HouseListing[] },
        failed,
      ),
      read(backendApi.getKamasBalances(), "Soldes de kamas", (a) => rows(a).flatMap((r) => (typeof r.place === "string" && num(r.kamas) !== null ? [{ place: r.place, kamas: num(r.kamas)!, observedAt: time(r.observedAt) }] : [])), [] as Sources["balances"], failed),
    ]).then(([sales, counts, market, { listed, houses }, balances]) => live && setS({ sales, counts, market, listed, houses, balances, incomplete }));
    return () => {
      live = false;
    };
  }, [since]);
  return s;
}

const PLACE_KEYS: Record<string, string> = { inventory: "stats.saleAxis.place.inventory", havresac: "stats.saleAxis.place.havresac", bank: "stats.saleAxis.place.bank" };
function suggestionText(i: SaleItem, t: Translate): string {
  const s = i.suggestion;
  if (!s) return MISSING;
  if (s.kind === "down") return t("stats.saleAxis.suggest.down", { percent: s.percent });
  if (s.kind === "up") return t("stats.saleAxis.suggest.up", { percent: s.percent });
  if (s.kind === "size") return t("stats.saleAxis.suggest.size", { size: s.size });
  return t("stats.saleAxis.suggest.volume");
}
/** Why a price cut is advised: how much dearer than the average the price is, and the lots on sale for over 7 days. */
function suggestionDetail(i: SaleItem, t: Translate): string | undefined {
  const s = i.suggestion;
  if (!s || s.kind !== "down") return undefined;
  return `${t("stats.saleAxis.suggest.downDetail", { gap: Math.round(s.gap * 100) })} ${t("stats.saleAxis.suggest.oldLots", { label: t("stats.saleAxis.age.over7d"), count: grouped(i.oldLots) })}`;
}

const SALE_TOP_TABS = ["kamas", "unitPrice", "delay"] as const satisfies readonly SaleTopTab[];

/** The five sold items with the most kamas, the best unit price or the quickest sale. */
function SaleTop({ items, delay, name, t }: { items: readonly SaleItem[]; delay(ms: number | null): string; name(id: number): string; t: Translate }) {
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
              <td>{name(i.itemId)}</td>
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

const UNDERCUT_TABS = ["above", "cheapest"] as const;
type UndercutTab = (typeof UNDERCUT_TABS)[number];

/** "Plus chers" / "Les moins chers": my lots on sale against the market's cheapest lot of their size. */
function UndercutSection({ u, name, t }: { u: Undercut; name(id: number): string; t: Translate }) {
  const [tab, setTab] = useState<UndercutTab>("above");
  const lots = tab === "above" ? u.above : u.cheapest;
  return (
    <Section title={t("stats.saleAxis.undercutTitle")} testId="stats-sale-undercut">
      {u.share === null ? (
        <p className="stats-note">{t("stats.saleAxis.undercutNone")}</p>
      ) : (
        <>
          <p className="stats-note" data-testid="stats-sale-undercut-share">
            {t("stats.saleAxis.undercutShare", { pct: percent(u.share) })}
          </p>
          <Tabs<UndercutTab> keys={UNDERCUT_TABS} value={tab} onChange={setTab} label={t("stats.saleAxis.undercutTitle")} prefix="stats.saleAxis.undercutTab" t={t} counts={{ above: u.above.length, cheapest: u.cheapest.length }} testId="stats-sale-undercut-tab" />
          <table className="stats-table">
            <thead>
              <tr>
                <th scope="col">{t("stats.saleAxis.item")}</th>
                <th scope="col">{t("stats.saleAxis.lotSize")}</th>
                <th scope="col">{t("stats.saleAxis.myPrice")}</th>
                <th scope="col">{t("stats.saleAxis.cheapestPrice")}</th>
                <th scope="col">{t("stats.saleAxis.gapToCheapest")}</th>
              </tr>
            </thead>
            <tbody>
              {lots.map((l, i) => (
                <tr key={i} data-testid="stats-sale-undercut-row">
                  <td>{name(l.itemId)}</td>
                  <td>{grouped(l.quantity)}</td>
                  <td>{grouped(l.price)}</td>
                  <td>{grouped(l.cheapest)}</td>
                  <td>{signedPercent(l.gap)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </>
      )}
    </Section>
  );
}

const signedPercent = (gap: number | null) => (gap === null ? MISSING : `${gap > 0 ? "+" : gap < 0 ? "−" : ""}${percent(Math.abs(gap))}`);
const dateTime = (ms: number) => new Date(ms).toLocaleString(dateLocale(), { dateStyle: "medium", timeStyle: "short" });

/** "Visite par visite": each sale event with what was posted, what sold and how fast, and the lots on sale then. */
function VisitsSection({ visits, name, delay, t }: { visits: readonly Visit[]; name(id: number): string; delay(ms: number | null): string; t: Translate }) {
  return (
    <Section title={t("stats.saleAxis.visitsTitle")} testId="stats-sale-visits">
      {!visits.length && <p className="stats-note">{t("stats.saleAxis.noVisit")}</p>}
      <ol className="stats-visits">
        {visits.map((v, i) => (
          <li key={`${v.sessionId}|${v.at}|${i}`} data-testid="stats-sale-visit">
            <h4>{t("stats.saleAxis.visitOf", { date: dateTime(v.at) })}</h4>
            <p className="stats-note">
              {t("stats.saleAxis.visitPosted", { count: v.lines.reduce((a, l) => a + l.lots, 0) })} · {abbreviated(v.kamas)} · {t("stats.saleAxis.fees")} {abbreviated(v.fees)} · {t("stats.saleAxis.lotsSold")} {grouped(v.sold)} ({delay(v.soldMedianDelay)}) · {t("stats.saleAxis.gap")} {signedPercent(v.meanGapToAverage)} · {t("stats.saleAxis.lotsOnSale")} {v.onSale === null ? MISSING : grouped(v.onSale)}
            </p>
            {v.lines.length > 0 && (
              <ul>
                {v.lines.map((l) => (
                  <li key={`${l.itemId}|${l.quantity}|${l.price}`}>
                    {name(l.itemId)} · {t("stats.saleAxis.visitLine", { lots: grouped(l.lots), quantity: grouped(l.quantity), price: grouped(l.price) })}
                  </li>
                ))}
              </ul>
            )}
          </li>
        ))}
      </ol>
    </Section>
  );
}

/** An item's market since the earliest shown session: the average price and my lot size's cheapest per unit. */
function ItemPrices({ item, series, since, t }: { item: SaleItem; series: readonly MarketObservation[]; since: number; t: Translate }) {
  const points = priceSeries(series, item.lotSize, since);
  if (points.length < 2) return <p className="stats-note">{t("stats.saleAxis.noPriceSeries")}</p>;
  const label = (ms: number) => new Date(ms).toLocaleDateString(dateLocale(), { day: "2-digit", month: "2-digit" });
  return (
    <PriceChart
      points={points.map((p) => ({ label: label(p.at), average: p.average, cheapestUnit: p.cheapestUnit }))}
      testId="stats-sale-price-chart"
      name={t("stats.saleAxis.priceSeries")}
      averageName={t("stats.saleAxis.averagePrice")}
      cheapestName={t("stats.saleAxis.cheapestUnit", { size: grouped(item.lotSize) })}
    />
  );
}

/** `grain` "session": one session's view, where only the lots that session posted count as on sale. */
export function SaleView({ input, grain = "period" }: { input: SetInput; grain?: "period" | "session" }) {
  const t = useT() as Translate;
  // the market is read from the earliest start, in the stored local-time text (no zone shift)
  const earliest = input.windowRows.filter((r) => !Number.isNaN(startedMs(r))).reduce<SessionRow | null>((a, r) => (!a || startedMs(r) < startedMs(a) ? r : a), null);
  const since = earliest && typeof earliest.started_at === "string" ? earliest.started_at : null;
  const src = useSaleSources(since);
  const postedBySession = useMemo(() => new Map(input.windowRows.map((r) => [r.id, postedLots(input.activity(r.id)?.sales ?? [])])), [input]);
  const posted: PostedLot[] = useMemo(() => [...postedBySession.values()].flat(), [postedBySession]);
  const visits = input.windowRows.reduce((a, r) => a + (input.activity(r.id)?.events ?? []).filter((e) => e.eventType === "sale").length, 0);
  const listed = useMemo(() => {
    if (!src || grain === "period") return src?.listed ?? [];
    const mine = new Set(posted.flatMap((p) => (p.lotId === null ? [] : [p.lotId])));
    return src.listed.filter((l) => l.lotId !== null && mine.has(l.lotId));
  }, [src, grain, posted]);
  const f = useMemo(() => (src ? saleFigures(posted, src.sales, src.market, listed, Date.now()) : null), [posted, src, listed]);
  const u = useMemo(() => (src ? undercut(src.market, listed, grain === "session" ? src.sales.filter((x) => posted.some((p) => p.lotId !== null && p.lotId === x.lotId)) : src.sales, Date.now()) : null), [src, listed, grain, posted]);
  const visitList = useMemo(() => {
    if (!src) return [];
    const events = input.windowRows.flatMap((r) => (input.activity(r.id)?.events ?? []).filter((e) => e.eventType === "sale").map((e) => ({ sessionId: r.id, sessionStart: startedMs(r), startedAt: time(e.startedAt), durationS: num(e.durationS) })));
    return saleVisits(events, postedBySession, src.sales, src.market, src.counts, listed);
  }, [input, src, postedBySession, listed]);
  const itemIds = useMemo(() => [...new Set([...(f?.items.map((i) => i.itemId) ?? []), ...(u ? [...u.above, ...u.cheapest].map((l) => l.itemId) : [])])].sort((a, b) => a - b), [f, u]);
  const { names } = useItemRefs(itemIds);
  const name = (id: number) => names.get(id) ?? t("stats.inventoryAxis.itemNumber", { id });
  const [openItem, setOpenItem] = useState<number | null>(null);
  if (!src || !f || !u)
    return (
      <div className="stats-view" data-testid="stats-view-sale">
        <div className="stats-skeleton" aria-busy="true">
          <div />
        </div>
      </div>
    );
  const latest = latestBalances(src.balances);
  const treasury = latest.reduce((a, b) => a + b.kamas, 0);
  // over the period the houses' own counts hold; one session counts only the lots it posted
  const housed = grain === "period" ? houseLots(src.houses, f.onSale.expired) : { lots: f.onSale.lots, max: null };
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
        <Kpi label={t("stats.saleAxis.kamasSold")} value={abbreviated(f.kamasSold)} parts={f.kamasBySize.length ? f.kamasBySize.map((b) => `${t("stats.saleAxis.lotSize")} ${grouped(b.size)} ${abbreviated(b.kamas)}`).join(" · ") : undefined} />
        <Kpi label={t("stats.saleAxis.lotsSold")} value={grouped(f.lotsSold)} parts={`${t("stats.saleAxis.lotsPosted")} ${grouped(f.lotsPosted)}`} />
        <Kpi label={t("stats.saleAxis.medianDelay")} value={delay(f.medianDelay)} />
        <Kpi label={t("stats.partSaleFees")} value={abbreviated(f.fees)} />
        <Kpi label={t("stats.saleAxis.visits")} value={grouped(visits)} />
        <Kpi label={t("stats.saleAxis.onSale")} value={abbreviated(f.onSale.kamas)} parts={`${t("stats.saleAxis.age.under3d")} ${abbreviated(f.onSale.byAge.under3d)} · ${t("stats.saleAxis.age.from3to7d")} ${abbreviated(f.onSale.byAge.from3to7d)} · ${t("stats.saleAxis.age.over7d")} ${abbreviated(f.onSale.byAge.over7d)}`} />
        <Kpi
          label={t("stats.saleAxis.lotsOnSale")}
          value={housed.lots === null ? MISSING : housed.max === null ? grouped(housed.lots) : `${grouped(housed.lots)} / ${grouped(housed.max)}`}
          parts={housed.max === null ? undefined : t("stats.saleAxis.houseMaxLots", { count: housed.max, max: grouped(housed.max) })}
          testId="stats-sale-lots-on-sale"
        />
      </div>
      <Section title={t("stats.saleAxis.treasury")} testId="stats-sale-treasury">
        <ul>
          {latest.map((b) => (
            <li key={b.place} data-place={b.place}>
              {PLACE_KEYS[b.place] ? t(PLACE_KEYS[b.place]!) : b.place} : {abbreviated(b.kamas)}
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
      <SaleTop items={f.items} delay={delay} name={name} t={t} />
      <UndercutSection u={u} name={name} t={t} />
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
              <Fragment key={i.itemId}>
              <tr data-testid="stats-sale-item">
                <td>
                  <button type="button" className="stats-unfold" aria-expanded={openItem === i.itemId} onClick={() => setOpenItem(openItem === i.itemId ? null : i.itemId)}>
                    {name(i.itemId)}
                  </button>
                </td>
                <td>{grouped(i.posted)}</td>
                <td>{grouped(i.sold)}</td>
                <td>{abbreviated(i.kamasSold)}</td>
                <td>{abbreviated(i.unitPrice)}</td>
                <td>{delay(i.medianDelay)}</td>
                <td>{percent(i.gapToAverage)}</td>
                <td title={suggestionDetail(i, t)} data-testid="stats-sale-suggestion">
                  {suggestionText(i, t)}
                </td>
              </tr>
              {openItem === i.itemId && (
                <tr>
                  <td colSpan={8} data-testid="stats-sale-item-prices">
                    <ItemPrices item={i} series={src.market.get(i.itemId) ?? []} since={earliest ? startedMs(earliest) : -Infinity} t={t} />
                  </td>
                </tr>
              )}
              </Fragment>
            ))}
          </tbody>
        </table>
      </Section>
      <VisitsSection visits={visitList} name={name} delay={delay} t={t} />
    </div>
  );
}
