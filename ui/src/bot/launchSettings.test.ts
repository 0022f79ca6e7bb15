// A launch runs on the settings the user sees: a save still waiting is written before the bot's
// options are read, and a save that failed is said in the run's log.
import { beforeEach, describe, expect, it, vi } from "vitest";
import { scheduleSettingsSave } from "../settings/entitySettings";
import { setUpSettingsModel, type ModelSetup } from "../settings/testing/modelSetup";
import { resetBotStore, useBotStore } from "./store";

vi.mock("../maintenance/status", () => ({ checkMaintenanceStatus: async () => ({ status: "online" }) }));
const { guardedStart } = await import("./launch");

let model: ModelSetup;
let starts: Record<string, unknown>[];
beforeEach(() => {
  model = setUpSettingsModel();
  starts = [];
  localStorage.clear();
  resetBotStore();
  for (const mark of ["recommended_settings_applied", "recommended_interface_applied", "session_tips_dismissed"])
    localStorage.setItem(`pellmora_${mark}_u1`, "1");
  model.double.fallback = async (cmd, args) => {
    if (cmd === "bot_start") starts.push(args as Record<string, unknown>);
    if (cmd === "check_hdr_state") return { active: false };
    return null;
  };
});

const systemLines = () => useBotStore.getState().logs.filter((l) => l.stream === "system").map((l) => l.line);

describe("settings at launch", () => {
  it.each([
    ["sequence", "12", "sequence"],
    ["hunt", "4", "hunt"],
  ] as const)("a %s launch writes the save still waiting first and starts with it", async (mode, id, scope) => {
    scheduleSettingsSave(scope, id, { loopMode: false, loopCount: 7 });
    const started = guardedStart({ name: "Forêt", mode, id });
    await vi.runAllTimersAsync();
    expect(await started).toBe(true);
    expect(starts.length).toBe(1);
    expect(starts[0]!.options).toMatchObject({ loopMode: false, loopCount: 7 });
    expect(systemLines()).toEqual([]);
  });

  it("a failed save is said in the log, and the run starts with what was stored", async () => {
    model.double.fail("save_settings", "disque plein");
    scheduleSettingsSave("sequence", "12", { loopMode: false, loopCount: 7 });
    const started = guardedStart({ name: "Forêt", mode: "sequence", id: "12" });
    await vi.runAllTimersAsync();
    expect(await started).toBe(true);
    expect(starts[0]!.options).not.toMatchObject({ loopCount: 7 });
    expect(systemLines()).toEqual(["⚠️ Vos derniers réglages n'ont pas pu être enregistrés : la session démarre avec les réglages déjà enregistrés."]);
  });
});
