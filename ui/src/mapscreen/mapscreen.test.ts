// The map screen's rules: the mode cycle and the top-bar rule, the keyboard, the rail cookie and
// the panel, the map filter, the catalogue's sorts and sections, the recent activity's time-since,
// the advanced search's scores and the roster choices.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useBotStore } from "../bot/store";
import { testBackend, setBot } from "../routes/testBackend";
import { useNavigationGuard } from "../routes/navigationGuard";
import { useAppStore } from "../stores/app";
import { faunaTiles, fitsLevel, levelLabel, monsterKind, monsterName, type Monster } from "./bestiary";
import { ageSection, CATALOGUE_SORT_MENU, detailMonsterCount, intoSections, resourceShares, letterOf, listRows, passes, sortRoutes, yieldSection, yieldsOf, type CatalogueRoute } from "./catalogue";
import { sectionText } from "./CataloguePanel";
import { createI18n } from "../i18n";
import { keyAction, type KeyContext, type KeyPress } from "./keyboard";
import { categoryOn, DEFAULT_FILTER, typePassesLevel, useMapFilter } from "./mapFilter";
import { cycleMode, NOTHING_OPEN, topBarState } from "./modes";
import { parseLocalTime, recentRuns, timeAgo } from "./recent";
import { keysOfItems, RESOURCE_LEVEL_RANGE, typesOf } from "./resources";
import { serverChoices, useRosters, type Roster } from "./rosters";
import { runCounts, sequenceRoute } from "./routesOf";
import { boundedRange, monsterBounds } from "./MonsterCriteria";
import { matchSection, nameScore, search, sequenceTextScore, withYields, type Criteria } from "./scoring";
import { startPlayerWorld, switchWorld, useWorldSwitch, WORLD_SWITCH } from "./worldSwitch";
import { PANEL_DEFAULT, railCookie, railFromCookie, useScreenStore } from "./screenStore";
import { route, sroute } from "./routeFixture";

const label = (c: string) => ({ minerais: "Minerais", bois: "Bois", herbes: "Herbes", cereales: "Céréales", poissons: "Poissons" })[c] ?? c;

beforeEach(() => {
  testBackend();
  setBot("stopped");
  useMapFilter.setState({ ...DEFAULT_FILTER, saved: [] });
  useScreenStore.setState({ mapMode: "sequence", panelSize: PANEL_DEFAULT, panelLastSize: PANEL_DEFAULT });
  useAppStore.getState().closeOverlay();
});
afterEach(() => useNavigationGuard.setState({ guards: new Map(), pendingAction: null, pendingPrompt: null }));

describe("modes and the top bar", () => {
  it.each([
    ["sequence", 1, "circuit"],
    ["dungeon", 1, "hunt"],
    ["hunt", 1, "sequence"],
    ["sequence", -1, "hunt"],
    ["circuit", -1, "sequence"],
  ] as const)("from %s, step %d goes to %s", (from, step, to) => expect(cycleMode(from, step)).toBe(to));

  it.each([
    [{}, "map"],
    [{ executionOpen: true, overlay: "settings" }, "execution"],
    [{ overlay: "search", sequenceOpen: true }, "search"],
    [{ overlay: "stats" }, "map"],
    [{ overlay: "stats", statsTarget: true }, "stats"],
    [{ settingsCircuit: true }, "circuit-settings"],
    [{ settingsCircuit: true, sequenceOpen: true }, "sequence"],
    [{ circuitBuilding: true }, "circuit"],
    [{ circuitBuilding: true, sequenceOpen: true }, "sequence"],
    [{ sequenceBuilder: true }, "sequence-builder"],
    [{ huntOpen: true, dungeonOpen: true }, "hunt"],
    [{ zaapTourOpen: true }, "zaapTour"],
  ] as const)("%o shows the bar %s", (facts, bar) => expect(topBarState({ ...NOTHING_OPEN, ...facts })).toBe(bar));

  it("choosing the active mode with an overlay open closes the overlay and keeps the mode", async () => {
    useAppStore.getState().openOverlay("journal");
    await useScreenStore.getState().chooseMode("sequence");
    expect(useAppStore.getState().activeOverlay).toBeNull();
    expect(useScreenStore.getState().mapMode).toBe("sequence");
  });

  it("a mode change asks the navigation guard and waits for its answer", async () => {
    useNavigationGuard.getState().registerGuard("sequence-building", () => ({ prompt: { title: "t", description: "d" } as never }));
    useAppStore.getState().openOverlay("journal");
    await useScreenStore.getState().cycle(1);
    expect(useScreenStore.getState().mapMode).toBe("sequence");
    await useNavigationGuard.getState().confirmPending();
    expect(useScreenStore.getState().mapMode).toBe("circuit");
    expect(useAppStore.getState().activeOverlay).toBeNull();
  });
});

