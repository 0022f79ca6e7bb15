// @vitest-environment happy-dom
import { cleanup, render, screen, waitFor } from "@testing-library/react";
import { I18nextProvider } from "react-i18next";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setInvoke } from "../api/backend";
import { i18n } from "../i18n";
import { emptyActivity, type Activity } from "./loading";
import { SaleView } from "./SaleView";
import type { SessionRow } from "./sessions";

const EVIL = "<img src=x onerror=alert(1)>";
let failing: string | null = null;
afterEach(cleanup);
beforeEach(() => {
  failing = null;
  setInvoke((async (cmd: string) => {
    if (cmd === failing) throw new Error("❌ lecture impossible");
    if (cmd === "get_auction_house_listings") return [{ houseId: 1, kind: "resources", observedAt: "2030-01-01T11:00:00", lotsCount: 2, maxLots: 40, lots: [{ lotId: 1, itemId: 7, quantity: 10, price: 500, listedAt: "2030-01-01T10:00:00", expiresAt: null }, { lotId: 2, itemId: 7, quantity: 10, price: 300, listedAt: "2030-01-01T10:00:00", expiresAt: null }] }];
    if (cmd === "get_kamas_balances") return [{ place: "bank", kamas: 1000, observedAt: "2030-01-01T08:00:00" }, { place: "havresac", kamas: 300, observedAt: "2030-01-01T08:00:00" }, { place: "inventory", kamas: 50, observedAt: "2030-01-01T08:00:00" }, { place: EVIL, kamas: 1, observedAt: "2030-01-01T08:00:00" }];
    if (cmd === "get_market_prices") return [{ itemId: 7, observedAt: "2030-01-01T11:00:00", averagePrice: 40, minPriceByLot: { "10": 400 } }];
    if (cmd === "list_items_refdata") return [{ itemId: 7, typeId: 1, categoryId: 2, nameId: 70 }];
    if (cmd === "list_game_texts") return [{ textId: 70, fr: EVIL }];
    return [];
  }) as never);
});

const row: SessionRow = { id: "s1", name: "Vente", status: "completed", started_at: "2030-01-01 09:00:00" };
const activity: Activity = { ...emptyActivity(), sales: [{ itemId: 7, quantity: 10, price: 500, fee: 10, at: "2030-01-01 10:00:00", lotId: 1 }], events: [{ eventType: "sale", startedAt: "2030-01-01 09:59:00", durationS: 120 }] };
const view = (grain: "period" | "session") =>
  render(
    <I18nextProvider i18n={i18n()}>
      <SaleView input={{ rows: [row], windowRows: [row], sampled: false, activity: () => activity, period: "all", now: Date.now(), totals: null }} grain={grain} />
    </I18nextProvider>,
  );

describe("the sale view", () => {
  it.each([
    ["period", "800", "1 / 2", "2 / 40Au plus 40 lots dans les hôtels de vente"],
    ["session", "500", "1 / 1", "1"],
  ] as const)("in %s grain counts %s kamas on sale; the share of lots above the cheapest is %s", async (grain, kamas, above, lots) => {
    view(grain);
    await screen.findByTestId("stats-sale-band");
    expect(screen.getByTestId("stats-sale-band").textContent).toContain(`Kamas en vente${kamas}`);
    // over the period the houses' count and maximum; one session only the lots it posted
    expect(screen.getByTestId("stats-sale-lots-on-sale").textContent).toBe(`Lots en vente${lots}`);
    const [n, total] = above.split(" / ").map(Number);
    expect(screen.getByTestId("stats-sale-undercut-share").textContent).toContain(`${Math.round((100 * n!) / total!)}`);
    // one visit with the lot it posted; the item's name is a game text, shown as text
    expect(screen.getAllByTestId("stats-sale-visit")).toHaveLength(1);
    await waitFor(() => expect(screen.getByTestId("stats-sale-visit").textContent).toContain(`${EVIL} · 1 × 10 à 500 kamas`));
    expect(screen.getByTestId("stats-view-sale").querySelector("img")).toBeNull();
  });

  it("a price well above the average advises a cut and says by how much in its tooltip", async () => {
    view("period");
    const cell = await screen.findByTestId("stats-sale-suggestion");
    // 500 kamas for 10 against an average of 40 a unit: 25 % dearer, a cut of 20 %
    expect(cell.textContent).toBe("Baisser de 20 %");
    expect(cell.getAttribute("title")).toBe("Votre prix est 25 % plus cher que le prix moyen. Plus de 7 jours : 0");
  });

  it("names the treasury's places, havre-sac included, and shows an unknown code as text", async () => {
    view("period");
    await screen.findByTestId("stats-sale-treasury");
    const places = [...screen.getByTestId("stats-sale-treasury").querySelectorAll("li")].map((li) => li.textContent);
    expect(places).toEqual(["Personnage : 50", "Havre-sac : 300", "Banque : 1K", `${EVIL} : 1`]);
    expect(screen.getByTestId("stats-sale-treasury").textContent).toContain("Total : 1,4K");
    expect(screen.getByTestId("stats-sale-treasury").querySelector("img")).toBeNull();
  });

  it("reads a failing source as empty and says the view is incomplete", async () => {
    failing = "get_listing_counts";
    view("period");
    await screen.findByTestId("stats-sale-incomplete");
    expect(screen.getByTestId("stats-sale-visit").textContent).toContain("Lots en vente");
  });
});
