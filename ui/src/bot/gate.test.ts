import { FEATURE_DEFAULTS } from "../auth/featureSwitches";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { setInvoke } from "../api/backend";
import { stopAccountServices } from "../auth/services";
import { useAccountStore } from "../stores/account";
import { errorView } from "./errorView";
import { useGateStore } from "./gate";
import { resetBotStore, useBotStore } from "./store";

vi.mock("../maintenance/status", () => ({ checkMaintenanceStatus: async () => ({ status: "online" }) }));
const { guardedStart, lastRunWasSync, startCharacterSync } = await import("./launch");

let starts: Record<string, unknown>[];
beforeEach(() => {
  starts = [];
  localStorage.clear();
  resetBotStore();
  useAccountStore.getState().setUser({ id: "u1", email: "", role: "user" });
  localStorage.setItem("pellmora_recommended_settings_applied_u1", "1");
  localStorage.setItem("pellmora_recommended_interface_applied_u1", "1");
  setInvoke(async (cmd, args) => {
    if (cmd === "bot_start") starts.push((args ?? {}) as Record<string, unknown>);
    if (cmd === "check_hdr_state") return { active: false } as never;
    return null as never;
  });
});
const ctx = { name: "Forêt", mode: "sequence" as const, id: "12" };
const settle = (go: boolean, dismiss = false) => useGateStore.getState().settle!({ go, dismiss: dismiss ? { tips: true } : {} });

describe("guarded start", () => {
  it("shows the tips first; a second click is ignored; cancelling starts nothing", async () => {
    const first = guardedStart(ctx);
    const second = guardedStart(ctx);
    await vi.waitFor(() => expect(useGateStore.getState().open).toBe(true));
    expect(await second).toBe(false);
    settle(false);
    expect(await first).toBe(false);
    expect(starts).toEqual([]);
  });

  it("proceeding with the choice not to show them again starts the run with its required options", async () => {
    const run = guardedStart(ctx);
    await vi.waitFor(() => expect(useGateStore.getState().open).toBe(true));
    settle(true, true);
    expect(await run).toBe(true);
    expect(localStorage.getItem("pellmora_session_tips_dismissed_u1")).toBe("1");
    expect(starts[0]).toMatchObject({ mode: "sequence", configPath: "12" });
    const options = starts[0]!.options as Record<string, unknown>;
    for (const k of ["loopMode", "debug", "pauseEvery", "pauseDuration", "combatMode", "inventoryMode", "disabledMapIds", "disabledResourceTypes", "harvestEnabled", "sessionDurationEnabled", "sessionDurationMinutes", "loopCount"]) expect(options).toHaveProperty(k);
    // a profile without switches sends the backend's defaults, never null
    expect(options.featureSwitches).toEqual(FEATURE_DEFAULTS);
    useBotStore.getState().setBotState("starting");
    useBotStore.getState().setBotState("stopped");
    starts = [];
    expect(await guardedStart(ctx)).toBe(true); // dismissed: no gate
    expect(starts.length).toBe(1);
  });

  it("a late answer of an old gate leaves a newer one open; a sign-out drops the waiting start", async () => {
    const first = guardedStart(ctx);
    await vi.waitFor(() => expect(useGateStore.getState().open).toBe(true));
    const oldSettle = useGateStore.getState().settle!;
    oldSettle({ go: false, dismiss: {} });
    expect(await first).toBe(false);
    const second = guardedStart(ctx);
    await vi.waitFor(() => expect(useGateStore.getState().open).toBe(true));
    oldSettle({ go: true, dismiss: {} }); // an apply that ended after the cancel
    expect(useGateStore.getState().open).toBe(true);
    stopAccountServices();
    expect(await second).toBe(false);
    expect(useGateStore.getState().open).toBe(false);
    const third = guardedStart(ctx); // the launch is not stuck behind the dropped gate
    await vi.waitFor(() => expect(useGateStore.getState().open).toBe(true));
    settle(true);
    expect(await third).toBe(true);
    expect(starts.length).toBe(1);
  });

  it("a sign-out while the gate still reads the run's maps drops the start", async () => {
    localStorage.setItem("pellmora_session_tips_dismissed_u1", "1");
    let answer!: () => void;
    setInvoke(async (cmd, args) => {
      if (cmd === "bot_start") starts.push((args ?? {}) as Record<string, unknown>);
      if (cmd === "check_hdr_state") return { active: false } as never;
      if (cmd === "get_sequence") await new Promise<void>((r) => (answer = r));
      return null as never;
    });
    const run = guardedStart(ctx);
    await vi.waitFor(() => expect(answer).toBeDefined());
    useAccountStore.getState().setUser(null);
    answer();
    expect(await run).toBe(false);
    expect(starts).toEqual([]);
  });

  it.each([
    ["a sequence", ctx, () => guardedStart(ctx)],
    ["the character sync", null, () => startCharacterSync()],
  ] as const)("a start the backend refuses (%s) leaves the launch checklist for the refusal in the launch error", async (_, context, begin) => {
    localStorage.setItem("pellmora_session_tips_dismissed_u1", "1");
    setInvoke(async (cmd) => {
      if (cmd === "check_hdr_state") return { active: false } as never;
      if (cmd === "bot_start" || cmd === "bot_start_sync") throw "Dungeons are not available yet";
      return null as never;
    });
    expect(await begin()).toBe(false);
    const s = useBotStore.getState();
    expect({ execution: s.execution, launchPending: s.launchPending, currentRun: s.currentRun }).toEqual({ execution: null, launchPending: false, currentRun: null });
    expect(s.launcherError).toEqual({ category: "start_refused", message: "Dungeons are not available yet" });
    expect(errorView(s.launcherError!)).toMatchObject({
      title: { key: "launcherError.start_refused.title" },
      description: { key: "launcherError.start_refused.reason", values: { reason: "Dungeons are not available yet" } },
      retryFocus: false,
    });
    useBotStore.getState().flushLogs();
    expect(useBotStore.getState().logs.map((l) => l.line).join("\n")).toContain("Dungeons are not available yet"); // the log keeps it too
    expect(lastRunWasSync()).toBe(context === null);
    // a start that comes through clears nothing it should not: the next launch begins afresh
    setInvoke(async (cmd) => (cmd === "check_hdr_state" ? ({ active: false } as never) : (null as never)));
    useBotStore.getState().setLauncherError(null);
    expect(await begin()).toBe(true);
    expect(useBotStore.getState().execution).not.toBeNull();
  });
});
