import { typesOf } from "../mapscreen/resources";
import { MISC_FAMILY } from "../stats/combat";
import { absentMonsters, routeMonsters } from "./routeMonsters";
import { describe, expect, it } from "vitest";
import { PAUSE_DURATION_CHOICES } from "../settings/records";
import {
  bestiaryFilter,
  bestiaryLists,
  captureChoice,
  captureFields,
  clampRange,
  combatBadges,
  cycleItem,
  cycleFamily,
  defaultSort,
  familyState,
  groupFamilies,
  setStates,
  sortItems,
  foldText,
  levelBounds,
  postureLabel,
  itemState,
  loopChoices,
  memberPausesAvailable,
  moveChest,
  frequencyText,
  nearestChoice,
  floorOfDrop,
  saleExcludedTypes,
  saleTypesFilter,
  toggleLotSize,
  toleratedDrop,
  pauseBehavior,
  pauseBehaviorFields,
  resourceGrid,
  resourceTypesOf,
  positionValue,
  selectHarvestTypes,
  showsMarkup,
  sliderPositions,
  strategyLabel,
  toggleChest,
  travelChoice,
  aggressionChoice,
  valuePosition,
  type FilterState,
} from "./panelRules";

const ROUTE = ["ble", "frene", "orge"];

describe("the harvest filter drives the harvest switch", () => {
  it.each([
    ["deselecting every resource turns harvest off", { disabled: [], on: true }, [], { disabledResourceTypes: ["ble", "frene", "orge"], harvestEnabled: false }],
    ["selecting one while off turns it on again", { disabled: ["ble", "frene", "orge"], on: false }, ["orge"], { disabledResourceTypes: ["ble", "frene"], harvestEnabled: true }],
    ["deselecting one keeps harvest on", { disabled: [], on: true }, ["ble", "orge"], { disabledResourceTypes: ["frene"], harvestEnabled: true }],
    ["deselecting one while off keeps it off", { disabled: ["ble"], on: false }, ["orge"], { disabledResourceTypes: ["ble", "frene"], harvestEnabled: false }],
    ["stored types off the route stay disabled", { disabled: ["lin"], on: true }, ROUTE, { disabledResourceTypes: ["lin"], harvestEnabled: true }],
  ])("%s", (_name, { disabled, on }, selected, expected) => {
    expect(selectHarvestTypes({ routeTypes: ROUTE, disabledResourceTypes: disabled, harvestEnabled: on }, selected)).toEqual(expected);
  });

  it("a route without resources leaves the switch alone", () => {
    expect(selectHarvestTypes({ routeTypes: [], disabledResourceTypes: [], harvestEnabled: true }, []).harvestEnabled).toBe(true);
  });
});

describe("the tri-state grid", () => {
  const all = ["a", "b", "c"];
  const f = (selected: string[] = [], excluded: string[] = [], none = false): FilterState => ({ selected: new Set(selected), excluded: new Set(excluded), none });
  const states = (s: FilterState) => all.map((id) => itemState(s, id));

  it("reads an item's state from the three parts", () => {
    expect(states(f())).toEqual(["selected", "selected", "selected"]);
    expect(states(f([], [], true))).toEqual(["unselected", "unselected", "unselected"]);
    expect(states(f(["a"], ["c"]))).toEqual(["selected", "unselected", "excluded"]);
  });

  it.each([
    ["with exclusion: neutral → selected → excluded → neutral", true, ["selected", "excluded", "unselected"]],
    ["without: neutral ↔ selected", false, ["selected", "unselected", "selected"]],
  ])("%s", (_name, allowExclusion, expected) => {
    let s = f([], [], true);
    const seen: string[] = [];
    for (let i = 0; i < 3; i++) {
      s = cycleItem(s, "a", all, allowExclusion);
      seen.push(itemState(s, "a"));
    }
    expect(seen).toEqual(expected);
  });

  it("selecting every remaining item empties the selected set", () => {
    const s = cycleItem(f(["a", "b"], [], false), "c", all, false);
    expect([s.selected.size, s.none, states(s)]).toEqual([0, false, ["selected", "selected", "selected"]]);
  });

  it("deselecting the last selected item leaves none selected", () => {
    const s = cycleItem(f(["a"]), "a", all, false);
    expect(states(s)).toEqual(["unselected", "unselected", "unselected"]);
  });

  it.each([
    // [name, start, family members, exclusion allowed, family state before, states after the click]
    ["all selected: the family goes excluded, the rest stays selected", f(), ["a", "b"], true, "selected", ["excluded", "excluded", "selected"]],
    ["all selected without exclusion: the family goes neutral", f(), ["a", "b"], false, "selected", ["unselected", "unselected", "selected"]],
    ["excluded family goes neutral", f([], ["a", "b"], true), ["a", "b"], true, "excluded", ["unselected", "unselected", "unselected"]],
    ["neutral family goes selected", f(["c"]), ["a", "b"], true, "unselected", ["selected", "selected", "selected"]],
    ["a mixed family becomes selected, its excluded member too", f(["a"], ["b"]), ["a", "b"], true, "mixed", ["selected", "selected", "unselected"]],
  ] as const)("a family click: %s", (_name, start, members, allowExclusion, before, after) => {
    expect(familyState(start, members)).toBe(before);
    expect(states(cycleFamily(start, members, all, allowExclusion))).toEqual(after);
  });

  it("a family whose click selects every remaining item empties the selected set", () => {
    const s = cycleFamily(f(["c"], ["a"]), ["a", "b"], all, true);
    expect([states(s), s.selected.size, s.none]).toEqual([["selected", "selected", "selected"], 0, false]);
  });

  it("a family's select-all and deselect-all leave the other families and the exclusions alone", () => {
    const start = f([], ["b"]);
    const off = setStates(start, ["a"], "unselected", all);
    expect(states(off)).toEqual(["unselected", "excluded", "selected"]);
    expect(states(setStates(off, ["a"], "selected", all))).toEqual(["selected", "excluded", "selected"]);
    expect(states(setStates(off, ["c"], "unselected", all))).toEqual(["unselected", "excluded", "unselected"]);
  });
});

