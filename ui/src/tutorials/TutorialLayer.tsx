// The layer of the active tutorial: spotlight with the panes that swallow input outside it, the
// pulse and arrow of a "do" step, the card beside the target, and the "Montre-moi" demonstration.
// Escape or "Arrêter" ends it; a finished tutorial chains to the next one.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { IS_MAC } from "../config";
import { t as tr, useT } from "../i18n";
import { RichText, type TagRenderer } from "../i18n/RichText";
import { useBusyStore } from "../maintenance/busy";
import { useAppStore } from "../stores/app";
import { anchorBox, anchorBuilt, anchorElement, isMapAnchor, onMapMove, type Box } from "./anchors";
import { tutorialById, type Step, type TextEntry, type Tutorial } from "./catalogue";
import { useGameTextMap } from "../i18n/gameTexts";
import { clipLeft, panesAround, placeCard, sameBox, spotlight, visibleShare } from "./geometry";
import { advance, evaluate, startingPoint, stepProgress, type RunnerState } from "./runner";
import { useTutorialSignals } from "./signals";
import { onTutorialEnd, useTutorialStore } from "./store";

export { anchorElement } from "./anchors";

export const layerTimings = { advanceMs: 1_100, stableFrames: 10, followMs: 3_000, demoTravelMs: 1_000, demoPressMs: 1_150, demoEndMs: 1_650, shakeMs: 400, burstMs: 800 };

const present = (a: string) => anchorBox(a) !== null;
const OPEN_POPUPS = '[role="dialog"], [role="alertdialog"], [role="menu"], [role="listbox"]';

/** Whether a dialog, menu or list box outside the layer is open (the layer then hides). */
function popupOutside(layer: HTMLElement | null): boolean {
  for (const el of document.querySelectorAll<HTMLElement>(OPEN_POPUPS)) {
    if (layer?.contains(el)) continue;
    if (el.closest("[hidden]")) continue;
    const r = el.getBoundingClientRect();
    if (r.width > 0 || r.height > 0) return true;
  }
  return false;
}

/** The radius of the target's corners, or of its nearest rounded ancestor within 8 levels. */
function cornerRadius(el: HTMLElement | null): number {
  for (let node: HTMLElement | null = el, i = 0; node && i <= 8; node = node.parentElement, i++) {
    const r = parseFloat(getComputedStyle(node).borderTopLeftRadius);
    if (r > 0) return r;
  }
  return el ? 0 : 6;
}

/** The expanded sidebar's right edge, for targets outside it. */
function sidebarEdge(step: Step, el: HTMLElement | null): number | null {
  if (step.column === "sidebar") return null;
  const sidebar = document.querySelector<HTMLElement>('[data-testid="app-sidebar"]');
  if (!sidebar || !useTutorialSignals.getState().signals.sidebarOpen || (el && sidebar.contains(el))) return null;
  return sidebar.getBoundingClientRect().right;
}

/** Follows the box of the step's target until it has been stable for 10 frames or 3 s since the last trigger. */
function useFollowedBox(step: Step | null): Box | null {
  const [box, setBox] = useState<Box | null>(() => (step ? anchorBox(step.target) : null));
  useLayoutEffect(() => {
    if (!step) return setBox(null);
    let frame = 0;
    let stable = 0;
    let lastTrigger = performance.now();
    let current: Box | null = null;
    const measure = () => {
      const next = anchorBox(step.target);
      stable = sameBox(next, current) ? stable + 1 : 0;
      current = next;
      setBox((b) => (sameBox(b, next) ? b : next));
      if (stable < layerTimings.stableFrames && performance.now() - lastTrigger < layerTimings.followMs) frame = requestAnimationFrame(measure);
      else frame = 0;
    };
    const trigger = () => {
      lastTrigger = performance.now();
      stable = 0;
      if (!frame) frame = requestAnimationFrame(measure);
    };
    // bring a target that is less than half visible into view
    const el = anchorElement(step.target);
    const scroller = el?.parentElement ? scrollParent(el) : null;
    if (el && scroller) {
      const r = el.getBoundingClientRect();
      const c = scroller.getBoundingClientRect();
      if (visibleShare({ left: r.left, top: r.top, width: r.width, height: r.height }, { left: c.left, top: c.top, width: c.width, height: c.height }) < 0.5)
        el.scrollIntoView({ block: "center", inline: "nearest" });
    }
    measure();
    const resize = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(trigger);
    if (el && resize) resize.observe(el);
    const events = ["resize", "scroll", "transitionend", "animationend"] as const;
    for (const e of events) window.addEventListener(e, trigger, true);
    const mutations = new MutationObserver(trigger);
    mutations.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ["class", "style", "hidden"] });
    const stopMap = isMapAnchor(step.target) ? onMapMove(trigger) : () => {};
    return () => {
      if (frame) cancelAnimationFrame(frame);
      resize?.disconnect();
      mutations.disconnect();
      stopMap();
      for (const e of events) window.removeEventListener(e, trigger, true);
    };
  }, [step]);
  return box;
}

