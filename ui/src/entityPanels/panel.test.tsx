import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { I18nextProvider } from "react-i18next";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createI18n } from "../i18n";
import { setUpSettingsModel } from "../settings/testing/modelSetup";
import type { SettingsDouble } from "../settings/testing/settingsDouble";
import { settingsTimings } from "../settings/timings";
import { EntityTabs } from "./EntityTabs";
import { resetItemSources } from "../world/itemIcons";
import { SequenceSettingsPanel, type SequenceSettingsPanelProps } from "./SequenceSettingsPanel";

let double: SettingsDouble;
const i18n = createI18n("fr");
const RESOURCES = [
  { id: "ble", name: "Blé" },
  { id: "orge", name: "Orge" },
];

beforeEach(() => {
  ({ double } = setUpSettingsModel(i18n));
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

async function show(props: Partial<SequenceSettingsPanelProps> = {}) {
  render(
    <I18nextProvider i18n={i18n}>
      <SequenceSettingsPanel sequenceId="s1" mode="sequence" mapCount={3} resourceTypes={RESOURCES} {...props} />
    </I18nextProvider>,
  );
  await act(() => vi.advanceTimersByTimeAsync(0));
}
const saves = () => double.calls.filter((c) => c.cmd === "save_settings").map((c) => c.args as { resourceType: string; resourceId: string; options: Record<string, unknown> });
/** Clicks a resource type inside its opened category. */
function harvestClick(type: string) {
  if (!screen.queryByTestId(`harvest-filter-item-${type}`)) fireEvent.click(screen.getByTestId("harvest-filter-open-cereales"));
  fireEvent.click(screen.getByTestId(`harvest-filter-item-${type}`));
}
const checked = (id: string) => screen.getByTestId(id).getAttribute("aria-checked");

describe("the sequence settings panel", () => {
  it("deselecting every resource turns harvest off, saved 800 ms later as the whole record; one again turns it on", async () => {
    await show();
    expect(checked("activity-harvest-switch")).toBe("true");
    harvestClick("ble");
    harvestClick("orge");
    expect(checked("activity-harvest-switch")).toBe("false");
    expect(screen.getByTestId("activity-harvest").textContent).toContain("Désactivé");
    await act(() => vi.advanceTimersByTimeAsync(settingsTimings.panelMs - 1));
    expect(saves()).toEqual([]);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(saves()).toHaveLength(1);
    expect(saves()[0]).toMatchObject({ resourceType: "sequence", resourceId: "s1", options: { harvestEnabled: false, disabledResourceTypes: ["ble", "orge"] } });
    expect(Object.keys(saves()[0]!.options)).toEqual(expect.arrayContaining(["loopMode", "pausesEnabled", "combat", "travelMode"]));
    harvestClick("orge");
    expect(checked("activity-harvest-switch")).toBe("true");
  });

  it("files the route's types under their category, with the category's other types absent from the route", async () => {
    await show();
    expect(screen.getByTestId("harvest-filter-family-cereales").textContent).toContain("Céréales");
    fireEvent.click(screen.getByTestId("harvest-filter-open-cereales"));
    const absent = screen.getByTestId("harvest-filter-absent-cereales");
    expect(absent.textContent).toContain("absent de ce parcours");
    expect(absent.textContent).toContain("Avoine");
    expect(absent.textContent).not.toContain("Orge");
    // a click on the category tile deselects both types: harvest goes off
    fireEvent.click(screen.getByTestId("harvest-filter-back"));
    fireEvent.click(screen.getByTestId("harvest-filter-family-cereales"));
    expect(checked("activity-harvest-switch")).toBe("false");
  });

  it("publishes the combat choice being edited while open, only when it changes, and clears it when closed", async () => {
    const { useCombatDraftStore } = await import("./combatDraft");
    const seen: unknown[] = [];
    const stop = useCombatDraftStore.subscribe((s) => seen.push(s.drafts["s1:sequence:s1"]));
    await show();
    expect(useCombatDraftStore.getState().drafts["s1:sequence:s1"]).toEqual({ enabled: false, excludedMonsterIds: [], untargetedMonsterIds: [] });
    harvestClick("ble");
    fireEvent.click(screen.getByTestId("activity-combat-switch"));
    expect(useCombatDraftStore.getState().drafts["s1:sequence:s1"]?.enabled).toBe(true);
    expect(seen).toHaveLength(2);
    cleanup();
    expect(useCombatDraftStore.getState().drafts["s1:sequence:s1"]).toBeUndefined();
    stop();
  });

  it("a single-map sequence is camping with 'Normal' disabled and the reason shown", async () => {
    await show({ mapCount: 1 });
    expect(screen.getByTestId("travel-camping").getAttribute("data-state")).toBe("on");
    expect((screen.getByTestId("travel-normal") as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByTestId("travel-single").textContent).toBe("Indisponible : la séquence n'a qu'une seule map.");
  });

  it.each([
    [1, true, "Indisponible : « Nombre de répétitions par tour » vaut 1."],
    [2, false, null],
  ])("a member repeated %i times: pauses disabled %s", async (repeatCount, disabled, text) => {
    await show({ mode: "member", circuitId: "c1", repeatCount });
    expect((screen.getByTestId("pauses-switch") as HTMLButtonElement).disabled).toBe(disabled);
    expect(screen.queryByTestId("pauses-unavailable")?.textContent ?? null).toBe(text);
    expect(double.calls.find((c) => c.cmd === "load_settings")?.args).toMatchObject({ resourceType: "circuit_sequence", resourceId: "c1_s1" });
  });

  it("a member's repeat count is chosen from 1 to 25 and handed to the circuit", async () => {
    const counts: number[] = [];
    await show({ mode: "member", circuitId: "c1", repeatCount: 1, onRepeatCountChange: (n) => counts.push(n) });
    const select = screen.getByTestId("member-repeat") as HTMLSelectElement;
    expect([select.options[0]!.value, select.options[24]!.value]).toEqual(["1", "25"]);
    fireEvent.change(select, { target: { value: "3" } });
    expect(counts).toEqual([3]);
  });

  it("'Par boucles' offers 2 to 25 for a sequence", async () => {
    await show();
    fireEvent.click(screen.getByTestId("stop-switch"));
    fireEvent.click(screen.getByTestId("stop-loops"));
    const options = [...(screen.getByTestId("stop-loop-count") as HTMLSelectElement).options].map((o) => Number(o.value));
    expect([options[0], options.at(-1), options.length]).toEqual([2, 25, 24]);
  });
});

describe("the entity tabs", () => {
  const tabs = (props: { lockedReason: string | null; dirty: boolean; initial?: "editor" | "settings" }) =>
    render(
      <I18nextProvider i18n={i18n}>
        <EntityTabs editor={<p>éditeur</p>} settings={<p>réglages</p>} {...props} />
      </I18nextProvider>,
    );

  it("a locked entity opens on the settings with the editor disabled", () => {
    tabs({ lockedReason: "Arrêtez la session pour modifier le circuit.", dirty: false });
    expect((screen.getByTestId("entity-tab-editor") as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText("réglages")).toBeTruthy();
  });

  it("unsaved editor changes hold the settings back", () => {
    tabs({ lockedReason: null, dirty: true, initial: "settings" });
    expect(screen.getByTestId("entity-settings-blocked").textContent).toContain("Enregistrez vos modifications pour accéder aux réglages.");
    expect(screen.queryByText("réglages")).toBeNull();
  });
});

describe("the transport strategy slider", () => {
  it.each([
    [4, "4", 2, "6", "Équilibré"],
    [3, "0", 0, "3", "Rapide"],
    [null, "5", 5, "6", "Économe"],
  ])("with %s positions the value %s sits at %i; one step right gives %s", async (positions, value, at, next, label) => {
    const changes: string[] = [];
    const { StrategySlider } = await import("./StrategySlider");
    render(
      <I18nextProvider i18n={i18n}>
        <StrategySlider value={value} positions={positions} onChange={(v) => changes.push(v)} />
      </I18nextProvider>,
    );
    const thumb = screen.getByTestId("strategy-thumb");
    expect(thumb.getAttribute("aria-valuenow")).toBe(String(at));
    expect(screen.getByTestId("strategy-label").textContent).toBe(label);
    fireEvent.keyDown(thumb, { key: "ArrowRight" });
    expect(changes).toEqual([next]);
  });
});

describe("the map list", () => {
  const MAPS = [
    { mapId: "101", x: 3, y: -2, resourceTypes: null, monsterIds: [11] },
    { mapId: "102", x: 4, y: -2, resourceTypes: null, monsterIds: [] },
  ];
  it("a click leaves a map out, saved with the map filter and the user's own list; the summary counts it", async () => {
    await show({ maps: MAPS, loopClosed: true, monsterIds: [11] });
    expect(screen.getByTestId("map-list").querySelector("h3")!.textContent).toBe("Maps activées");
    expect(screen.getByTestId("map-row-101").textContent).toMatch(/^Départ \[3, -2\]Arrivée/);
    expect(screen.getByTestId("map-row-102").textContent).toContain("Étape 2");
    expect(screen.getByTestId("map-row-102").textContent).toContain("Pas de monstre");
    fireEvent.click(screen.getByTestId("map-row-102"));
    expect(screen.getByTestId("map-row-102").getAttribute("aria-pressed")).toBe("false");
    expect(screen.getByTestId("map-list-summary").textContent).toBe("1 map désactivées");
    await act(() => vi.advanceTimersByTimeAsync(settingsTimings.panelMs));
    expect(saves().at(-1)!.options).toMatchObject({ disabledMapIds: ["102"], manualDisabledMapIds: ["102"], manualEnabledMapIds: [] });
  });

  it("while camping, a click picks the camp: the other maps are left out", async () => {
    await show({ maps: MAPS });
    fireEvent.click(screen.getByTestId("travel-camping"));
    expect(screen.getByTestId("camp-map").textContent).toBe("Cliquez une map de la séquence pour y camper.");
    fireEvent.click(screen.getByTestId("map-row-102"));
    expect(screen.getByTestId("camp-map").textContent).toBe("Étape 2 [4, -2]");
    expect(screen.getByTestId("map-row-102").textContent).toContain("Camp");
    expect(screen.getByTestId("camp-variance-value").textContent).toBe("±20%");
    await act(() => vi.advanceTimersByTimeAsync(settingsTimings.panelMs));
    expect(saves().at(-1)!.options).toMatchObject({ travelMode: "camping", campingMapId: "102", disabledMapIds: ["101"] });
  });
});

describe("the touch layout", () => {
  it("offers neither camping, manual aggression nor the manual inventory; a stored manual aggression shows as « Combattre »", async () => {
    await double.invoke("save_settings", { resourceType: "sequence", resourceId: "s1", options: { aggression: "manual", inventoryMode: "manual" } });
    await show({ layout: "touch" });
    expect(screen.getByTestId("travel-camping").hasAttribute("disabled")).toBe(true);
    expect(screen.getByTestId("travel-camping-soon").textContent).toBe("Ce réglage arrive dans une prochaine mise à jour");
    expect(screen.getByTestId("travel-camping").getAttribute("aria-describedby")).toBe("travel-camping-soon");
    expect(screen.queryByTestId("aggression-manual")).toBeNull();
    expect(screen.getByTestId("aggression-fight").getAttribute("aria-checked")).toBe("true");
    expect(checked("sequence-inventory-switch")).toBe("true");
    expect(screen.getByTestId("sequence-inventory-switch").hasAttribute("disabled")).toBe(true);
  });
  it("the desktop layout offers all three", async () => {
    await show({ layout: "desktop" });
    expect(screen.getByTestId("travel-camping").hasAttribute("disabled")).toBe(false);
    expect(screen.queryByTestId("travel-camping-soon")).toBeNull();
    expect(screen.getByTestId("aggression-manual")).toBeTruthy();
  });
});

describe("the map list of an older entry", () => {
  const MAPS = [
    { mapId: "101", x: 3, y: -2, resourceTypes: ["ble", "orge"], resources: [{ type: "ble", count: 3 }, { type: "orge", count: 1 }], monsterIds: [11] },
    { mapId: "102", x: 4, y: -2, resourceTypes: [], resources: [], monsterIds: [] },
  ];
  async function older(mapResourcesKnown: boolean) {
    await double.invoke("save_settings", { resourceType: "sequence", resourceId: "s1", options: { harvestEnabled: true, disabledMapIds: ["101", "102", "999"] } });
    const before = saves().length;
    await show({ maps: MAPS, monsterIds: [11], mapResourcesKnown });
    return () => saves().slice(before);
  }
  it("shows each map's resources with their quantities; a map without any has nothing to harvest", async () => {
    await older(true);
    const icons = screen.getByTestId("map-resources-101");
    expect([...icons.querySelectorAll(".map-resource")].map((e) => [e.getAttribute("title"), e.textContent])).toEqual([
      ["Blé", "🌾Blé ×3"],
      ["Orge", "🌾Orge ×1"],
    ]);
    expect(screen.getByTestId("map-row-102").textContent).toContain("Pas de ressource");
    expect(screen.getByTestId("map-row-102").getAttribute("data-state")).toBe("off");
  });
  it.each([
    ["a known icon shows as a picture, an item without icon keeps its glyph", () => [{ itemId: 289, icon: "ble_289" }, { itemId: 400, icon: null }], "/cache/ble_289.png", ["img", "🌾"]],
    ["an icon the cache cannot give keeps the glyph", () => [{ itemId: 289, icon: "ble_289" }], null, ["🌾", "🌾"]],
    ["unreadable item data keeps every glyph", () => Promise.reject(new Error("❌ Erreur lecture objets")), "/cache/ble_289.png", ["🌾", "🌾"]],
  ])("resource pictures: %s", async (_n, items, iconPath, shown) => {
    resetItemSources();
    const asked: unknown[] = [];
    double.fallback = (async (cmd: string, args: Record<string, unknown>) => {
      if (cmd === "list_items_refdata") return items();
      if (cmd === "fetch_item_icon") return asked.push(args.name), iconPath;
      return null;
    }) as never;
    await older(true);
    await act(() => vi.advanceTimersByTimeAsync(0));
    const row = screen.getByTestId("map-resources-101");
    expect([...row.querySelectorAll(".map-resource")].map((e) => (e.querySelector("img") ? "img" : e.querySelector("[aria-hidden]")!.textContent))).toEqual(shown);
    expect(row.querySelector("img")?.getAttribute("alt") ?? "").toBe("");
    expect(row.textContent).toContain("Blé ×3");
    expect(asked.every((n) => n === "ble_289")).toBe(true);
  });
  it.each([
    ["once the map data is known, the stored filter becomes the gestures it was made of", true, { manualDisabledMapIds: ["101", "999"], manualEnabledMapIds: [] }],
    ["before, the stored filter is kept as it is", false, {}],
  ])("%s", async (_n, known, gestures) => {
    const newSaves = await older(known);
    expect(screen.getByTestId("map-row-101").getAttribute("data-state")).toBe("off");
    fireEvent.click(screen.getByTestId("sequence-save-zaap"));
    await act(() => vi.advanceTimersByTimeAsync(settingsTimings.panelMs));
    const options = newSaves().at(-1)!.options;
    expect(options.disabledMapIds).toEqual(["101", "102", "999"]);
    expect({ manualDisabledMapIds: options.manualDisabledMapIds, manualEnabledMapIds: options.manualEnabledMapIds }).toEqual({ manualDisabledMapIds: undefined, manualEnabledMapIds: undefined, ...gestures });
  });
});

describe("a circuit member's activities", () => {
  it.each([
    ["resources and monsters", RESOURCES, [11, 12], "2 ressources", ["Blé", "Orge"], "2 monstres"],
    ["nothing", [], [], "Aucune ressource dans la séquence", [], "Aucun monstre sur les cartes de ce parcours"],
  ])("read only, with %s", async (_n, resourceTypes, monsterIds, harvestText, names, combatText) => {
    await show({ mode: "member", circuitId: "c1", resourceTypes, monsterIds });
    expect(screen.queryByTestId("activity-harvest-switch")).toBeNull();
    expect(screen.queryByTestId("activity-combat-switch")).toBeNull();
    const harvest = screen.getByTestId("member-harvest");
    expect(harvest.textContent).toContain(harvestText);
    expect([...harvest.querySelectorAll("li")].map((l) => l.textContent)).toEqual(names);
    expect(screen.getByTestId("member-combat").textContent).toContain(combatText);
    expect(screen.getByTestId("member-combat").querySelectorAll("details")).toHaveLength(monsterIds.length ? 1 : 0);
  });
});

describe("the circuit settings", () => {
  it("harvest off disables every member's resource type, on clears them; saved 500 ms after the last change", async () => {
    const { CircuitSettingsSidebar } = await import("./CircuitSettingsSidebar");
    render(
      <I18nextProvider i18n={i18n}>
        <CircuitSettingsSidebar circuitId="c1" memberResourceTypes={["orge", "ble", "orge"]} strategyPositions={5} />
      </I18nextProvider>,
    );
    await act(() => vi.advanceTimersByTimeAsync(0));
    const harvest = screen.getByTestId("circuit-harvest");
    if (harvest.getAttribute("aria-checked") === "false") fireEvent.click(harvest);
    fireEvent.click(harvest);
    await act(() => vi.advanceTimersByTimeAsync(settingsTimings.circuitMs));
    expect(saves().at(-1)).toMatchObject({ resourceType: "circuit", resourceId: "c1", options: { harvestEnabled: false, disabledResourceTypes: ["ble", "orge"] } });
    fireEvent.click(harvest);
    await act(() => vi.advanceTimersByTimeAsync(settingsTimings.circuitMs));
    expect(saves().at(-1)!.options).toMatchObject({ harvestEnabled: true });
    expect(saves().at(-1)!.options.disabledResourceTypes ?? []).toEqual([]);
  });

  it("the activity priority opens with combat on and saves combat first", async () => {
    const { CircuitSettingsSidebar } = await import("./CircuitSettingsSidebar");
    render(
      <I18nextProvider i18n={i18n}>
        <CircuitSettingsSidebar circuitId="c1" memberResourceTypes={["ble"]} strategyPositions={5} />
      </I18nextProvider>,
    );
    await act(() => vi.advanceTimersByTimeAsync(0));
    const first = screen.getByTestId("circuit-priority-combat") as HTMLButtonElement;
    expect(first.disabled).toBe(true);
    fireEvent.click(screen.getByTestId("circuit-combat"));
    expect(first.disabled).toBe(false);
    fireEvent.click(first);
    await act(() => vi.advanceTimersByTimeAsync(settingsTimings.circuitMs));
    expect(saves().at(-1)).toMatchObject({ resourceType: "circuit", resourceId: "c1", options: { combat: { enabled: true, activityOrder: ["combat", "harvest"] } } });
  });
});

describe("the combat block of the circuit settings", () => {
  async function showCircuit(props: { hasDungeon: boolean; bossOpen: boolean }) {
    const { useAccountStore } = await import("../stores/account");
    useAccountStore.getState().setFeatureSwitches(props.bossOpen ? { "boss-capture": true } : null);
    const { CircuitSettingsSidebar } = await import("./CircuitSettingsSidebar");
    render(
      <I18nextProvider i18n={i18n}>
        <CircuitSettingsSidebar circuitId="c1" memberResourceTypes={["ble"]} strategyPositions={5} memberMonsterIds={[11, 12]} hasDungeon={props.hasDungeon} />
      </I18nextProvider>,
    );
    await act(() => vi.advanceTimersByTimeAsync(0));
  }
  afterEach(async () => (await import("../stores/account")).useAccountStore.getState().setFeatureSwitches(null));

  it("the members' bestiary saves the circuit's combat lists, counted on the row", async () => {
    await showCircuit({ hasDungeon: false, bossOpen: true });
    fireEvent.click(screen.getByTestId("circuit-combat"));
    fireEvent.click(screen.getByTestId("circuit-bestiary-item-11"));
    expect(screen.getByTestId("circuit-combat-summary").textContent).toBe("1 monstre exclu");
    await act(() => vi.advanceTimersByTimeAsync(settingsTimings.circuitMs));
    expect(saves().at(-1)).toMatchObject({ resourceType: "circuit", resourceId: "c1", options: { combat: { enabled: true, excludedMonsterIds: [11] } } });
  });

  it.each([
    ["a dungeon block and the feature open: offered and saved", true, true, true],
    ["no dungeon block: not offered", false, true, false],
    ["the feature closed: not offered", true, false, false],
  ])("the boss capture with %s", async (_n, hasDungeon, bossOpen, shown) => {
    await showCircuit({ hasDungeon, bossOpen });
    expect(screen.queryByTestId("circuit-boss-capture") !== null).toBe(shown);
    if (!shown) return;
    expect(screen.getByTestId("circuit-combat-block").textContent).toContain("Capture du boss");
    fireEvent.click(screen.getByTestId("circuit-combat"));
    fireEvent.click(screen.getByTestId("circuit-boss-capture-once"));
    await act(() => vi.advanceTimersByTimeAsync(settingsTimings.circuitMs));
    expect(saves().at(-1)!.options).toMatchObject({ dungeonBossCapture: "once" });
  });
});

describe("the combat block of the sequence panel", () => {
  it("a monster clicked twice on the route's bestiary is avoided, then neutral: saved as the combat lists, counted on the row", async () => {
    await show({ monsterIds: [11, 12] });
    fireEvent.click(screen.getByTestId("activity-combat-switch"));
    fireEvent.click(screen.getByTestId("sequence-bestiary-item-12"));
    expect(screen.getByTestId("sequence-bestiary-item-12").getAttribute("data-state")).toBe("excluded");
    expect(screen.getByTestId("combat-summary").textContent).toBe("1 monstre exclu");
    await act(() => vi.advanceTimersByTimeAsync(settingsTimings.panelMs));
    expect(saves().at(-1)!.options.combat).toMatchObject({ enabled: true, excludedMonsterIds: [12], untargetedMonsterIds: [] });
    fireEvent.click(screen.getByTestId("sequence-bestiary-item-12"));
    expect(screen.getByTestId("sequence-bestiary-item-11").getAttribute("data-state")).toBe("selected");
    expect(screen.getByTestId("combat-summary").textContent).toBe("1 monstre non ciblé");
    await act(() => vi.advanceTimersByTimeAsync(settingsTimings.panelMs));
    expect(saves().at(-1)!.options.combat).toMatchObject({ excludedMonsterIds: [], untargetedMonsterIds: [12] });
  });

  it.each([
    ["no switches: challenges are not offered, archmonster capture is", null, false, true],
    ["challenges opened, capture closed", { "combat-challenges": true, "archmonster-capture": false }, true, false],
  ])("%s", async (_n, switches, challenges, capture) => {
    const { useAccountStore } = await import("../stores/account");
    useAccountStore.getState().setFeatureSwitches(switches);
    await show({ monsterIds: [] });
    expect(screen.queryByTestId("sequence-challenges") !== null).toBe(challenges);
    expect(screen.queryByTestId("sequence-capture") !== null).toBe(capture);
    expect(screen.getByTestId("sequence-no-monster").textContent).toBe("Aucun monstre sur les cartes de ce parcours");
    useAccountStore.getState().setFeatureSwitches(null);
  });
});

describe("the activity priority", () => {
  const disabled = () => (screen.getByTestId("sequence-priority-combat") as HTMLButtonElement).disabled;
  it("is a choice only while harvest and combat are both on; the chosen activity is saved first and kept while unavailable", async () => {
    await show();
    expect(disabled()).toBe(true);
    expect(screen.getByTestId("sequence-priority-unavailable").textContent).toBe("Disponible quand la récolte et le combat sont tous deux activés.");
    fireEvent.click(screen.getByTestId("activity-combat-switch"));
    expect(disabled()).toBe(false);
    expect(screen.queryByTestId("sequence-priority-unavailable")).toBeNull();
    expect(screen.getByTestId("sequence-priority-harvest").getAttribute("data-state")).toBe("on");
    fireEvent.click(screen.getByTestId("sequence-priority-combat"));
    await act(() => vi.advanceTimersByTimeAsync(settingsTimings.panelMs));
    expect(saves().at(-1)!.options.combat).toMatchObject({ enabled: true, activityOrder: ["combat", "harvest"] });
    // harvest off: the choice is unavailable again and the order stays as chosen
    harvestClick("ble");
    harvestClick("orge");
    expect(disabled()).toBe(true);
    await act(() => vi.advanceTimersByTimeAsync(settingsTimings.panelMs));
    expect(saves().at(-1)!.options).toMatchObject({ harvestEnabled: false, combat: { activityOrder: ["combat", "harvest"] } });
  });
});

describe("the options of the sequence panel", () => {
  it("the pause behaviour shows while pauses are on; aggression, save zaap and disconnection save with the record", async () => {
    await show();
    expect(screen.queryByTestId("pause-behavior")).toBeNull();
    fireEvent.click(screen.getByTestId("pauses-switch"));
    fireEvent.click(screen.getByTestId("pause-behavior-closed"));
    fireEvent.click(screen.getByTestId("aggression-surrender"));
    fireEvent.click(screen.getByTestId("sequence-save-zaap"));
    fireEvent.click(screen.getByTestId("sequence-disconnect"));
    await act(() => vi.advanceTimersByTimeAsync(settingsTimings.panelMs));
    expect(saves()).toHaveLength(1);
    expect(saves()[0]!.options).toMatchObject({ pausesEnabled: true, pauseCloseGame: true, pauseDynamic: false, aggression: "surrender", saveZaap: false, disconnectOnFinish: true });
  });
});

describe("the sale block of the sequence panel", () => {
  it("'Ambitieux' shows the markup, another pricing hides it and keeps it; the last lot size stays checked", async () => {
    await show();
    fireEvent.click(screen.getByTestId("activity-sale-switch"));
    expect(screen.queryByTestId("sequence-pricing-markup")).toBeNull();
    fireEvent.click(screen.getByTestId("sequence-pricing-ambitious"));
    expect(screen.getByTestId("sequence-pricing-markup-value").textContent).toMatch(/^\+\d+ %$/);
    fireEvent.click(screen.getByTestId("sequence-pricing-fast"));
    expect(screen.queryByTestId("sequence-pricing-markup")).toBeNull();
    for (const l of [1000, 100, 10, 1]) {
      const box = screen.getByTestId(`sequence-pricing-lot-${l}`) as HTMLInputElement;
      if (box.checked) fireEvent.click(box);
    }
    expect((screen.getByTestId("sequence-pricing-lot-100") as HTMLInputElement).checked).toBe(true);
    fireEvent.click(screen.getByTestId("sequence-pricing-lot-10"));
    await act(() => vi.advanceTimersByTimeAsync(settingsTimings.panelMs));
    expect(saves().at(-1)!.options.sale).toMatchObject({ enabled: true, pricing: "fast", lotSizes: [100, 10] });
  });

  it("lists the route's candidates in their families, offers each house's pricing, and writes a soul left out to its house", async () => {
    const asked: unknown[] = [];
    double.fallback = async (cmd, args) => {
      if (cmd === "get_sale_candidates") return asked.push(args), { dropItemIds: [10], soulMonsters: { "50": 900 }, pouchContentIds: [], bags: [], collected: {} };
      if (cmd === "list_items_refdata") return [{ itemId: 10, typeId: 12, categoryId: 0, nameId: 1 }, { itemId: 50, typeId: 328, categoryId: 0, nameId: 2 }];
      if (cmd === "list_game_texts") return [{ textId: 1, fr: "Potion <b>de</b> rappel" }, { textId: 2, fr: "Âme capturée : Bouftou Royal" }];
      return null;
    };
    await show({ monsterIds: [900] });
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(asked).toEqual([{ monsterIds: [900], itemTypes: expect.arrayContaining([100, 184, 328]), routeSource: "db://s1" }]);
    fireEvent.click(screen.getByTestId("activity-sale-switch"));
    expect(screen.getByTestId("sequence-pricing-consumables").textContent).toContain("Prix de vente des consommables");
    expect(screen.getByTestId("sequence-pricing-souls").textContent).toContain("Prix de vente des âmes");
    expect(screen.getByTestId("sequence-sale-items-family-sale-souls").textContent).toContain("Âmes d'archimonstres");
    fireEvent.click(screen.getByTestId("sequence-sale-items-open-sale-other"));
    expect(screen.getByTestId("sequence-sale-items-item-item:10").textContent).toBe("Potion <b>de</b> rappel");
    fireEvent.click(screen.getByTestId("sequence-sale-items-back"));
    fireEvent.click(screen.getByTestId("sequence-sale-items-family-sale-souls"));
    fireEvent.click(screen.getByTestId("sequence-pricing-souls-patient"));
    await act(() => vi.advanceTimersByTimeAsync(settingsTimings.panelMs));
    const sale = saves().at(-1)!.options.sale as Record<string, { excludedItemIds: number[]; pricing: string }>;
    expect(sale.souls).toMatchObject({ excludedItemIds: [50], pricing: "patient" });
    expect(sale.consumables).toMatchObject({ excludedItemIds: [], pricing: "fast" });
  });

  it("a failed candidate query logs and shows the route's types alone, without house pricing", async () => {
    double.fallback = async (cmd) => {
      if (cmd === "get_sale_candidates") throw "base illisible";
      return null;
    };
    await show({ monsterIds: [900] });
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(console.warn).toHaveBeenCalledWith("Objets à vendre indisponibles :", "base illisible");
    expect(screen.getByTestId("sequence-sale-items")).toBeTruthy();
    expect(screen.queryByTestId("sequence-pricing-consumables")).toBeNull();
    expect(screen.queryByTestId("sequence-pricing-souls")).toBeNull();
  });

  it("is not offered while the account's sale feature is closed", async () => {
    const { useAccountStore } = await import("../stores/account");
    useAccountStore.getState().setFeatureSwitches({ sale: false });
    await show();
    expect(screen.queryByTestId("activity-sale")).toBeNull();
    useAccountStore.getState().setFeatureSwitches(null);
  });
});

describe("the inventory row", () => {
  it("the only checked chest stays checked; a chest checked joins the order and moves up; saved as the ordered list", async () => {
    await show();
    const checkedChests = () => ["havenbag", "bank", "guild"].filter((c) => (screen.getByTestId(`sequence-chest-${c}-box`) as HTMLInputElement).checked);
    // down to one chest, which then stays checked
    while (checkedChests().length > 1) fireEvent.click(screen.getByTestId(`sequence-chest-${checkedChests().at(-1)}-box`));
    const only = checkedChests();
    fireEvent.click(screen.getByTestId(`sequence-chest-${only[0]}-box`));
    expect(checkedChests()).toEqual(only);
    fireEvent.click(screen.getByTestId("sequence-chest-guild-box"));
    fireEvent.click(screen.getByTestId("sequence-chest-guild-up"));
    expect(screen.getByTestId("sequence-chests").textContent).toMatch(/^1Guilde.*2/);
    await act(() => vi.advanceTimersByTimeAsync(settingsTimings.panelMs));
    expect(saves().at(-1)!.options.depositChests).toEqual(["guild", ...only]);
  });
});