describe("the keyboard", () => {
  const ctx = (over: Partial<KeyContext> = {}): KeyContext => ({
    mac: false,
    dialogOpen: false,
    overlayOpen: false,
    focusBlocksEnter: false,
    focusInText: false,
    botStopped: true,
    launchOffered: true,
    entityFocused: true,
    mode: "sequence",
    catalogueFocus: false,
    ...over,
  });
  const key = (k: string, mods: Partial<KeyPress> = {}): KeyPress => ({ key: k, ctrlKey: false, metaKey: false, shiftKey: false, altKey: false, ...mods });

  it.each([
    ["Ctrl+Tab", key("Tab", { ctrlKey: true }), ctx(), { kind: "cycleMode", step: 1 }],
    ["Ctrl+Shift+Tab", key("Tab", { ctrlKey: true, shiftKey: true }), ctx(), { kind: "cycleMode", step: -1 }],
    ["Ctrl+Tab in a dialog", key("Tab", { ctrlKey: true }), ctx({ dialogOpen: true }), null],
    ["Ctrl+B in a dialog", key("b", { ctrlKey: true }), ctx({ dialogOpen: true }), { kind: "toggleRail" }],
    ["Command+B on macOS", key("b", { metaKey: true }), ctx({ mac: true }), { kind: "toggleRail" }],
    ["Ctrl+Shift+B", key("B", { ctrlKey: true, shiftKey: true }), ctx(), { kind: "togglePanel" }],
    ["Enter", key("Enter"), ctx(), { kind: "launch" }],
    ["Enter in a dialog", key("Enter"), ctx({ dialogOpen: true }), null],
    ["Enter in an input, a button or a node", key("Enter"), ctx({ focusBlocksEnter: true }), null],
    ["Enter while the bot runs", key("Enter"), ctx({ botStopped: false }), null],
    ["Enter without a launch offered", key("Enter"), ctx({ launchOffered: false }), null],
    ["Enter with an overlay open", key("Enter"), ctx({ overlayOpen: true }), null],
    ["Tab in the catalogue", key("Tab"), ctx({ entityFocused: false }), { kind: "travel", step: 1 }],
    ["ArrowLeft in the catalogue", key("ArrowLeft"), ctx({ entityFocused: false, mode: "circuit" }), { kind: "travel", step: -1 }],
    ["Tab in the dungeon mode", key("Tab"), ctx({ entityFocused: false, mode: "dungeon" }), null],
    ["Tab in the search field", key("Tab"), ctx({ entityFocused: false, focusInText: true, focusBlocksEnter: true }), null],
    ["Tab on a button keeps moving the page's focus", key("Tab"), ctx({ entityFocused: false, focusBlocksEnter: true }), null],
    ["Enter on a focused entry", key("Enter"), ctx({ entityFocused: false, catalogueFocus: true, focusBlocksEnter: true }), { kind: "openFocused" }],
    ["Ctrl+Enter on a focused entry", key("Enter", { ctrlKey: true }), ctx({ entityFocused: false, catalogueFocus: true }), { kind: "quickStartFocused" }],
    ["Escape", key("Escape"), ctx(), { kind: "back" }],
    ["Escape an inner element took", key("Escape", { defaultPrevented: true }), ctx(), null],
  ])("%s", (_name, press, c, action) => expect(keyAction(press, c)).toEqual(action));
});

describe("the rail and the panel", () => {
  it.each([
    ["", false],
    ["sidebar_state=true", true],
    ["a=1; sidebar_state=false; b=2", false],
    ["x=sidebar_state=true", false],
    ["sidebar_state=yes", false],
  ])("cookie %j reads %s", (cookie, expanded) => expect(railFromCookie(cookie)).toBe(expanded));

  it("writes the cookie on path / for seven days and the tutorials see the rail", () => {
    expect(railCookie(true)).toBe("sidebar_state=true; path=/; max-age=604800");
    useScreenStore.getState().setRailExpanded(true);
    expect(railFromCookie(document.cookie)).toBe(true);
    useScreenStore.getState().toggleRail();
    expect(railFromCookie(document.cookie)).toBe(false);
  });

  it("the panel keeps within 15…50 %, toggles to its last size, and a catalogue opens a closed panel to 35 %", () => {
    const s = () => useScreenStore.getState();
    s().setPanelSize(80);
    expect(s().panelSize).toBe(50);
    s().setPanelSize(5);
    expect(s().panelSize).toBe(15);
    s().togglePanel();
    expect(s().panelSize).toBe(0);
    s().togglePanel();
    expect(s().panelSize).toBe(15);
    s().setPanelSize(0);
    s().openPanelForCatalogue();
    expect(s().panelSize).toBe(35);
    s().setPanelSize(40);
    s().openPanelForCatalogue();
    expect(s().panelSize).toBe(40);
  });
});

