import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { I18nextProvider } from "react-i18next";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { i18n } from "../i18n";
import { DEFAULT_FILTER, useMapFilter } from "../mapscreen/mapFilter";
import { typesOf } from "../mapscreen/resources";
import { BuilderResourceFilter } from "./BuilderPanel";
import { builderEnv, useSequenceBuilderStore } from "./builderStore";
import { setBot, testBackend } from "./testBackend";

beforeEach(() => {
  testBackend();
  setBot("stopped");
  useSequenceBuilderStore.getState().reset();
  useMapFilter.setState({ ...DEFAULT_FILTER, saved: [] });
});
afterEach(cleanup);

describe("the builder's resource filter", () => {
  it("shows the five categories, the builder's category on, and a toggle changes the categories the zones keep", () => {
    useSequenceBuilderStore.getState().startCreate("herbes");
    render(
      <I18nextProvider i18n={i18n()}>
        <BuilderResourceFilter />
      </I18nextProvider>,
    );
    const pressed = () => screen.getAllByRole("button").filter((b) => b.getAttribute("aria-pressed") === "true").map((b) => b.dataset.testid);
    expect(screen.getAllByRole("button").map((b) => b.textContent)).toEqual(["⛏ Minerais", "🪵 Bois", "🌿 Herbes", "🌾 Céréales", "🐟 Poissons"]);
    expect(pressed()).toEqual(["builder-filter-herbes"]);
    fireEvent.click(screen.getByTestId("builder-filter-bois"));
    expect(pressed()).toEqual(["builder-filter-bois", "builder-filter-herbes"]);
    expect(builderEnv.filterCategories()).toEqual(["bois", "herbes"]);
    fireEvent.click(screen.getByTestId("builder-filter-herbes"));
    expect(useMapFilter.getState().activeTypes).toEqual(typesOf("bois").map((r) => r.key));
  });
});
