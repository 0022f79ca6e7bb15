import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const logged: string[] = [];
vi.mock("../api/plugins", () => ({ logLine: (m: string) => logged.push(m), windowOps: { destroy: async () => {}, onCloseRequested: async () => () => {} } }));

const { closeHooks, closeTimings, handleCloseRequest } = await import("./closeHandler");
const { useAppStore } = await import("../stores/app");

const never = () => new Promise<never>(() => {});
const defaults = { ...closeHooks };
const defaultTimings = { ...closeTimings };
const FORCED = "⚠️ Fermeture forcée après délai global";

/** Starts a close; `destroyedAt()` is the fake time at which the window went, or null. */
function close() {
  let at: number | null = null;
  const start = Date.now();
  const done = handleCloseRequest(async () => void (at = Date.now() - start));
  return { done, destroyedAt: () => at };
}

beforeEach(() => {
  vi.useFakeTimers();
  logged.length = 0;
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  Object.assign(closeHooks, defaults);
  Object.assign(closeTimings, defaultTimings);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("close handler limits", () => {
  it.each([
    // hooks that hang, whether crash reports are in flight → when the window goes, forced or not
    { name: "everything quick", hang: [], reports: false, at: 0, forced: false },
    { name: "a hanging flush gives up after 2 s", hang: ["flushForQuit"], reports: false, at: 2_000, forced: false },
    { name: "a hanging report wait with none in flight is forced at 5 s", hang: ["waitCrashReports"], reports: false, at: 5_000, forced: true },
    { name: "reports in flight are awaited at most 10 s", hang: ["waitCrashReports", "flushForQuit"], reports: true, at: 10_000, forced: false },
  ])("$name", async ({ hang, reports, at, forced }) => {
    for (const h of hang) (closeHooks as Record<string, unknown>)[h] = never;
    closeHooks.crashReportsInFlight = () => reports;
    const c = close();
    if (at > 0) {
      await vi.advanceTimersByTimeAsync(at - 1);
      expect(c.destroyedAt()).toBeNull();
    }
    await vi.advanceTimersByTimeAsync(at > 0 ? 1 : 0);
    await c.done;
    expect(c.destroyedAt()).toBe(at);
    expect(logged.includes(FORCED)).toBe(forced);
  });

  it("forces the close after 15 s in total while reports are in flight (limits are injectable)", async () => {
    closeTimings.reportsMs = 60_000;
    closeHooks.crashReportsInFlight = () => true;
    closeHooks.waitCrashReports = never;
    const c = close();
    await vi.advanceTimersByTimeAsync(14_999);
    expect(c.destroyedAt()).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    await c.done;
    expect(c.destroyedAt()).toBe(15_000);
    expect(logged).toEqual([FORCED]);
  });

  it("abandons a game-settings restore after 60 s, then closes; a refused restore keeps the window", async () => {
    closeHooks.restoreGameSettings = never;
    const c = close();
    await vi.advanceTimersByTimeAsync(60_000);
    await c.done;
    expect(c.destroyedAt()).toBe(60_000);
    expect(console.warn).toHaveBeenCalledWith("⚠️ Paramètres Dofus non restitués à la fermeture :", "délai dépassé");

    closeHooks.restoreGameSettings = async () => false;
    const kept = close();
    await vi.advanceTimersByTimeAsync(20_000);
    await kept.done;
    expect(kept.destroyedAt()).toBeNull();
  });

  it("passes a pending maintenance shut-down to the restore so it does not ask", async () => {
    const seen: boolean[] = [];
    closeHooks.restoreGameSettings = async (m) => (seen.push(m), true);
    await close().done;
    useAppStore.setState({ maintenanceShutdown: { status: "maintenance", message: null, estimatedReturnAt: null, title: null, reason: null, gameVersion: null } });
    await close().done;
    useAppStore.setState({ maintenanceShutdown: null });
    expect(seen).toEqual([false, true]);
  });

  it("keeps the window when the planning question says so, and asks again on the next close", async () => {
    let asked = 0;
    closeHooks.askPlanning = async () => ++asked > 1;
    const first = close();
    await first.done;
    expect(first.destroyedAt()).toBeNull();
    const second = close();
    await second.done;
    expect(asked).toBe(2);
    expect(second.destroyedAt()).toBe(0);
  });

  it("a second request while one is handled only raises the open dialogs", async () => {
    let raised = 0;
    let answer!: (v: boolean) => void;
    closeHooks.askPlanning = () => new Promise((r) => (answer = r));
    closeHooks.raiseOpenDialogs = () => void raised++;
    const first = close();
    const second = close();
    await second.done;
    expect(raised).toBe(1);
    expect(second.destroyedAt()).toBeNull();
    answer(true);
    await first.done;
    expect(first.destroyedAt()).toBe(0);
  });
});
