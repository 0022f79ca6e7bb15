// The loopback bridge's transport: invocations as POST requests, events as server-sent events,
// everything on the page's own origin. The run's token comes in the address's fragment (never
// sent to a server) and stays in this page: it travels as the X-Pellmora-Token header, and as a
// query parameter on the addresses the browser fetches by itself (event stream, local files).
// No cookie: a cookie would reach every other server on 127.0.0.1.
import {
  ASSET_PATH,
  EVENTS_PATH,
  IPC_PATH,
  PAGE_HEADER,
  READY_EVENT,
  RESYNC_EVENT,
  RESYNC_SHELL_EVENT,
  TOKEN_HEADER,
  TOKEN_PARAM,
  type BackendEvent,
} from "./native-contract";
import type { EventHub } from "./events";
import { BackendLiveness, livenessTimings } from "./liveness";
import { errorTextOf, type Transport } from "./transport";

export interface EventSourceLike {
  addEventListener(type: string, listener: (event: { data?: string }) => void): void;
  close(): void;
  /** 2 (closed) once the browser gave up reconnecting by itself. */
  readonly readyState?: number;
}
const EVENT_SOURCE_CLOSED = 2;

/** The command that answers whether the backend is there (any answer counts). */
export const PROBE_COMMAND = "plugin:app|version";

export interface LoopbackOptions {
  origin: string;
  /** The run's token (see pageToken()); empty when the page has none. */
  token?: string;
  /** The page's own id, kept by the backend with the listeners it registers. */
  pageId?: string;
  fetch?: typeof fetch;
  openEvents?: (url: string) => EventSourceLike;
  /** How long a lost stream is given before a probe, and how long a probe may take. */
  liveness?: { graceMs: number; probeMs: number };
}

export class LoopbackTransport implements Transport {
  private readonly fetchFn: typeof fetch;
  private readonly openEvents: (url: string) => EventSourceLike;
  private readyPromise: Promise<void> | undefined;
  private source: EventSourceLike | undefined;
  private readonly token: string;
  private reopenTimer: ReturnType<typeof setTimeout> | undefined;
  readonly pageId: string;
  /** Lost when the event stream is gone and a probe gets no answer; live again when it is back. */
  readonly liveness: BackendLiveness;

  constructor(
    private readonly options: LoopbackOptions,
    private readonly hub: EventHub,
  ) {
    this.token = options.token ?? "";
    this.pageId = options.pageId ?? newPageId();
    this.fetchFn = options.fetch ?? globalThis.fetch.bind(globalThis);
    this.openEvents = options.openEvents ?? ((url) => new EventSource(url) as unknown as EventSourceLike);
    this.liveness = new BackendLiveness(() => this.probe(), options.liveness ?? livenessTimings);
  }

  /** Whether the backend answers an invocation at all (a refusal is an answer). */
  async probe(): Promise<boolean> {
    try {
      await this.fetchFn(`${this.options.origin}${IPC_PATH}${encodeURIComponent(PROBE_COMMAND)}`, {
        method: "POST",
        headers: { "Content-Type": "application/json", [TOKEN_HEADER]: this.token, [PAGE_HEADER]: this.pageId },
        body: "{}",
        credentials: "omit",
        cache: "no-store",
      });
      return true;
    } catch {
      return false;
    }
  }

  async invoke(cmd: string, payload: unknown): Promise<unknown> {
    const raw = payload instanceof ArrayBuffer || ArrayBuffer.isView(payload);
    let response: Response;
    try {
      response = await this.fetchFn(`${this.options.origin}${IPC_PATH}${encodeURIComponent(cmd)}`, {
        method: "POST",
        headers: {
          "Content-Type": raw ? "application/octet-stream" : "application/json",
          [TOKEN_HEADER]: this.token,
          [PAGE_HEADER]: this.pageId,
        },
        body: raw ? (payload as BodyInit) : JSON.stringify(payload ?? {}),
        credentials: "omit",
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
      this.readyPromise = new Promise((resolve) => this.connect(resolve));
    }
    return this.readyPromise;
  }

  private connect(onReady: () => void): void {
    const query = new URLSearchParams({ [TOKEN_PARAM]: this.token, page: this.pageId });
    const source = this.openEvents(`${this.options.origin}${EVENTS_PATH}?${query.toString()}`);
    this.source = source;
    // Sent once per connection (also after a reconnect): the subscription is in place.
    source.addEventListener(READY_EVENT, () => {
      this.liveness.streamBack();
      onReady();
    });
    // The stream broke: the browser reconnects by itself unless it gave up (an answer that is
    // not a stream), in which case the stream is opened again after a while.
    source.addEventListener("error", () => {
      if (this.source !== source) return;
      this.liveness.streamLost();
      if (source.readyState === EVENT_SOURCE_CLOSED && this.reopenTimer === undefined) {
        this.reopenTimer = setTimeout(() => {
          this.reopenTimer = undefined;
          if (this.source !== source) return;
          source.close();
          this.connect(() => {});
        }, (this.options.liveness ?? livenessTimings).graceMs);
      }
    });
    // Events were dropped while this page did not read them: whoever keeps state reloads it.
    source.addEventListener(RESYNC_EVENT, () => this.hub.dispatch({ event: RESYNC_SHELL_EVENT, payload: null }));
    source.addEventListener("message", (e) => {
      if (!e.data) return;
      try {
        this.hub.dispatch(JSON.parse(e.data) as BackendEvent);
      } catch (err) {
        console.warn("⚠️ unreadable backend event:", err);
      }
    });
  }

  /** Stops receiving events (tests, page teardown). */
  close(): void {
    clearTimeout(this.reopenTimer);
    this.reopenTimer = undefined;
    this.source?.close();
    this.source = undefined;
    this.readyPromise = undefined;
  }

  convertFileSrc(path: string, _protocol?: string): string {
    const query = this.token ? `?${TOKEN_PARAM}=${encodeURIComponent(this.token)}` : "";
    return `${this.options.origin}${ASSET_PATH}${encodeURIComponent(path)}${query}`;
  }
}

function newPageId(): string {
  const bytes = new Uint8Array(8);
  globalThis.crypto.getRandomValues(bytes);
  return [...bytes].map((b) => b.toString(16).padStart(2, "0")).join("");
}

const TOKEN_STORAGE_KEY = "pellmora.bridgeToken";

export interface TokenLocation {
  location: { hash: string; pathname: string; search: string };
  history?: { replaceState(data: unknown, unused: string, url?: string): void };
  sessionStorage?: { getItem(key: string): string | null; setItem(key: string, value: string): void };
}

/**
 * The run's token: taken from the address's fragment ("#token=…") and then out of the address
 * bar; kept for reloads of this tab in its session storage, which, unlike a cookie, belongs to
 * this origin (port included) only.
 */
export function pageToken(win: TokenLocation): string {
  const fragment = new URLSearchParams(win.location.hash.replace(/^#/, ""));
  const fromFragment = fragment.get(TOKEN_PARAM);
  if (fromFragment) {
    try {
      win.sessionStorage?.setItem(TOKEN_STORAGE_KEY, fromFragment);
    } catch {
      // storage refused: the token lives in this page only
    }
    fragment.delete(TOKEN_PARAM);
    const rest = fragment.toString();
    win.history?.replaceState(null, "", `${win.location.pathname}${win.location.search}${rest ? `#${rest}` : ""}`);
    return fromFragment;
  }
  try {
    return win.sessionStorage?.getItem(TOKEN_STORAGE_KEY) ?? "";
  } catch {
    return "";
  }
}
