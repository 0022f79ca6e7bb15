// The tutorial runner as a pure state machine: the layer feeds it the present anchors and the
// signals, and acts on what it answers.
import type { Signals, Step, Tutorial } from "./catalogue";

export type RunnerState = { index: number; succeeded: boolean } | { ended: "finished" | "stopped" | "session" };
export type Present = (anchor: string) => boolean;

const doneDo = (s: Step, signals: Signals) => s.kind === "do" && !!s.done?.(signals);

/** The first step from the start whose target is present and which is not a finished "do" step. */
export function startingPoint(t: Tutorial, present: Present, signals: Signals): RunnerState {
  const i = t.steps.findIndex((s) => present(s.target) && !doneDo(s, signals));
  return i < 0 ? { ended: "stopped" } : { index: i, succeeded: false };
}

/** The next step after `from`, skipping absent targets and "do" steps already done. */
export function advance(t: Tutorial, from: number, present: Present, signals: Signals): RunnerState {
  for (let i = from + 1; i < t.steps.length; i++) {
    const s = t.steps[i]!;
    if (present(s.target) && !doneDo(s, signals)) return { index: i, succeeded: false };
  }
  return { ended: "finished" };
}

/** Re-evaluates the current step: a failed requirement goes back; a "do" step that holds succeeds. */
export function evaluate(t: Tutorial, state: RunnerState, present: Present, signals: Signals): RunnerState {
  if ("ended" in state) return state;
  const step = t.steps[state.index]!;
  if (step.requires && !step.requires.check(signals)) {
    const back = t.steps.findIndex((s) => s.id === step.requires!.backTo);
    if (back < 0 || !present(t.steps[back]!.target)) return { ended: "stopped" };
    return { index: back, succeeded: false };
  }
  if (!state.succeeded && doneDo(step, signals)) return { index: state.index, succeeded: true };
  return state;
}

/**
 * Where a step stands among the steps whose targets the screens hold: its position, the count,
 * and whether it is the last of them (the counter and dots count no step that cannot show).
 */
export function stepProgress(t: Tutorial, index: number, built: Present): { position: number; total: number; last: boolean; shown: number[] } {
  const shown = t.steps.flatMap((s, i) => (i === index || built(s.target) ? [i] : []));
  const position = shown.indexOf(index) + 1;
  return { position, total: shown.length, last: position === shown.length, shown };
}
