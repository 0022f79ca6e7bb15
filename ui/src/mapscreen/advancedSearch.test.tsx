// The advanced search overlay as the user meets it: the criteria tabs (harvest with its origin
// switch, combat) show one set of criteria at a time while every chosen criterion keeps applying;
// dungeons and hunt spots join the results when searched, matched and scored as places.
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { I18nextProvider } from "react-i18next";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createI18n } from "../i18n";
import { useWorldmapData } from "../routes/worldmapData";
import { testBackend } from "../routes/testBackend";
import { AdvancedSearch } from "./AdvancedSearch";
import { readDungeon } from "../dungeons/catalogue";
import { resetDungeonCatalogueForTests } from "../dungeons/store";
import { useDungeonsView } from "../dungeons/open";
import { useHuntView } from "../hunts/open";
import { HUNT_PLACES } from "../hunts/places";
import { useAppStore } from "../stores/app";
import { closePlaces } from "./places";
import { sroute } from "./routeFixture";
import { search, type Criteria, type Drop, type MonsterFacts } from "./scoring";
import { dungeonRoute, huntRoute, launchDungeonResult } from "./searchPlaces";
import { panelLaunchers } from "../bot/relaunch";
import { useScreenStore } from "./screenStore";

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

// a dungeon holding monsters 1 and 2 (boss 50), another holding 3; a sequence with monster 1
const TEXTS = new Map<number, string>([[700, "Donjon des Bouftous"], [701, "Astrub"], [702, "Bouftou Royal"], [800, "Crypte <b>Kardorim</b>"]]);
const DUNGEONS = [
  readDungeon({ id: 7, nameId: 700, zoneNameId: 701, level: 30, worldMap: 1, coords: [4, -19], monsterIds: [1, 2], rooms: [{ mapId: 71 }, { mapId: 72 }], bosses: [{ monsterIds: [50], nameIds: [702] }] })!,
  readDungeon({ id: 8, nameId: 800, level: 60, worldMap: 1, monsterIds: [3], rooms: [], bosses: [] })!,
];
const text = (id: number | null) => (id === null ? undefined : TEXTS.get(id));
const ROUTES = [
  sroute({ id: "plain", name: "Plaine des Bouftous", monsterIds: [1] }),
  ...DUNGEONS.map((d) => dungeonRoute(d, text, () => undefined, "Donjon")),
  huntRoute(HUNT_PLACES[0]!, "Chasse de la Tour"),
];
const FACTS = new Map<number, MonsterFacts>([1, 2, 3, 50].map((id) => [id, { lvlMin: 10, lvlMax: 20, family: id }]));
const DROPS = new Map<number, Drop[]>([[3, [{ itemId: 100, rate: 5 }]], [1, [{ itemId: 100, rate: 20 }]]]);
const criteria = (over: Partial<Criteria>): Criteria => ({ query: "", kinds: [], types: [], levelRange: [0, 200], bestiary: FACTS, drops: DROPS, ...over });
const listed = (over: Partial<Criteria>) => search(ROUTES, criteria(over), (c) => c).map((r) => `${r.route.kind}:${r.route.id}`);
const scoreOf = (over: Partial<Criteria>, key: string) => search(ROUTES, criteria(over), (c) => c).find((r) => `${r.route.kind}:${r.route.id}` === key)?.score;