describe("the map filter", () => {
  const f = () => useMapFilter.getState();
  it("a category is on with one of its types; toggling it sets all its types", () => {
    f().setType("fer", true);
    expect(categoryOn(f().activeTypes, "minerais")).toBe(true);
    f().toggleCategory("minerais");
    expect(f().activeTypes).toEqual([]);
    f().toggleCategory("bois");
    expect(f().activeTypes).toEqual(typesOf("bois").map((t) => t.key));
    expect(typesOf("minerais").some((t) => t.key === "charbon")).toBe(false);
  });

  it.each([
    ["fer", [0, 200], true],
    ["fer", [10, 50], false],
    ["cuivre", [10, 50], true],
    ["charbon", [10, 50], true],
  ] as const)("%s within %j: %s", (key, range, ok) => expect(typePassesLevel(key, range)).toBe(ok));

  it("the resource range runs 0…200", () => expect(RESOURCE_LEVEL_RANGE).toEqual([0, 200]));

  it("a changed sort unfolds that kind's sections only; visible ids are written only when they change", () => {
    f().toggleSection("sequence", "recency.today");
    f().toggleSection("circuit", "recency.week");
    f().setSort("sequence", "alphaAsc");
    expect(f().closedSections).toEqual({ sequence: [], circuit: ["recency.week"] });
    f().setVisibleIds("sequence", ["a", "b"]);
    const before = f().visibleIds;
    f().setVisibleIds("sequence", ["a", "b"]);
    expect(f().visibleIds).toBe(before);
  });

  it("nested builder saves restore in order", () => {
    f().setType("fer", true);
    f().setLevelRange([50, 20]);
    expect(f().levelRange).toEqual([20, 50]);
    f().saveForBuilder(["ortie"]);
    expect([f().activeTypes, f().levelRange]).toEqual([["ortie"], [0, 200]]);
    f().setType("ble", true);
    f().saveForBuilder();
    expect(f().activeTypes).toEqual([]);
    f().restoreAfterBuilder();
    expect(f().activeTypes).toEqual(["ortie", "ble"]);
    f().restoreAfterBuilder();
    expect([f().activeTypes, f().levelRange]).toEqual([["fer"], [20, 50]]);
    f().restoreAfterBuilder();
    expect(f().activeTypes).toEqual(["fer"]);
  });

  it("unknown item ids are reported once", () => {
    const reports: number[][] = [];
    expect(keysOfItems([312, 999_001, 999_001], (u) => reports.push(u))).toEqual(["fer"]);
    keysOfItems([999_001], (u) => reports.push(u));
    expect(reports).toEqual([[999_001, 999_001]]);
  });
});

describe("the catalogue", () => {
  const filter = { query: "", categories: [], monsters: [] };
  it.each([
    [{ categories: [] }, route({ categories: ["minerais"] }), true],
    [{ categories: ["bois"] }, route({ categories: ["minerais"] }), false],
    [{ categories: ["bois"] }, route({ categories: ["minerais", "bois"] }), true],
    [{ query: "chene" }, route({ resources: ["bois_de_chene"] }), true],
    [{ query: "ASTRUB" }, route({ name: "Forêt d'Astrub" }), true],
    [{ query: "foret" }, route({ name: "Forêt d'Astrub" }), true],
    [{ query: "cereales" }, route({ categories: ["cereales"] }), true],
    [{ query: "tofu" }, route({ monsterNames: ["Tofu"] }), true],
    [{ monsters: [7] }, route({ monsterIds: [3] }), false],
  ] as const)("filter %o on %o: %s", (over, r, ok) => expect(passes(r as CatalogueRoute, { ...filter, ...over }, label)).toBe(ok));

  it.each([
    ["Œil de Tofu", "O"],
    ["Ætheria", "A"],
    ["3 mines", "#"],
    ["été", "E"],
    ["  zone", "Z"],
    ["_x", "#"],
  ])("%j is under %s", (name, letter) => expect(letterOf(name)).toBe(letter));

  it.each([
    [0, "catalogue.section.neverRun"],
    [9, "catalogue.section.range:1-9"],
    [10, "catalogue.section.atLeast:10"],
  ])("%d runs are in %s", (runs, id) => {
    const [s] = intoSections(sortRoutes([route({ runs })], "mostUsed", 0));
    expect(s!.id).toBe(id);
  });

  it("age sections count from local midnight", () => {
    const now = new Date(2025, 5, 11, 10, 0).getTime();
    const at = (d: Date) => d.getTime() / 1000;
    expect(ageSection(at(new Date(2025, 5, 11, 0, 5)), now)).toBe("recency.today");
    expect(ageSection(at(new Date(2025, 5, 10, 23, 59)), now)).toBe("recency.week");
    expect(ageSection(at(new Date(2025, 5, 1)), now)).toBe("recency.month");
    expect(ageSection(at(new Date(2025, 0, 1)), now)).toBe("recency.older");
    expect(ageSection(null, now)).toBe("recency.older");
  });

  it("sorts A → Z in French, a repeated section gets ~n, folded sections keep their header", () => {
    const names = ["Zèbre", "abri", "Œuf", "éclair", "Arbre", "2 mines"];
    const sorted = sortRoutes(names.map((name, i) => route({ id: String(i), name })), "alphaAsc", 0);
    expect(sorted.map((x) => x.route.name)).toEqual(["2 mines", "abri", "Arbre", "éclair", "Œuf", "Zèbre"]);
    const sections = intoSections(sorted);
    expect(sections.map((s) => s.id)).toEqual(["letter:#", "letter:A", "letter:E", "letter:O", "letter:Z"]);
    const rows = listRows(sections, ["letter:A"]);
    expect(rows.filter((r) => r.kind === "route").length).toBe(4);
    expect(rows.filter((r) => r.kind === "header").length).toBe(5);
    const mixed = intoSections([
      { route: 1, section: { key: "recency.today" } },
      { route: 2, section: { key: "recency.older" } },
      { route: 3, section: { key: "recency.today" } },
      { route: 4, section: { key: "recency.today" } },
    ]);
    expect(mixed.map((s) => [s.id, s.items])).toEqual([["recency.today", [1]], ["recency.older", [2]], ["recency.today~1", [3, 4]]]);
  });

  it("newest first by creation, then by name", () => {
    const list = [route({ id: "a", name: "B", createdAt: 10 }), route({ id: "b", name: "A", createdAt: 10 }), route({ id: "c", createdAt: 20 })];
    expect(sortRoutes(list, "recent", 0).map((x) => x.route.id)).toEqual(["c", "b", "a"]);
    expect(sortRoutes(list, "oldest", 0).map((x) => x.route.id)).toEqual(["b", "a", "c"]);
  });
});