function scrollParent(el: HTMLElement): HTMLElement | null {
  for (let node = el.parentElement; node; node = node.parentElement) {
    const o = getComputedStyle(node).overflowY;
    if ((o === "auto" || o === "scroll") && node.scrollHeight > node.clientHeight) return node;
  }
  return null;
}

/** Keeps `signals.watched` equal to the presence of the step's watch anchor (page changes, map moves). */
function useWatched(step: Step | null): void {
  useEffect(() => {
    const watch = step?.watch;
    if (!watch) return;
    const check = () => {
      const now = present(watch);
      if (!!useTutorialSignals.getState().signals.watched !== now) useTutorialSignals.getState().set({ watched: now });
    };
    check();
    const mutations = new MutationObserver(check);
    mutations.observe(document.body, { subtree: true, childList: true, attributes: true });
    const stopMap = onMapMove(check);
    window.addEventListener("resize", check);
    return () => {
      mutations.disconnect();
      stopMap();
      window.removeEventListener("resize", check);
      useTutorialSignals.getState().set({ watched: false });
    };
  }, [step]);
}

const KEY_CAP: TagRenderer = (c, k) => (
  <kbd key={k} className="kbd">
    {c}
  </kbd>
);

/** One text entry of a card: plain values, values given as text keys, game texts; `common.space` is the space-bar cap. */
function Entry({ e }: { e: TextEntry }) {
  const gameIds = useMemo(() => Object.values(e.gameTextValues ?? {}), [e]);
  const games = useGameTextMap(gameIds);
  if (e.key === "common.space") return <kbd className="kbd space">{tr("common.space")}</kbd>;
  const values: Record<string, unknown> = { modifier: IS_MAC ? "⌘" : "Ctrl", ...e.values };
  for (const [name, key] of Object.entries(e.valueKeys ?? {})) values[name] = tr(key);
  for (const [name, id] of Object.entries(e.gameTextValues ?? {})) values[name] = games.get(id) ?? "…";
  return <RichText k={e.key} values={values} tags={{ k: KEY_CAP }} />;
}

interface Demo {
  from: { x: number; y: number };
  to: { x: number; y: number };
  moving: boolean;
  pressed: boolean;
}

