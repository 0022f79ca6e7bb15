// The spotlight and the card of the active tutorial; Escape or "Arrêter" ends it.
import { useEffect, useMemo, useState } from "react";
import { IS_MAC } from "../config";
import { useT } from "../i18n";
import { RichText } from "../i18n/RichText";
import { useAppStore } from "../stores/app";
import { ANCHORS, tutorialById, type TextEntry } from "./catalogue";
import { advance, evaluate, startingPoint, type RunnerState } from "./runner";
import { useTutorialSignals } from "./signals";
import { onTutorialEnd, useTutorialStore } from "./store";

/** The first element of an anchor that exists, has a box and is not hidden. */
export function anchorElement(anchor: string, doc: Document = document): HTMLElement | null {
  for (const id of ANCHORS[anchor] ?? []) {
    const el = doc.querySelector<HTMLElement>(`[data-testid="${id}"]`);
    if (!el) continue;
    const r = el.getBoundingClientRect();
    if (r.width > 0 && r.height > 0 && getComputedStyle(el).visibility !== "hidden") return el;
  }
  return null;
}
const present = (a: string) => anchorElement(a) !== null;

function Entry({ e }: { e: TextEntry }) {
  return <RichText k={e.key} values={{ modifier: IS_MAC ? "⌘" : "Ctrl", ...e.values }} />;
}

export function TutorialLayer() {
  const t = useT();
  const active = useTutorialStore((s) => s.active);
  const signals = useTutorialSignals((s) => s.signals);
  const tutorial = useMemo(() => (active ? tutorialById(active) : undefined), [active]);
  const [state, setState] = useState<RunnerState | null>(null);
  const [, setTick] = useState(0);

  useEffect(() => {
    if (!tutorial) return setState(null);
    useAppStore.getState().closeOverlay();
    setState(startingPoint(tutorial, present, useTutorialSignals.getState().signals));
  }, [tutorial]);
  useEffect(() => {
    if (!tutorial || !state) return;
    if ("ended" in state) return onTutorialEnd(tutorial.id, state.ended);
    const next = evaluate(tutorial, state, present, signals);
    if (next !== state && JSON.stringify(next) !== JSON.stringify(state)) setState(next);
    if (!("ended" in next) && next.succeeded) {
      const timer = setTimeout(() => setState(advance(tutorial, next.index, present, useTutorialSignals.getState().signals)), 1_100);
      return () => clearTimeout(timer);
    }
  }, [tutorial, state, signals]);
  useEffect(() => {
    if (!tutorial) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        e.stopPropagation();
        setState({ ended: "stopped" });
      }
    };
    const onResize = () => setTick((n) => n + 1);
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("resize", onResize);
    return () => (window.removeEventListener("keydown", onKey, true), window.removeEventListener("resize", onResize));
  }, [tutorial]);

  if (!tutorial || !state || "ended" in state) return null;
  const step = tutorial.steps[state.index]!;
  const el = anchorElement(step.target);
  const box = el?.getBoundingClientRect();
  const pad = step.pad;
  const last = state.index === tutorial.steps.length - 1;
  const nextTitle = tutorial.next ? tutorialById(tutorial.next)?.title : undefined;
  return (
    <div className="tutorial-layer" data-testid="tutorial-layer" style={{ position: "fixed", inset: 0, zIndex: 1070, pointerEvents: step.kind === "see" ? "auto" : "none" }}>
      {box && (
        <div
          className="spotlight"
          style={{ position: "fixed", left: box.left - (step.padX ?? pad), top: box.top - pad, width: box.width + 2 * (step.padX ?? pad), height: box.height + 2 * pad, boxShadow: "0 0 0 9999px rgba(0,0,0,.6)", borderRadius: 8, pointerEvents: "none" }}
        />
      )}
      <div className="tutorial-card" data-testid="tutorial-card" style={{ position: "fixed", width: 340, left: box ? Math.min(box.right + 16, window.innerWidth - 356) : 40, top: box ? Math.max(16, box.top) : 40, pointerEvents: "auto" }}>
        <div className="counter">
          {state.index + 1} / {tutorial.steps.length}
        </div>
        <h3>
          <Entry e={step.title} />
        </h3>
        {step.body.map((b, i) => (
          <p key={i}>
            <Entry e={b} />
          </p>
        ))}
        {state.succeeded ? <p>{t("tutorials.common.wellDone")}</p> : step.note?.map((n, i) => <p key={i} className="note"><Entry e={n} /></p>)}
        <div className="actions">
          <button type="button" data-testid="tutorial-stop" onClick={() => setState({ ended: "stopped" })}>
            {t("tutorials.common.stop")} <kbd className="kbd">Esc</kbd>
          </button>
          {step.kind === "see" ? (
            <button type="button" data-testid="tutorial-next" autoFocus onClick={() => setState(advance(tutorial, state.index, present, signals))}>
              {last ? (nextTitle ? t(nextTitle) : t("tutorials.common.finish")) : t("tutorials.common.next")}
            </button>
          ) : (
            <span>{t("tutorials.common.yourTurn")}</span>
          )}
        </div>
      </div>
    </div>
  );
}
