// @vitest-environment happy-dom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { I18nextProvider } from "react-i18next";
import { afterEach, describe, expect, it, vi } from "vitest";
import { i18n } from "../i18n";
import { emptyActivity, type Activity } from "./loading";
import { SessionView } from "./SessionView";
import type { SessionRow } from "./sessions";

afterEach(cleanup);
const row = (over: Partial<SessionRow> = {}): SessionRow => ({ id: "s1", name: "Forêt", status: "completed", started_at: "2026-12-27 20:00:00", ended_at: "2026-12-27 21:00:00", played_s: 3600, kamas_value: 5000, ...over });
const view = (r: SessionRow, activity: Activity | undefined, blocks: Record<string, unknown>[] = [], deleteSession = vi.fn(async () => true)) =>
  render(
    <I18nextProvider i18n={i18n()}>
      <SessionView row={r} activity={activity} blocks={blocks} harvests={null} deleteSession={deleteSession} onDeleted={() => {}} />
    </I18nextProvider>,
  );

describe("the session view", () => {
  it("offers no deletion for the run in progress", () => {
    view(row({ status: "running", ended_at: null }), emptyActivity());
    expect(screen.queryByTestId("stats-delete")).toBeNull();
  });

  it("a recap that cannot be built keeps the provisional one from the row, logs why, and still offers the deletion", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    // an activity whose time buckets cannot be read past their count
    const buckets = Object.defineProperty([{}], 0, { get: () => { throw new Error("illisible"); } }) as Record<string, unknown>[];
    const unreadable: Activity = { ...emptyActivity(), loops: [{ harvested: 1 }], timeBuckets: buckets };
    view(row({ combat_count: 4 }), unreadable);
    const recap = screen.getByTestId("stats-session-recap");
    expect(recap.dataset.provisional).toBe("true");
    expect(recap.textContent).toContain("Kamas obtenus5K");
    expect(recap.textContent).toContain("Combats gagnés4");
    expect(warn).toHaveBeenCalledWith("⚠️ Bilan de la session illisible, bilan provisoire gardé :", expect.any(Error));
    expect(screen.getByTestId("stats-delete")).toBeTruthy();
    warn.mockRestore();
    error.mockRestore();
  });

  it("asks before deleting, and deletes on confirmation", async () => {
    const deleteSession = vi.fn(async () => true);
    view(row(), { ...emptyActivity(), events: [{ eventType: "pause", startedAt: "2026-12-27 20:10:00", durationS: 60, detail: "periodic" }] }, [], deleteSession);
    fireEvent.click(screen.getByTestId("stats-delete"));
    expect(screen.getByRole("alertdialog").textContent).toContain("Supprimer cette session ?");
    fireEvent.click(screen.getByTestId("stats-delete-confirm"));
    expect(deleteSession).toHaveBeenCalledWith("s1");
  });

  it("shows names and details from the database as text, never markup", () => {
    const evil = "<img src=x onerror=alert(1)>";
    const { container } = view(row({ name: evil }), { ...emptyActivity(), events: [{ eventType: "monde", startedAt: "2026-12-27 20:10:00", detail: evil, mapCoords: evil }] }, [{ sessionId: "s1", blockName: evil, startedAt: "2026-12-27 20:01:00", startedCoords: evil }]);
    for (const mark of screen.getAllByRole("button").filter((b) => b.className === "stats-timeline-mark")) fireEvent.click(mark);
    expect(container.querySelector("img")).toBeNull();
    expect(container.textContent).toContain(`Arrivée dans ${evil}`);
  });

  it("lists a circuit's blocks with their passes and the competition by map, its tabs beyond ten maps", () => {
    const maps = Array.from({ length: 12 }, (_, i) => ({ sessionId: "s1", mapId: i, coordX: i, coordY: -i, harvested: 12 - i, exhausted: i }));
    const blocks = [1, 2, 1].map((blockIndex) => ({ sessionId: "s1", blockIndex, blockName: blockIndex === 1 ? "Frênes" : "Blé", startedAt: "2026-12-27 20:01:00" }));
    view(row({ type: "circuit" }), { ...emptyActivity(), mapPressure: maps, loops: [{ harvested: 5, exhausted: 5 }] }, blocks);
    expect(screen.getByTestId("stats-circuit-passages").textContent).toContain("Frênes 2 passages");
    const table = () => screen.getByTestId("stats-map-competition");
    expect(table().querySelectorAll("tbody tr")).toHaveLength(10);
    expect(table().querySelector("tbody td")!.textContent).toBe("11, -11");
    expect(screen.getByTestId("stats-session-competition").textContent).toContain("+ 2 autres cartes");
    fireEvent.click(screen.getByTestId("stats-map-tab-favourable"));
    expect(table().querySelector("tbody td")!.textContent).toBe("0, 0");
  });

  it("reads the competition through the session, the price meta with a stale price date, and the distribution by category", () => {
    const r = row({ kamas_value: 1200, combat_kamas_won: 30, price_observed_at: "2026-12-01 08:00:00" });
    const loops = [
      { startedAt: "2026-12-27 20:02:00", harvested: 3, exhausted: 1 },
      { startedAt: "2026-12-27 20:41:00", harvested: 1, exhausted: 1 },
    ];
    const harvests = [
      { resourceType: "frêne", displayed: 6, kamas: 1200 },
      { resourceType: "ortie", displayed: 2 },
    ];
    view(r, { ...emptyActivity(), loops, harvests, loot: [{ itemId: 5, quantity: 2, kamas: null }] });
    const through = screen.getByTestId("stats-session-pressure");
    expect(through.textContent).toContain("Au fil de la session");
    expect(through.textContent).toMatch(/par tranche de 5\s?min\./);
    expect(through.querySelectorAll(".stats-hour")).toHaveLength(9);
    const meta = screen.getByTestId("stats-price-meta").textContent!;
    expect(meta).toContain("Ressources 1 / 2 valorisées");
    expect(meta).toContain("Butin 0 / 1 valorisées");
    expect(meta).toContain("Kamas gagnés en combat 30");
    expect(screen.getByTestId("stats-price-stale").textContent).toContain("Relevé de plus de 7 jours");
    const groups = screen.getAllByTestId("stats-distribution-group").map((g) => g.querySelector("th")!.textContent);
    expect(groups).toEqual(["Autres ressources 1 / 2 valorisées", "Objets 0 / 1 valorisées"]);
  });

  it("shows no passages outside a circuit session", () => {
    view(row({ type: "farm" }), { ...emptyActivity(), loops: [{ harvested: 1, exhausted: 0 }] }, [{ sessionId: "s1", blockIndex: 1, blockName: "A", startedAt: "2026-12-27 20:01:00" }]);
    expect(screen.queryByTestId("stats-circuit-passages")).toBeNull();
  });
});