describe("the recent activity", () => {
  const now = new Date(2025, 5, 20, 12, 0, 0).getTime();
  it.each([
    [59, { key: "catalogue.timeAgo.now" }],
    [60, { key: "catalogue.timeAgo.minutes", count: 1 }],
    [59 * 60, { key: "catalogue.timeAgo.minutes", count: 59 }],
    [3 * 3600, { key: "catalogue.timeAgo.hours", count: 3 }],
    [86_400, { key: "catalogue.timeAgo.yesterday" }],
    [6 * 86_400, { key: "catalogue.timeAgo.days", count: 6 }],
    [35 * 86_400 - 1, { key: "catalogue.timeAgo.weeks", count: 4 }],
    [5 * 7 * 86_400, { key: "catalogue.timeAgo.months", count: 1 }],
    [11 * 30 * 86_400, { key: "catalogue.timeAgo.months", count: 11 }],
    [2 * 365 * 86_400, { key: "catalogue.timeAgo.years", count: 2 }],
  ])("%d s ago", (s, ago) => expect(timeAgo(now - s * 1000, now)).toEqual(ago));

  it.each([
    ["2025-06-11T03:57:00", new Date(2025, 5, 11, 3, 57).getTime()],
    ["2025-06-11 03:57", new Date(2025, 5, 11, 3, 57).getTime()],
    ["2025-06-11T03:57:00Z", Date.UTC(2025, 5, 11, 3, 57)],
    ["hier", null],
    ["", null],
    [null, null],
  ])("history time %j", (text, ms) => expect(parseLocalTime(text)).toBe(ms));

  it("an unreadable time has no time-since", () => expect(timeAgo(parseLocalTime("n/a"), now)).toBeNull());

  it("one run per route, newest first; rows without a route and zaap tours stay out", () => {
    const runs = recentRuns([
      { source_file: "a", started_at: "2025-06-11T10:00:00", duration_s: 12.5, name: "A" },
      { source_file: null, started_at: "2025-06-12T10:00:00" },
      { source_file: "zaap_tour", type: "zaap_tour", started_at: "2025-06-12T10:00:00" },
      { source_file: "b", started_at: "2025-06-12T09:00:00", duration_s: 0 },
      { source_file: "a", started_at: "2025-06-10T10:00:00" },
    ]);
    expect(runs.map((r) => [r.sourceFile, r.durationS])).toEqual([["b", 0], ["a", 12.5]]);
  });
});

