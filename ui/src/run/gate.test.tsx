import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { I18nextProvider } from "react-i18next";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setInvoke } from "../api/backend";
import { readRequirement, type AccessRequirement } from "../bot/accessSteps";
import { passGate, type GateData } from "../bot/gate";
import { resetBotStore, useBotStore } from "../bot/store";
import { gameFileTimings } from "../dofus/gameFiles";
import { i18n } from "../i18n";
import { useAccountStore } from "../stores/account";
import { usePermissionStore } from "../bot/permissions";
import { GateDialog } from "./GateDialog";
import { LaunchButton } from "./LaunchButton";
import { worldStepTexts } from "./WorldAccessStep";

vi.mock("../shell", async (original) => ({ ...(await original<typeof import("../shell")>()), listen: async () => () => {} }));

const HOSTILE = "<img src=x onerror=alert(1)>";
let calls: string[];
let applyAnswer: Record<string, unknown>;
beforeEach(() => {
  calls = [];
  applyAnswer = { success: true, dofusRunning: false };
  gameFileTimings.minApplyMs = 0;
  localStorage.clear();
  resetBotStore();
  useAccountStore.getState().setUser({ id: "u1", email: "", role: "user" });
  setInvoke(async (cmd) => {
    calls.push(cmd);
    switch (cmd) {
      case "get_dofus_state":
        return { state: "offline", instances: 0, sharedPathExists: true, accountsCount: 1 } as never;
      case "check_recommended_status":
        return { settingsApplied: false, bindingsApplied: false, interfaceApplied: false } as never;
      case "list_game_texts":
        return [
          { textId: 30, fr: HOSTILE, en: "x", es: "x", de: "x", pt: "x" },
          { textId: 50, fr: "Plaine des Porkass", en: "", es: "", de: "", pt: "" },
          { textId: 70, fr: "Donjon des Bworks", en: "", es: "", de: "", pt: "" },
        ] as never;
      case "list_worlds_refdata":
        return [] as never;
      case "apply_recommended_settings":
      case "apply_recommended_interface":
      case "write_dofus_bindings":
        return applyAnswer as never;
      default:
        return null as never;
    }
  });
});
afterEach(() => cleanup());

const wrap = () => render(<I18nextProvider i18n={i18n()}><GateDialog /></I18nextProvider>);
const requirement = (row: Record<string, unknown>) => readRequirement(row) as AccessRequirement;
const data = (over: Partial<GateData> = {}): GateData => ({ entityKind: "sequence", worldRequirements: [], paidSubareas: [], dungeons: [], ...over });

