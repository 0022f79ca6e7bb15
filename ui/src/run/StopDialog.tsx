// The stop dialog: a three-second countdown while the bot runs, a confirmation while it is
// paused; the close-game switch and the end gestures this run allows.
import { useEffect, useState } from "react";
import { CountdownGauge } from "../components/CountdownGauge";
import { DialogShell, DialogTitle } from "../components/DialogShell";
import { useT } from "../i18n";
import { cancelStop, confirmStop, gestures, readChoice, useStopDialogStore, writeChoice, type StopChoice } from "../bot/stop";
import { isSyncRunning, isUnresponsive, useBotStore } from "../bot/store";
import { runTimings } from "../bot/timings";

function Switch({ choice, label, hint }: { choice: StopChoice; label: string; hint: string }) {
  const [on, setOn] = useState(() => readChoice(choice));
  return (
    <label className="switch-row">
      <input
        type="checkbox"
        data-testid={`stop-${choice}`}
        checked={on}
        onChange={(e) => {
          setOn(e.target.checked);
          writeChoice(choice, e.target.checked);
        }}
      />
      <span>
        <b>{label}</b>
        <small>{hint}</small>
      </span>
    </label>
  );
}

export function StopDialog() {
  const t = useT();
  const d = useStopDialogStore();
  const s = useBotStore();
  const [left, setLeft] = useState(runTimings.stopCountdownS);
  const [, rerender] = useState(0);
  useEffect(() => {
    if (!d.open || d.variant !== "countdown") return;
    setLeft(runTimings.stopCountdownS);
    const id = setInterval(() => setLeft((n) => n - 1), 1000);
    return () => clearInterval(id);
  }, [d.open, d.variant]);
  useEffect(() => {
    if (d.open && d.variant === "countdown" && left <= 0) confirmStop();
  }, [left, d.open, d.variant]);
  if (!d.open) return null;
  const cause = isSyncRunning(s) ? "sync" : isUnresponsive(s) ? "unresponsive" : null;
  const g = gestures(s);
  const anyGesture = g.effective.sell || g.effective.deposit;
  const countdown = d.variant === "countdown";
  const textKey = cause
    ? `execution.stopDialog.${d.variant}.${cause}`
    : anyGesture
      ? `execution.stopDialog.${d.variant}.gestures`
      : !countdown && readChoice("closeGame")
        ? "execution.stopDialog.paused.closeGame"
        : `execution.stopDialog.${d.variant}.plain`;
  return (
    <DialogShell testId="stop-dialog" tone="red" alert onCancel={() => void cancelStop()}>
      <DialogTitle>{t(countdown ? "execution.stopDialog.title" : "execution.stopDialog.confirmTitle")}</DialogTitle>
      <p data-testid="stop-text">{t(textKey)}</p>
      {countdown && (
        <CountdownGauge testId="stop-gauge" tone="red" label={`${t("execution.stopDialog.autoStop")} · ${Math.max(0, left)}`} left={left} total={runTimings.stopCountdownS} />
      )}
      {!cause && (
        <div className="stop-options" onChange={() => rerender((n) => n + 1)}>
          <Switch choice="closeGame" label={t("execution.stopDialog.closeGame")} hint={t("execution.stopDialog.closeGameHint")} />
          {g.available.sell && <Switch choice="sellFirst" label={t("execution.stopDialog.sellFirst")} hint={t("execution.stopDialog.sellFirstHint")} />}
          {g.available.deposit && <Switch choice="depositFirst" label={t("execution.stopDialog.depositFirst")} hint={t("execution.stopDialog.depositFirstHint")} />}
        </div>
      )}
      <div className="actions">
        <button type="button" data-testid="stop-cancel" autoFocus onClick={() => void cancelStop()}>
          {t("common.cancel")}
        </button>
        <button type="button" className="danger" data-testid="stop-confirm" onClick={confirmStop}>
          {t("common.stop")}
        </button>
      </div>
    </DialogShell>
  );
}