describe("the advanced search", () => {
  const criteria = (over: Partial<Criteria> = {}): Criteria => ({ query: "", kinds: ["sequence", "circuit"], types: [], levelRange: [0, 200], ...over });

  it.each([
    ["fer", "fer", 1],
    ["Ferrailleur", "fer", 0.9],
    ["Mine de fer", "fer", 0.8],
    ["Enfer", "fer", 0.68],
    ["Bois", "fer", null],
  ])("%j against %j", (name, q, score) => expect(nameScore(name, q)).toBe(score));

  it("a word starting with the query scores 0.8 before the length adjustment", () => {
    const r = route({ name: "Grande mine" });
    expect(sequenceTextScore(r, "mine", label)).toBeCloseTo(0.85 * 0.8 + 0.15 * (4 / 11));
  });

  it.each([
    [{ resources: ["fer"] }, 0.52],
    [{ monsterNames: ["Tofu"] }, 0.48],
    [{ categories: ["bois"] }, 0.42],
    [{ zone: "Astrub" }, 0.34],
  ] as const)("a name that does not match scores by the rest: %o", (over, score) => {
    const q = { resources: "fer", monsterNames: "tofu", categories: "bois", zone: "astrub" }[Object.keys(over)[0] as string]!;
    expect(sequenceTextScore(route({ name: "X", ...over } as Partial<CatalogueRoute>), q, label)).toBe(score);
  });

  it("a step-less sequence scores a number within 0…1, and scores stay within it", () => {
    const routes = [
      sroute({ id: "empty", name: "Mine vide", mapCount: 0, resources: ["fer"] }),
      sroute({ id: "full", name: "Mine", mapCount: 4, resources: ["fer"], resourceCounts: { fer: 10, ortie: 2 }, categories: ["minerais"] }),
      sroute({ id: "c", kind: "circuit", name: "Tour des mines", sequenceCount: 0 }),
    ];
    for (const c of [criteria({ query: "mine" }), criteria({ types: ["fer"] })]) {
      const results = search(routes, c, label);
      expect(results.length).toBeGreaterThan(0);
      for (const r of results) {
        expect(Number.isFinite(r.score)).toBe(true);
        expect(r.score).toBeGreaterThanOrEqual(0.08);
        expect(r.score).toBeLessThanOrEqual(1);
      }
      expect(results[0]!.route.id).toBe("full");
    }
  });

  it("without a criterion nothing is listed; kinds and resource targets narrow", () => {
    const routes = [sroute({ id: "s", resources: ["fer"], resourceCounts: { fer: 3 }, categories: ["minerais"] }), sroute({ id: "c", kind: "circuit", categories: ["bois"] })];
    expect(search(routes, criteria(), label)).toEqual([]);
    expect(search(routes, criteria({ types: ["fer"] }), label).map((r) => r.route.id)).toEqual(["s"]);
    expect(search(routes, criteria({ types: ["bois_de_frene"] }), label).map((r) => r.route.id)).toEqual(["c"]);
    expect(search(routes, criteria({ query: "route", kinds: ["circuit"] }), label).map((r) => r.route.id)).toEqual(["c"]);
    expect(search(routes, criteria({ types: ["fer"], levelRange: [50, 100] }), label)).toEqual([]);
  });

  it("the yield weighs 0.3 against the best of the results; unknown figures count 0.5; no figure anywhere changes nothing", () => {
    const scored = [
      { route: sroute({ id: "rich", yields: { kamasPerHour: 400_000, xpPerHour: 0 } }), score: 0.5 },
      { route: sroute({ id: "poor", yields: { kamasPerHour: 100_000 } }), score: 0.9 },
      { route: sroute({ id: "unknown" }), score: 0.6 },
    ];
    const by = (list: { route: { id: string }; score: number }[]) => Object.fromEntries(list.map((s) => [s.route.id, s.score]));
    const kamas = by(withYields(scored, ["kamas"]));
    expect(kamas.rich).toBeCloseTo(0.7 * 0.5 + 0.3);
    expect(kamas.poor).toBeCloseTo(0.7 * 0.9 + 0.3 * 0.25);
    expect(kamas.unknown).toBeCloseTo(0.7 * 0.6 + 0.3 * 0.5);
    // nobody earned XP: that figure is left out of the mean
    expect(by(withYields(scored, ["kamas", "xp"]))).toEqual(kamas);
    expect(by(withYields(scored, ["xp"]))).toEqual(by(scored));
    expect(by(withYields(scored, []))).toEqual(by(scored));
  });

  it.each([
    [0.75, "high"],
    [0.7499, "mid"],
    [0.5, "mid"],
    [0.49, "low"],
  ])("score %d is %s", (score, section) => expect(matchSection(score)).toBe(section));
});

describe("the advanced search's monsters", () => {
  const BEASTS = new Map([
    [1, { lvlMin: 10, lvlMax: 20, family: 100 }],
    [2, { lvlMin: 90, lvlMax: 110, family: 100 }],
    [3, { lvlMin: 0, lvlMax: 0, family: 200 }],
    [4, { lvlMin: 150, lvlMax: 160, family: 300 }],
  ]);
  const criteria = (over: Partial<Criteria> = {}): Criteria => ({ query: "", kinds: ["sequence", "circuit"], types: [], levelRange: [0, 200], bestiary: BEASTS, monsterRange: null, ...over });
  const routes = [
    sroute({ id: "low", name: "Plaine", mapCount: 4, monsterIds: [1, 3] }),
    sroute({ id: "high", name: "Cimes", mapCount: 2, monsterIds: [2] }),
    sroute({ id: "none", name: "Vide", mapCount: 0, monsterIds: [] }),
    { ...sroute({ id: "c1", name: "Tour", monsterIds: [2, 4] }), kind: "circuit" as const, sequenceCount: 2 },
  ];
  const ids = (c: Criteria) => search(routes, c, label).map((r) => r.route.id);

  it.each([
    ["a chosen monster lists the routes holding it", { monsters: [2] }, ["high", "c1"]],
    ["a sequence's monster outside the level range does not match it; a circuit's does", { monsters: [1, 2], monsterRange: [0, 50] as const }, ["low", "c1"]],
    ["a monster without level fits every range", { monsters: [3], monsterRange: [200, 300] as const }, ["low"]],
    ["chosen monsters all outside the range target none: nothing is listed", { monsters: [4], monsterRange: [0, 50] as const }, []],
    ["a monster no route holds targets nothing", { monsters: [99] }, []],
  ])("%s", (_, over, expected) => expect(ids(criteria(over as Partial<Criteria>)).sort()).toEqual([...expected].sort()));

  it("scores rank the denser, more focused route first, within 0…1, with no NaN from a map-less route", () => {
    const c = criteria({ monsters: [1, 2, 3] });
    const scored = search([...routes, sroute({ id: "mapless", name: "Sans carte", mapCount: 0, monsterIds: [2] })], c, label);
    for (const r of scored) expect(r.score >= 0.08 && r.score <= 1 && Number.isFinite(r.score), r.route.id).toBe(true);
    const seqs = scored.filter((r) => r.route.kind === "sequence").map((r) => r.route.id);
    expect(seqs[0]).toBe("low");
  });

  it("a route covering only part of the chosen families is cut by the family coverage squared", () => {
    const one = search([sroute({ id: "a", mapCount: 1, monsterIds: [1] })], criteria({ monsters: [1] }), label)[0]!.score;
    const half = search([sroute({ id: "a", mapCount: 1, monsterIds: [1] }), sroute({ id: "b", mapCount: 1, monsterIds: [4, 9] })], criteria({ monsters: [1, 4] }), label).find((r) => r.route.id === "a")!.score;
    // "a" covers one of the two families: its score is at most a quarter of the full one, bar the floor
    expect(half).toBeLessThanOrEqual(Math.max(0.08, one / 4) + 1e-9);
  });

  it("clearing the monsters, like every criterion, leaves nothing to list", () => expect(ids(criteria({ monsters: [] }))).toEqual([]));

  it.each([
    ["rounded out to tens", [{ lvlMin: 12, lvlMax: 47 }, { lvlMin: 3, lvlMax: 5 }], [0, 50]],
    ["a monster without level counts for nothing", [{ lvlMin: 0, lvlMax: 0 }, { lvlMin: 101, lvlMax: 101 }], [100, 110]],
    ["capped at 300", [{ lvlMin: 280, lvlMax: 330 }], [280, 300]],
    ["no levelled monster gives the whole scale", [], [0, 300]],
  ] as const)("monster level bounds %s", (_, monsters, bounds) => expect(monsterBounds(monsters)).toEqual(bounds));

  it.each([
    [null, [0, 100]],
    [[20, 40], [20, 40]],
    [[-10, 40], [0, 40]],
    [[150, 200], [0, 100]],
    [[60, 400], [60, 100]],
  ] as const)("the range %j within the bounds 0–100 reads %j", (range, shown) => expect(boundedRange(range as never, [0, 100])).toEqual(shown));
});

