// The window's close request: the default close is cancelled and this handler decides, with a
// global limit so the window always goes in the end.
import { windowOps, logLine } from "../api/plugins";
import { useAppStore } from "../stores/app";
import { sleep } from "./gauge";

/** Steps that other areas fill: the planning question, the game-settings restore, crash-report sends, the settings and final flushes. */
export const closeHooks = {
  askPlanning: async (): Promise<boolean> => true,
  restoreGameSettings: async (_maintenance: boolean): Promise<boolean> => true,
  crashReportsInFlight: (): boolean => false,
  waitCrashReports: async (): Promise<void> => {},
  /** Writes the pending settings changes; runs before the final flush, which copies them. */
  flushSettings: async (): Promise<void> => {},
  flushForQuit: async (): Promise<void> => {},
  raiseOpenDialogs: (): void => {},
  maintenancePending: (): boolean => !!useAppStore.getState().maintenanceShutdown,
};
export const closeTimings = { restoreMs: 60_000, globalMs: 5_000, globalWithReportsMs: 15_000, reportsMs: 10_000, flushMs: 2_000 };

let handling = false;

export async function handleCloseRequest(destroy: () => Promise<unknown> = windowOps.destroy): Promise<void> {
  if (handling) return closeHooks.raiseOpenDialogs();
  handling = true;
  try {
    if (!(await closeHooks.askPlanning())) return;
    const restored = await Promise.race([closeHooks.restoreGameSettings(closeHooks.maintenancePending()), sleep(closeTimings.restoreMs).then(() => "limit" as const)]);
    if (restored === "limit") console.warn("⚠️ Paramètres Dofus non restitués à la fermeture :", "délai dépassé");
    else if (!restored) return;
    const limitMs = closeHooks.crashReportsInFlight() ? closeTimings.globalWithReportsMs : closeTimings.globalMs;
    let forced = false;
    const limit = sleep(limitMs).then(() => {
      forced = true;
      console.warn("⚠️ Fermeture forcée après délai global");
      logLine("⚠️ Fermeture forcée après délai global");
    });
    const work = (async () => {
      const reports = Promise.race([closeHooks.waitCrashReports(), sleep(closeTimings.reportsMs)]);
      await Promise.race([closeHooks.flushSettings().catch(() => {}), sleep(closeTimings.flushMs)]);
      await Promise.race([closeHooks.flushForQuit().catch(() => {}), sleep(closeTimings.flushMs)]);
      await reports;
    })();
    await Promise.race([work, limit]);
    void forced;
    await destroy().catch(() => {});
  } finally {
    handling = false;
  }
}

export function installCloseHandler(): void {
  windowOps.onCloseRequested(() => void handleCloseRequest()).catch((err: unknown) => console.warn("⚠️ onCloseRequested registration failed:", err));
}
