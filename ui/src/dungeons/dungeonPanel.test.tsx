import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { I18nextProvider } from "react-i18next";
import { setInvoke } from "../api/backend";
import { createI18n, i18n, setI18n } from "../i18n";
import { useGateStore } from "../bot/gate";
import { panelLaunchers } from "../bot/relaunch";
import { resetBotStore } from "../bot/store";
import { resetSettingsModelForTests } from "../settings/entitySettings";
import { useAccountStore } from "../stores/account";
import { openDungeons } from "./open";
import { GateDialog } from "../run/GateDialog";
import { useBotStore } from "../bot/store";
import { resetStrategyForTests } from "./strategy";
import { useDungeonLive } from "./DungeonLiveCard";
import { resetDungeonCatalogueForTests } from "./store";
import { resetEntityFiguresForAccountSwitch } from "../stats/entityFigures";
import { useStatsStore } from "../stats/store";
import { emptyFeed, feedPart } from "../bot/liveFeed";
import { SMALL_FIGHT } from "../stats/fightFixture.test-data";

vi.mock("../maintenance/status", () => ({ checkMaintenanceStatus: async () => ({ status: "online" }) }));
const { default: DungeonsLayer, DungeonSidePanel } = await import("./DungeonsLayer");
const { useScreenStore } = await import("../mapscreen/screenStore");
const { PlaceTopBar } = await import("../mapscreen/PlaceTopBar");

const HOSTILE = "<img src=x onerror=alert(1)>";
const CATALOGUE = [
  {
    id: 7, nameId: 700, level: 30, worldMap: 1, zoneNameId: 701, entranceMapId: 70, keyring: true, keys: [{ itemId: 8000, quantity: 1 }],
    rooms: [{ mapId: 71, rank: 1, played: true }, { mapId: 72, rank: 2, played: true }, { mapId: 73, rank: 3, played: true }],
    bosses: [{ gfxId: 5, monsterIds: [50], nameIds: [702], lifeMin: 100, lifeMax: 200 }],
  },
  { id: 8, nameId: 800, level: 60, worldMap: 1, rooms: [], bosses: [], keys: [], locked: true },
];
const TEXTS: Record<number, string> = { 700: HOSTILE, 701: "Plaine", 702: "Bouftou Royal", 800: "Crypte" };