describe("the roster menu", () => {
  const roster = (over: Partial<Roster> = {}): Roster => ({ account: "acc", readAt: 0, servers: [{ id: 1, name: "Imagiro", characters: [{ name: "Krou", level: 200 }] }], ...over });

  it.each([
    ["listed", { serverId: 1, name: "Krou" }, [["1", ["Krou", false]]]],
    ["absent under its server", { serverId: 1, name: "Ancien" }, [["1", ["Krou", false], ["Ancien", true]]]],
    ["absent on an unlisted server", { serverId: 9, name: "Perdu" }, [["1", ["Krou", false]], ["9", ["Perdu", true]]]],
  ] as const)("a wanted character %s", (_n, wanted, rows) => {
    const choices = serverChoices(roster({ wanted }));
    expect(choices.map((s) => [String(s.server.id), ...s.characters.map((c) => [c.character.name, c.absent])])).toEqual(rows);
  });

  it("drops an older load's answer and reloads after a choice", async () => {
    const answers: ((v: unknown) => void)[] = [];
    const backend = testBackend({ list_account_rosters: () => new Promise((r) => answers.push(r)), set_wanted_character: null });
    useRosters.getState().reset();
    const first = useRosters.getState().load();
    const second = useRosters.getState().load();
    answers[1]!([{ account: "new", servers: [] }]);
    answers[0]!([{ account: "old", servers: [] }]);
    await Promise.all([first, second]);
    expect(useRosters.getState().rosters.map((r) => r.account)).toEqual(["new"]);
    const choosing = useRosters.getState().choose("new", null, null);
    await Promise.resolve();
    await Promise.resolve();
    answers[2]?.([{ account: "new", servers: [], wanted: null }]);
    await choosing;
    expect(backend.of("set_wanted_character")).toEqual([{ account: "new", serverId: null, name: null }]);
  });
});

describe("the world switch and the player's world", () => {
  afterEach(() => vi.useRealTimers());

  it("the world shown is a no-op; another folds the rail, veils, switches, and lifts the veil 900 ms after the tiles", async () => {
    vi.useFakeTimers();
    useAppStore.getState().setSelectedWorldId(1);
    useScreenStore.getState().setRailExpanded(true);
    await switchWorld(1);
    expect(useScreenStore.getState().railExpanded).toBe(true);
    useAppStore.getState().setMapArrivalSettled(true);
    await switchWorld(2);
    expect(useScreenStore.getState().railExpanded).toBe(false);
    vi.advanceTimersByTime(WORLD_SWITCH.collapseMs);
    expect([useWorldSwitch.getState().switching, useAppStore.getState().selectedWorldId]).toEqual([true, 1]);
    vi.advanceTimersByTime(WORLD_SWITCH.veilMs);
    expect(useAppStore.getState().selectedWorldId).toBe(2);
    vi.advanceTimersByTime(5_000);
    expect(useWorldSwitch.getState().switching).toBe(true);
    useAppStore.getState().setMapArrivalSettled(true);
    vi.advanceTimersByTime(WORLD_SWITCH.lingerMs - 1);
    expect(useWorldSwitch.getState().switching).toBe(true);
    vi.advanceTimersByTime(1);
    expect(useWorldSwitch.getState().switching).toBe(false);
  });

  it("a switch waits for the guard's answer", async () => {
    useAppStore.getState().setSelectedWorldId(1);
    useNavigationGuard.getState().registerGuard("sequence-building", () => ({ prompt: { title: "t", description: "d" } as never }));
    await switchWorld(2);
    expect(useNavigationGuard.getState().pendingPrompt).not.toBeNull();
    useNavigationGuard.getState().cancelPending();
    expect(useAppStore.getState().selectedWorldId).toBe(1);
  });

  it("follows the bot's map to its world; a lost position clears it; an older answer is dropped", async () => {
    const answers = new Map<number, (v: unknown) => void>();
    testBackend({ get_world_for_map: (a: Record<string, unknown>) => new Promise((r) => answers.set(a.mapId as number, r)) });
    const stop = startPlayerWorld();
    const flush = () => new Promise((r) => setTimeout(r, 0));
    useBotStore.getState().setPlayerPosition({ x: 1, y: 2, mapId: 10 });
    useBotStore.getState().setPlayerPosition({ x: 3, y: 4, mapId: 20 });
    answers.get(20)!(2);
    answers.get(10)!(1);
    await flush();
    expect(useWorldSwitch.getState().playerWorld).toBe(2);
    useBotStore.getState().setPlayerPosition(null);
    await flush();
    expect(useWorldSwitch.getState().playerWorld).toBeNull();
    stop();
  });
});

