// Once per page: the cloud copies take their places — the parts the sign-in starts, the route
// stores' and the settings model's seams, the close flow, the update install and sign-out.
import { cloudCopies } from "../auth/cloudGate";
import { registerAccountService } from "../auth/services";
import { closeHooks } from "../boot/closeHandler";
import { updateHooks } from "../maintenance/useAppUpdate";
import { createMemberPrune } from "../routes/deletion";
import { routeCloudHooks } from "../routes/hooks";
import { settingsHooks } from "../settings/entitySettings";
import { flushAllCloudSyncs, flushForQuit, flushThenAct } from "./grouped";
import { cloudCircuitsSync, cloudSequencesSync } from "./librarySync";
import { cloudSettingsSync } from "./settingsSync";

let installed = false;

export function installCloudCopies(): void {
  if (installed) return;
  installed = true;
  const prune = createMemberPrune();
  Object.assign(cloudCopies.parts, {
    sequences: cloudSequencesSync,
    circuits: cloudCircuitsSync,
    pruning: { start: () => prune.start(), requestPass: () => prune.request() },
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
  registerAccountService({
    name: "cloudSettingsSync",
    // what depends on the account's settings (its language, the key migration) follows the session's services
    start: async () => {
      cloudSettingsSync.startPoller();
      await cloudSettingsSync.bootstrap();
    },
    stop: () => {
      prune.stop();
      for (const copy of [cloudSequencesSync, cloudCircuitsSync, cloudSettingsSync]) copy.stopPoller();
    },
    reset: () => {
      for (const copy of [cloudSequencesSync, cloudCircuitsSync, cloudSettingsSync]) copy.reset();
    },
  });
}
