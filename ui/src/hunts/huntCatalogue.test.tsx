import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { I18nextProvider } from "react-i18next";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setInvoke } from "../api/backend";
import { createI18n, i18n, setI18n } from "../i18n";
import { resetEntityFiguresForAccountSwitch } from "../stats/entityFigures";
import { useAppStore } from "../stores/app";
import { HuntCatalogue } from "./HuntLayer";
import { useMapFilter } from "../mapscreen/mapFilter";
import { useBotStore } from "../bot/store";

// one played hunt place: two sessions of one hunt each, one won; one hour played, 12,000 kamas
const FIGURES = [{ source_file: "hunt://128452097", kamas_value: 12_000, played_s: 3600, loop_count: 0, experience: 0, sessions: 2, hunt_session_ids: ["s1", "s2"] }];
const HUNTS = [
  { sessionId: "s1", huntId: 1, won: true },
  { sessionId: "s2", huntId: 2, won: false },
];

let failing = false;
beforeEach(() => {
  setI18n(createI18n("fr"));
  resetEntityFiguresForAccountSwitch();
  useAppStore.setState({ selectedWorldId: 1 });
  useMapFilter.setState({ huntSort: "alphaAsc", closedSections: {} });
  failing = false;
  setInvoke((async (cmd: string) => {
    if (cmd === "get_entity_figures") {
      if (failing) throw new Error("❌ Erreur lecture chiffres");
      return FIGURES;
    }
    if (cmd === "get_sessions_hunts") return HUNTS;
    return null;
  }) as never);
});
afterEach(cleanup);

const rowFigures = async (placeId: string) => {
  render(<I18nextProvider i18n={i18n()}><HuntCatalogue /></I18nextProvider>);
  const row = (await screen.findAllByTestId("hunt-row")).find((r) => r.dataset.huntId === placeId)!;
  const slots = await vi.waitFor(() => {
    const s = row.querySelector<HTMLElement>('[data-testid="hunt-row-figures"]');
    if (!s || s.getAttribute("aria-busy")) throw new Error("still loading");
    return s;
  });
  return Object.fromEntries([...slots.querySelectorAll<HTMLElement>("[data-slot]")].map((s) => [s.dataset.slot, s.querySelector(".figure-slot-value")!.textContent]));
};

describe("the hunt catalogue's figures", () => {
  it("a played place shows its hunts won of those started and its kamas per hour", async () => {
    const f = await rowFigures("treasure-chest");
    expect(f.completion).toBe("1 / 2");
    expect(f.kamasPerHour).toBe("12K");
  });

  it.each([
    ["a place never played", "travelers-tower", false],
    ["a failed load", "treasure-chest", true],
  ])("%s shows no value, never a pending mark", async (_name, place, fails) => {
    failing = fails;
    const f = await rowFigures(place);
    expect(Object.values(f)).toEqual(["–", "–", "–", "–"]);
  });
});