describe("the panel's other rules", () => {
  it.each([
    ["a single-map sequence is camping with 'Normal' disabled", 1, "normal", "desktop", { mode: "camping", normalDisabled: true, campingDisabled: false }],
    ["two maps: the stored choice", 2, "normal", "desktop", { mode: "normal", normalDisabled: false, campingDisabled: false }],
    ["the touch layout does not offer camping", 2, "normal", "touch", { mode: "normal", normalDisabled: false, campingDisabled: true }],
    ["the touch layout shows a stored camping as it is", 2, "camping", "touch", { mode: "camping", normalDisabled: false, campingDisabled: true }],
  ] as const)("%s", (_n, maps, stored, layout, expected) => expect(travelChoice(maps, stored, layout)).toEqual(expected));

  it.each([
    ["desktop", "manual", "manual", ["manual", "surrender", "fight"]],
    ["touch", "manual", "fight", ["surrender", "fight"]],
    ["touch", "surrender", "surrender", ["surrender", "fight"]],
  ] as const)("aggression in the %s layout: stored %s shows %s", (layout, stored, shown, offered) => expect(aggressionChoice(stored, layout)).toEqual({ shown, offered }));

  it("a member repeated once has no pauses", () => {
    expect([1, 2, 25].map(memberPausesAvailable)).toEqual([false, true, true]);
  });

  it("the only checked chest stays checked; others come and go; the order moves", () => {
    expect(toggleChest(["bank"], "bank")).toEqual(["bank"]);
    expect(toggleChest(["bank", "guild"], "bank")).toEqual(["guild"]);
    expect(toggleChest(["bank"], "havenbag")).toEqual(["bank", "havenbag"]);
    expect(moveChest(["havenbag", "bank", "guild"], 2, 0)).toEqual(["guild", "havenbag", "bank"]);
    expect(moveChest(["havenbag"], 0, 3)).toEqual(["havenbag"]);
  });

  it("'Par boucles' starts at 1 for dungeons and at 2 for sequences, up to 25", () => {
    expect([loopChoices("dungeon")[0], loopChoices("sequence")[0], loopChoices("circuit").at(-1)]).toEqual([1, 2, 25]);
  });

  it("'Ambitieux' alone shows the markup", () => {
    expect((["fast", "aligned", "patient", "ambitious"] as const).map(showsMarkup)).toEqual([false, false, false, true]);
  });
});