describe("gate dialog", () => {
  it("walks the steps with a counter; the world step shows game names as text, its badges and paid zones; choices are stored per step", async () => {
    const world = data({
      worldRequirements: [requirement({ id: 7, scopeKey: "zone:3", scopeNameId: 30, worldMap: 1, tags: "conditionne_quete", minLevel: 60, costKamas: 12000, fiabilite: "incertain", description: HOSTILE })],
      paidSubareas: [{ subareaId: 5, worldMap: 2, nameId: 50 }],
      dungeons: [{ dungeonId: 40, count: 3, nameId: 70, level: 50, keyring: true, keys: [] }],
    });
    const proceed = passGate(["tips", "world", "dungeon"], "launch", world);
    const { container } = wrap();
    expect(screen.getByTestId("gate-counter").textContent).toBe("1 / 3");
    fireEvent.click(screen.getByTestId("gate-dismiss"));
    fireEvent.click(screen.getByTestId("gate-next"));
    expect(screen.getByTestId("gate-dialog").querySelector("h2")!.textContent).toBe("Zones à accès conditionné");
    await waitFor(() => expect(screen.getAllByTestId("access-group")[0]!.querySelector(".scope-name")!.textContent).toBe(HOSTILE));
    expect(container.querySelector("img")).toBeNull();
    const [first, second] = screen.getAllByTestId("access-group") as HTMLDetailsElement[];
    expect(first!.open).toBe(true);
    expect(second!.open).toBe(false);
    expect(first!.textContent).toContain("Niveau 60");
    expect(first!.textContent).toContain("Quête");
    expect(first!.textContent).toContain("(à confirmer)");
    expect(second!.textContent).toContain("Abonnement");
    await waitFor(() => expect(second!.textContent).toContain("Zones payantes traversées : Plaine des Porkass"));
    fireEvent.click(screen.getByTestId("gate-next"));
    expect(screen.getByTestId("gate-dialog").querySelector("h2")!.textContent).toBe("Accès au donjon");
    await waitFor(() => expect(screen.getByTestId("dungeon-card").textContent).toContain("Donjon des Bworks"));
    expect(screen.getByTestId("dungeon-card").textContent).toContain("3 donjons demandés : 3 clés, ou 2 et le trousseau");
    expect(screen.getByText("Ne plus me prévenir pour ce donjon")).toBeTruthy();
    fireEvent.click(screen.getByTestId("gate-dismiss"));
    expect(screen.getByTestId("gate-launch").textContent).toBe("Lancer quand même");
    fireEvent.click(screen.getByTestId("gate-launch"));
    expect(await proceed).toBe(true);
    expect(localStorage.getItem("pellmora_session_tips_dismissed_u1")).toBe("1");
    expect(localStorage.getItem("pellmora_world_access_dismissed_u1")).toBeNull();
    expect(localStorage.getItem("pellmora_dungeon_access_dismissed_u1")).toBe("[40]");
    // without a config step the game's state is not asked for
    expect(calls.filter((c) => ["get_dofus_state", "check_recommended_status", "dofus_profile_on_disk"].includes(c))).toEqual([]);
  });

  it("the config step applies what is missing then goes on; from the third failure it lets the user go on without applying", async () => {
    const first = passGate(["config", "tips"], "relaunch", data());
    wrap();
    expect(screen.getByTestId("gate-dialog").querySelector("h2")!.textContent).toBe("Configuration recommandée");
    await waitFor(() => expect((screen.getByTestId("gate-apply") as HTMLButtonElement).disabled).toBe(false));
    expect(screen.getByTestId("gate-apply").textContent).toBe("Appliquer et continuer");
    await act(async () => void fireEvent.click(screen.getByTestId("gate-apply")));
    await waitFor(() => expect(screen.getByTestId("gate-dialog").querySelector("h2")!.textContent).toBe("Réussir votre session"));
    expect(calls).toEqual(expect.arrayContaining(["apply_recommended_settings", "write_dofus_bindings", "apply_recommended_interface"]));
    expect(screen.getByTestId("gate-launch").textContent).toBe("Lancer");
    fireEvent.click(screen.getByTestId("gate-cancel"));
    expect(await first).toBe(false);
    cleanup();

    localStorage.clear();
    applyAnswer = { success: false, dofusRunning: false, error: "❌ Écriture refusée", repairBlocked: "inaccessible" };
    const second = passGate(["config"], "relaunch", data());
    wrap();
    await waitFor(() => expect(screen.getByTestId("gate-apply").textContent).toBe("Appliquer et relancer"));
    // every failed apply counts, the rows' own buttons as much as the footer's
    for (const button of ["gate-apply", "config-apply-settings", "gate-apply"]) {
      await waitFor(() => expect((screen.getByTestId(button) as HTMLButtonElement).disabled).toBe(false));
      await act(async () => void fireEvent.click(screen.getByTestId(button)));
      // in the gate only a blocked repair is shown
      await waitFor(() => expect(screen.getByTestId("config-error").textContent).toContain("inaccessible"));
    }
    await waitFor(() => expect(screen.getByTestId("gate-launch").textContent).toBe("Lancer quand même"));
    fireEvent.click(screen.getByTestId("gate-launch"));
    expect(await second).toBe(true);
  });

  it("a bot that started meanwhile only closes the gate: no start, no choice stored", async () => {
    const waiting = passGate(["tips"], "launch", data());
    wrap();
    fireEvent.click(screen.getByTestId("gate-dismiss"));
    act(() => useBotStore.getState().setBotState("starting"));
    fireEvent.click(screen.getByTestId("gate-launch"));
    expect(await waiting).toBe(false);
    expect(localStorage.getItem("pellmora_session_tips_dismissed_u1")).toBeNull();
  });

  it("a stop asked while the gate is open drops the start", async () => {
    const waiting = passGate(["tips"], "launch", data());
    wrap();
    act(() => useBotStore.getState().set({ stopRequested: true }));
    expect(await waiting).toBe(false);
    expect(screen.queryByTestId("gate-dialog")).toBeNull();
  });

  it("a launch button follows the hold: disabled with the reason's title and description, enabled once it clears", () => {
    const launches: number[] = [];
    usePermissionStore.setState({ hdrActive: true });
    render(<I18nextProvider i18n={i18n()}><LaunchButton facts={{ travelMode: "camping", campingMapId: null }} label="Lancer" onLaunch={() => launches.push(1)} /></I18nextProvider>);
    const button = screen.getByTestId("launch-button") as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    expect(screen.getByTestId("launch-button-blocked").textContent).toContain("HDR de Windows activé");
    expect(screen.getByTestId("launch-button-blocked").querySelectorAll("kbd")).toHaveLength(3);
    act(() => usePermissionStore.setState({ hdrActive: false }));
    expect(screen.getByTestId("launch-button-blocked").textContent).toBe("Aucune carte de camp Choisissez une map pour pouvoir lancer la séquence.");
    fireEvent.click(button);
    expect(launches).toEqual([]);
  });

  it.each<[string, Parameters<typeof worldStepTexts>, string, string]>([
    ["zaap tours", ["zaapTour", [], []], "Zaaps sous condition", "Ne plus me prévenir pour ces zaaps"],
    ["a condition", ["sequence", [requirement({ id: 1, tags: "libre,conditionne_portail" })], []], "Zones à accès conditionné", "Ne plus me prévenir pour ces zones"],
    ["free zones only", ["circuit", [requirement({ id: 1, tags: "libre" })], []], "Zones traversées", "Ne plus me prévenir pour ces zones"],
  ])("world step texts: %s", (_name, args, title, dontWarn) => {
    const keys = worldStepTexts(...args);
    expect([i18n().t(keys.title), i18n().t(keys.dontWarn)]).toEqual([title, dontWarn]);
  });

  it.each<[string, boolean, string]>([
    ["paid zones without conditions", true, "worldAccessDialog.introSubscription"],
    ["neither", false, "worldAccessDialog.introFree"],
  ])("world step introduction: %s", (_name, withPaid, intro) => {
    expect(worldStepTexts("sequence", [requirement({ id: 1, tags: "libre" })], withPaid ? [{ subareaId: 1, worldMap: 1, nameId: null }] : []).intro).toBe(intro);
  });
});
