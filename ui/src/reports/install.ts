// Wires the crash reports into the page once, for its whole life: the `bot:crash_report`
// listener, the live job's triggers, the resume at sign-in and every 15 minutes, the close flow's
// wait.
import { useBotStore } from "../bot/store";
import { closeHooks } from "../boot/closeHandler";
import { listen } from "../shell";
import { useAccountStore } from "../stores/account";
import {
  announceCrashReport,
  crashReportsInFlight,
  crashTimings,
  maybeStartLive,
  readAnnouncement,
  resetCrashReportForAccountSwitch,
  resumePendingCrashReports,
  useCrashReportStore,
  waitCrashReports,
} from "./crash";

let installed = false;

export function installCrashReports(): void {
  if (installed) return;
  installed = true;
  closeHooks.crashReportsInFlight = crashReportsInFlight;
  closeHooks.waitCrashReports = waitCrashReports;
  listen("bot:crash_report", (e) => {
    const a = readAnnouncement(e.payload);
    void announceCrashReport(a.sessionId, a.code, a.signed, a.ongoing, a.launchJournal);
  }).catch((err: unknown) => console.warn("⚠️ Écouteur crash_report non branché :", err));
  useBotStore.subscribe((s, before) => {
    if (s.botState !== before.botState) maybeStartLive();
  });
  // sign-in resumes what an earlier run left; sign-out or another account forgets the live one
  let account = useAccountStore.getState().user?.id ?? null;
  const signedIn = (id: string | null) => {
    if (id === account) return;
    if (account !== null) resetCrashReportForAccountSwitch();
    account = id;
    if (id) setTimeout(() => void resumePendingCrashReports(), 0);
  };
  useAccountStore.subscribe((s) => signedIn(s.user?.id ?? null));
  if (account) setTimeout(() => void resumePendingCrashReports(), 0);
  setInterval(() => {
    if (useBotStore.getState().botState !== "stopped" || useCrashReportStore.getState().pending || crashReportsInFlight()) return;
    void resumePendingCrashReports();
  }, crashTimings.resumeEveryMs);
}
