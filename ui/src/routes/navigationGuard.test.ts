import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useBotStore } from "../bot/store";
import { useSequenceBuilderStore } from "./builderStore";
import { registerBuildingGuards } from "./buildingGuards";
import { useCircuitStore } from "./circuitStore";
import { botRunningGuard } from "./guards";
import { installSessionBoundClose, mayLeave, useNavigationGuard } from "./navigationGuard";
import { setBot, testBackend, type TestBackend } from "./testBackend";

let backend: TestBackend;
let unregister: () => void;
const guard = () => useNavigationGuard.getState();
const step = (x: number) => ({ map_id: 100 + x, pos_x: x, pos_y: 0, harvest: true, direction: null, zones: null, level: 0 });

beforeEach(() => {
  setBot("stopped");
  backend = testBackend({ bot_pause: null, bot_resume: null });
  useNavigationGuard.setState({ guards: new Map(), pendingAction: null, pendingPrompt: null, pendingRelease: null, pendingProgress: null, exitHolds: 0 });
  // registered after the building guards, still asked first
  unregister = registerBuildingGuards();
  guard().registerGuard("bot-running", botRunningGuard);
  useSequenceBuilderStore.getState().reset();
  useCircuitStore.getState().resetForAccountSwitch();
});
afterEach(() => unregister());

describe("building guards", () => {
  it("a new sequence with only a name, or a circuit draft without change, lets the move through", async () => {
    useSequenceBuilderStore.getState().startCreate();
    useSequenceBuilderStore.getState().setName("Ma future route");
    useCircuitStore.getState().createNew();
    await useCircuitStore.getState().setDraftMode(true);
    const move = vi.fn();
    await guard().guardedNavigate(move);
    expect(move).toHaveBeenCalledOnce();
    expect(mayLeave()).toBe(true);
  });

  it("a new step asks first, amber with the buttons reversed; confirming leaves, a transient move does not ask", async () => {
    useSequenceBuilderStore.getState().startCreate();
    useSequenceBuilderStore.getState().appendPath([step(0)]);
    const transient = vi.fn();
    await guard().guardedNavigate(transient, { transient: true });
    expect(transient).toHaveBeenCalledOnce();
    const move = vi.fn();
    await guard().guardedNavigate(move);
    expect(move).not.toHaveBeenCalled();
    expect(guard().pendingPrompt).toMatchObject({ title: "sequence.unsavedTitle", variant: "amber", reverseButtons: true, cancelLabel: "sequence.resumeEditing" });
    expect(mayLeave()).toBe(false);
    await guard().confirmPending();
    expect(move).toHaveBeenCalledOnce();
    expect(guard().pendingPrompt).toBeNull();
  });

  it("planning from the schedule badge is transient: no question over a new step, the builder stays under the overlay", async () => {
    const { openPlanningFromBadge } = await import("../planning/PlanningLayer");
    const { useAppStore } = await import("../stores/app");
    useAppStore.setState({ activeOverlay: null });
    useSequenceBuilderStore.getState().startCreate();
    useSequenceBuilderStore.getState().appendPath([step(0)]);
    // it is asked of the guards that are not about unsaved work
    guard().registerGuard("bot-running", () => ({ prompt: { title: "t", description: "d" } }) as never);
    await openPlanningFromBadge();
    expect(useAppStore.getState().activeOverlay).toBeNull();
    expect(guard().pendingPrompt).toMatchObject({ title: "t" });
    useNavigationGuard.setState({ pendingAction: null, pendingPrompt: null });
    guard().registerGuard("bot-running", botRunningGuard);
    await openPlanningFromBadge();
    expect(guard().pendingPrompt).toBeNull();
    expect(useAppStore.getState().activeOverlay).toBe("planning");
    expect(useSequenceBuilderStore.getState()).toMatchObject({ mode: "create", steps: [expect.objectContaining({ map_id: 100 })] });
  });

  it("an unsaved circuit draft asks with its own texts", async () => {
    useCircuitStore.getState().createNew();
    await useCircuitStore.getState().setDraftMode(true);
    useCircuitStore.getState().updateName("Autre");
    await guard().guardedNavigate(() => {});
    expect(guard().pendingPrompt?.title).toBe("circuit.unsavedTitle");
    guard().cancelPending();
    expect(guard().pendingPrompt).toBeNull();
  });

  it("holding the exits cancels a pending prompt and ignores the moves until released", async () => {
    useSequenceBuilderStore.getState().startCreate();
    useSequenceBuilderStore.getState().appendPath([step(0)]);
    await guard().guardedNavigate(() => {});
    const release = guard().holdExits();
    expect(guard().pendingPrompt).toBeNull();
    const move = vi.fn();
    await guard().guardedNavigate(move);
    release();
    release();
    expect(guard().exitHolds).toBe(0);
    await guard().guardedNavigate(move, { transient: true });
    expect(move).toHaveBeenCalledOnce();
  });
});

describe("a run in progress", () => {
  it("the prompt pauses the run and cancelling resumes it; it comes before an unsaved sequence's", async () => {
    useSequenceBuilderStore.getState().startCreate();
    useSequenceBuilderStore.getState().appendPath([step(0)]);
    setBot("running");
    const move = vi.fn();
    await guard().guardedNavigate(move);
    expect(guard().pendingPrompt).toMatchObject({ title: "execution.leave.title", sessionBound: true });
    expect(backend.calls.map((c) => c.cmd)).toEqual(["bot_pause"]);
    useBotStore.getState().setBotState("paused");
    guard().cancelPending();
    await vi.waitFor(() => expect(backend.calls.map((c) => c.cmd)).toEqual(["bot_pause", "bot_resume"]));
    expect(move).not.toHaveBeenCalled();
  });

  it("a confirmation whose stop fails while the bot still runs drops the move", async () => {
    setBot("paused");
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    guard().registerGuard("bot-running", () => ({
      prompt: { title: "t", description: "d", confirmLabel: "c", onBeforeProceed: () => Promise.reject(new Error("pas arrêté")) },
    }));
    const move = vi.fn();
    await guard().guardedNavigate(move);
    await guard().confirmPending();
    expect(move).not.toHaveBeenCalled();
    expect(guard().pendingPrompt).toBeNull();
    expect(warn).toHaveBeenCalledWith("[NavigationGuard] onBeforeProceed a échoué:", expect.any(Error), "— bot actif:", true);
    warn.mockRestore();
  });

  it("a failed wait still lets the move go; a session-bound prompt closes when the bot stops", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    guard().registerGuard("bot-running", () => ({ wait: { until: () => Promise.reject(new Error("délai")), progress: { title: "p" } } }));
    const move = vi.fn();
    await guard().guardedNavigate(move);
    expect(move).toHaveBeenCalledOnce();
    expect(guard().pendingProgress).toBeNull();
    guard().registerGuard("bot-running", botRunningGuard);
    const stop = installSessionBoundClose();
    setBot("paused");
    await guard().guardedNavigate(move);
    expect(guard().pendingPrompt).not.toBeNull();
    useBotStore.getState().setBotState("stopped");
    expect(guard().pendingPrompt).toBeNull();
    expect(move).toHaveBeenCalledOnce();
    stop();
    warn.mockRestore();
  });
});
