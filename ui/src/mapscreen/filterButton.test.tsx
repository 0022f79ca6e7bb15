import { cleanup, render, screen } from "@testing-library/react";
import { I18nextProvider } from "react-i18next";
import { afterEach, describe, expect, it } from "vitest";
import { i18n } from "../i18n";
import { FilterPanel } from "./CataloguePanel";
import { DEFAULT_FILTER, useMapFilter } from "./mapFilter";
import { typesOf } from "./resources";

afterEach(cleanup);

describe("the catalogue's filter button", () => {
  it.each([
    { name: "nothing on", types: [] as string[], monsters: [] as number[], label: "Filtre", badge: null },
    { name: "one category", types: typesOf("bois").map((r) => r.key), monsters: [], label: "Filtre 1", badge: "1" },
    { name: "a type of a category and a monster", types: ["fer"], monsters: [12], label: "Filtre 2", badge: "2" },
  ])("$name: its name holds the count it shows", ({ types, monsters, label, badge }) => {
    useMapFilter.setState({ ...DEFAULT_FILTER, activeTypes: types, activeMonsters: monsters });
    render(
      <I18nextProvider i18n={i18n()}>
        <FilterPanel routes={[]} />
      </I18nextProvider>,
    );
    const button = screen.getByTestId("catalogue-filter");
    expect(button.getAttribute("aria-label")).toBe(label);
    expect(screen.queryByTestId("catalogue-filter-count")?.textContent ?? null).toBe(badge);
  });
});
