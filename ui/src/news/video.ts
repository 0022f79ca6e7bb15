// The intro video player's rules, apart from the page: sources, start and stall limits, the
// muted retry, progress, the zoom point, the end, and "done" exactly once.
import { VIDEO_HOST } from "../config";
import { videoSources } from "./news";

export interface VideoDef {
  version: number;
  startS: number;
  dropS: number;
  endS: number;
  thumbnailS: number;
}
export const VIDEOS: Record<string, VideoDef> = {
  "pell-mora-promo": { version: 2, startS: 2.5, dropS: 43.4, endS: 56.5, thumbnailS: 2.5 },
  "pm-remote-promo": { version: 1, startS: 0.5, dropS: 17.8, endS: 24.3, thumbnailS: 22.5 },
};
const CODECS: Record<string, string> = {
  "2160p-av1": 'video/mp4; codecs="av01.0.12M.08"',
  "1080p-av1": 'video/mp4; codecs="av01.0.08M.08"',
  "1080p-hevc": 'video/mp4; codecs="hvc1.1.6.L120.90"',
  "1080p-h264": "video/mp4",
};

/** The sources of a known video for this window, with their MIME types. */
export function sourcesOf(id: string, widthCss: number, ratio: number): { src: string; type: string }[] {
  const def = VIDEOS[id];
  if (!def) return [];
  return videoSources(`${VIDEO_HOST}/${id}`, def.version, widthCss, ratio).map((src) => ({ src, type: CODECS[/-(\d+p-\w+)\.mp4/.exec(src)?.[1] ?? ""] ?? "video/mp4" }));
}

export const videoTimings = { startMs: 8_000, stallMs: 6_000 };

/** What the element must offer (a real video element, or a test double). */
export interface Media extends EventTarget {
  currentTime: number;
  paused: boolean;
  muted: boolean;
  play(): Promise<void>;
  pause(): void;
}
export interface VideoView {
  muted: boolean;
  paused: boolean;
  started: boolean;
  progress: number;
  dropped: boolean;
}

export class VideoController {
  private doneOnce = false;
  private startTimer: ReturnType<typeof setTimeout> | null = null;
  private stallTimer: ReturnType<typeof setTimeout> | null = null;
  private readonly off: (() => void)[] = [];
  view: VideoView = { muted: false, paused: true, started: false, progress: 0, dropped: false };

  constructor(
    private readonly media: Media,
    private readonly def: VideoDef,
    private readonly onDone: () => void,
    private readonly onChange: (v: VideoView) => void = () => {},
  ) {}

  private set(patch: Partial<VideoView>): void {
    this.view = { ...this.view, ...patch };
    this.onChange(this.view);
  }
  private on(event: string, f: () => void): void {
    this.media.addEventListener(event, f);
    this.off.push(() => this.media.removeEventListener(event, f));
  }
  private clearStall(): void {
    if (this.stallTimer) clearTimeout(this.stallTimer);
    this.stallTimer = null;
  }

  start(): void {
    this.startTimer = setTimeout(() => !this.view.started && this.done(), videoTimings.startMs);
    this.on("loadedmetadata", () => {
      this.media.currentTime = this.def.startS;
      this.play();
    });
    this.on("playing", () => {
      this.clearStall();
      this.set({ started: true, paused: false });
    });
    this.on("pause", () => this.set({ paused: true }));
    this.on("waiting", () => {
      if (!this.view.started) return;
      this.clearStall();
      this.stallTimer = setTimeout(() => this.done(), videoTimings.stallMs);
    });
    this.on("timeupdate", () => this.tick());
    this.on("ended", () => this.done());
    this.on("error", () => this.done());
  }

  private tick(): void {
    const t = this.media.currentTime;
    const progress = Math.min(1, Math.max(0, (t - this.def.startS) / (this.def.endS - this.def.startS)));
    this.set({ progress, dropped: this.view.dropped || t >= this.def.dropS });
    if (t >= this.def.endS) {
      this.media.pause();
      this.done();
    }
  }

  /** Plays; a play refused for sound is retried muted; one aborted by a newer request is ignored. */
  play(): void {
    this.media.play().then(
      () => {},
      (err: { name?: string }) => {
        if (err?.name === "AbortError") return;
        if (err?.name === "NotAllowedError" && !this.media.muted) {
          this.media.muted = true;
          this.set({ muted: true });
          this.media.play().catch((again: { name?: string }) => again?.name !== "AbortError" && this.done());
          return;
        }
        this.done();
      },
    );
  }

  toggle(): void {
    if (this.media.paused) this.play();
    else this.media.pause();
  }
  toggleMute(): void {
    this.media.muted = !this.media.muted;
    this.set({ muted: this.media.muted });
  }
  /** The last source failed to load. */
  sourceFailed(): void {
    this.done();
  }
  skip(): void {
    this.done();
  }

  done(): void {
    if (this.doneOnce) return;
    this.doneOnce = true;
    this.dispose();
    this.onDone();
  }

  dispose(): void {
    if (this.startTimer) clearTimeout(this.startTimer);
    this.clearStall();
    this.off.splice(0).forEach((f) => f());
  }
}
