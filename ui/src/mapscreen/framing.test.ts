// The arrival run over a scripted clock, and fits on a recording camera through the arrival's
// phases: set at once while loading, replayed at the end, flown once ready; the compact fit
// of an opened route and the view restored when it closes.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "../stores/app";
import { mapControls } from "../world/controls";
import { recordingCamera } from "./recordingCamera";
import { useWorldmapData } from "../routes/worldmapData";
import { ARRIVAL } from "./arrival";
import { startArrival, startRailShow, useArrival, type ArrivalClock } from "./arrivalRun";
import { arrivalView, compactFit } from "./fits";
import { enterFraming, exitFraming, fitCells, footprintCells, forgetFraming, frameRoute, reportOpenSequenceBounds, startFraming } from "./framing";

/** A clock whose frames and timers advance by hand. */
function scriptedClock() {
  let now = 0;
  let frames: { id: number; fn: (t: number) => void }[] = [];
  let timers: { at: number; fn: () => void; id: number }[] = [];
  let next = 1;
  const clock: ArrivalClock = {
    now: () => now,
    frame: (fn) => (frames.push({ id: next, fn }), next++),
    cancelFrame: (id) => void (frames = frames.filter((f) => f.id !== id)),
    after: (ms, fn) => {
      const id = next++;
      timers.push({ at: now + ms, fn, id });
      return id as unknown as ReturnType<typeof setTimeout>;
    },
    cancel: (t) => void (timers = timers.filter((x) => x.id !== (t as unknown as number))),
  };
  const runTimers = () => {
    for (;;) {
      const due = timers.filter((t) => t.at <= now).sort((a, b) => a.at - b.at)[0];
      if (!due) return;
      timers = timers.filter((t) => t !== due);
      due.fn();
    }
  };
  return {
    clock,
    /** n frames, each `dt` ms after the last. */
    frames(n: number, dt: number) {
      for (let i = 0; i < n; i++) {
        now += dt;
        const run = frames;
        frames = [];
        run.forEach((f) => f.fn(now));
        runTimers();
      }
    },
    advance(ms: number) {
      now += ms;
      runTimers();
    },
  };
}

const CELLS: [number, number][] = [
  [0, 0],
  [6, 3],
];

describe("the arrival run", () => {
  beforeEach(() => useAppStore.setState({ mapArrivalSettled: false }));

  it("loading until the tiles are in; prepaint parks the layers after four frames; calm pacing after 2.5 s reveals; chrome and ready follow", () => {
    const c = scriptedClock();
    const stop = startArrival(c.clock);
    expect([useArrival.getState().phase, document.body.dataset.arrival]).toEqual(["loading", "loading"]);
    useAppStore.setState({ mapArrivalSettled: true });
    expect(useArrival.getState().phase).toBe("prepaint");
    expect([...document.body.classList]).toEqual(["arrival-prepaint"]);
    c.frames(4, 40);
    expect([...document.body.classList]).toEqual(["arrival-prepaint", "arrival-layers-parked"]);
    // slow first frames set the threshold; calm ones before 2.5 s do not reveal yet
    c.frames(10, 40);
    c.frames(40, 16);
    expect(useArrival.getState().phase).toBe("prepaint");
    while (useArrival.getState().phase === "prepaint") c.frames(1, 16);
    expect(useArrival.getState().phase).toBe("reveal");
    expect(c.clock.now()).toBeGreaterThanOrEqual(ARRIVAL.calmAfterMs);
    expect(c.clock.now()).toBeLessThan(ARRIVAL.calmAfterMs + 20);
    c.advance(ARRIVAL.fadeMs);
    expect(useArrival.getState().phase).toBe("chrome");
    c.advance(ARRIVAL.chromeDelayMs + ARRIVAL.readyDelayMs - 1);
    expect(useArrival.getState().phase).toBe("chrome");
    c.advance(1);
    expect(useArrival.getState().phase).toBe("ready");
    expect([...document.body.classList]).toEqual(["arrival-layers-fade"]);
    c.advance(ARRIVAL.fadeMs);
    expect([...document.body.classList]).toEqual([]);
    // another world: loading while it comes, then straight to ready
    useAppStore.setState({ mapArrivalSettled: false });
    expect(useArrival.getState().phase).toBe("loading");
    useAppStore.setState({ mapArrivalSettled: true });
    expect(useArrival.getState().phase).toBe("ready");
    stop();
    expect(document.body.dataset.arrival).toBeUndefined();
  });

  it("pacing that never calms reveals after 4 s; tiles in before the mount start at prepaint", () => {
    useAppStore.setState({ mapArrivalSettled: true });
    const c = scriptedClock();
    const stop = startArrival(c.clock);
    expect(useArrival.getState().phase).toBe("prepaint");
    c.frames(Math.ceil(ARRIVAL.revealAnywayMs / 100) - 1, 100);
    expect(useArrival.getState().phase).toBe("prepaint");
    c.frames(1, 100);
    expect(useArrival.getState().phase).toBe("reveal");
    stop();
    expect(useArrival.getState().phase).toBe("loading");
  });
});

