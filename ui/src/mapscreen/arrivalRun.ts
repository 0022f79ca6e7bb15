// Runs the map's arrival once per map screen: the phase others read (and the body's classes and
// `data-arrival`), moved on by the tiles being in, the frame pacing, the reveal's end and the
// chrome's delays. Tiles ready again later (another world) go straight to "ready".
import { create } from "zustand";
import { useAppStore } from "../stores/app";
import { ARRIVAL, arrivalClasses, calmForReveal, nextPhase, railMayShow, type ArrivalEvent } from "./arrival";
import type { ArrivalPhase } from "./fits";

/** The rail waits for a fluid frame rate ("waiting"), plays its entry cascade, then stays ("shown"). */
export type RailShow = "waiting" | "cascade" | "shown";

export const useArrival = create<{ phase: ArrivalPhase; rail: RailShow }>(() => ({ phase: "loading", rail: "waiting" }));

/** The clock and frames the runner uses; tests drive their own. */
export interface ArrivalClock {
  now(): number;
  frame(fn: (t: number) => void): number;
  cancelFrame(id: number): void;
  after(ms: number, fn: () => void): ReturnType<typeof setTimeout>;
  cancel(timer: ReturnType<typeof setTimeout>): void;
}
const browserClock: ArrivalClock = {
  now: () => performance.now(),
  frame: (fn) => requestAnimationFrame(fn),
  cancelFrame: (id) => cancelAnimationFrame(id),
  after: (ms, fn) => setTimeout(fn, ms),
  cancel: (t) => clearTimeout(t),
};

/** Shows the rail once 5 frames in a row are fast (or after 3 s), its cascade over 850 ms later; answers its stop. */
export function startRailShow(clock: ArrivalClock = browserClock): () => void {
  const start = clock.now();
  const intervals: number[] = [];
  let last: number | null = null;
  let frame = 0;
  const timers: ReturnType<typeof setTimeout>[] = [];
  useArrival.setState({ rail: "waiting" });
  const show = () => {
    if (useArrival.getState().rail !== "waiting") return;
    clock.cancelFrame(frame);
    useArrival.setState({ rail: "cascade" });
    timers.push(clock.after(ARRIVAL.railCascadeMs, () => useArrival.setState({ rail: "shown" })));
  };
  const tick = (t: number) => {
    if (last !== null) intervals.push(t - last);
    last = t;
    if (railMayShow(intervals, clock.now() - start)) show();
    else frame = clock.frame(tick);
  };
  frame = clock.frame(tick);
  // frames may not come at all (a hidden window): the bound holds anyway
  timers.push(clock.after(ARRIVAL.railAnywayMs, show));
  return () => {
    clock.cancelFrame(frame);
    for (const t of timers) clock.cancel(t);
    useArrival.setState({ rail: "waiting" });
  };
}

const ALL_CLASSES = ["arrival-prepaint", "arrival-layers-parked"];
const FADE_CLASS = "arrival-layers-fade";

/** Starts the arrival; answers its stop, which removes its classes. */
export function startArrival(clock: ArrivalClock = browserClock): () => void {
  const body = typeof document === "undefined" ? null : document.body;
  const start = clock.now();
  const timers = new Set<ReturnType<typeof setTimeout>>();
  let frame = 0;
  let parked = false;
  let arrivedOnce = false;
  const later = (ms: number, fn: () => void) => {
    const t = clock.after(ms, () => (timers.delete(t), fn()));
    timers.add(t);
  };
  const show = (phase: ArrivalPhase) => {
    useArrival.setState({ phase });
    if (!body) return;
    body.classList.remove(...ALL_CLASSES);
    body.classList.add(...arrivalClasses(phase, parked));
    body.dataset.arrival = phase;
  };
  const send = (event: ArrivalEvent) => {
    const before = useArrival.getState().phase;
    const after = nextPhase(before, event);
    if (after === before) return;
    show(after);
    if (after === "reveal") {
      // the reveal animation's length, or the chrome's bound should it never end
      later(ARRIVAL.fadeMs, () => send("revealEnded"));
      later(ARRIVAL.chromeAnywayMs, () => send("chromeTimeout"));
    } else if (after === "chrome") later(ARRIVAL.chromeDelayMs + ARRIVAL.readyDelayMs, () => send("chromeReady"));
    else if (after === "ready") ready();
  };
  const ready = () => {
    arrivedOnce = true;
    show("ready");
    if (!body) return;
    body.classList.add(FADE_CLASS);
    later(ARRIVAL.fadeMs, () => body.classList.remove(FADE_CLASS));
  };
  const tilesReady = () => {
    if (arrivedOnce) return ready();
    const intervals: number[] = [];
    let last: number | null = null;
    let frames = 0;
    send("tilesReady");
    const tick = (t: number) => {
      frames++;
      if (last !== null) intervals.push(t - last);
      last = t;
      // two frames for the early layers, two more for the heavy ones, then they are parked
      if (frames === 4 && !parked) {
        parked = true;
        show(useArrival.getState().phase);
      }
      if (calmForReveal(intervals, clock.now() - start)) return send("calm");
      frame = clock.frame(tick);
    };
    frame = clock.frame(tick);
  };
  show("loading");
  if (useAppStore.getState().mapArrivalSettled) tilesReady();
  const stop = useAppStore.subscribe((s, prev) => {
    if (s.mapArrivalSettled === prev.mapArrivalSettled) return;
    if (s.mapArrivalSettled) tilesReady();
    // another world is coming: fits are set at once until its tiles are in
    else if (arrivedOnce) show("loading");
  });
  return () => {
    stop();
    clock.cancelFrame(frame);
    for (const t of timers) clock.cancel(t);
    body?.classList.remove(...ALL_CLASSES, FADE_CLASS);
    if (body) delete body.dataset.arrival;
    useArrival.setState({ phase: "loading" });
  };
}
