// The advanced search overlay as the user meets it: the criteria tabs (harvest with its origin
// switch, combat) show one set of criteria at a time while every chosen criterion keeps applying.
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { I18nextProvider } from "react-i18next";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { createI18n } from "../i18n";
import { useWorldmapData } from "../routes/worldmapData";
import { testBackend } from "../routes/testBackend";
import { AdvancedSearch } from "./AdvancedSearch";

const i18n = createI18n("fr");
afterEach(cleanup);
beforeEach(() => {
  useWorldmapData.setState({ sequences: [], circuits: [] });
  testBackend({
    list_sequences: [
      { id: "mine", name: "Mine d'Astrub", map_count: 3, monster_ids: [], categories: ["minerais"], resources: ["fer"] },
      { id: "forest", name: "Forêt", map_count: 2, monster_ids: [], categories: ["bois"], resources: ["bois_de_frene"] },
    ],
    list_circuits: [],
    get_seasonal_closures: [],
  });
});

const renderSearch = () =>
  render(
    <I18nextProvider i18n={i18n}>
      <AdvancedSearch />
    </I18nextProvider>,
  );
const panel = (id: string) => document.getElementById(id)!;
const shown = () => ["search-criteria-panel-harvest", "search-criteria-panel-combat", "search-origin-panel-harvest", "search-origin-panel-loot"].filter((id) => !panel(id).hidden);

describe("the advanced search's criteria tabs", () => {
  it("open on the harvest tab and its gathered resources; each tab shows its own criteria", () => {
    renderSearch();
    expect(screen.getByTestId("search-criteria-harvest").getAttribute("aria-selected")).toBe("true");
    expect(screen.getByTestId("search-criteria-harvest").textContent).toBe("Récolte");
    expect(screen.getByTestId("search-origin-harvest").textContent).toBe("Métiers");
    expect(shown()).toEqual(["search-criteria-panel-harvest", "search-origin-panel-harvest"]);
    fireEvent.click(screen.getByTestId("search-origin-loot"));
    expect(shown()).toEqual(["search-criteria-panel-harvest", "search-origin-panel-loot"]);
    fireEvent.click(screen.getByTestId("search-criteria-combat"));
    expect(shown()).toEqual(["search-criteria-panel-combat", "search-origin-panel-loot"]);
    // the arrow keys move along the tabs, wrapping, and the focus follows
    fireEvent.keyDown(screen.getByTestId("search-criteria-combat"), { key: "ArrowRight" });
    expect(screen.getByTestId("search-criteria-harvest").getAttribute("aria-selected")).toBe("true");
    expect(document.activeElement).toBe(screen.getByTestId("search-criteria-harvest"));
    fireEvent.keyDown(screen.getByTestId("search-origin-loot"), { key: "Home" });
    expect(shown()).toEqual(["search-criteria-panel-harvest", "search-origin-panel-harvest"]);
  });

  it("a chosen resource keeps listing its routes on the other tab, and the tabs count what they hold", async () => {
    renderSearch();
    await useWorldmapData.getState().loadSequences();
    fireEvent.click(within(screen.getByTestId("search-type-fer")).getByRole("checkbox"));
    await screen.findByTestId("search-result-mine");
    expect(screen.getByTestId("search-criteria-harvest-count").textContent).toBe("1");
    expect(screen.getByTestId("search-origin-harvest-count").textContent).toBe("1");
    expect(screen.queryByTestId("search-origin-loot-count")).toBeNull();
    fireEvent.click(screen.getByTestId("search-criteria-combat"));
    expect(screen.getByTestId("search-result-mine")).toBeTruthy();
    expect(screen.queryByTestId("search-result-forest")).toBeNull();
    fireEvent.click(screen.getByTestId("advanced-search-reset"));
    expect(screen.queryByTestId("search-criteria-harvest-count")).toBeNull();
    await screen.findByRole("heading", { name: "Récents" });
  });
});