describe("the catalogue's view of the lists", () => {
  it.each([
    [[{ source_file: "a", run_count: 9 }, { source_file: "b", run_count: 10 }, { run_count: 3 }], [["a", 9], ["b", 10]]],
    [{ a: 2 }, [["a", 2]]],
    [null, []],
  ])("run counts from %j", (usage, rows) => expect([...runCounts(usage)]).toEqual(rows));

  it("a step-less sequence as list_sequences answers it scores a number, its runs by source file", () => {
    const counts = runCounts([{ source_file: "user_x", run_count: 4 }]);
    const r = sequenceRoute({ id: "user_x", name: "Vide", filename: "user_x", map_count: 0, start_coords: null, created_at: 1_700_000_000, categories: ["bois", "autre"], resources: ["Fer"], resource_counts: {} }, counts);
    expect([r.runs, r.createdAt, r.categories, r.resources, r.mapCount]).toEqual([4, 1_700_000_000, ["bois"], ["fer"], 0]);
    const [hit] = search([r], { query: "vide", kinds: [], types: [], levelRange: [0, 200] }, label);
    expect(Number.isFinite(hit!.score)).toBe(true);
  });
});

describe("the bestiary helpers", () => {
  const m = (id: number, over: Partial<Monster> = {}): Monster => ({ id, lvlMin: 10, lvlMax: 20, race: 1, superRace: 1, name: `M${id}`, ...over });
  it.each([
    [{ lvlMin: 0, lvlMax: 0 }, null],
    [{ lvlMin: 5, lvlMax: 5 }, { key: "bestiary.level", values: { level: 5 } }],
    [{ lvlMin: 5, lvlMax: 9 }, { key: "bestiary.levelRange", values: { min: 5, max: 9 } }],
  ])("level label of %o", (lv, text) => expect(levelLabel(lv)).toEqual(text));

  it.each([
    [m(2793, { boss: true }), "absent"],
    [m(2819), "hors_echelle"],
    [m(1, { boss: true, race: 250 }), "boss"],
    [m(1, { race: 250, bounty: true }), "poutch"],
    [m(1, { bounty: true, superRace: 27 }), "recherche"],
    [m(1, { superRace: 27, archmonster: true }), "quete"],
    [m(1, { archmonster: true }), "archimonstre"],
    [m(1), "ordinaire"],
  ])("kind of %o is %s", (monster, kind) => expect(monsterKind(monster)).toBe(kind));

  it("fits a level range when it has no level or overlaps; names fall back to their number", () => {
    expect([fitsLevel({ lvlMin: 0, lvlMax: 0 }, [100, 200]), fitsLevel({ lvlMin: 10, lvlMax: 20 }, [20, 30]), fitsLevel({ lvlMin: 10, lvlMax: 20 }, [21, 30])]).toEqual([true, true, false]);
    expect(monsterName({ id: 7, name: null })).toEqual({ key: "bestiary.monsterUnnamed", values: { id: 7 } });
  });

  it("bosses first, families by their lowest monster, then the rare chip; more than three keep two and a +N chip", () => {
    const few = faunaTiles([m(1, { superRace: 2, lvlMin: 30 }), m(2, { boss: true }), m(3, { archmonster: true }), m(4, { superRace: 1, lvlMin: 5 })]);
    // four tiles (boss, two families, the rare chip) are more than three: two shown, the rest in "+N"
    expect(few.map((t) => (t.kind === "chip" ? `+${t.count}` : t.kind === "boss" ? `boss${t.monster.id}` : `fam${t.family}`))).toEqual(["boss2", "fam1", "+2"]);
    expect((few[2] as { hidden: unknown[] }).hidden.length).toBe(2);
    const four = faunaTiles([m(1, { superRace: 2 }), m(2, { boss: true }), m(4, { superRace: 1, lvlMin: 5 })], { max: 4 });
    expect(four.map((t) => t.kind)).toEqual(["boss", "family", "family"]);
  });
});

describe("circuit scores", () => {
  it.each([
    ["", 3, 0.55 * 0.3 + 0.45],
    ["tour", 3, (0.55 * 0.9 + 0.45) / 1],
    ["zzz", 3, null],
  ])("query %j, %d sequences", (query, n, score) => {
    const c = sroute({ id: "c", kind: "circuit", name: "Tour des mines", sequenceCount: n, categories: ["minerais"] });
    const [hit] = search([c], { query, kinds: ["circuit"], types: query ? [] : ["fer"], levelRange: [0, 200] }, label);
    if (score === null) expect(hit).toBeUndefined();
    else expect(hit!.score).toBeCloseTo(score);
  });
});

