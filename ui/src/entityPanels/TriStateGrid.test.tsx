import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { I18nextProvider } from "react-i18next";
import { afterEach, describe, expect, it } from "vitest";
import { createI18n } from "../i18n";
import { MISC_FAMILY } from "../stats/combat";
import { bestiaryItem, type RouteMonster } from "./CombatBlock";
import type { FilterState } from "./panelRules";
import { GRID_PAGE, TriStateGrid, type GridItem } from "./TriStateGrid";

const i18n = createI18n("fr");
afterEach(cleanup);

const MONSTERS: RouteMonster[] = [
  { id: 1, name: "Tofu", level: 10, familyId: 7, familyName: "Tofus" },
  { id: 2, name: "Tofu Royal", level: 40, familyId: 7, familyName: "Tofus" },
  { id: 3, name: "Bouftou", level: 5, familyId: 8, familyName: "Bouftous" },
  { id: 4, name: null, level: 20, familyId: MISC_FAMILY, familyName: null },
  { id: 5, name: "Inconnu", level: null, familyId: null, familyName: null },
];
const t = (key: string, values?: Record<string, unknown>) => i18n.t(key, values) as string;

function Harness({ items, absent, seen }: { items: GridItem[]; absent?: GridItem[]; seen: FilterState[] }) {
  const [state, setState] = useState<FilterState>({ selected: new Set(), excluded: new Set(), none: false });
  return (
    <TriStateGrid
      id="b"
      title="Monstres à combattre"
      searchLabel="Rechercher un monstre ou une famille"
      items={items}
      absent={absent}
      state={state}
      allowExclusion
      onChange={(next) => (seen.push(next), setState(next))}
    />
  );
}
function show(absent?: RouteMonster[]) {
  const seen: FilterState[] = [];
  render(
    <I18nextProvider i18n={i18n}>
      <Harness items={MONSTERS.map((m) => bestiaryItem(m, t))} absent={absent?.map((m) => bestiaryItem(m, t))} seen={seen} />
    </I18nextProvider>,
  );
  return seen;
}
const state = (testId: string) => screen.getByTestId(testId).getAttribute("data-state");
const listed = () => [...screen.getByTestId("b-items").querySelectorAll("button")].map((b) => b.getAttribute("data-testid"));

