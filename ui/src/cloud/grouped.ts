// Grouped flushes: every cloud copy sent together before quitting, signing out, installing an
// update or restarting the computer. Each step is raced against the limit (a lost race fails
// with the step's name and does not cancel the work behind it) and the next step still runs.
import { backendApi } from "../api/backend";
import { pauseAllRemoteConnections, resumePausedRemoteConnections } from "../remote/connection";
import { botSessionsUpload } from "../stats/uploads";
import { cloudCircuitsSync, cloudSequencesSync } from "./librarySync";
import { cloudSettingsSync } from "./settingsSync";
import { cloudSyncTimings } from "./timings";

/**
 * Seams of the areas that take part: the remote-control connections are paused while the
 * copies leave and started again when the action after them fails; the statistics upload of
 * recent bot sessions runs alongside.
 */
export const groupedFlushHooks = {
  pauseRemoteConnections: pauseAllRemoteConnections,
  resumeRemoteConnections: resumePausedRemoteConnections,
  pushRecentSessions: (): Promise<void> => botSessionsUpload.pushRecent(),
};

/** The promise, or a failure named after the step once the limit has passed. */
export function raceStep<T>(step: string, work: Promise<T>, limitMs: number): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const limit = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${step} timeout ${limitMs}ms`)), limitMs);
  });
  return Promise.race([work, limit]).finally(() => clearTimeout(timer));
}

const STEPS: readonly [string, string, () => Promise<void>][] = [
  ["cloudSequencesSync.flush", "⚠️ flushAllCloudSyncs : flush séquences échoué —", () => cloudSequencesSync.flush()],
  ["cloudCircuitsSync.flush", "⚠️ flushAllCloudSyncs : flush circuits échoué —", () => cloudCircuitsSync.flush()],
  ["cloudSettingsSync.flush", "⚠️ flushAllCloudSyncs : flush réglages échoué —", () => cloudSettingsSync.flush()],
];

export async function flushAllCloudSyncs(limitMs = cloudSyncTimings.groupedMs): Promise<void> {
  const upload = raceStep("cloudBotSessionsSync.pushRecent", Promise.resolve().then(() => groupedFlushHooks.pushRecentSessions()), limitMs).catch((err: unknown) =>
    console.warn("⚠️ flushAllCloudSyncs : envoi des sessions échoué —", err),
  );
  for (const [step, warning, run] of STEPS) {
    try {
      await raceStep(step, Promise.resolve().then(run), limitMs);
    } catch (err) {
      console.warn(warning, err);
    }
  }
  await upload;
}

const safely = (fn: () => void): void => {
  try {
    fn();
  } catch (err) {
    console.warn("⚠️ connexions de contrôle à distance :", err);
  }
};

/** Before the window goes: the remote connections paused, the live session closed, every copy sent. */
export async function flushForQuit(limitMs = cloudSyncTimings.groupedMs): Promise<void> {
  safely(groupedFlushHooks.pauseRemoteConnections);
  try {
    await raceStep("bot_close_live_session", Promise.resolve().then(() => backendApi.botCloseLiveSession()), cloudSyncTimings.liveSessionMs);
  } catch (err) {
    console.warn("⚠️ flushForQuit : session vivante non close —", err);
  }
  await flushAllCloudSyncs(limitMs);
}

/** Every copy sent, then the action (update install, restart); a failed action resumes the connections. */
export async function flushThenAct<T>(action: () => Promise<T>, limitMs = cloudSyncTimings.groupedMs): Promise<T> {
  safely(groupedFlushHooks.pauseRemoteConnections);
  await flushAllCloudSyncs(limitMs);
  try {
    return await action();
  } catch (err) {
    safely(groupedFlushHooks.resumeRemoteConnections);
    throw err;
  }
}