describe("the transport strategy slider", () => {
  const values: Record<number, string[]> = {
    3: ["0", "3", "6"],
    4: ["0", "2", "4", "6"],
    5: ["0", "2", "3", "5", "6"],
    6: ["0", "1", "2", "4", "5", "6"],
    7: ["0", "1", "2", "3", "4", "5", "6"],
  };
  it.each(Object.entries(values).map(([n, v]) => [Number(n), v] as const))("with %i positions the values are %j, and each shows back at its position", (n, expected) => {
    const shown = Array.from({ length: n }, (_, i) => positionValue(i, n));
    expect(shown).toEqual(expected);
    shown.forEach((v, i) => expect(valuePosition(v, n)).toBe(i));
  });

  it("the positions come from the last computation, clamped to 3..7, 7 when unknown", () => {
    expect([sliderPositions(2), sliderPositions(5), sliderPositions(12), sliderPositions(null)]).toEqual([3, 5, 7, 7]);
  });

  it("labels: fast for 0-1, balanced for 2-4, economic for 5-6", () => {
    expect(["0", "1", "2", "4", "5", "6"].map(strategyLabel)).toEqual(["fast", "fast", "balanced", "balanced", "economic", "economic"]);
  });
});

describe("the resource types of a sequence record", () => {
  it.each([
    ["missing", undefined, []],
    ["not a list", "wood", []],
    ["mixed case, repeats and blanks", ["Wood", "ore", "wood", " ", 3], ["ore", "wood"]],
  ])("%s", (_n, raw, ids) => {
    expect(resourceTypesOf(raw).map((r) => r.id)).toEqual(ids);
  });
  it("names a type by its id", () => expect(resourceTypesOf(["fish"])).toEqual([{ id: "fish", name: "Fish" }]));
});

describe("the resource types in a filter grid", () => {
  const category = (c: string) => `[${c}]`;
  it("names, levels and files the catalogue's types under their category; unknown types keep their name and no category", () => {
    const { items } = resourceGrid([{ id: "ble", name: "Ble" }, { id: "fer", name: "Fer", quantity: 4 }, { id: "mystere", name: "Mystère" }], category);
    expect(items).toEqual([
      { id: "ble", name: "Blé", level: 1, family: { id: "cereales", name: "[cereales]" } },
      { id: "fer", name: "Fer", level: 1, quantity: 4, family: { id: "minerais", name: "[minerais]" } },
      { id: "mystere", name: "Mystère" },
    ]);
  });
  it.each([
    ["one cereal: the other cereals", ["ble"], { cereales: typesOf("cereales").length - 1 }],
    ["two categories: both completed, charcoal never listed", ["fer", "ortie", "charbon"], { minerais: typesOf("minerais").length - 1, herbes: typesOf("herbes").length - 1 }],
    ["only unknown types: nothing", ["mystere"], {}],
    ["none: nothing", [], {}],
  ])("the absentees of %s", (_n, route, perCategory) => {
    const { absent } = resourceGrid(route.map((id) => ({ id, name: id })), category);
    const counts: Record<string, number> = {};
    for (const a of absent) counts[a.family!.id] = (counts[a.family!.id] ?? 0) + 1;
    expect(counts).toEqual(perCategory);
    expect(absent.some((a) => route.includes(a.id) || a.id === "charbon")).toBe(false);
  });
});

describe("the monsters of the route's families the route lacks", () => {
  const bestiary = new Map([
    [1, { raceId: 7, level: 10 }],
    [2, { raceId: 7, level: 30 }],
    [3, { raceId: 7, level: 50 }],
    [4, { raceId: 8, level: 5 }],
    [5, { raceId: MISC_FAMILY, level: 1 }],
    [6, { raceId: MISC_FAMILY, level: 2 }],
  ]);
  const names = {
    lookup: { monster: (id: number) => (bestiary.has(id) ? { raceId: bestiary.get(id)!.raceId, gradeLevels: new Map([[1, bestiary.get(id)!.level]]), isBoss: false, isArchmonster: false } : undefined), summonsFamily: null },
    monsterName: (id: number) => `M${id}`,
    familyName: (race: number) => `F${race}`,
    raceMembers: (race: number) => [...bestiary].filter(([, m]) => m.raceId === race).map(([id]) => id),
  };
  it.each([
    ["one of a family: the rest of it", [1], [2, 3]],
    ["a whole family: nothing", [1, 2, 3], []],
    ["two families", [2, 4], [1, 3]],
    ["the misc family is not completed", [5], []],
    ["a monster the bestiary lacks", [99], []],
  ])("%s", (_n, route, absent) => {
    const got = absentMonsters(routeMonsters(route, names), names);
    expect(got.map((m) => m.id)).toEqual(absent);
    expect(got.every((m) => m.familyName === `F${m.familyId}`)).toBe(true);
  });
});

