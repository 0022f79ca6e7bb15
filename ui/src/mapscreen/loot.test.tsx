// The advanced search's loot criterion: which routes drop the chosen items within the item level
// range, the drop-rate part of the score, the drops and items as read from the backend, and the
// criterion's list (resources only, by item type, game texts shown as text).
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { I18nextProvider } from "react-i18next";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { createI18n } from "../i18n";
import { useWorldmapData } from "../routes/worldmapData";
import { AdvancedSearch } from "./AdvancedSearch";
import { testBackend } from "../routes/testBackend";
import { LootCriteria, lootGroups, lootRangeOrNone, readLootItems, readMonsterDrops, useSearchLoot, type LootItem } from "./LootCriteria";
import { bestDropRate, search, type Criteria, type Drop } from "./scoring";
import { sroute } from "./routeFixture";

const label = (c: string) => c;

// monster 1 drops the wool (level 10) at 5 % and the leather (level 60) at 1 %; monster 2 the wool at 20 %;
// monster 3 the horn (level 150) at a rate that is no number
const DROPS = new Map<number, Drop[]>([
  [1, [{ itemId: 100, rate: 5 }, { itemId: 200, rate: 1 }]],
  [2, [{ itemId: 100, rate: 20 }]],
  [3, [{ itemId: 300, rate: Number.NaN }]],
]);
const ITEMS = new Map([
  [100, { level: 10 }],
  [200, { level: 60 }],
  [300, { level: 150 }],
]);
const ROUTES = [
  sroute({ id: "plain", name: "Plaine", monsterIds: [1] }),
  sroute({ id: "wood", name: "Bois", monsterIds: [2, 9] }),
  sroute({ id: "peak", name: "Cimes", mapCount: 0, monsterIds: [3] }),
  sroute({ id: "none", name: "Vide", monsterIds: [] }),
  { ...sroute({ id: "c1", name: "Tour", monsterIds: [1, 3] }), kind: "circuit" as const, sequenceCount: 2 },
];
const criteria = (over: Partial<Criteria> = {}): Criteria => ({ query: "", kinds: ["sequence", "circuit"], types: [], levelRange: [0, 200], drops: DROPS, items: ITEMS, lootRange: null, ...over });
const ids = (c: Criteria) => search(ROUTES, c, label).map((r) => r.route.id);

describe("the advanced search's loot", () => {
  it.each([
    ["a chosen item lists the routes whose monsters drop it", { loot: [100] }, ["plain", "wood", "c1"]],
    ["a circuit matches on its members' monsters", { loot: [200] }, ["plain", "c1"]],
    ["an item outside the item level range is not targeted", { loot: [100, 200], lootRange: [50, 200] as const }, ["plain", "c1"]],
    ["chosen items all outside the range target none: nothing is listed", { loot: [300], lootRange: [0, 100] as const }, []],
    ["an item no monster drops lists nothing", { loot: [999] }, []],
    ["loot and a chosen monster must both hold", { loot: [100], monsters: [2] }, ["wood"]],
    ["loot and a query must both hold", { loot: [100], query: "plai" }, ["plain"]],
    ["without drop data no route drops anything", { loot: [100], drops: undefined }, []],
  ])("%s", (_, over, expected) => expect(ids(criteria(over as Partial<Criteria>)).sort()).toEqual([...expected].sort()));

  it("the route whose monsters drop the item best ranks first; every score is a number within 0…1", () => {
    const scored = search(ROUTES, criteria({ loot: [100, 300] }), label);
    for (const r of scored) expect(Number.isFinite(r.score) && r.score >= 0.08 && r.score <= 1, r.route.id).toBe(true);
    const seqs = scored.filter((r) => r.route.kind === "sequence").map((r) => r.route.id);
    expect(seqs[0]).toBe("wood");
    expect(seqs).toContain("peak");
  });

  it("with every targeted rate at 0 the drop part counts 0, never NaN", () => {
    const scored = search([sroute({ id: "a", monsterIds: [3] }), sroute({ id: "b", mapCount: 0, monsterIds: [3] })], criteria({ loot: [300] }), label);
    expect(scored.map((s) => s.route.id).sort()).toEqual(["a", "b"]);
    for (const s of scored) expect(Number.isFinite(s.score)).toBe(true);
  });

  it("the drop part is the route's best rate against the best among the results", () => {
    // two routes alike but for their monsters: the 20 % one gets the full drop part, the 5 % one a quarter
    const [best, other] = [sroute({ id: "x", monsterIds: [2] }), sroute({ id: "y", monsterIds: [1] })];
    const scores = new Map(search([best, other], criteria({ loot: [100] }), label).map((s) => [s.route.id, s.score]));
    expect(scores.get("x")! - scores.get("y")!).toBeCloseTo((0.45 * (1 - 0.25)) / 0.9, 6);
  });

  it.each([
    ["the best of the route's monsters", [1, 2], [100], 20],
    ["a rate that is no number counts 0", [3], [300], 0],
    ["no monster dropping a targeted item", [1], [300], null],
    ["a monster counted twice counts once", [1, 1], [200], 1],
  ] as const)("best drop rate: %s", (_, monsterIds, loot, rate) => expect(bestDropRate({ monsterIds }, loot, DROPS)).toBe(rate));

  it.each([
    [null, null],
    [[0, 200], null],
    [[0, 190], [0, 190]],
    [[20, 200], [20, 200]],
  ] as const)("the item range %j filters as %j", (range, out) => expect(lootRangeOrNone(range as never)).toEqual(out));
});

