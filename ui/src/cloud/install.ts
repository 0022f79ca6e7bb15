// Once per page: the cloud copies take their places — the parts the sign-in starts, the route
// stores' and the settings model's seams, the close flow, the update install and sign-out.
import { cloudCopies, cloudGate } from "../auth/cloudGate";
import { closeHooks } from "../boot/closeHandler";
import { updateHooks } from "../maintenance/useAppUpdate";
import { routeCloudHooks } from "../routes/hooks";
import { settingsHooks } from "../settings/entitySettings";
import { flushAllCloudSyncs, flushForQuit, flushThenAct } from "./grouped";
import { cloudCircuitsSync, cloudSequencesSync } from "./librarySync";
import { cloudSettingsSync } from "./settingsSync";

let installed = false;

/** What the account's session starts, stops and resets (registered at boot by ./boot). */
export const accountService = {
  start: async (): Promise<void> => {},
  stop: (): void => {},
  reset: (): void => {},
};

export function installCloudCopies(): void {
  if (installed) return;
  installed = true;
  // the member prune comes with the route stores, loaded when the account's copies start
  let prune: Promise<{ start(): void; request(): void; stop(): void }> | null = null;
  const pruner = () => (prune ??= import("../routes/deletion").then((m) => m.createMemberPrune()));
  const withPrune = (act: (p: { start(): void; request(): void; stop(): void }) => void) =>
    void pruner().then(act, (err: unknown) => console.warn("⚠️ Nettoyage des circuits indisponible :", err));
  Object.assign(cloudCopies.parts, {
    sequences: cloudSequencesSync,
    circuits: cloudCircuitsSync,
    pruning: { start: () => withPrune((p) => p.start()), requestPass: () => withPrune((p) => p.request()) },
    flushAll: () => flushAllCloudSyncs(),
  });
  Object.assign(routeCloudHooks, {
    flushSequences: () => cloudSequencesSync.scheduleFlush(),
    flushCircuits: () => cloudCircuitsSync.scheduleFlush(),
    allowEmptyPush: (kind: "sequences" | "circuits") => (kind === "sequences" ? cloudSequencesSync : cloudCircuitsSync).allowEmptyPushOnce(),
    firstExchangeDone: () => cloudCircuitsSync.isBootstrapped(),
  });
  settingsHooks.scheduleFlush = () => cloudSettingsSync.scheduleFlush();
  closeHooks.flushForQuit = () => flushForQuit();
  updateHooks.flushThenAct = (act) => flushThenAct(act);
  Object.assign(accountService, {
    // what depends on the account's settings (its language, the key migration) follows the session's services
    start: async () => {
      cloudSettingsSync.startPoller();
      await cloudSettingsSync.bootstrap();
    },
    stop: () => {
      void prune?.then((p) => p.stop());
      for (const copy of [cloudSequencesSync, cloudCircuitsSync, cloudSettingsSync]) copy.stopPoller();
    },
    reset: () => {
      for (const copy of [cloudSequencesSync, cloudCircuitsSync, cloudSettingsSync]) copy.reset();
    },
  });
  // this chunk may arrive after the account's session started: what was due starts now
  cloudGate.partsRegistered();
}
