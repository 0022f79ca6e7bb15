// The yield sorts of the catalogue: best first, routes without a figure last by name, and their sections.
import { describe, expect, it } from "vitest";
import { intoSections, sortRoutes, yieldSection, type CatalogueRoute } from "./catalogue";

const route = (id: string, yields?: CatalogueRoute["yields"]): CatalogueRoute => ({
  id,
  name: id,
  createdAt: null,
  runs: 0,
  categories: [],
  resources: [],
  monsterIds: [],
  monsterNames: [],
  zone: null,
  sourceFile: null,
  mapCount: 1,
  yields,
});

describe("yield sorts", () => {
  it.each([
    ["kamasPerHour", 1_000_000, { key: "catalogue.section.atLeast", values: { min: 1_000_000 } }],
    ["kamasPerHour", 999_999, { key: "catalogue.section.range", values: { min: 500_000, max: 1_000_000 } }],
    ["xpPerHour", 100_000, { key: "catalogue.section.range", values: { min: 100_000, max: 500_000 } }],
    ["xpPerHour", 99_999, { key: "catalogue.section.under", values: { max: 100_000 } }],
    ["resourcesPerHour", 500, { key: "catalogue.section.range", values: { min: 500, max: 1_000 } }],
    ["duration", 9 * 60, { key: "catalogue.section.under", values: { max: 10 } }],
    ["duration", 45 * 60, { key: "catalogue.section.range", values: { min: 30, max: 60 } }],
    ["duration", 3 * 3600, { key: "catalogue.section.atLeast", values: { min: 60 } }],
    ["kamasPerHour", undefined, { key: "catalogue.section.neverRun" }],
    ["kamasPerHour", Number.NaN, { key: "catalogue.section.neverRun" }],
  ] as const)("%s %s → %o", (sort, figure, section) => expect(yieldSection(sort, figure)).toEqual(section));

  it("the best first, the shortest for the duration, routes without a figure last by name", () => {
    const routes = [route("zeta"), route("b", { kamasPerHour: 200_000, duration: 1_200 }), route("alpha"), route("a", { kamasPerHour: 2_000_000, duration: 4_000 })];
    expect(sortRoutes(routes, "kamasPerHour", 0).map((r) => r.route.id)).toEqual(["a", "b", "alpha", "zeta"]);
    expect(sortRoutes(routes, "duration", 0).map((r) => r.route.id)).toEqual(["b", "a", "alpha", "zeta"]);
    expect(intoSections(sortRoutes(routes, "kamasPerHour", 0)).map((s) => [s.id, s.items.length])).toEqual([
      ["catalogue.section.atLeast:1000000", 1],
      ["catalogue.section.range:100000-500000", 1],
      ["catalogue.section.neverRun", 2],
    ]);
  });
});
