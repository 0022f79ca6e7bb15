// Whether the backend still answers. A lost event stream alone may be a blip (the stream comes
// back by itself), so a loss that lasts `graceMs` is checked with a probe command: a probe that
// gets no answer within `probeMs` marks the backend lost, and it stays lost (probed again every
// `graceMs`) until the event stream is back.
export const livenessTimings = { graceMs: 2_000, probeMs: 2_000 };

export type Liveness = "live" | "lost";

export class BackendLiveness {
  private state: Liveness = "live";
  private streamUp = true;
  private timer: ReturnType<typeof setTimeout> | undefined;
  private readonly listeners = new Set<() => void>();

  constructor(
    /** Resolves true when the backend answered (any answer, even a refusal). */
    private readonly probe: () => Promise<boolean>,
    private readonly timings: { graceMs: number; probeMs: number } = livenessTimings,
  ) {}

  get(): Liveness {
    return this.state;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /** The event stream failed (it may reconnect on its own). */
  streamLost(): void {
    if (!this.streamUp) return;
    this.streamUp = false;
    this.schedule();
  }

  /** The event stream is connected again: whatever the probes said, the backend is back. */
  streamBack(): void {
    this.streamUp = true;
    clearTimeout(this.timer);
    this.timer = undefined;
    this.set("live");
  }

  private schedule(): void {
    clearTimeout(this.timer);
    this.timer = setTimeout(() => void this.check(), this.timings.graceMs);
  }

  private async check(): Promise<void> {
    this.timer = undefined;
    if (this.streamUp) return;
    let limit: ReturnType<typeof setTimeout> | undefined;
    const answered = await Promise.race([
      this.probe().catch(() => false),
      new Promise<boolean>((resolve) => (limit = setTimeout(() => resolve(false), this.timings.probeMs))),
    ]);
    clearTimeout(limit);
    if (this.streamUp) return;
    if (!answered) this.set("lost");
    this.schedule();
  }

  private set(state: Liveness): void {
    if (state === this.state) return;
    this.state = state;
    for (const listener of [...this.listeners]) listener();
  }
}