describe("the bestiary grid over the combat lists", () => {
  const route = [1, 2, 3];
  const lists = (excludedMonsterIds: number[], untargetedMonsterIds: number[]) => ({ excludedMonsterIds, untargetedMonsterIds });
  it.each([
    ["nothing stored: every monster targeted", lists([], []), { 1: "selected", 2: "selected", 3: "selected" }],
    ["an excluded and an untargeted monster", lists([2], [3]), { 1: "selected", 2: "excluded", 3: "unselected" }],
    ["entries off the route change nothing", lists([9], [8]), { 1: "selected", 2: "selected", 3: "selected" }],
    ["every monster untargeted", lists([], [1, 2, 3]), { 1: "unselected", 2: "unselected", 3: "unselected" }],
  ])("%s", (_n, stored, states) => {
    const f = bestiaryFilter(route, stored.excludedMonsterIds, stored.untargetedMonsterIds);
    expect(Object.fromEntries(route.map((m) => [m, itemState(f, String(m))]))).toEqual(states);
    // reading the state back gives the stored lists (off-route entries kept)
    expect(bestiaryLists(route, f, stored)).toEqual({ excludedMonsterIds: [...stored.excludedMonsterIds].sort(), untargetedMonsterIds: [...stored.untargetedMonsterIds].sort() });
  });

  it("a click cycles a monster targeted → excluded → neutral → targeted, keeping entries off the route", () => {
    const stored = lists([9], [8]);
    // as the panel does: the grid state is read again from the lists saved by the last click
    let saved = stored;
    const seen: ReturnType<typeof bestiaryLists>[] = [];
    for (let i = 0; i < 3; i++) {
      const f = cycleItem(bestiaryFilter(route, saved.excludedMonsterIds, saved.untargetedMonsterIds), "2", route.map(String), true);
      saved = bestiaryLists(route, f, saved);
      seen.push(saved);
    }
    expect(seen).toEqual([lists([2, 9], [8]), lists([9], [2, 8]), lists([9], [8])]);
  });

  it("the summary counts only monsters on the route", () => {
    expect(combatBadges(route, lists([2, 9], [3, 3, 8]))).toEqual([["combat.excludedBadge", 1], ["combat.untargetedBadge", 1]]);
    expect(combatBadges(route, lists([9], []))).toEqual([]);
  });
});

describe("the combat sliders and choices", () => {
  it.each([
    ["unknown levels", [], [0, 300]],
    ["one level", [37], [30, 40]],
    ["a level on a multiple of 10", [40], [40, 50]],
    ["a span", [12, 0, 87], [10, 90]],
  ])("level bounds: %s", (_n, levels, bounds) => expect(levelBounds(levels)).toEqual(bounds));

  it("a stored range outside the bounds shows clamped", () => {
    expect(clampRange([150, 200], [10, 90])).toEqual([90, 90]);
    expect(clampRange([0, 50], [10, 90])).toEqual([10, 50]);
  });

  it.each([
    ["preservateur", "cautious"],
    ["securitaire", "cautious"],
    ["equilibre", "balanced"],
    ["offensif", "offensive"],
    ["fonceur", "offensive"],
  ])("posture %s reads %s", (p, label) => expect(postureLabel(p)).toBe(label));

  it.each([
    ["none", { captureArchmonsters: false, captureArchmonstersOnce: false }],
    ["once", { captureArchmonsters: true, captureArchmonstersOnce: true }],
    ["always", { captureArchmonsters: true, captureArchmonstersOnce: false }],
  ] as const)("capture %s", (choice, fields) => {
    expect(captureFields(choice)).toEqual(fields);
    expect(captureChoice(fields)).toBe(choice);
  });
  it("a stored once without capture reads none", () => expect(captureChoice({ captureArchmonsters: false, captureArchmonstersOnce: true })).toBe("none"));

  it("search folds accents and case", () => expect(foldText("Écureuil Chênu")).toBe("ecureuil chenu"));
});

describe("the pause behaviour over its two stored flags", () => {
  it.each([
    ["still", { pauseDynamic: false, pauseCloseGame: false }],
    ["moving", { pauseDynamic: true, pauseCloseGame: false }],
    ["closed", { pauseDynamic: false, pauseCloseGame: true }],
  ] as const)("%s", (b, fields) => {
    expect(pauseBehaviorFields(b)).toEqual(fields);
    expect(pauseBehavior(fields)).toBe(b);
  });
  it("both flags stored: closing the game wins", () => expect(pauseBehavior({ pauseDynamic: true, pauseCloseGame: true })).toBe("closed"));
});

