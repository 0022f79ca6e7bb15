// The builder's creation guide: the steps left to a savable route (start, trace, close, save), the
// loop action, the three ways to close a loop while it blocks, and the route's length.
import { useState } from "react";
import { DialogShell, DialogTitle } from "../components/DialogShell";
import { useT } from "../i18n";
import { AMBER_FROM, MAX_STEPS, useSequenceBuilderStore, type BuilderState } from "./builderStore";

export interface GuideStep {
  key: "start" | "trace" | "close" | "save";
  done: boolean;
  blocking: boolean;
}

/** The guide's steps for a builder state, in order. */
export function guideSteps(s: Pick<BuilderState, "mode" | "builderMode" | "steps" | "loopClosed">): GuideStep[] {
  const n = s.steps.length;
  const list: GuideStep[] = [{ key: "start", done: n >= 1, blocking: false }];
  if (s.builderMode === "free") list.push({ key: "trace", done: n >= 2, blocking: false });
  list.push({ key: "close", done: s.loopClosed, blocking: n >= 2 && !s.loopClosed });
  if (s.mode === "create") list.push({ key: "save", done: false, blocking: false });
  return list;
}

const TITLES: Record<GuideStep["key"], string> = {
  start: "sequence.guide.startTitle",
  trace: "sequence.guide.traceTitle",
  close: "sequence.guide.closeTitle",
  save: "sequence.guide.saveTitle",
};

export function SequenceGuide() {
  const t = useT();
  const mode = useSequenceBuilderStore((s) => s.mode);
  const builderMode = useSequenceBuilderStore((s) => s.builderMode);
  const steps = useSequenceBuilderStore((s) => s.steps);
  const loopClosed = useSequenceBuilderStore((s) => s.loopClosed);
  const [confirmReset, setConfirmReset] = useState(false);
  const store = useSequenceBuilderStore.getState;
  const n = steps.length;
  const length = t("sequence.guide.lengthValue", { steps: n, max: MAX_STEPS });
  return (
    <section className="sequence-guide" data-testid="sequence-guide" aria-label={t("sequence.guide.title")}>
      <h3>{t("sequence.guide.title")}</h3>
      <ol>
        {guideSteps({ mode, builderMode, steps, loopClosed }).map((g) => (
          <li key={g.key} data-testid={`guide-${g.key}`} data-done={g.done} className={g.blocking ? "blocking" : g.done ? "done" : undefined}>
            <span className="title">{t(TITLES[g.key])}</span>
            {g.key === "close" && (
              <button type="button" data-testid="builder-close-loop" disabled={!loopClosed && n < 2} onClick={() => void (loopClosed ? store().openLoop() : store().closeLoopAuto())}>
                {t(loopClosed ? "sequence.guide.openAction" : "sequence.guide.closeAction")}
              </button>
            )}
            {g.blocking && (
              <div className="blocking-ways" data-testid="guide-close-blocking">
                <p>{t("sequence.guide.closeBlockingDesc")}</p>
                <ul>
                  <li>{t("sequence.guide.closeBlockingStart")}</li>
                  <li>{t("sequence.guide.closeBlockingAuto")}</li>
                  <li>{t("sequence.guide.closeBlockingOptimize")}</li>
                </ul>
              </div>
            )}
          </li>
        ))}
      </ol>
      {n > 0 && (
        <div className={n >= AMBER_FROM ? "builder-length amber" : "builder-length"} data-testid="builder-length">
          <span>{length}</span>
          <div className="gauge" role="progressbar" aria-valuemin={0} aria-valuemax={MAX_STEPS} aria-valuenow={n} aria-label={length}>
            <div className="bar" style={{ width: `${Math.min(100, (100 * n) / MAX_STEPS)}%` }} />
          </div>
        </div>
      )}
      <button type="button" data-testid="builder-reset-path" disabled={n === 0} onClick={() => setConfirmReset(true)}>
        {t("sequence.builderResetPath")}
      </button>
      {confirmReset && (
        <DialogShell testId="builder-reset-dialog" tone="red" alert onCancel={() => setConfirmReset(false)}>
          <DialogTitle>{t("sequence.builderResetConfirmTitle")}</DialogTitle>
          <p>{t("sequence.builderResetConfirmDesc")}</p>
          <div className="actions">
            <button type="button" autoFocus onClick={() => setConfirmReset(false)}>
              {t("common.cancel")}
            </button>
            <button
              type="button"
              className="primary"
              data-testid="builder-reset-confirm"
              onClick={() => {
                useSequenceBuilderStore.setState({ selectedZones: [], zoneStart: null });
                store().clearSteps();
                setConfirmReset(false);
              }}
            >
              {t("common.reset")}
            </button>
          </div>
        </DialogShell>
      )}
    </section>
  );
}