describe("the bestiary grid's families", () => {
  it("names unnamed monsters and families with the bestiary's fallbacks", () => {
    expect(MONSTERS.map((m) => bestiaryItem(m, t)).map((i) => [i.name, i.family?.name ?? null])).toEqual([
      ["Tofu", "Tofus"],
      ["Tofu Royal", "Tofus"],
      ["Bouftou", "Bouftous"],
      ["Monstre n°4", "Monstres divers"],
      ["Inconnu", null],
    ]);
    expect(bestiaryItem({ id: 9, name: "X", level: 1, familyId: 12, familyName: null }, t).family?.name).toBe("Famille sans nom");
  });

  it("a family tile cycles its members, shows 'mixed' when they differ, and a mixed family becomes selected", () => {
    show();
    expect(screen.getByTestId("b-family-7").textContent).toContain("2 éléments");
    expect(screen.getByTestId("b-item-5")).toBeTruthy(); // no family: listed beside the tiles
    fireEvent.click(screen.getByTestId("b-family-7"));
    expect(state("b-family-7")).toBe("excluded");
    expect(state("b-family-8")).toBe("selected");
    fireEvent.click(screen.getByTestId("b-open-7"));
    fireEvent.click(screen.getByTestId("b-item-1"));
    expect([state("b-item-1"), state("b-item-2")]).toEqual(["unselected", "excluded"]);
    expect(screen.getByTestId("b-crumb").textContent).toContain("Tofus");
    fireEvent.click(screen.getByTestId("b-back"));
    expect(state("b-family-7")).toBe("mixed");
    expect(screen.getByTestId("b-family-7").getAttribute("aria-pressed")).toBe("mixed");
    fireEvent.click(screen.getByTestId("b-family-7"));
    expect(state("b-family-7")).toBe("selected");
  });

  it("inside a family, select-all and deselect-all act on its members only", () => {
    const seen = show();
    fireEvent.click(screen.getByTestId("b-open-7"));
    fireEvent.click(screen.getByTestId("b-none"));
    expect(listed()).toEqual(["b-item-1", "b-item-2"]);
    expect([state("b-item-1"), state("b-item-2")]).toEqual(["unselected", "unselected"]);
    fireEvent.click(screen.getByTestId("b-back"));
    expect([state("b-family-7"), state("b-family-8"), state("b-item-5")]).toEqual(["unselected", "selected", "selected"]);
    fireEvent.click(screen.getByTestId("b-open-7"));
    // a search inside the family narrows its members, and the tools act on those shown
    fireEvent.change(screen.getByTestId("b-search"), { target: { value: "royal" } });
    expect(listed()).toEqual(["b-item-2"]);
    fireEvent.click(screen.getByTestId("b-all"));
    expect([state("b-item-2"), seen.at(-1)!.selected.has("1")]).toEqual(["selected", false]);
    fireEvent.change(screen.getByTestId("b-search"), { target: { value: "" } });
    fireEvent.click(screen.getByTestId("b-all"));
    // every monster selected again: the selected set is emptied
    expect(seen.at(-1)!.selected.size).toBe(0);
  });

  it("a search lists matching monsters, by their name or their family's, accents and case ignored; sorts reorder them", () => {
    show();
    fireEvent.change(screen.getByTestId("b-search"), { target: { value: "TOFUS" } });
    expect(listed()).toEqual(["b-item-1", "b-item-2"]);
    fireEvent.change(screen.getByTestId("b-search"), { target: { value: "divers" } });
    expect(listed()).toEqual(["b-item-4"]);
    fireEvent.change(screen.getByTestId("b-search"), { target: { value: "o" } });
    expect(listed()).toEqual(["b-item-5", "b-item-3", "b-item-1", "b-item-4", "b-item-2"]);
    fireEvent.change(screen.getByTestId("b-sort"), { target: { value: "name" } });
    expect(listed()).toEqual(["b-item-3", "b-item-5", "b-item-4", "b-item-1", "b-item-2"]);
    fireEvent.click(screen.getByTestId("b-direction"));
    expect(screen.getByTestId("b-direction").getAttribute("aria-label")).toBe("Ordre décroissant");
    expect(listed()).toEqual(["b-item-2", "b-item-1", "b-item-4", "b-item-5", "b-item-3"]);
    expect(screen.queryByTestId("b-sort")!.querySelectorAll("option")).toHaveLength(2); // no quantity for monsters
  });

  it("family tiles follow the sort of their first member; the reset clears the search and closes the family", () => {
    show();
    const tiles = () => [...screen.getByTestId("b-families").querySelectorAll("[data-testid^='b-family-']")].map((b) => b.getAttribute("data-testid"));
    expect(tiles()).toEqual(["b-family-8", "b-family-7", "b-family--1"]);
    fireEvent.click(screen.getByTestId("b-direction"));
    expect(tiles()).toEqual(["b-family-7", "b-family--1", "b-family-8"]);
    fireEvent.click(screen.getByTestId("b-open-8"));
    fireEvent.click(screen.getByTestId("b-item-3"));
    fireEvent.click(screen.getByTestId("b-reset"));
    expect(screen.queryByTestId("b-crumb")).toBeNull();
    expect(state("b-family-8")).toBe("selected");
    expect((screen.getByTestId("b-reset") as HTMLButtonElement).disabled).toBe(true);
  });
});