describe("the drops and items as read", () => {
  it("each monster's items once at their best rate; rows without ids are skipped, rates that are no number count 0", () => {
    const drops = readMonsterDrops([
      { monster_id: 1, item_id: 100, rate_min: 2, rate_max: 5 },
      { monster_id: 1, item_id: 100, rate_min: 8, rate_max: null },
      { monster_id: 1, item_id: 200, rate_min: null, rate_max: null },
      { monster_id: "2", item_id: 100, rate_min: 1, rate_max: 1 },
      null,
    ]);
    expect([...drops]).toEqual([[1, [{ itemId: 100, rate: 8 }, { itemId: 200, rate: 0 }]]]);
    expect(readMonsterDrops({ error: "x" }).size).toBe(0);
  });

  it("only the items of the resource category are kept", () => {
    const items = readLootItems([
      { itemId: 100, typeId: 15, categoryId: 2, level: 10, nameId: 1000, typeNameId: 1500, jobId: null, icon: null },
      { itemId: 400, typeId: 16, categoryId: 0, level: 50, nameId: 4000, typeNameId: 1600, jobId: null, icon: null },
      { itemId: 500, typeId: 15, categoryId: 2, level: null, nameId: null, typeNameId: null, jobId: null, icon: null },
    ]);
    expect([...items.keys()]).toEqual([100, 500]);
    expect(items.get(500)).toEqual({ id: 500, typeId: 15, level: 0, nameId: null, typeNameId: null });
  });

  it("the loot of some monsters grouped by type (types by name, items by level then name)", () => {
    const item = (id: number, typeId: number, level: number): LootItem => ({ id, typeId, level, nameId: null, typeNameId: null });
    const loot = {
      state: "ready" as const,
      drops: new Map([
        [1, [{ itemId: 3, rate: 1 }, { itemId: 2, rate: 4 }]],
        [2, [{ itemId: 2, rate: 9 }, { itemId: 1, rate: 2 }]],
        [3, [{ itemId: 4, rate: 7 }]],
      ]),
      items: new Map([item(1, 10, 50), item(2, 10, 5), item(3, 20, 1), item(4, 20, 1)].map((i) => [i.id, i])),
      texts: new Map<number, string>(),
    };
    const groups = lootGroups(loot, [1, 2], (i) => `item ${i.id}`, (i) => (i.typeId === 10 ? "Peaux" : "Laines"));
    expect(groups.map((g) => [g.name, g.items.map((x) => [x.item.id, x.rate])])).toEqual([
      ["Laines", [[3, 1]]],
      ["Peaux", [[2, 9], [1, 2]]],
    ]);
  });
});

