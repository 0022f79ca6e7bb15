// The question asked once per computer when the planning is turned on: may the machine stay
// awake with its lid closed? Where the system has no such permission, nothing is asked.
import { backendApi } from "../api/backend";
import { emitJournalEvent } from "../journal/emit";

export const LID_ASKED_KEY = "pellmora.lidSleep.asked";

/** Asks for the permission when it applies, is missing and was never asked here; a refusal is journaled. */
export async function askLidSleepOnce(botStopped: boolean): Promise<void> {
  if (!botStopped || localStorage.getItem(LID_ASKED_KEY) === "1") return;
  try {
    if ((await backendApi.lidSleepPermissionApplicable()) !== true) return;
    if ((await backendApi.checkLidSleepPermission()) === true) return;
    localStorage.setItem(LID_ASKED_KEY, "1");
    if ((await backendApi.requestLidSleepPermission()) !== true) emitJournalEvent("lidSleepRefused");
  } catch (err) {
    console.warn("⚠️ Question du capot fermé impossible :", err);
  }
}
