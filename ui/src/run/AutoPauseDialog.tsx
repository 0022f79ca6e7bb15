// The auto-pause dialog: the bot lost the game's focus (or the session is locked). Focus and
// covered pauses resume by themselves after a 60-second countdown, unless three automatic
// resumes happened within ten minutes.
import { useEffect, useRef, useState } from "react";
import { CountdownGauge } from "../components/CountdownGauge";
import { DialogShell, DialogTitle } from "../components/DialogShell";
import { useT } from "../i18n";
import { pauseBot, resumeBot } from "../bot/commands";
import { autoResumes } from "../bot/autoResume";
import { autoPauseKind, useBotStore } from "../bot/store";
import { runTimings } from "../bot/timings";

export function AutoPauseDialog() {
  const t = useT();
  const s = useBotStore();
  const kind = autoPauseKind(s);
  const open = !!kind && !s.launcherError && !s.pauseIntent && !s.stopIntent;
  const countdown = open && (kind === "focus" || kind === "covered");
  const [left, setLeft] = useState<number | null>(null);
  const armed = useRef(false);
  useEffect(() => {
    if (!countdown) {
      setLeft(null);
      armed.current = false;
      return;
    }
    if (!autoResumes.mayArm(Date.now())) {
      setLeft(null);
      return;
    }
    armed.current = true;
    setLeft(runTimings.autoResumeS);
    const id = setInterval(() => setLeft((n) => (n === null ? n : n - 1)), 1000);
    return () => clearInterval(id);
  }, [countdown, s.resumeBlockedNonce]);
  useEffect(() => {
    if (left === 0 && armed.current) {
      armed.current = false;
      autoResumes.record(Date.now());
      void resumeBot();
    }
  }, [left]);
  if (!open) return null;
  // the user keeps the pause: it becomes theirs, which closes the dialog (Escape does the same)
  const keepPause = () => {
    useBotStore.getState().set({ pauseIntent: true });
    useBotStore.getState().setLockPauseHeld(false);
    void pauseBot();
  };
  return (
    <DialogShell testId="auto-pause-dialog" tone="amber" onKeyDown={(e) => e.stopPropagation()} onCancel={keepPause}>
      <DialogTitle>{t("autoPause.title")}</DialogTitle>
      <p data-testid="auto-pause-text">{kind === "covered" ? t("autoPause.coveredDesc", { window: s.pauseCoveredBy ?? "" }) : kind === "session_locked" ? t("autoPause.sessionLockedDesc") : t("autoPause.focusDesc")}</p>
      {left !== null && (
        <CountdownGauge testId="auto-pause-gauge" label={`${t("autoPause.autoResume")} · ${Math.max(0, left)} s`} left={left} total={runTimings.autoResumeS} />
      )}
      <div className="actions">
        <button
          type="button"
          data-testid="auto-pause-keep"
          onClick={keepPause}
        >
          {t("autoPause.keep")}
        </button>
        <button type="button" data-testid="auto-pause-resume" disabled={s.pauseCmdPending === "resume"} aria-busy={s.pauseCmdPending === "resume"} onClick={() => void resumeBot()}>
          {t("bot.resume")}
        </button>
      </div>
    </DialogShell>
  );
}