describe("the hunt catalogue's sorts and row detail", () => {
  const sections = () => screen.getAllByTestId("hunt-section").map((s) => [s.querySelector(".catalogue-section span")!.textContent, within(s).queryAllByTestId("hunt-row").map((r) => r.dataset.huntId)]);

  it("offers the hunt sorts under « Trier »; a figure sort puts the place never played last, under « Jamais lancé »", async () => {
    render(<I18nextProvider i18n={i18n()}><HuntCatalogue /></I18nextProvider>);
    const sort = screen.getByRole("combobox", { name: "Trier" });
    expect([...sort.querySelectorAll("option")].map((o) => o.textContent)).toEqual(["A → Z", "Plus → moins utilisé", "Moins → plus utilisé", "Kamas / heure", "XP / heure", "Durée moyenne", "Taux de réussite"]);
    // both places go by the daily hunt's name without their game texts: one letter
    expect(sections()).toEqual([["C", ["treasure-chest", "travelers-tower"]]]);
    fireEvent.change(sort, { target: { value: "completed" } });
    expect(useMapFilter.getState().huntSort).toBe("completed");
    // one of two hunts won
    await vi.waitFor(() => expect(sections()).toEqual([["50 à 100 %", ["treasure-chest"]], ["Jamais lancé", ["travelers-tower"]]]));
    // a folded section keeps its header
    fireEvent.click(screen.getAllByTestId("hunt-section")[0]!.querySelector("button")!);
    expect(sections()).toEqual([["50 à 100 %", []], ["Jamais lancé", ["travelers-tower"]]]);
  });

  it("a row's detail shows the place's figure tiles and the chest's guardian; a place never played shows none", async () => {
    render(<I18nextProvider i18n={i18n()}><HuntCatalogue /></I18nextProvider>);
    const row = (id: string) => screen.getAllByTestId("hunt-row").find((r) => r.dataset.huntId === id)!;
    const expand = within(row("treasure-chest")).getByTestId("hunt-expand");
    fireEvent.click(expand);
    expect(expand.getAttribute("aria-expanded")).toBe("true");
    const detail = within(row("treasure-chest")).getByTestId("hunt-detail");
    const tiles = () => Object.fromEntries([...detail.querySelectorAll<HTMLElement>("[data-tile]")].map((x) => [x.querySelector("dt")!.textContent, x.querySelector("dd")!.textContent]));
    // one hour for two hunts, 12,000 kamas
    await vi.waitFor(() => expect(tiles()).toEqual({ "Kamas / heure": "12\u202f000", "XP / heure": "0", "Durée / chasse": "30:00", "Chasses gagnées": "1 / 2" }));
    expect(within(detail).getByTestId("hunt-detail-bestiary").querySelector("h4")!.textContent).toBe("Bestiaire · niveaux");
    await vi.waitFor(() => expect(within(detail).getByTestId("hunt-detail-bestiary").textContent).toContain("Monstre n°7024"));
    // another row's detail replaces it; clicking the open row closes it
    fireEvent.click(within(row("travelers-tower")).getByTestId("hunt-expand"));
    expect(within(row("treasure-chest")).queryByTestId("hunt-detail")).toBeNull();
    const other = within(row("travelers-tower")).getByTestId("hunt-detail");
    expect([...other.querySelectorAll("dd")].map((d) => d.textContent)).toEqual(["–", "–", "–", "–"]);
    fireEvent.click(within(row("travelers-tower")).getByTestId("hunt-expand"));
    expect(screen.queryByTestId("hunt-detail")).toBeNull();
  });
});

describe("the hunt catalogue's rows", () => {
  it.each([
    ["a hunt on this place", "running", { kind: "hunt", entityId: "128452097" }, ["treasure-chest"]],
    ["a hunt elsewhere", "running", { kind: "hunt", entityId: "1" }, []],
    ["a sequence on that map id", "running", { kind: "sequence", entityId: "128452097" }, []],
    ["a finished run", "stopped", { kind: "hunt", entityId: "128452097" }, []],
  ] as const)("%s marks running only its place", async (_name, botState, currentRun, marked) => {
    useBotStore.setState({ botState, currentRun: { ...currentRun } });
    render(<I18nextProvider i18n={i18n()}><HuntCatalogue /></I18nextProvider>);
    const rows = await screen.findAllByTestId("hunt-row");
    expect(rows.filter((r) => within(r).queryByTestId("hunt-row-running")).map((r) => r.dataset.huntId)).toEqual(marked);
    // a hunt harvests nothing and fights the chest's guardian
    for (const r of rows) {
      const icons = within(r).getByTestId("hunt-row-activities");
      expect(within(icons).getByRole("img", { name: "Combat" })).toBeTruthy();
      expect(icons.textContent).toContain("1 monstre");
    }
    useBotStore.setState({ botState: "stopped", currentRun: null });
  });
});