describe("dungeons and hunts in the advanced search", () => {
  it.each([
    ["left out while only sequences and circuits are searched", { query: "bouftou", kinds: ["sequence", "circuit"] }, ["sequence:plain"]],
    ["a dungeon by its name, boss or zone", { query: "astrub", kinds: ["dungeon"] }, ["dungeon:7"]],
    ["a dungeon by its boss", { query: "royal", kinds: ["dungeon"] }, ["dungeon:7"]],
    ["a hunt by its name", { query: "tour", kinds: ["hunt"] }, ["hunt:treasure-chest"]],
    ["a targeted monster lists the dungeons holding it", { monsters: [2], kinds: ["dungeon", "sequence"] }, ["dungeon:7"]],
    ["a dungeon's monsters are no target while dungeons are not searched", { monsters: [2], kinds: ["sequence", "hunt"] }, []],
    ["a dungeon holding a targeted monster is listed even when the query misses it", { monsters: [3], query: "bouftou", kinds: ["dungeon"] }, ["dungeon:7", "dungeon:8"]],
    ["a targeted item dropping in a dungeon lists it", { loot: [100], kinds: ["dungeon"] }, ["dungeon:7", "dungeon:8"]],
    ["a hunt holds no monster", { monsters: [1], kinds: ["hunt"] }, []],
    ["no kind chosen searches all four", { query: "bouftou" }, ["dungeon:7", "sequence:plain"]],
  ])("%s", (_, over, expected) => expect(listed(over as Partial<Criteria>).sort()).toEqual([...expected].sort()));

  it("scores a place by its text, the targeted monsters it holds and its best drop, within 0…1", () => {
    // "Astrub" is the zone of dungeon 7: 0.34 alone
    expect(scoreOf({ query: "astrub", kinds: ["dungeon"] }, "dungeon:7")).toBeCloseTo(0.34);
    // the boss: 0.48; the exact name: 1
    expect(scoreOf({ query: "bouftou royal", kinds: ["dungeon"] }, "dungeon:7")).toBeCloseTo(0.48);
    expect(scoreOf({ query: "donjon des bouftous", kinds: ["dungeon"] }, "dungeon:7")).toBeCloseTo(1);
    // one of two targeted monsters held: 0.5; with the query missing its name the text counts 0
    expect(scoreOf({ monsters: [2, 3], kinds: ["dungeon"] }, "dungeon:7")).toBeCloseTo(0.5);
    expect(scoreOf({ monsters: [3], query: "bouftou", kinds: ["dungeon"] }, "dungeon:8")).toBeCloseTo(0.45);
    // the drop against the best among the results (monster 1 at 20 %, monster 3 at 5 %)
    expect(scoreOf({ loot: [100], kinds: ["dungeon"] }, "dungeon:8")).toBeCloseTo(0.25);
    // a dungeon without rooms and a drop rate that is no number still score numbers
    const odd = search([dungeonRoute(DUNGEONS[1]!, text, () => undefined, "Donjon")], criteria({ loot: [100], drops: new Map([[3, [{ itemId: 100, rate: Number.NaN }]]]), kinds: [] }), (c) => c);
    expect(odd.map((r) => r.score)).toEqual([0]);
  });

  it("ties keep the order sequences, circuits, dungeons, hunts", () => {
    const same = [huntRoute(HUNT_PLACES[0]!, "Astrub"), dungeonRoute(DUNGEONS[1]!, () => "Astrub", () => undefined, "Donjon")];
    expect(search(same, criteria({ query: "astrub" }), (c) => c).map((r) => [r.route.kind, r.score])).toEqual([["dungeon", 1], ["hunt", 1]]);
  });

  it("builds a dungeon's result from its game texts, with its bosses' monsters and a fallback name", () => {
    const r = dungeonRoute(DUNGEONS[0]!, text, (id) => (id === 1 ? "Bouftou" : undefined), "Donjon");
    expect(r).toMatchObject({ id: "7", name: "Donjon des Bouftous", zone: "Astrub", bossNames: ["Bouftou Royal"], monsterIds: [1, 2, 50], monsterNames: ["Bouftou"], mapCount: 2, world: 1, cell: [4, -19] });
    expect(dungeonRoute(DUNGEONS[1]!, () => undefined, () => undefined, "Donjon").name).toBe("Donjon");
  });

  it.each([
    ["starts a dungeon that can start now, the overlay closed first", null, true],
    ["opens the panel of a dungeon that cannot start yet, which says why", "comingSoon", false],
  ] as const)("the launch of a dungeon result %s", async (_, block, starts) => {
    const started: unknown[] = [];
    panelLaunchers.dungeon = { availability: () => block, start: async (context) => (started.push({ context, overlay: useAppStore.getState().activeOverlay }), true) };
    useAppStore.setState({ activeOverlay: "search", selectedWorldId: 1 });
    useScreenStore.setState({ mapMode: "sequence" });
    await act(() => launchDungeonResult(dungeonRoute(DUNGEONS[0]!, text, () => undefined, "Donjon")));
    expect(started).toEqual(starts ? [{ context: { name: "Donjon des Bouftous", mode: "dungeon", id: "7" }, overlay: null }] : []);
    expect(useAppStore.getState().activeOverlay).toBeNull();
    expect(useDungeonsView.getState().dungeonId).toBe(starts ? null : 7);
    expect(useScreenStore.getState().mapMode).toBe(starts ? "sequence" : "dungeon");
    act(() => closePlaces());
    delete panelLaunchers.dungeon;
  });

  it("lists a searched dungeon and hunt with their kind, names as text, and opens the place in its mode", async () => {
    resetDungeonCatalogueForTests();
    testBackend({
      list_sequences: [],
      list_circuits: [],
      get_seasonal_closures: [],
      list_dungeons: [{ id: 8, nameId: 800, level: 60, worldMap: 1, coords: [2, 3], monsterIds: [3], rooms: [{ mapId: 81 }], bosses: [] }],
      list_game_texts: ({ textIds }: Record<string, unknown>) => (textIds as number[]).flatMap((id) => (TEXTS.has(id) ? [{ textId: id, fr: TEXTS.get(id) }] : [])),
    });
    useAppStore.setState({ selectedWorldId: 1, activeOverlay: "search" });
    useScreenStore.setState({ mapMode: "sequence" });
    renderSearch();
    fireEvent.click(screen.getByRole("checkbox", { name: "Donjons" }));
    fireEvent.click(screen.getByRole("checkbox", { name: "Chasses" }));
    fireEvent.change(screen.getByTestId("advanced-search-input"), { target: { value: "kardorim" } });
    const row = await screen.findByTestId("search-result-dungeon-8");
    expect(row.querySelector(".name")!.textContent).toBe("Crypte <b>Kardorim</b>");
    expect(row.querySelector("b")).toBeNull();
    expect(row.textContent).toContain("Donjon");
    fireEvent.click(within(row).getByTestId("search-result-open"));
    await vi.waitFor(() => expect(useDungeonsView.getState().dungeonId).toBe(8));
    expect(useScreenStore.getState().mapMode).toBe("dungeon");
    expect(useAppStore.getState().activeOverlay).toBeNull();
    act(() => closePlaces());
    // a hunt spot without a name text shows the daily hunt's name and opens its panel
    useAppStore.setState({ activeOverlay: "search" });
    fireEvent.change(screen.getByTestId("advanced-search-input"), { target: { value: "chasse" } });
    const hunt = await screen.findByTestId("search-result-hunt-treasure-chest");
    expect(hunt.textContent).toContain("Chasse");
    expect(within(hunt).queryByTestId("search-result-launch")).toBeNull();
    fireEvent.click(within(hunt).getByTestId("search-result-open"));
    await vi.waitFor(() => expect(useHuntView.getState().placeId).toBe("treasure-chest"));
    expect(useScreenStore.getState().mapMode).toBe("hunt");
    act(() => closePlaces());
  });
});