describe("the sale rules", () => {
  it.each([
    ["adds in the saved order", [1, 100], 1000, [1000, 100, 1]],
    ["removes", [1000, 10], 10, [1000]],
    ["the last one stays: a record without sizes would read back as the defaults", [10], 10, [10]],
  ] as const)("lot sizes: %s", (_n, lots, size, out) => expect(toggleLotSize(lots, size)).toEqual(out));

  it.each([
    [75, 25],
    [0, 100],
    [100, 0],
    [130, 0],
  ])("a market floor of %i %% shows a tolerated drop of %i %%", (floor, drop) => {
    expect(toleratedDrop(floor)).toBe(drop);
    if (floor <= 100) expect(floorOfDrop(drop)).toBe(floor);
  });

  it("the route's types to sell: unselected ones are excluded, stored ones off the route stay", () => {
    const route = ["ble", "orge", "fer"];
    let f = saleTypesFilter(route, ["bois", "orge"]);
    expect(route.map((t) => itemState(f, t))).toEqual(["selected", "unselected", "selected"]);
    f = cycleItem(f, "fer", route, false);
    expect(saleExcludedTypes(route, f, ["bois", "orge"])).toEqual(["bois", "fer", "orge"]);
    f = cycleItem(cycleItem(saleTypesFilter(route, ["bois", "fer", "orge"]), "orge", route, false), "fer", route, false);
    expect(saleExcludedTypes(route, f, ["bois", "fer", "orge"])).toEqual(["bois"]);
  });
});

describe("the pause ranges", () => {
  it.each([
    [5, 0],
    [7, 0],
    [8, 1],
    [50, 6],
    [55, 7],
    [1000, 13],
  ])("a stored duration of %i shows at choice %i", (v, i) => expect(nearestChoice(PAUSE_DURATION_CHOICES, v)).toBe(i));
  it.each([
    [[1, 1], "everyLoop", {}],
    [[3, 3], "everyNLoops", { count: 3 }],
    [[2, 5], "loopsRange", { min: 2, max: 5 }],
  ] as const)("frequency %j reads %s", (r, key, values) => expect(frequencyText([...r])).toEqual({ key, values }));
});

describe("the grid's order and families", () => {
  const items = [
    { id: "tofu", name: "Tofu", level: 10, quantity: 4, family: { id: "1", name: "Tofus" } },
    { id: "arakne", name: "Arakne", level: 10, quantity: 9, family: { id: "2", name: "Araknes" } },
    { id: "bouftou", name: "Bouftou", level: 5, quantity: 4, family: { id: "3", name: "Bouftous" } },
    { id: "eclair", name: "Éclair", level: 30, quantity: 1, family: { id: "1", name: "Tofus" } },
    { id: "seul", name: "Seul", level: null, quantity: null, family: null },
  ];
  const ids = (order: Parameters<typeof sortItems>[1]) => sortItems(items, order, "fr").map((i) => i.id);

  it("defaults to quantity descending where quantities are known, level ascending otherwise", () => {
    expect(defaultSort(true)).toEqual({ key: "quantity", descending: true });
    expect(defaultSort(false)).toEqual({ key: "level", descending: false });
  });

  it.each([
    ["level ascending, ties by name", { key: "level", descending: false }, ["seul", "bouftou", "arakne", "tofu", "eclair"]],
    ["level descending, ties still by name ascending", { key: "level", descending: true }, ["eclair", "arakne", "tofu", "bouftou", "seul"]],
    ["name ascending, accents folded by the language", { key: "name", descending: false }, ["arakne", "bouftou", "eclair", "seul", "tofu"]],
    ["name descending", { key: "name", descending: true }, ["tofu", "seul", "eclair", "bouftou", "arakne"]],
    ["quantity descending, ties by level then name", { key: "quantity", descending: true }, ["arakne", "bouftou", "tofu", "eclair", "seul"]],
  ] as const)("%s", (_name, order, expected) => {
    expect(ids(order)).toEqual(expected);
  });

  it("families follow their first member in the sorted list; items without a family gather together", () => {
    const fams = groupFamilies(sortItems(items, { key: "level", descending: true }, "fr"), "");
    expect(fams.map((x) => [x.id, x.name, x.members.map((m) => m.id)])).toEqual([
      ["1", "Tofus", ["eclair", "tofu"]],
      ["2", "Araknes", ["arakne"]],
      ["3", "Bouftous", ["bouftou"]],
      ["", "", ["seul"]],
    ]);
  });
});
