import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { I18nextProvider } from "react-i18next";
import { setInvoke } from "../api/backend";
import { useSyncedCharactersStore } from "../bot/characters";
import { useGateStore } from "../bot/gate";
import { panelLaunchers } from "../bot/relaunch";
import { resetBotStore, useBotStore } from "../bot/store";
import { createI18n, i18n, setI18n } from "../i18n";
import { resetSettingsModelForTests } from "../settings/entitySettings";
import { useAccountStore } from "../stores/account";
import { usePlaceBar } from "../mapscreen/places";
import { openZaapTour } from "./open";
import { resetTourOptions } from "./options";

vi.mock("../maintenance/status", () => ({ checkMaintenanceStatus: async () => ({ status: "online" }) }));
const { default: ZaapTourLayer, ZaapTourPanel } = await import("./ZaapTourLayer");

const CHARACTER = { characterId: 9, name: "<b>Ella</b>", serverId: 50, level: 80, subscribed: false, kamas: 2_500_000, mapId: 42, coords: [3, -2], zaapMapIds: [400], syncedAt: Date.now() };
const leg = (steps: unknown[] = [{ type: "autopilot", cost_time_s: 60 }]) => ({ from: [0, 0], to: [1, 1], steps, total_kamas: 0, total_time_s: 60, unreachable: false });
const REPLY = {
  zaaps: [
    { map: 100, status: "to_discover", order: 1 },
    { map: 200, status: "to_discover", order: 2 },
    { map: 300, status: "to_discover", order: 3 },
    { map: 400, status: "known" },
    { map: 500, status: "unreachable" },
  ],
  legs: [leg([]), leg(), leg()],
  total_time_s: 120,
  total_kamas: 0,
  danger_known: true,
  purse_known: false,
};

let calls: { cmd: string; args: Record<string, unknown> }[];
let stored: Record<string, unknown>;
let reply: unknown;
beforeEach(() => {
  setI18n(createI18n("fr"));
  calls = [];
  stored = {};
  reply = REPLY;
  localStorage.clear();
  resetBotStore();
  resetSettingsModelForTests();
  resetTourOptions();
  useSyncedCharactersStore.setState({ characters: [], activeZaaps: [], loaded: false, failed: false, reloading: false, outcome: null });
  useAccountStore.getState().setUser({ id: "u1", email: "", role: "user" });
  useAccountStore.getState().setFeatureSwitches({ "zaap-tour": true });
  for (const k of ["recommended_settings_applied", "recommended_interface_applied", "session_tips_dismissed"]) localStorage.setItem(`pellmora_${k}_u1`, "1");
  setInvoke(async (cmd, args) => {
    const a = (args ?? {}) as Record<string, unknown>;
    calls.push({ cmd, args: structuredClone(a) });
    if (cmd === "list_synced_characters") return [CHARACTER, { name: "sans id", syncedAt: 1 }] as never;
    if (cmd === "active_zaap_map_ids") return [100, 200, 300, 400, 500] as never;
    if (cmd === "sequence_editor_request") return structuredClone({ ...(reply as object), id: 1, done: true }) as never;
    if (cmd === "load_settings") return stored as never;
    if (cmd === "save_settings") stored = a.options as Record<string, unknown>;
    if (cmd === "check_hdr_state") return { active: false } as never;
    return null as never;
  });
});
afterEach(cleanup);

const tourRequests = () => calls.filter((c) => c.cmd === "sequence_editor_request").map((c) => c.args.request as Record<string, unknown>);
async function openPanel() {
  render(<I18nextProvider i18n={i18n()}><ZaapTourLayer /><ZaapTourPanel /></I18nextProvider>);
  act(() => openZaapTour());
  return screen.findByTestId("zaap-tour-itinerary");
}

