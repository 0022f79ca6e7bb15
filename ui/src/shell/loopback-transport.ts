// The loopback bridge's transport: invocations as POST requests, events as server-sent events,
// everything on the page's own origin (the token travels in a cookie).
import { ASSET_PATH, EVENTS_PATH, IPC_PATH, READY_EVENT, type BackendEvent } from "./native-contract";
import type { EventHub } from "./events";
import { errorTextOf, type Transport } from "./transport";

export interface EventSourceLike {
  addEventListener(type: string, listener: (event: { data?: string }) => void): void;
  close(): void;
}

export interface LoopbackOptions {
  origin: string;
  fetch?: typeof fetch;
  openEvents?: (url: string) => EventSourceLike;
}

export class LoopbackTransport implements Transport {
  private readonly fetchFn: typeof fetch;
  private readonly openEvents: (url: string) => EventSourceLike;
  private readyPromise: Promise<void> | undefined;
  private source: EventSourceLike | undefined;

  constructor(
    private readonly options: LoopbackOptions,
    private readonly hub: EventHub,
  ) {
    this.fetchFn = options.fetch ?? globalThis.fetch.bind(globalThis);
    this.openEvents = options.openEvents ?? ((url) => new EventSource(url) as unknown as EventSourceLike);
  }

  async invoke(cmd: string, payload: unknown): Promise<unknown> {
    const raw = payload instanceof ArrayBuffer || ArrayBuffer.isView(payload);
    let response: Response;
    try {
      response = await this.fetchFn(`${this.options.origin}${IPC_PATH}${encodeURIComponent(cmd)}`, {
        method: "POST",
        headers: { "Content-Type": raw ? "application/octet-stream" : "application/json" },
        body: raw ? (payload as BodyInit) : JSON.stringify(payload ?? {}),
        credentials: "same-origin",
      });
    } catch (err) {
      throw err instanceof Error ? err.message : String(err);
    }
    const text = await response.text();
    if (!response.ok) throw errorTextOf(text);
    return text === "" ? null : JSON.parse(text);
  }

  ready(): Promise<void> {
    if (!this.readyPromise) {
      this.readyPromise = new Promise((resolve) => {
        const source = this.openEvents(`${this.options.origin}${EVENTS_PATH}`);
        this.source = source;
        // Sent once per connection (also after a reconnect): the subscription is in place.
        source.addEventListener(READY_EVENT, () => resolve());
        source.addEventListener("message", (e) => {
          if (!e.data) return;
          try {
            this.hub.dispatch(JSON.parse(e.data) as BackendEvent);
          } catch (err) {
            console.warn("⚠️ unreadable backend event:", err);
          }
        });
      });
    }
    return this.readyPromise;
  }

  /** Stops receiving events (tests, page teardown). */
  close(): void {
    this.source?.close();
    this.source = undefined;
    this.readyPromise = undefined;
  }

  convertFileSrc(path: string, _protocol?: string): string {
    return `${this.options.origin}${ASSET_PATH}${encodeURIComponent(path)}`;
  }
}
