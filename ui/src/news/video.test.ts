import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { sourcesOf, VideoController, videoTimings, VIDEOS, type Media } from "./video";

/** A media element double: play() answers with the scripted refusals, in order. */
class FakeMedia extends EventTarget implements Media {
  currentTime = 0;
  paused = true;
  muted = false;
  refusals: (string | null)[] = [];
  plays = 0;
  async play() {
    this.plays++;
    const refusal = this.refusals.shift() ?? null;
    if (refusal) throw Object.assign(new Error(refusal), { name: refusal });
    this.paused = false;
    this.dispatchEvent(new Event("playing"));
  }
  pause() {
    this.paused = true;
    this.dispatchEvent(new Event("pause"));
  }
  at(t: number) {
    this.currentTime = t;
    this.dispatchEvent(new Event("timeupdate"));
  }
}

const promo = VIDEOS["pell-mora-promo"]!;
let media: FakeMedia;
let done: number;
let c: VideoController;
const fire = (e: string) => media.dispatchEvent(new Event(e));
const flush = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  vi.useFakeTimers();
  media = new FakeMedia();
  done = 0;
  c = new VideoController(media, promo, () => done++);
  c.start();
});
afterEach(() => vi.useRealTimers());

describe("intro video player", () => {
  it("seeks to the start point, shows progress, zooms at the drop point and stops at the end, done once", async () => {
    fire("loadedmetadata");
    await flush();
    expect(media.currentTime).toBe(promo.startS);
    expect(c.view.started).toBe(true);
    media.at((promo.startS + promo.endS) / 2);
    expect(c.view.progress).toBeCloseTo(0.5);
    expect(c.view.dropped).toBe(false);
    media.at(promo.dropS);
    expect(c.view.dropped).toBe(true);
    media.at(promo.endS + 1);
    expect(c.view.progress).toBe(1);
    expect(media.paused).toBe(true);
    fire("ended");
    fire("error");
    expect(done).toBe(1);
  });

  it.each([
    { refusals: ["NotAllowedError"], muted: true, done: 0, plays: 2 },
    { refusals: ["AbortError"], muted: false, done: 0, plays: 1 },
    { refusals: ["NotSupportedError"], muted: false, done: 1, plays: 1 },
    { refusals: ["NotAllowedError", "NotSupportedError"], muted: true, done: 1, plays: 2 },
  ])("a play refused with $refusals → muted $muted, done $done", async ({ refusals, muted, done: d, plays }) => {
    media.refusals = [...refusals];
    fire("loadedmetadata");
    await flush();
    expect(media.muted).toBe(muted);
    expect(c.view.muted).toBe(muted);
    expect(media.plays).toBe(plays);
    expect(done).toBe(d);
  });

  it("ends when playback has not started after 8 s, or buffers for 6 s once started", async () => {
    await vi.advanceTimersByTimeAsync(videoTimings.startMs - 1);
    expect(done).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(done).toBe(1);

    const other = new FakeMedia();
    let ended = 0;
    new VideoController(other, promo, () => ended++).start();
    other.dispatchEvent(new Event("loadedmetadata"));
    await flush();
    other.dispatchEvent(new Event("waiting"));
    await vi.advanceTimersByTimeAsync(videoTimings.stallMs - 1);
    other.dispatchEvent(new Event("playing")); // playback came back in time
    await vi.advanceTimersByTimeAsync(videoTimings.stallMs);
    expect(ended).toBe(0);
    other.dispatchEvent(new Event("waiting"));
    await vi.advanceTimersByTimeAsync(videoTimings.stallMs);
    expect(ended).toBe(1);
  });

  it("toggles play and sound; skip and a failed last source end it", async () => {
    fire("loadedmetadata");
    await flush();
    c.toggle();
    expect(media.paused).toBe(true);
    expect(c.view.paused).toBe(true);
    c.toggle();
    await flush();
    expect(c.view.paused).toBe(false);
    c.toggleMute();
    expect(media.muted).toBe(true);
    c.toggleMute();
    expect(c.view.muted).toBe(false);
    c.skip();
    c.sourceFailed();
    expect(done).toBe(1);
    media.at(promo.dropS); // listeners are gone
    expect(c.view.dropped).toBe(false);
  });

  it("lists the sources with their types, UHD first on wide screens", () => {
    const wide = sourcesOf("pm-remote-promo", 1600, 2);
    expect(wide.map((s) => s.src.replace(/^.*\//, ""))).toEqual(["pm-remote-promo-2160p-av1.mp4?v=1", "pm-remote-promo-1080p-av1.mp4?v=1", "pm-remote-promo-1080p-hevc.mp4?v=1", "pm-remote-promo-1080p-h264.mp4?v=1"]);
    expect(wide.at(-1)!.type).toBe("video/mp4");
    expect(wide[0]!.type).toMatch(/^video\/mp4; codecs="av01/);
    expect(sourcesOf("unknown", 1600, 2)).toEqual([]);
  });
});