describe("yield sorts", () => {
  it.each([
    ["kamasPerHour", 1_000_000, { key: "catalogue.section.atLeast", values: { min: 1_000_000, unit: "kamasPerHour" } }],
    ["kamasPerHour", 999_999, { key: "catalogue.section.range", values: { min: 500_000, max: 1_000_000, unit: "kamasPerHour" } }],
    ["xpPerHour", 100_000, { key: "catalogue.section.range", values: { min: 100_000, max: 500_000, unit: "xpPerHour" } }],
    ["xpPerHour", 99_999, { key: "catalogue.section.under", values: { max: 100_000, unit: "xpPerHour" } }],
    ["resourcesPerHour", 500, { key: "catalogue.section.range", values: { min: 500, max: 1_000, unit: "resourcesPerHour" } }],
    ["duration", 9 * 60, { key: "catalogue.section.under", values: { max: 10, unit: "duration" } }],
    ["duration", 45 * 60, { key: "catalogue.section.range", values: { min: 30, max: 60, unit: "duration" } }],
    ["duration", 3 * 3600, { key: "catalogue.section.atLeast", values: { min: 60, unit: "duration" } }],
    ["kamasPerHour", undefined, { key: "catalogue.section.neverRun" }],
    ["kamasPerHour", Number.NaN, { key: "catalogue.section.neverRun" }],
  ] as const)("%s %s → %o", (sort, figure, section) => expect(yieldSection(sort, figure)).toEqual(section));

  it("the sort menu offers the yield sorts after the others; a route's figures come from its statistics, unknown ones left out", () => {
    expect(CATALOGUE_SORT_MENU).toEqual(["recent", "oldest", "mostUsed", "leastUsed", "alphaAsc", "alphaDesc", "kamasPerHour", "xpPerHour", "duration", "resourcesPerHour"]);
    const none = { kamasPerHour: null, xpPerHour: null, resourcesPerHour: null, unitSeconds: null };
    expect(yieldsOf(undefined)).toBeUndefined();
    expect(yieldsOf(none)).toEqual({});
    expect(yieldsOf({ ...none, kamasPerHour: 120_000, unitSeconds: 900, xpPerHour: Number.NaN })).toEqual({ kamasPerHour: 120_000, duration: 900 });
  });

  it("section headers name the figure's unit, and runs for run counts", () => {
    const fr = createI18n("fr", undefined, false);
    const t = fr.t.bind(fr) as (k: string, o?: Record<string, unknown>) => string;
    expect(sectionText(t, yieldSection("duration", 45 * 60))).toBe("30 à 60 min");
    expect(sectionText(t, yieldSection("kamasPerHour", 50))).toMatch(/^Moins de 100.000 kamas\/h$/);
    expect(sectionText(t, { key: "catalogue.section.atLeast", values: { min: 10 } })).toBe("10 runs et plus");
    expect(sectionText(t, { key: "catalogue.section.neverRun" })).toBe("Jamais lancé");
  });

  it("the best first, the shortest for the duration, routes without a figure last by name", () => {
    const routes = [route({ id: "zeta", name: "zeta" }), route({ id: "b", name: "b", yields: { kamasPerHour: 200_000, duration: 1_200 } }), route({ id: "alpha", name: "alpha" }), route({ id: "a", name: "a", yields: { kamasPerHour: 2_000_000, duration: 4_000 } })];
    expect(sortRoutes(routes, "kamasPerHour", 0).map((r) => r.route.id)).toEqual(["a", "b", "alpha", "zeta"]);
    expect(sortRoutes(routes, "duration", 0).map((r) => r.route.id)).toEqual(["b", "a", "alpha", "zeta"]);
    expect(intoSections(sortRoutes(routes, "kamasPerHour", 0)).map((s) => [s.id, s.items.length])).toEqual([
      ["catalogue.section.atLeast:1000000-kamasPerHour", 1],
      ["catalogue.section.range:100000-500000-kamasPerHour", 1],
      ["catalogue.section.neverRun", 2],
    ]);
  });
});

describe("a row's detail", () => {
  it("resources most first with their shares; coal, unreadable and empty rows left out", () => {
    expect(
      resourceShares({
        aggregated: [
          { resource_type: "fer", count: 1 },
          { resource_type: "bois_de_frene", count: 3 },
          { resource_type: "charbon", count: 9 },
          { resource_type: "ble", count: "x" },
          { resource_type: "", count: 2 },
          { resource_type: "cuivre", count: 0 },
          null,
        ],
      }),
    ).toEqual([
      { type: "bois_de_frene", count: 3, share: 75 },
      { type: "fer", count: 1, share: 25 },
    ]);
    expect(resourceShares(null)).toEqual([]);
    expect(resourceShares({ aggregated: "?" })).toEqual([]);
  });

  it.each([
    [{ aggregated: [31, 31, 47] }, 2],
    [{ aggregated: [] }, 0],
    [null, 0],
    [{ by_map: {} }, 0],
  ])("%o has %i distinct monsters", (monsters, count) => expect(detailMonsterCount(monsters)).toBe(count));
});