let calls: { cmd: string; args: Record<string, unknown> }[];
let stored: Record<string, unknown>;
beforeEach(() => {
  setI18n(createI18n("fr"));
  calls = [];
  stored = { dungeonDefeatsTolerated: 0 };
  localStorage.clear();
  resetBotStore();
  resetDungeonCatalogueForTests();
  resetSettingsModelForTests();
  useAccountStore.getState().setUser({ id: "u1", email: "", role: "user" });
  useAccountStore.getState().setFeatureSwitches(null);
  localStorage.setItem("pellmora_recommended_settings_applied_u1", "1");
  localStorage.setItem("pellmora_recommended_interface_applied_u1", "1");
  localStorage.setItem("pellmora_session_tips_dismissed_u1", "1");
  localStorage.setItem("pellmora_dungeon_access_dismissed_u1", "[7]");
  setInvoke(async (cmd, args) => {
    const a = (args ?? {}) as Record<string, unknown>;
    calls.push({ cmd, args: a });
    if (cmd === "list_dungeons") return CATALOGUE as never;
    if (cmd === "list_game_texts") return ((a.ids ?? a.textIds ?? []) as number[]).filter((id) => TEXTS[id]).map((id) => ({ textId: id, fr: TEXTS[id], en: TEXTS[id] })) as never;
    if (cmd === "load_settings") return stored as never;
    if (cmd === "save_settings") stored = a.options as Record<string, unknown>;
    if (cmd === "check_hdr_state") return { active: false } as never;
    if (cmd === "compute_dungeon_readiness") return readiness() as never;
    if (cmd === "get_dungeon_figures") return dungeonFigures as never;
    return null as never;
  });
  resetStrategyForTests();
  readiness = () => null;
});
let readiness: () => unknown = () => null;
let dungeonFigures: unknown = [];
beforeEach(() => {
  dungeonFigures = [];
  resetEntityFiguresForAccountSwitch();
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

async function openPanel(id: number | null) {
  // the catalogue and the panel are the right panel of mode "dungeon"
  useScreenStore.setState({ mapMode: "dungeon" });
  // the launch is the place bar's pill, over the panel
  render(<I18nextProvider i18n={i18n()}><PlaceTopBar place="dungeon" /><DungeonsLayer /><DungeonSidePanel /></I18nextProvider>);
  act(() => openDungeons(id));
  return id === null ? screen.findByTestId("dungeon-catalogue") : screen.findByTestId("dungeon-panel");
}

describe("the dungeon screens", () => {
  it("list the playable dungeons of the world with their grade; game texts render as text", async () => {
    await openPanel(null);
    const rows = await screen.findAllByTestId("dungeon-row");
    expect(rows.map((r) => r.dataset.dungeonId)).toEqual(["7"]);
    await vi.waitFor(() => expect(rows[0]!.textContent).toContain(HOSTILE));
    expect(document.querySelector("img")).toBeNull();
    expect(screen.getByTestId("dungeon-grade").dataset.grade).toBe("3");
    fireEvent.change(screen.getByTestId("dungeon-search"), { target: { value: "bouftou" } });
    expect(screen.getAllByTestId("dungeon-row")).toHaveLength(1);
    fireEvent.change(screen.getByTestId("dungeon-search"), { target: { value: "crypte" } });
    expect(screen.queryAllByTestId("dungeon-row")).toHaveLength(0);
  });

  it.each([
    ["switches at their defaults", null, "Bientôt disponible", false],
    ["dungeons open", { dungeons: true }, null, true],
  ])("with %s the bar's launch is blocked by %s", async (_name, switches, reason, starts) => {
    useAccountStore.getState().setFeatureSwitches(switches);
    await openPanel(7);
    const button = await screen.findByTestId("launch-pill");
    expect(button.textContent).toContain("Lancer");
    expect(button.getAttribute("aria-disabled")).toBe(String(!starts));
    expect(button.getAttribute("title")).toBe(reason);
    // the panel has no launch of its own; a dungeon not open yet says so in it
    expect(screen.queryByTestId("dungeon-launch")).toBeNull();
    expect(screen.queryByTestId("dungeon-lock")?.textContent ?? null).toBe(reason && `🔒 ${reason}`);
    expect(screen.queryByTestId("dungeon-boss-capture")).toBeNull();
    expect(await screen.findByTestId("dungeon-defeats-value")).toHaveProperty("textContent", "∞ Aucune limite");
    fireEvent.click(button);
    if (starts) await vi.waitFor(() => expect(useGateStore.getState().open || calls.some((c) => c.cmd === "bot_start")).toBe(true));
    if (useGateStore.getState().open) act(() => useGateStore.getState().settle!({ go: true, dismiss: {} }));
    await new Promise((r) => setTimeout(r, 50));
    const start = calls.find((c) => c.cmd === "bot_start");
    expect(!!start).toBe(starts);
    if (start) {
      expect(start.args).toMatchObject({ mode: "dungeon", configPath: "7" });
      const options = start.args.options as Record<string, unknown>;
      expect(options).toMatchObject({ dungeonName: HOSTILE, dungeonDefeatsTolerated: 0, dungeonOnDefeat: "retry", combatEnabled: true, featureSwitches: { dungeons: true, "boss-capture": false } });
      expect(options).not.toHaveProperty("dungeonBossCapture");
    }
  });

  it("show a dungeon's figures on its row and in its panel, and open its statistics", async () => {
    // 3 of 4 done in 45 min, 75,000 kamas net, 450,000 experience
    dungeonFigures = [{ dungeon_id: 7, started: 4, completed: 3, seconds: 2700, kamas_gained: 80_000, kamas_spent: 5000, experience: 450_000, fights: 10, fights_won: 9 }];
    await openPanel(null);
    const slots = await screen.findByTestId("dungeon-row-figures");
    await vi.waitFor(() => expect(slots.querySelector('[data-slot="completion"]')!.textContent).toBe("Réussite3 / 4"));
    expect(slots.querySelector('[data-slot="kamasPerHour"]')!.textContent).toBe("Kamas / heure100K");
    expect(slots.querySelector('[data-slot="kamasPerHour"]')!.getAttribute("title")).toBe("Kamas gagnés par heure, dépenses déduites");
    cleanup();
    await openPanel(7);
    await vi.waitFor(() => expect(screen.getByTestId("dungeon-figure-completion").textContent).toContain("3 / 4 (75\u00a0%)"));
    expect(screen.getByTestId("dungeon-figure-kamasPerUnit").textContent).toContain("25K");
    expect(screen.getByTestId("dungeon-figure-xpPerUnit").textContent).toContain("150K");
    fireEvent.click(screen.getByTestId("dungeon-open-stats"));
    await vi.waitFor(() => expect(useStatsStore.getState().context).toMatchObject({ sourceFile: "dungeon://7", type: "dungeon" }));
    expect(document.querySelector("img")).toBeNull();
  });

  it("a dungeon never played shows no figure; a failed load shows none either, never a pending mark", async () => {
    await openPanel(null);
    const slots = await screen.findByTestId("dungeon-row-figures");
    await vi.waitFor(() => expect(slots.getAttribute("aria-busy")).toBeNull());
    expect([...slots.querySelectorAll(".figure-slot-value")].map((x) => x.textContent)).toEqual(["–", "–", "–", "–"]);
    cleanup();
    resetEntityFiguresForAccountSwitch();
    dungeonFigures = undefined;
    setInvoke((async (cmd: string) => {
      if (cmd === "get_dungeon_figures") throw new Error("❌ Erreur lecture chiffres des donjons");
      if (cmd === "list_dungeons") return CATALOGUE;
      return null;
    }) as never);
    await openPanel(null);
    const again = await screen.findByTestId("dungeon-row-figures");
    await vi.waitFor(() => expect(again.getAttribute("aria-busy")).toBeNull());
    expect([...again.querySelectorAll(".figure-slot-value")].map((x) => x.textContent)).toEqual(["–", "–", "–", "–"]);
  });

  it("save the rules as they change, and offer the boss capture only with its switch", async () => {
    useAccountStore.getState().setFeatureSwitches({ "boss-capture": true });
    stored = {};
    await openPanel(7);
    fireEvent.change(await screen.findByTestId("dungeon-objective"), { target: { value: "1" } });
    fireEvent.change(screen.getByTestId("dungeon-defeats"), { target: { value: "16" } });
    fireEvent.change(screen.getByTestId("dungeon-boss-capture"), { target: { value: "once" } });
    await vi.waitFor(() => expect(stored).toMatchObject({ dungeonLastRoom: 72, dungeonDefeatsTolerated: 0, dungeonBossCapture: "once" }), { timeout: 3000 });
    fireEvent.change(screen.getByTestId("dungeon-objective"), { target: { value: "2" } });
    await vi.waitFor(() => expect(stored).not.toHaveProperty("dungeonLastRoom"), { timeout: 3000 });
  });

  it("register the launcher that relaunches a dungeon and refuses one not open yet", async () => {
    await openPanel(null);
    expect(await panelLaunchers.dungeon!.availability!("7")).toBe("comingSoon");
    expect(await panelLaunchers.dungeon!.availability!("8")).toBe("notReady");
    expect(await panelLaunchers.dungeon!.availability!("99")).toBe("unavailable");
    useAccountStore.getState().setFeatureSwitches({ dungeons: true });
    expect(await panelLaunchers.dungeon!.availability!("7")).toBeNull();
  });

  it("the gate's dungeon step waits for the strategy and shows its mechanics and advised companions, named as text", async () => {
    useAccountStore.getState().setFeatureSwitches({ dungeons: true });
    localStorage.removeItem("pellmora_dungeon_access_dismissed_u1");
    let answer!: (v: unknown) => void;
    readiness = () => new Promise((r) => (answer = r));
    await openPanel(7);
    render(<I18nextProvider i18n={i18n()}><GateDialog /></I18nextProvider>);
    fireEvent.click(await screen.findByTestId("launch-pill"));
    await vi.waitFor(() => expect(answer).toBeTypeOf("function"));
    await new Promise((r) => setTimeout(r, 100));
    // the strategy is still computing: the gate has not opened yet
    expect(useGateStore.getState().open).toBe(false);
    answer({
      dungeons: { "7": { mechanics: ["rat-noir.out_of_reach", "unknown-sheet"], advised: [{ id: 2, covers: ["push", "mp_removal"], role: null }, { id: 3, covers: [], role: "heal" }] } },
      companions: { "2": { nameId: 700 } },
    });
    await vi.waitFor(() => expect(useGateStore.getState().steps).toContain("dungeon"));
    while (!screen.queryByTestId("dungeon-access")) fireEvent.click(await screen.findByTestId("gate-next").catch(() => screen.getByTestId("gate-launch")));
    const step = screen.getByTestId("dungeon-access");
    expect(step.textContent).toContain("Mécaniques imposées par le combat");
    expect(step.textContent).toContain("Rester hors de portée du Rat Noir");
    expect(step.textContent).not.toContain("unknown-sheet");
    const advised = step.querySelector<HTMLElement>('[data-testid="dungeon-advised"]')!;
    await vi.waitFor(() => expect(advised.textContent).toContain(HOSTILE));
    expect(advised.textContent).toContain("Poussée et retrait de PM");
    expect(advised.textContent).toContain("Compagnon n°3 Soin");
    expect(advised.querySelector("img")).toBeNull();
  });

  it("the live card shows the stage and rooms; a room state outside its list changes nothing", async () => {
    await openPanel(null);
    const { DungeonLiveCard } = await import("./DungeonLiveCard");
    render(<I18nextProvider i18n={i18n()}><DungeonLiveCard /></I18nextProvider>);
    const state = (second: string) => ({ dungeon_id: 7, index: 1, total: 2, rooms: [{ map_id: 71, state: "done", duration_s: 65 }, { map_id: 72, state: second }, { map_id: 73, state: "pending" }] });
    act(() => useBotStore.getState().initExecution());
    act(() => useBotStore.getState().update((e) => ({ ...e, dungeon: state("current") })));
    expect((await screen.findByTestId("dungeon-live-stage")).textContent).toBe("Donjon 1 sur 2");
    const tiles = () => screen.getAllByTestId("dungeon-room-tile").map((t) => t.dataset.state);
    expect(tiles()).toEqual(["done", "current", "pending"]);
    expect(screen.getAllByTestId("dungeon-room-tile")[1]!.textContent).toContain("En cours");
    act(() => useBotStore.getState().update((e) => ({ ...e, dungeon: state("boom") })));
    expect(tiles()).toEqual(["done", "current", "pending"]);
    act(() => useBotStore.getState().resetExecution());
    expect(useDungeonLive.getState().state).toBeNull();
  });

  it.each([
    ["a desktop window", false, "1 monstre"],
    ["a phone-sized view", true, null],
  ])("the live card draws the room's fight under way above its tiles; on %s the monsters standing read %s", async (_name, narrow, standing) => {
    vi.stubGlobal("matchMedia", (query: string) => ({ matches: narrow && query === "(max-width: 640px)", media: query, addEventListener() {}, removeEventListener() {} }));
    await openPanel(null);
    const { DungeonLiveCard } = await import("./DungeonLiveCard");
    render(<I18nextProvider i18n={i18n()}><DungeonLiveCard /></I18nextProvider>);
    act(() => useBotStore.getState().initExecution());
    act(() => useBotStore.getState().update((e) => ({ ...e, dungeon: { dungeon_id: 7, index: 1, total: 1, rooms: [{ map_id: 71, state: "current" }] } })));
    await screen.findByTestId("dungeon-live-stage");
    expect(screen.queryByTestId("dungeon-live-fight")).toBeNull();
    const fight = { ...SMALL_FIGHT, moments: SMALL_FIGHT.moments.slice(0, 3), run: "r1", generation: 1, start: 0, room_map_id: 71 };
    act(() => useBotStore.setState({ liveFeed: feedPart(emptyFeed(), fight) }));
    await screen.findByTestId("dungeon-live-fight");
    expect(screen.queryByTestId("dungeon-live-fight-standing")?.textContent ?? null).toBe(standing);
    expect(!!screen.queryByTestId("dungeon-live-fight-life")).toBe(!narrow);
    expect(screen.getAllByTestId("dungeon-room-tile")).toHaveLength(1);
  });

  it("the live card shows the room's group with the monsters fallen in its fight marked, one per kill", async () => {
    await openPanel(null);
    const { DungeonLiveCard } = await import("./DungeonLiveCard");
    render(<I18nextProvider i18n={i18n()}><DungeonLiveCard /></I18nextProvider>);
    const group = [101, 101].map((monster_id) => ({ monster_id, gfx_id: null, level: 12 }));
    act(() => useBotStore.getState().initExecution());
    act(() => useBotStore.getState().update((e) => ({ ...e, dungeon: { dungeon_id: 7, index: 1, total: 1, rooms: [{ map_id: 71, state: "current", group }] } })));
    const dead = () => screen.getAllByTestId("dungeon-live-member").map((m) => m.dataset.dead);
    await vi.waitFor(() => expect(dead()).toEqual(["false", "false"]));
    // the whole small fight: the Bouftou (101) dies
    act(() => useBotStore.setState({ liveFeed: feedPart(emptyFeed(), { ...SMALL_FIGHT, run: "r1", generation: 1, start: 0, room_map_id: 71 }) }));
    await vi.waitFor(() => expect(dead()).toEqual(["true", "false"]));
    expect(screen.getAllByTestId("dungeon-live-member")[0]!.textContent).toContain("vaincu");
    expect(screen.getAllByTestId("dungeon-live-member")[0]!.textContent).toContain("niv. 12");
    // a fight in another room marks nobody in this one
    act(() => useBotStore.setState({ liveFeed: feedPart(emptyFeed(), { ...SMALL_FIGHT, run: "r2", generation: 1, start: 0, room_map_id: 72 }) }));
    await vi.waitFor(() => expect(dead()).toEqual(["false", "false"]));
  });
});