describe("the rail's show", () => {
  it.each([
    // [frame interval, frames before it shows]: slow frames wait for the 3 s bound
    [16, 6],
    [69, 6],
    [70, Math.ceil(ARRIVAL.railAnywayMs / 70)],
    [200, ARRIVAL.railAnywayMs / 200],
  ])("frames every %i ms show it after %i frames; the cascade ends 850 ms later", (dt, frames) => {
    const c = scriptedClock();
    const stop = startRailShow(c.clock);
    c.frames(frames - 1, dt);
    expect(useArrival.getState().rail).toBe("waiting");
    c.frames(1, dt);
    expect(useArrival.getState().rail).toBe("cascade");
    c.advance(ARRIVAL.railCascadeMs - 1);
    expect(useArrival.getState().rail).toBe("cascade");
    c.advance(1);
    expect(useArrival.getState().rail).toBe("shown");
    stop();
    expect(useArrival.getState().rail).toBe("waiting");
  });

  it("shows after 3 s when no frame comes at all, and a slow start does not hold it back", () => {
    const c = scriptedClock();
    const stop = startRailShow(c.clock);
    c.advance(ARRIVAL.railAnywayMs - 1);
    expect(useArrival.getState().rail).toBe("waiting");
    c.advance(1);
    expect(useArrival.getState().rail).toBe("cascade");
    stop();
    // a stutter, then five fast frames in a row
    const d = scriptedClock();
    const stop2 = startRailShow(d.clock);
    d.frames(3, 300);
    d.frames(4, 16);
    expect(useArrival.getState().rail).toBe("waiting");
    d.frames(1, 16);
    expect(useArrival.getState().rail).toBe("cascade");
    stop2();
  });
});

describe("fits through the arrival", () => {
  let cam: ReturnType<typeof recordingCamera>;
  let stop: () => void;
  beforeEach(() => {
    cam = recordingCamera();
    mapControls.camera = cam.camera;
    forgetFraming();
    stop = startFraming();
  });
  afterEach(() => {
    stop();
    mapControls.camera = null;
    useArrival.setState({ phase: "loading" });
  });

  it("while loading the view is set at once, then flown to the dynamic fit when the arrival ends", () => {
    useArrival.setState({ phase: "loading" });
    fitCells(CELLS);
    expect(cam.calls).toEqual([{ kind: "set", view: arrivalView(CELLS, { w: 1400, h: 900 }) }]);
    expect(cam.calls[0]!.view.zoom).toBeLessThanOrEqual(-2.25);
    useArrival.setState({ phase: "ready" });
    expect(cam.calls.map((c) => [c.kind, c.duration])).toEqual([
      ["set", undefined],
      ["fly", 0.4],
    ]);
  });

  it.each(["reveal", "chrome"] as const)("during %s a fit waits, and only the latest is replayed", (phase) => {
    useArrival.setState({ phase });
    fitCells([[40, 40], [44, 41]]);
    fitCells(CELLS);
    expect(cam.calls).toEqual([]);
    useArrival.setState({ phase: "ready" });
    expect(cam.calls).toHaveLength(1);
    const [x, y] = cam.calls[0]!.view.center;
    expect(x).toBeLessThan(6);
    expect(y).toBeLessThan(4);
  });

  it("a fit of one cell does nothing; a fit already shown flies nowhere", () => {
    useArrival.setState({ phase: "ready" });
    fitCells([[3, 3]]);
    fitCells(CELLS);
    fitCells(CELLS);
    expect(cam.calls).toHaveLength(1);
  });

  it("opening a route flies to its compact fit and closing restores the view it was opened from", async () => {
    useArrival.setState({ phase: "ready" });
    const before = cam.camera.view();
    enterFraming(CELLS);
    expect(cam.calls).toEqual([{ kind: "fly", view: { center: compactFit(CELLS, { w: 1400, h: 900 }, -2)!.center, zoom: compactFit(CELLS, { w: 1400, h: 900 }, -2)!.zoom }, duration: 0.3 }]);
    vi.useFakeTimers({ toFake: ["requestAnimationFrame"] });
    exitFraming();
    vi.advanceTimersToNextFrame();
    expect(cam.calls).toHaveLength(1);
    vi.advanceTimersToNextFrame();
    vi.useRealTimers();
    expect(cam.calls.at(-1)).toEqual({ kind: "set", view: before });
  });

  it("the open sequence's bounds fly to its compact fit with 78 px on each side, and not again once there", () => {
    useArrival.setState({ phase: "ready" });
    const wide: [number, number][] = [[0, 0], [40, 0]];
    reportOpenSequenceBounds(wide);
    const fit = compactFit(wide, { w: 1400, h: 900 }, -2, -0.5, 78)!;
    expect(fit.zoom).not.toBeCloseTo(compactFit(wide, { w: 1400, h: 900 }, -2)!.zoom);
    expect(cam.calls).toEqual([{ kind: "fly", view: { center: fit.center, zoom: fit.zoom }, duration: 0.3 }]);
    reportOpenSequenceBounds(wide);
    expect(cam.calls).toHaveLength(1);
  });

  it("a route's cells come from its footprint's steps, else its harvest cells; an earlier answer is dropped", async () => {
    const footprints = [
      { sequenceId: "a", stepCells: [[0, 0], [4, 2]], cells: [[9, 9]] },
      { sequenceId: "b", stepCells: [], cells: [[1, 1], [2, "x"], [5, 5]] },
    ];
    expect(footprintCells(footprints, "a")).toEqual([[0, 0], [4, 2]]);
    expect(footprintCells(footprints, "b")).toEqual([[1, 1], [5, 5]]);
    expect(footprintCells(footprints, "c")).toBeNull();
    expect(footprintCells(null, "a")).toBeNull();
    useWorldmapData.setState({ footprints });
    useArrival.setState({ phase: "ready" });
    const first = frameRoute("sequence", "a", "fit");
    const second = frameRoute("sequence", "b", "fit");
    await Promise.all([first, second]);
    expect(cam.calls).toHaveLength(1);
    expect(cam.calls[0]!.view.center[0]).toBeGreaterThan(2);
  });
});
