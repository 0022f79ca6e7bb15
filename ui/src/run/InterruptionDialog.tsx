// The interruption dialog: why the run waits, what to do, and Continue / Finalise / Give up.
import { useEffect, useState, type ReactNode } from "react";
import { DialogShell } from "../components/DialogShell";
import { useT } from "../i18n";
import { RichText } from "../i18n/RichText";
import { continueRun, finalise, giveUp, REASONS } from "../bot/endings";
import { interruptView } from "../bot/interruptView";
import type { Text } from "../bot/errorView";
import { isInterruptionHeld, useBotStore } from "../bot/store";

function Gauge({ at, label, neutral }: { at: number; label: string; neutral: boolean }) {
  const [left, setLeft] = useState(() => Math.max(0, Math.round(at - Date.now() / 1000)));
  useEffect(() => {
    const id = setInterval(() => setLeft(Math.max(0, Math.round(at - Date.now() / 1000))), 1000);
    return () => clearInterval(id);
  }, [at]);
  return (
    <div className={neutral ? "gauge" : "gauge red"} data-testid="interrupt-gauge">
      {label} · {left} s
    </div>
  );
}

export function InterruptionDialog() {
  const t = useT();
  const s = useBotStore();
  const [gaveUp, setGaveUp] = useState(false);
  useEffect(() => setGaveUp(false), [s.interruptReason, s.interruptSessionId]);
  if (!isInterruptionHeld(s) || s.interruptReason === "error" || s.launcherError) return null;
  const v = interruptView(s);
  const tint = REASONS[v.reason]?.tint;
  const cont = t("execution.continue");
  const rich = (x: Text): ReactNode => {
    const values = Object.fromEntries(Object.entries(x.values ?? {}).map(([k, val]) => [k, val && typeof val === "object" && "key" in val ? t((val as Text).key) : val]));
    return <RichText k={x.key} values={{ continue: cont, ...values }} />;
  };
  const deadline = s.interruptDeadline;
  const resumePending = s.pauseCmdPending === "resume";
  const willGiveUp = !!deadline && !deadline.stops && !deadline.resumes;
  return (
    <DialogShell testId="interrupt-dialog" tone={tint === "red" ? "red" : tint === "amber" ? "amber" : undefined}>
      <h2 data-testid="interrupt-title">{t(v.title.key, v.title.values)}</h2>
      <p data-testid="interrupt-finding">{rich(v.finding)}</p>
      {v.facts.length > 0 && (
        <ul className="facts" data-testid="interrupt-facts">
          {v.facts.map((f) => (
            <li key={`${f.chest}-${f.state}`} className={f.muted ? "muted" : undefined}>
              <b>{t(`interrupt.chests.${f.chest}`)}</b> — {t(`interrupt.chestStates.${f.chest}.${f.state}`)}
            </li>
          ))}
        </ul>
      )}
      {v.steps.length > 0 && (
        <>
          <h3>{t("interrupt.toResume")}</h3>
          <ol className="steps" data-testid="interrupt-steps">
            {v.steps.map((x, i) => (
              <li key={i}>
                {rich(x)}
                {i === 0 && v.choices.length > 0 && (
                  <ul>
                    {v.choices.map((c, j) => (
                      <li key={j}>{rich(c)}</li>
                    ))}
                  </ul>
                )}
              </li>
            ))}
          </ol>
        </>
      )}
      {v.note && !deadline && <p className="note">{t(v.note.key)}</p>}
      {deadline && <Gauge at={deadline.at} neutral={deadline.resumes} label={v.gaugeLabel ? t(v.gaugeLabel.key) : t(deadline.stops ? "interrupt.gauge.stops" : "interrupt.gauge.givesUp")} />}
      <div className="actions">
        {v.reason === "session_expired" ? (
          <button type="button" data-testid="interrupt-finalise" onClick={() => void finalise()}>
            {t("execution.finalise")}
          </button>
        ) : (
          <>
            {willGiveUp ? (
              <button
                type="button"
                data-testid="interrupt-give-up"
                disabled={gaveUp}
                onClick={async () => {
                  setGaveUp(true);
                  if (!(await giveUp())) setGaveUp(false);
                }}
              >
                {t("interrupt.giveUp")}
              </button>
            ) : (
              <button type="button" data-testid="interrupt-finalise" disabled={resumePending} onClick={() => void finalise()}>
                {t("execution.finalise")}
              </button>
            )}
            <button type="button" className="primary" data-testid="interrupt-continue" disabled={resumePending || gaveUp} aria-busy={resumePending} onClick={() => void continueRun()}>
              {cont}
            </button>
          </>
        )}
      </div>
    </DialogShell>
  );
}
