// The hunt catalogue's sorts: their order (places without the figure last, ties by name) and sections.
import { describe, expect, it } from "vitest";
import type { EntityFigures } from "../stats/entityFigures";
import { huntSections, wonShare, type HuntItem } from "./huntSort";

const fig = (over: Partial<EntityFigures>): EntityFigures => ({ kamasPerHour: null, xpPerHour: null, unitSeconds: null, resourcesPerHour: null, unitsDone: null, unitsStarted: null, sessions: null, kamasPerUnit: null, xpPerUnit: null, ...over });
const item = (name: string, runs: number, figures?: EntityFigures): HuntItem<string> => ({ place: name, name, runs, figures });
const ITEMS = [
  item("Œil de la tour", 10, fig({ kamasPerHour: 150_000, xpPerHour: 2_000_000, unitSeconds: 1500, unitsDone: 2, unitsStarted: 2 })),
  item("Baie", 9, fig({ kamasPerHour: 600_000, xpPerHour: 50_000, unitSeconds: 4000, unitsDone: 1, unitsStarted: 3 })),
  item("3 Coffres", 0),
  item("Archipel", 1, fig({ kamasPerHour: 1_200_000, unitSeconds: 300, unitsDone: 3, unitsStarted: 4 })),
];
const order = (sort: string) => huntSections(ITEMS, sort).map((s) => [s.id, s.items.map((i) => i.name)]);

describe("the hunt catalogue's sorts", () => {
  it.each([
    ["alphaAsc", [["letter:#", ["3 Coffres"]], ["letter:A", ["Archipel"]], ["letter:B", ["Baie"]], ["letter:O", ["Œil de la tour"]]]],
    ["mostUsed", [["catalogue.section.atLeast:10", ["Œil de la tour"]], ["catalogue.section.range:1-9", ["Baie", "Archipel"]], ["catalogue.section.neverRun", ["3 Coffres"]]]],
    ["leastUsed", [["catalogue.section.neverRun", ["3 Coffres"]], ["catalogue.section.range:1-9", ["Archipel", "Baie"]], ["catalogue.section.atLeast:10", ["Œil de la tour"]]]],
    [
      "kamasPerHour",
      [["catalogue.section.atLeast:1000000-kamasPerHour", ["Archipel"]], ["catalogue.section.range:500000-1000000-kamasPerHour", ["Baie"]], ["catalogue.section.range:100000-500000-kamasPerHour", ["Œil de la tour"]], ["catalogue.section.neverRun", ["3 Coffres"]]],
    ],
    // a place played without experience figure goes with those never played, by name
    ["xpPerHour", [["catalogue.section.atLeast:1000000-xpPerHour", ["Œil de la tour"]], ["catalogue.section.under:100000-xpPerHour", ["Baie"]], ["catalogue.section.neverRun", ["3 Coffres", "Archipel"]]]],
    ["duration", [["catalogue.section.under:10-duration", ["Archipel"]], ["catalogue.section.range:10-30-duration", ["Œil de la tour"]], ["catalogue.section.atLeast:60-duration", ["Baie"]], ["catalogue.section.neverRun", ["3 Coffres"]]]],
    ["completed", [["catalogue.section.atLeast:100-completed", ["Œil de la tour"]], ["catalogue.section.range:50-100-completed", ["Archipel"]], ["catalogue.section.under:50-completed", ["Baie"]], ["catalogue.section.neverRun", ["3 Coffres"]]]],
    ["an unknown key", [["letter:#", ["3 Coffres"]], ["letter:A", ["Archipel"]], ["letter:B", ["Baie"]], ["letter:O", ["Œil de la tour"]]]],
  ])("%s", (sort, expected) => expect(order(sort)).toEqual(expected));

  it("the share of hunts won stays within 0…1 and is none without hunts started", () => {
    expect(wonShare(fig({ unitsDone: 1, unitsStarted: 4 }))).toBe(0.25);
    expect(wonShare(fig({ unitsDone: 5, unitsStarted: 4 }))).toBe(1);
    expect(wonShare(fig({ unitsDone: 0, unitsStarted: 0 }))).toBeNull();
    expect(wonShare(fig({ unitsDone: null, unitsStarted: 2 }))).toBe(0);
    expect(wonShare(undefined)).toBeNull();
  });
});