describe("the loot criterion's list", () => {
  const i18n = createI18n("fr");
  afterEach(cleanup);
  beforeEach(() => {
    testBackend({
      list_monster_drops: [
        { monster_id: 1, item_id: 100, rate_min: 1.5, rate_max: 2.25 },
        { monster_id: 1, item_id: 400, rate_min: 10, rate_max: 10 },
        { monster_id: 2, item_id: 200, rate_min: 3, rate_max: 3 },
        { monster_id: 2, item_id: 300, rate_min: 1, rate_max: 1 },
      ],
      list_items_refdata: [
        { itemId: 100, typeId: 15, categoryId: 2, level: 10, nameId: 1000, typeNameId: 1500, jobId: null, icon: null },
        { itemId: 200, typeId: 15, categoryId: 2, level: 60, nameId: 2000, typeNameId: 1500, jobId: null, icon: null },
        { itemId: 300, typeId: 16, categoryId: 2, level: 80, nameId: null, typeNameId: null, jobId: null, icon: null },
        { itemId: 400, typeId: 17, categoryId: 0, level: 1, nameId: 4000, typeNameId: 1700, jobId: null, icon: null },
      ],
      list_game_texts: [
        { textId: 1000, fr: "Laine <b>du</b> Bouftou" },
        { textId: 2000, fr: "Cuir de Sanglier" },
        { textId: 1500, fr: "Laine & cuir" },
        { textId: 4000, fr: "Épée" },
      ],
    });
  });

  function Harness({ monsters }: { monsters: number[] }) {
    const loot = useSearchLoot([1, 2]);
    const [chosen, setChosen] = useState<number[]>([]);
    return (
      <I18nextProvider i18n={i18n}>
        <LootCriteria loot={loot} monsters={monsters} chosen={chosen} onChosen={setChosen} range={null} onRange={() => {}} />
        <output data-testid="chosen">{chosen.join(",")}</output>
      </I18nextProvider>
    );
  }

  it("lists the resources the monsters drop by type, game texts as text, an unnamed item and type by number", async () => {
    render(<Harness monsters={[1, 2]} />);
    const wool = await screen.findByTestId("search-loot-100");
    expect(wool.textContent).toContain("Laine <b>du</b> Bouftou");
    expect(wool.querySelector("b")).toBeNull();
    expect(wool.textContent).toContain("Niv. 10");
    expect(wool.textContent).toContain("2,25 % de base");
    expect(screen.getByTestId("search-loot-type-15").querySelector("summary")!.textContent).toBe("Laine & cuir");
    expect(screen.getByTestId("search-loot-300").textContent).toContain("Objet n°300");
    expect(screen.getByTestId("search-loot-type-16").querySelector("summary")!.textContent).toBe("Type d'objet n°16");
    // the sword is equipment, not a resource
    expect(screen.queryByTestId("search-loot-400")).toBeNull();
    expect(screen.getByTestId("search-loot-range")).toBeTruthy();
    fireEvent.click(wool.querySelector("input")!);
    expect(screen.getByTestId("chosen").textContent).toBe("100");
  });

  it("offers only what the monsters searched for drop", async () => {
    render(<Harness monsters={[2]} />);
    await screen.findByTestId("search-loot-200");
    expect(screen.queryByTestId("search-loot-100")).toBeNull();
  });

  it("without drop data says there is no loot", async () => {
    testBackend({
      list_monster_drops: () => {
        throw new Error("❌ Erreur requête butin des monstres: no such table");
      },
    });
    render(<Harness monsters={[1]} />);
    await screen.findByText("Aucun butin dans votre bibliothèque");
    await act(async () => {});
    expect(screen.queryByTestId("search-loot-range")).toBeNull();
  });
});

describe("the advanced search with loot chosen", () => {
  const i18n = createI18n("fr");
  afterEach(cleanup);
  beforeEach(() => {
    useWorldmapData.setState({ sequences: [], circuits: [] });
    testBackend({
      list_sequences: [
        { id: "wool", name: "Prairie <i>des</i> Bouftous", map_count: 4, monster_ids: [1], categories: [], resources: [] },
        { id: "boar", name: "Forêt des sangliers", map_count: 0, start_coords: null, monster_ids: [2], categories: [], resources: [] },
      ],
      list_circuits: [],
      get_seasonal_closures: [],
      list_monster_drops: [
        { monster_id: 1, item_id: 100, rate_min: 1, rate_max: 4 },
        { monster_id: 2, item_id: 100, rate_min: 1, rate_max: 2 },
        { monster_id: 2, item_id: 200, rate_min: 3, rate_max: 3 },
      ],
      list_items_refdata: [
        { itemId: 100, typeId: 15, categoryId: 2, level: 10, nameId: 1000, typeNameId: 1500, jobId: null, icon: null },
        { itemId: 200, typeId: 15, categoryId: 2, level: 60, nameId: 2000, typeNameId: 1500, jobId: null, icon: null },
      ],
      list_game_texts: ({ textIds }: Record<string, unknown>) =>
        (textIds as number[]).flatMap((id) => ({ 1000: [{ textId: 1000, fr: "Laine de Bouftou" }], 2000: [{ textId: 2000, fr: "Cuir de Sanglier" }], 1500: [{ textId: 1500, fr: "Peau" }] })[id] ?? []),
    });
  });

  it("lists the routes dropping the item by score, names as text; an item range without it says so", async () => {
    render(
      <I18nextProvider i18n={i18n}>
        <AdvancedSearch />
      </I18nextProvider>,
    );
    const wool = await screen.findByTestId("search-loot-100");
    fireEvent.click(wool.querySelector("input")!);
    const first = await screen.findByTestId("search-result-wool");
    expect(first.querySelector(".name")!.textContent).toBe("Prairie <i>des</i> Bouftous");
    expect(first.querySelector("i")).toBeNull();
    const rows = [...screen.getByTestId("advanced-search-results").querySelectorAll("[data-testid^=search-result-]")].map((r) => r.getAttribute("data-testid"));
    // the step-less sequence scores a number, below the one whose monster drops the wool best
    expect(rows).toEqual(["search-result-wool", "search-result-boar"]);
    for (const s of screen.getAllByTestId("search-score")) expect(s.textContent).toMatch(/^\d+ %$/);
    expect(screen.getByText(/Butin : le meilleur taux de base/)).toBeTruthy();
    // the wool is level 10: a range from 20 leaves nothing to target
    fireEvent.change(screen.getByLabelText("Butin — min"), { target: { value: "20" } });
    await screen.findByText("Rien dans cette plage de niveau.");
  });
});
