import { describe, expect, it } from "vitest";
import { mergeTraits, NO_FILTER, NO_TRAITS, railChoices, railPasses, toggled, traitsOf, type Traits } from "./railFilter";

describe("the planning rail's filters", () => {
  it("reads a route's categories from its list and its resources, and its monsters once each", () => {
    // "fer" is an ore and "bois_de_frene" a wood (in any case); an unknown resource and a category the game lacks add nothing
    expect(traitsOf(["poissons", "lave"], ["fer", "BOIS_DE_FRENE", "pierre-lune", 3], [31, 31, "x", 4.5, 12])).toEqual({ categories: ["minerais", "bois", "poissons"], monsterIds: [31, 12] });
    expect(traitsOf(null, undefined, {})).toEqual(NO_TRAITS);
    // a circuit has its members' traits
    expect(mergeTraits([traitsOf([], ["ble"], [1]), traitsOf([], ["fer"], [1, 2]), NO_TRAITS])).toEqual({ categories: ["minerais", "cereales"], monsterIds: [1, 2] });
  });

  const ore: Traits = { categories: ["minerais"], monsterIds: [] };
  const oreAndBoars: Traits = { categories: ["minerais", "bois"], monsterIds: [7] };
  const boars: Traits = { categories: [], monsterIds: [7, 8] };
  it.each([
    { name: "no choice keeps everything, a hunt too", filter: NO_FILTER, kept: [true, true, true, true] },
    { name: "a category keeps those with it", filter: { categories: ["minerais" as const], monsters: [] }, kept: [true, true, false, false] },
    { name: "two categories keep those with either", filter: { categories: ["bois" as const, "herbes" as const], monsters: [] }, kept: [false, true, false, false] },
    { name: "a monster keeps those where it lives", filter: { categories: [], monsters: [8] }, kept: [false, false, true, false] },
    { name: "a category and a monster keep those with both", filter: { categories: ["minerais" as const], monsters: [7] }, kept: [false, true, false, false] },
  ])("$name", ({ filter, kept }) => {
    expect([ore, oreAndBoars, boars, NO_TRAITS].map((t) => railPasses(t, filter))).toEqual(kept);
  });

  it("offers the choices the listed entities have, with their counts", () => {
    expect(railChoices([ore, oreAndBoars, boars, NO_TRAITS])).toEqual({
      categories: [
        { category: "minerais", count: 2 },
        { category: "bois", count: 1 },
      ],
      monsters: [
        { id: 7, count: 2 },
        { id: 8, count: 1 },
      ],
    });
    expect(railChoices([])).toEqual({ categories: [], monsters: [] });
    expect(toggled([1, 2], 2)).toEqual([1]);
    expect(toggled([1], 2)).toEqual([1, 2]);
  });
});
