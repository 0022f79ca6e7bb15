// The timers every cloud copy holds: one flush timer restarted by each request, and the poller.
import { cloudSyncTimings } from "./timings";

export class CopyTimers {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private poller: ReturnType<typeof setInterval> | null = null;

  /** Whether a flush timer is waiting. */
  get waiting(): boolean {
    return this.timer !== null;
  }
  /** (Re)starts the flush timer. */
  restart(ms: number, fire: () => void): void {
    this.cancel();
    this.timer = setTimeout(() => {
      this.timer = null;
      fire();
    }, ms);
  }
  cancel(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
  }
  startPoller(tick: () => void): void {
    this.stopPoller();
    this.poller = setInterval(tick, cloudSyncTimings.pollMs);
  }
  stopPoller(): void {
    if (this.poller) clearInterval(this.poller);
    this.poller = null;
  }
}

/** Waits in steps until `ready` holds; false when `limitMs` passed first. */
export async function waitUntil(ready: () => boolean, limitMs: number): Promise<boolean> {
  const start = Date.now();
  while (!ready()) {
    if (Date.now() - start >= limitMs) return false;
    await new Promise<void>((r) => setTimeout(r, cloudSyncTimings.waitStepMs));
  }
  return true;
}