describe("the zaap tour panel", () => {
  it("shows the character as text and the proposed tour from where the character stands", async () => {
    await openPanel();
    const card = screen.getByTestId("zaap-tour-character");
    expect(card.textContent).toContain("<b>Ella</b>");
    expect(card.querySelector("b")).toBeNull();
    expect(card.textContent).toContain("Ombre · Non abonné");
    expect(card.textContent).toContain("2,5");
    expect(screen.getByTestId("zaap-tour-discovered").textContent).toBe("1 / 5 +3 dans ce tour");
    expect(screen.getByTestId("zaap-tour-start").textContent).toContain("Départ");
    expect(screen.getAllByTestId("zaap-tour-stop").map((r) => r.dataset.map)).toEqual(["200", "300"]);
    expect(screen.getByText("Kamas inconnus : aucun transport payant.")).toBeTruthy();
    expect(tourRequests()[0]).toEqual({ op: "zaap_tour", start: 42, level: 80, subscribed: false, kamas: 0, discovered: [400], strategy: "6", include_dangerous: true, order: null, targets: null });
    // a fresh record needs no sync
    expect(screen.queryByTestId("zaap-tour-sync")).toBeNull();
  });

  it("the tour's bar recentres on the character's cell", async () => {
    await openPanel();
    await vi.waitFor(() => expect(usePlaceBar.getState().bar?.cell).toEqual([3, -2]));
    expect(usePlaceBar.getState().bar?.kind).toBe("zaapTour");
  });

  it("a removed stop makes the tour edited, sends the order, and goes back to the proposed tour", async () => {
    await openPanel();
    fireEvent.click(screen.getAllByTestId("zaap-tour-remove")[0]!);
    expect(screen.getByTestId("zaap-tour-edited").textContent).toBe("Tour modifié");
    await vi.waitFor(() => expect(tourRequests().at(-1)!.order).toEqual([300]));
    await vi.waitFor(() => expect(screen.getAllByTestId("zaap-tour-stop").map((r) => r.dataset.map)).toEqual(["300"]));
    expect(screen.getByTestId("zaap-tour-optimiser").textContent).toContain("Il faut au moins deux zaaps pour changer l'ordre.");
    fireEvent.click(screen.getByTestId("zaap-tour-reset"));
    await vi.waitFor(() => expect(tourRequests().at(-1)!.order).toBeNull());
    expect(screen.queryByTestId("zaap-tour-edited")).toBeNull();
  });

  it("a reply with orders 1, 2, 4 for three legs is refused whole", async () => {
    reply = { ...REPLY, zaaps: REPLY.zaaps.map((z) => (z.order === 3 ? { ...z, order: 4 } : z)) };
    render(<I18nextProvider i18n={i18n()}><ZaapTourLayer /><ZaapTourPanel /></I18nextProvider>);
    act(() => openZaapTour());
    expect((await screen.findByTestId("zaap-tour-error")).textContent).toContain("Le calcul du tour n'a pas abouti");
    expect(screen.queryByTestId("zaap-tour-launch")).toBeNull();
  });

  it("economic spending without the character's kamas sends none and says so", async () => {
    stored = { zaapTourSpending: "economic" };
    const { kamas: _kamas, ...withoutKamas } = CHARACTER;
    setInvoke(async (cmd, args) => {
      const a = (args ?? {}) as Record<string, unknown>;
      calls.push({ cmd, args: structuredClone(a) });
      if (cmd === "list_synced_characters") return [withoutKamas] as never;
      if (cmd === "sequence_editor_request") return structuredClone(REPLY) as never;
      if (cmd === "load_settings") return stored as never;
      return [] as never;
    });
    await openPanel();
    expect(tourRequests()[0]!.kamas).toBeNull();
    expect(screen.getByTestId("zaap-tour-kamas-unknown")).toBeTruthy();
  });

  it("launches the itinerary shown, start first, with the feature's switches", { timeout: 30_000 }, async () => {
    await openPanel();
    // the tour of an earlier panel shows while this one computes: the launch waits for its reply
    await vi.waitFor(() => expect((screen.getByTestId("zaap-tour-launch") as HTMLButtonElement).disabled).toBe(false), { timeout: 10_000 });
    fireEvent.click(screen.getByTestId("zaap-tour-launch"));
    // the launch path reads its checks first: generous waits for a loaded machine
    await vi.waitFor(() => expect(useGateStore.getState().open || calls.some((c) => c.cmd === "bot_start")).toBe(true), { timeout: 10_000 });
    if (useGateStore.getState().open) act(() => useGateStore.getState().settle!({ go: true, dismiss: {} }));
    await vi.waitFor(() => expect(calls.some((c) => c.cmd === "bot_start")).toBe(true), { timeout: 10_000 });
    const start = calls.find((c) => c.cmd === "bot_start")!;
    expect(start.args).toMatchObject({ mode: "zaapTour", configPath: "9" });
    expect(start.args.options).toMatchObject({ zaapTourOrder: [100, 200, 300], zaapTourPurse: 0, zaapTourName: "Tour des zaaps — <b>Ella</b>", transportStrategy: "6", combatEnabled: false, featureSwitches: { "zaap-tour": true } });
  });

  it("with the switch closed the launch reads « Bientôt disponible » and the relaunch is refused", async () => {
    useAccountStore.getState().setFeatureSwitches(null);
    await openPanel();
    const button = screen.getByTestId("zaap-tour-launch");
    expect([button.textContent, (button as HTMLButtonElement).disabled]).toEqual(["Bientôt disponible", true]);
    expect(await panelLaunchers.zaapTour!.availability!("9")).toBe("comingSoon");
    useAccountStore.getState().setFeatureSwitches({ "zaap-tour": true });
    expect(await panelLaunchers.zaapTour!.availability!("9")).toBeNull();
    expect(await panelLaunchers.zaapTour!.availability!("8")).toBe("unavailable");
  });

  it("the live figures count discovered zaaps among the active ones and the tour's parts", async () => {
    const { ZaapLiveSummary } = await import("./LiveSummary");
    render(<I18nextProvider i18n={i18n()}><ZaapLiveSummary /></I18nextProvider>);
    act(() => useBotStore.getState().initExecution());
    const targets = [{ map: 1, state: "reached" }, { map: 2, state: "missed" }, { map: 3, state: "current" }];
    act(() => useBotStore.getState().update((e) => ({ ...e, zaapTour: { targets, discovered: [1, 9, 77], active: [1, 2, 3, 77] } })));
    expect(screen.getByTestId("zaap-live-summary").textContent).toContain("2 / 4");
    expect(screen.getByTestId("zaap-live-tour").textContent).toBe("1 / 3 Découverts 1 · Manqués 1 · À venir 1");
    act(() => useBotStore.getState().update((e) => ({ ...e, zaapTour: { targets: [{ map: 1, state: "missed", reason: "weather" }] } })));
    expect(screen.queryByTestId("zaap-live-summary")).toBeNull();
  });

  // the game's active zaaps come from the state when it sends them, else from the backend's list
  it.each([
    ["a state without its active list counts against the game's zaaps", { discovered: [100, 400, 9] }, [100, 200, 300, 400, 500], "2 / 5"],
    ["an empty active list counts against the game's zaaps", { discovered: [100], active: [] }, [100, 200], "1 / 2"],
    ["the state's own list wins", { discovered: [100], active: [100, 7] }, [100, 200, 300], "1 / 2"],
    ["neither known shows a dash", { discovered: [100] }, "fails", "—"],
  ])("« Zaaps découverts »: %s", async (_, state, game, shown) => {
    setInvoke(async (cmd) => {
      if (cmd === "list_synced_characters") return [CHARACTER] as never;
      if (cmd === "active_zaap_map_ids") return (game === "fails" ? Promise.reject(new Error("refdata")) : game) as never;
      return null as never;
    });
    const { ZaapLiveSummary } = await import("./LiveSummary");
    render(<I18nextProvider i18n={i18n()}><ZaapLiveSummary /></I18nextProvider>);
    act(() => useBotStore.getState().initExecution());
    act(() => useBotStore.getState().update((e) => ({ ...e, zaapTour: { targets: [{ map: 100, state: "reached" }], ...state } })));
    await act(async () => void (await vi.waitFor(() => expect(useSyncedCharactersStore.getState().loaded).toBe(true))));
    expect(screen.getByTestId("zaap-live-discovered").textContent).toBe(shown);
  });
});