describe("the route's absentees in the grid", () => {
  const ABSENT: RouteMonster[] = [
    { id: 20, name: "Tofu Maléfique", level: 60, familyId: 7, familyName: "Tofus" },
    { id: 21, name: "Tofu Ventripotent", level: 30, familyId: 7, familyName: "Tofus" },
    { id: 30, name: "Bouftou Royal", level: 50, familyId: 8, familyName: "Bouftous" },
  ];
  const absentIds = () => [...document.querySelectorAll("[data-testid^=b-absent-item-]")].map((e) => e.getAttribute("data-testid")!.replace("b-absent-item-", ""));
  it("an opened family lists its absentees under « absent de ce parcours », in the grid's order and not choosable", () => {
    const seen = show(ABSENT);
    expect(absentIds()).toEqual([]);
    fireEvent.click(screen.getByTestId("b-open-7"));
    const block = screen.getByTestId("b-absent-7");
    expect(block.querySelector("p")!.textContent).toBe("absent de ce parcours");
    expect(absentIds()).toEqual(["21", "20"]);
    expect(block.querySelector("button")).toBeNull();
    fireEvent.click(screen.getByTestId("b-absent-item-21"));
    expect(seen).toEqual([]);
    expect(block.textContent).toContain("Tofu Ventripotent niv. 30");
  });
  it("a search lists the absentees it reaches, each family named", () => {
    show(ABSENT);
    fireEvent.change(screen.getByTestId("b-search"), { target: { value: "royal" } });
    expect(absentIds()).toEqual(["30"]);
    expect(screen.getByTestId("b-absent-8").querySelector("p")!.textContent).toBe("Bouftous — absent de ce parcours");
    fireEvent.change(screen.getByTestId("b-search"), { target: { value: "tofus" } });
    expect(absentIds()).toEqual(["21", "20"]);
  });
});

describe("a long list shown a page at a time", () => {
  // one family more than a page long, and a few loose monsters
  const many: GridItem[] = Array.from({ length: GRID_PAGE + 30 }, (_, i) => ({ id: String(i + 1), name: `Larve ${i + 1}`, level: 1 + i, family: { id: "9", name: "Larves" } }));
  function showMany() {
    const seen: FilterState[] = [];
    render(
      <I18nextProvider i18n={i18n}>
        <Harness items={many} seen={seen} />
      </I18nextProvider>,
    );
    return seen;
  }
  it.each([
    ["a search reaching every item", (): void => void fireEvent.change(screen.getByTestId("b-search"), { target: { value: "larve" } })],
    ["an opened family", (): void => void fireEvent.click(screen.getByTestId("b-open-9"))],
  ])("%s shows a page, then the rest on demand, and a new list starts again at a page", (_what, open) => {
    showMany();
    open();
    expect(listed()).toHaveLength(GRID_PAGE);
    expect(screen.getByTestId("b-more").textContent).toContain(`${GRID_PAGE} sur ${GRID_PAGE + 30} affichés`);
    fireEvent.click(screen.getByRole("button", { name: "Afficher 30 de plus" }));
    expect(listed()).toHaveLength(GRID_PAGE + 30);
    expect(screen.queryByTestId("b-more")).toBeNull();
    fireEvent.change(screen.getByTestId("b-search"), { target: { value: "larve 1" } });
    // "Larve 1", "Larve 10".."19", "Larve 100".."150": fewer than a page
    expect(listed()).toHaveLength(1 + 10 + 51);
    fireEvent.change(screen.getByTestId("b-search"), { target: { value: "larve" } });
    expect(listed()).toHaveLength(GRID_PAGE);
  });
  it("the tools act on every match, shown or not", () => {
    const seen = showMany();
    fireEvent.change(screen.getByTestId("b-search"), { target: { value: "larve" } });
    fireEvent.click(screen.getByTestId("b-none"));
    expect(seen.at(-1)!.none).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Afficher 30 de plus" }));
    expect(state(`b-item-${GRID_PAGE + 30}`)).toBe("unselected");
  });
});