export function TutorialLayer() {
  const t = useT();
  const active = useTutorialStore((s) => s.active);
  const signals = useTutorialSignals((s) => s.signals);
  const tutorial = useMemo(() => (active ? tutorialById(active) : undefined), [active]);
  const [state, setState] = useState<RunnerState | null>(null);
  const [hidden, setHidden] = useState(false);
  const [shake, setShake] = useState(false);
  const [burst, setBurst] = useState(false);
  const [demo, setDemo] = useState<Demo | null>(null);
  const [cardHeight, setCardHeight] = useState(220);
  const layerRef = useRef<HTMLDivElement>(null);
  const cardRef = useRef<HTMLDivElement>(null);
  const mainRef = useRef<HTMLButtonElement>(null);
  const showMeRef = useRef<HTMLButtonElement>(null);
  const succeededRef = useRef(false);
  const demoTimers = useRef<ReturnType<typeof setTimeout>[]>([]);

  const step = tutorial && state && !("ended" in state) ? tutorial.steps[state.index]! : null;
  const succeeded = !!state && !("ended" in state) && state.succeeded;
  succeededRef.current = succeeded;
  const box = useFollowedBox(step);
  useWatched(step);

  const stopDemo = useCallback(() => {
    demoTimers.current.forEach(clearTimeout);
    demoTimers.current = [];
    setDemo(null);
  }, []);

  useEffect(() => {
    stopDemo();
    if (!tutorial) return setState(null);
    useAppStore.getState().closeOverlay();
    setState(startingPoint(tutorial, present, useTutorialSignals.getState().signals));
  }, [tutorial, stopDemo]);

  useEffect(() => {
    if (!tutorial || !state) return;
    if ("ended" in state) return onTutorialEnd(tutorial.id, state.ended, anchorBuilt);
    const next = evaluate(tutorial, state, present, signals);
    if (JSON.stringify(next) !== JSON.stringify(state)) setState(next);
    if (!("ended" in next) && next.succeeded) {
      const timer = setTimeout(() => setState(advance(tutorial, next.index, present, useTutorialSignals.getState().signals)), layerTimings.advanceMs);
      return () => clearTimeout(timer);
    }
  }, [tutorial, state, signals]);

  // starting the bot ends the tutorial as "session"
  useEffect(() => {
    if (!tutorial) return;
    return useBusyStore.subscribe((s, prev) => {
      if (s.botState === "running" && prev.botState !== "running") {
        stopDemo();
        setState({ ended: "session" });
      }
    });
  }, [tutorial, stopDemo]);

  // the burst when a "do" step succeeds
  useEffect(() => {
    if (!succeeded) return;
    setBurst(true);
    const timer = setTimeout(() => setBurst(false), layerTimings.burstMs);
    return () => clearTimeout(timer);
  }, [succeeded]);

  // a new step: the demonstration stops and focus goes to the card's main button
  const stepKey = step ? `${tutorial!.id}.${step.id}` : null;
  useEffect(() => {
    stopDemo();
    if (stepKey) (mainRef.current ?? showMeRef.current)?.focus();
  }, [stepKey, stopDemo]);

  // hidden while a dialog, menu or list box outside the layer is open
  useEffect(() => {
    if (!tutorial) return;
    const check = () => setHidden(popupOutside(layerRef.current));
    check();
    const mutations = new MutationObserver(check);
    mutations.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ["hidden", "role", "style", "class"] });
    return () => mutations.disconnect();
  }, [tutorial]);

  // Escape ends the tutorial (capture phase, while the spotlight shows); Tab stays in the card of a "see" step
  const spotlightShown = !!step && !hidden;
  useEffect(() => {
    if (!spotlightShown) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        e.stopPropagation();
        e.preventDefault();
        stopDemo();
        setState({ ended: "stopped" });
        return;
      }
      if (e.key !== "Tab" || step?.kind !== "see" || !cardRef.current) return;
      const focusable = [...cardRef.current.querySelectorAll<HTMLElement>("button:not([disabled]), [href], [tabindex]:not([tabindex='-1'])")];
      if (focusable.length === 0) return;
      const i = focusable.indexOf(document.activeElement as HTMLElement);
      const next = e.shiftKey ? (i <= 0 ? focusable.length - 1 : i - 1) : i < 0 || i === focusable.length - 1 ? 0 : i + 1;
      e.preventDefault();
      focusable[next]!.focus();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [spotlightShown, step, stopDemo]);

  useLayoutEffect(() => {
    const h = cardRef.current?.offsetHeight;
    if (h && h !== cardHeight) setCardHeight(h);
  });

  useEffect(() => () => demoTimers.current.forEach(clearTimeout), []);

  if (!tutorial || !step || !state || "ended" in state) return null;

  const viewport = { width: window.innerWidth, height: window.innerHeight };
  const targetEl = anchorElement(step.target);
  const spot = box ? clipLeft(spotlight(box, step.pad, step.padX), sidebarEdge(step, targetEl)) : null;
  const unfinishedDo = step.kind === "do" && !succeeded;
  const hasDemo = step.kind === "do" && step.demo !== false;
  const radius = cornerRadius(targetEl);
  const place = spot ? placeCard(spot, cardHeight, viewport) : { side: "bottom" as const, left: viewport.width / 2 - 170, top: 40 };
  const progress = stepProgress(tutorial, state.index, anchorBuilt);
  const last = progress.last;
  const nextTitle = tutorial.next ? tutorialById(tutorial.next)?.title : undefined;

  const press = (e: React.PointerEvent | React.MouseEvent) => {
    e.preventDefault();
    e.stopPropagation();
    if (e.type !== "pointerdown" || !unfinishedDo) return;
    setShake(true);
    setTimeout(() => setShake(false), layerTimings.shakeMs);
  };
  const showMe = () => {
    if (!spot || demo || succeeded) return;
    const b = showMeRef.current?.getBoundingClientRect();
    const from = b ? { x: b.left + b.width / 2, y: b.top + b.height / 2 } : { x: place.left, y: place.top };
    const to = { x: spot.left + spot.width / 2, y: spot.top + spot.height / 2 };
    setDemo({ from, to, moving: false, pressed: false });
    requestAnimationFrame(() => setDemo((d) => d && { ...d, moving: true }));
    demoTimers.current = [
      setTimeout(() => {
        setDemo((d) => d && { ...d, pressed: true });
        if (succeededRef.current) return;
        const target = isMapAnchor(step.target) ? document.elementFromPoint(to.x, to.y) : anchorElement(step.target);
        (target as HTMLElement | null)?.click();
      }, layerTimings.demoPressMs),
      setTimeout(() => setDemo(null), layerTimings.demoEndMs),
    ];
  };

  let footerAction: ReactNode;
  if (step.kind === "see")
    footerAction = (
      <button type="button" ref={mainRef} className="primary" data-testid="tutorial-next" onClick={() => setState(advance(tutorial, state.index, present, signals))}>
        {last ? (nextTitle ? t(nextTitle) : t("tutorials.common.finish")) : t("tutorials.common.next")}
      </button>
    );
  else if (!hasDemo) footerAction = succeeded ? null : <span className="your-turn" data-testid="tutorial-your-turn">{t("tutorials.common.yourTurn")}</span>;
  else
    footerAction = (
      <button type="button" ref={showMeRef} className="primary" data-testid="tutorial-showme" disabled={succeeded || !!demo || !spot} onClick={showMe}>
        {demo ? t("tutorials.common.watching") : t("tutorials.common.showMe")}
      </button>
    );

  return (
    <div ref={layerRef} className="tutorial-layer" data-testid="tutorial-layer" hidden={hidden} style={{ position: "fixed", inset: 0, zIndex: 1070, pointerEvents: "none" }}>
      {(unfinishedDo && spot ? panesAround(spot, viewport) : [{ left: 0, top: 0, width: viewport.width, height: viewport.height }]).map((p, i) => (
        <div key={i} className="tutorial-pane" data-testid="tutorial-pane" style={{ position: "fixed", ...p, pointerEvents: "auto" }} onPointerDown={press} onClick={press} onContextMenu={press} />
      ))}
      {spot && (
        <div
          className={unfinishedDo ? "spotlight pulsing" : "spotlight"}
          data-testid="tutorial-spotlight"
          style={{ position: "fixed", left: spot.left, top: spot.top, width: spot.width, height: spot.height, borderRadius: radius + Math.max(step.pad, 0), pointerEvents: "none" }}
        />
      )}
      {spot && unfinishedDo && !demo && <div className={`tutorial-arrow from-${place.side}`} data-testid="tutorial-arrow" style={arrowStyle(spot, place.side)} />}
      {spot && burst && (
        <div className="tutorial-burst" style={{ left: spot.left + spot.width / 2, top: spot.top + spot.height / 2 }}>
          {Array.from({ length: 12 }, (_, i) => (
            <span key={i} style={{ transform: `rotate(${i * 30}deg) translateY(-28px)` }} />
          ))}
        </div>
      )}
      {demo && (
        <div
          className={demo.pressed ? "ghost-cursor pressed" : "ghost-cursor"}
          data-testid="tutorial-ghost"
          style={{ left: demo.moving ? demo.to.x : demo.from.x, top: demo.moving ? demo.to.y : demo.from.y, transitionDuration: `${layerTimings.demoTravelMs}ms` }}
        />
      )}
      <div
        ref={cardRef}
        className={shake ? "tutorial-card shake" : "tutorial-card"}
        data-testid="tutorial-card"
        role="group"
        aria-label={t(tutorial.title)}
        style={{ position: "fixed", width: 340, left: place.left, top: place.top, pointerEvents: "auto" }}
      >
        <div className="progress">
          <span className="dots">
            {progress.shown.map((i) => (
              <span key={tutorial.steps[i]!.id} className={i < state.index ? "dot done" : i === state.index ? "dot current" : "dot"} />
            ))}
          </span>
          <span className="counter" data-testid="tutorial-counter">
            {progress.position} / {progress.total}
          </span>
        </div>
        <h3>
          <Entry e={step.title} />
        </h3>
        {step.body.map((b, i) => (
          <p key={i}>
            <Entry e={b} />
          </p>
        ))}
        {succeeded ? (
          <p className="well-done">{t("tutorials.common.wellDone")}</p>
        ) : demo ? (
          <p className="note">{t("tutorials.common.watchMouse")}</p>
        ) : (
          step.note?.map((n, i) => (
            <p key={i} className="note">
              <Entry e={n} />
            </p>
          ))
        )}
        <div className="actions">
          <button
            type="button"
            data-testid="tutorial-stop"
            onClick={() => {
              stopDemo();
              setState({ ended: "stopped" });
            }}
          >
            {t("tutorials.common.stop")} <kbd className="kbd">Esc</kbd>
          </button>
          {footerAction}
        </div>
      </div>
    </div>
  );
}

/** The arrow sits between the card and the target, pointing at the target. */
function arrowStyle(s: Box, side: string): React.CSSProperties {
  const midX = s.left + s.width / 2;
  const midY = s.top + s.height / 2;
  switch (side) {
    case "right":
      return { left: s.left + s.width + 2, top: midY - 12 };
    case "left":
      return { left: s.left - 26, top: midY - 12 };
    case "top":
      return { left: midX - 12, top: s.top - 26 };
    default:
      return { left: midX - 12, top: s.top + s.height + 2 };
  }
}

export type { Tutorial };
