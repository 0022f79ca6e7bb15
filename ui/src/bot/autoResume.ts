// The history of automatic resumes of the current run: three within ten minutes disarm the
// countdown; an automatic resume a system screen blocked does not count; emptied when the bot stops.
import { emitJournalEvent } from "../journal/emit";
import { intakeReactions } from "./intake";
import { useBotStore } from "./store";
import { runTimings } from "./timings";

let times: number[] = [];
let lastAuto = false;

export const autoResumes = {
  mayArm(now: number): boolean {
    times = times.filter((t) => now - t < runTimings.autoResumeWindowMs);
    if (times.length < 3) return true;
    emitJournalEvent("autoPauseCountdownDisarmed");
    return false;
  },
  record(now: number): void {
    times.push(now);
    lastAuto = true;
  },
  history: (): readonly number[] => times,
  clear(): void {
    times = [];
    lastAuto = false;
  },
};

let installed = false;
export function installAutoResumes(): void {
  if (installed) return;
  installed = true;
  intakeReactions.stateChanged.push((from, to) => {
    if (to === "stopped") autoResumes.clear();
    if (from === "paused" && to === "running" && lastAuto) {
      lastAuto = false;
      emitJournalEvent("autoPauseResumed");
    }
  });
  // an automatic resume that a system screen blocked leaves the history
  useBotStore.subscribe((s, prev) => {
    if (s.resumeBlockedNonce === prev.resumeBlockedNonce || !s.resumeBlockedBySystemScreen || !lastAuto) return;
    times.pop();
    lastAuto = false;
  });
}
