// The remote-control connection: one WebSocket to the relay while remote control is on. It
// authenticates, keeps the link alive, publishes the view and the catalog at a bounded pace,
// answers the phone's reads in chunks and its orders once carried out, and reconnects by close code.
import { chunkText, compressReply, isPlainObject, readFrameId, readOrder, readReadRequest, WIRE, type Order } from "./wire";

export type RemoteStatus = "disabled" | "offline" | "connecting" | "online";
export type OrderOutcome = { ok: true } | { ok: false; error: string };
export type ReadOutcome = { ok: true; json: string } | { ok: false };

/** The part of a WebSocket the client uses (tests hand in their own). */
export interface SocketLike {
  readyState: number;
  send(data: string): void;
  close(code?: number): void;
  onopen: ((ev: unknown) => void) | null;
  onclose: ((ev: { code: number }) => void) | null;
  onerror: ((ev: unknown) => void) | null;
  onmessage: ((ev: { data: unknown }) => void) | null;
}
const OPEN = 1;

export interface ConnectionTimings {
  pingMs: number;
  viewSpacingMs: number;
  catalogSpacingMs: number;
  longWaitMs: number;
  backoffBaseMs: number;
  backoffMaxMs: number;
}
export const DEFAULT_CONNECTION_TIMINGS: ConnectionTimings = Object.freeze({
  pingMs: 25_000,
  viewSpacingMs: 2_000,
  catalogSpacingMs: 1_200,
  longWaitMs: 60_000,
  backoffBaseMs: 1_000,
  backoffMaxMs: 60_000,
});

export interface ClientOptions {
  url: string;
  getToken: () => string | null;
  getDeviceId: () => Promise<string>;
  onCommand: (order: Order) => Promise<OrderOutcome>;
  onRead: (cmd: string, args: Record<string, unknown>) => Promise<ReadOutcome>;
  onStatus?: (status: RemoteStatus) => void;
  onWatchers?: (count: number) => void;
  onPairingsChanged?: () => void;
  socketFactory?: (url: string) => SocketLike;
  timings?: Partial<ConnectionTimings>;
  now?: () => number;
  log?: (message: string) => void;
}

export interface RemoteClient {
  start(): void;
  stop(): void;
  publishView(view: unknown): void;
  publishCatalog(catalog: { rev: string } & Record<string, unknown>): void;
}

// the page-wide registry: the grouped flushes pause every started client, then resume them
const started = new Set<RemoteClient>();
const paused = new Set<RemoteClient>();
export function pauseAllRemoteConnections(): void {
  for (const c of [...started]) {
    c.stop();
    paused.add(c);
  }
}
export function resumePausedRemoteConnections(): void {
  const list = [...paused];
  paused.clear();
  for (const c of list) c.start();
}

/** What a close code asks of the client: none, the long wait, or the growing back-off. */
export function reconnectDelay(code: number, exponent: number, t: ConnectionTimings = DEFAULT_CONNECTION_TIMINGS): number | null {
  if (code === 4403) return null;
  if (code === 4404 || code === 4409) return t.longWaitMs;
  return Math.min(t.backoffMaxMs, t.backoffBaseMs * 2 ** exponent);
}

export function createRemoteClient(options: ClientOptions): RemoteClient {
  const t: ConnectionTimings = { ...DEFAULT_CONNECTION_TIMINGS, ...options.timings };
  const now = options.now ?? Date.now;
  const log = options.log ?? ((m: string) => console.warn(m));
  const factory = options.socketFactory ?? ((url: string) => new WebSocket(url) as unknown as SocketLike);
  let socket: SocketLike | null = null;
  let opened = false;
  let stopped = true;
  let generation = 0;
  let exponent = 0;
  let reconnectTimer: ReturnType<typeof setTimeout> | undefined;
  let pingTimer: ReturnType<typeof setInterval> | undefined;

  const status = (s: RemoteStatus) => options.onStatus?.(s);

  const sendFrame = (frame: Record<string, unknown>): boolean => sendRaw(JSON.stringify(frame));

  function schedule(ms: number) {
    clearTimeout(reconnectTimer);
    reconnectTimer = setTimeout(() => {
      reconnectTimer = undefined;
      if (!stopped) void connect();
    }, ms);
  }

  async function connect(): Promise<void> {
    if (stopped) return;
    const gen = generation;
    const token = options.getToken();
    if (!token) {
      status("offline");
      return schedule(t.longWaitMs);
    }
    let deviceId: string;
    try {
      deviceId = await options.getDeviceId();
      if (!deviceId) throw new Error("no device id");
    } catch {
      if (gen === generation && !stopped) {
        status("offline");
        schedule(t.longWaitMs);
      }
      return;
    }
    if (stopped || gen !== generation) return;
    status("connecting");
    let ws: SocketLike;
    try {
      ws = factory(options.url);
    } catch {
      status("offline");
      return schedule(Math.min(t.backoffMaxMs, t.backoffBaseMs * 2 ** exponent++));
    }
    socket = ws;
    ws.onopen = () => {
      if (socket !== ws) return;
      sendFrame({ type: "auth", token, deviceId });
      opened = true;
      views.forget();
      catalogs.forget();
      sendFrame({ type: "ping" });
      clearInterval(pingTimer);
      pingTimer = setInterval(() => sendFrame({ type: "ping" }), t.pingMs);
      views.attempt();
      catalogs.attempt();
    };
    ws.onerror = () => {};
    ws.onclose = (ev) => {
      if (socket !== ws) return;
      socket = null;
      opened = false;
      clearInterval(pingTimer);
      pingTimer = undefined;
      views.cancel();
      catalogs.cancel();
      options.onWatchers?.(0);
      status("offline");
      if (stopped) return;
      const delay = reconnectDelay(ev.code, exponent, t);
      if (delay === null) return;
      if (ev.code !== 4404 && ev.code !== 4409) exponent += 1;
      schedule(delay);
    };
    ws.onmessage = (ev) => {
      if (socket !== ws || typeof ev.data !== "string") return;
      let frame: unknown;
      try {
        frame = JSON.parse(ev.data);
      } catch {
        return;
      }
      if (isPlainObject(frame)) void onFrame(frame);
    };
  }

  async function onFrame(frame: Record<string, unknown>): Promise<void> {
    switch (frame.type) {
      case "pong":
        exponent = 0;
        status("online");
        return;
      case "watchers":
        if (typeof frame.count === "number" && Number.isInteger(frame.count) && frame.count >= 0) options.onWatchers?.(frame.count);
        return;
      case "pairings":
        options.onPairingsChanged?.();
        return;
      case "command":
        return frame.name === "read" ? onReadFrame(frame) : onOrderFrame(frame);
    }
  }

  async function onReadFrame(frame: Record<string, unknown>): Promise<void> {
    const id = readFrameId(frame.id);
    if (id === null) return;
    const request = readReadRequest(frame.read);
    const fail = () => void sendFrame({ type: "result", id, ok: false, error: "unknown_command" });
    if (!request) return fail();
    const answer = await options.onRead(request.cmd, request.args).catch((): ReadOutcome => ({ ok: false }));
    if (!answer.ok) return fail();
    const text = request.gzip ? await compressReply(answer.json) : answer.json;
    const chunks = chunkText(text);
    if (chunks.length > WIRE.maxParts) return fail();
    for (let part = 0; part < chunks.length; part++) {
      if (!sendFrame({ type: "result", id, ok: true, part, parts: chunks.length, chunk: chunks[part] })) return fail();
    }
  }

  async function onOrderFrame(frame: Record<string, unknown>): Promise<void> {
    const id = readFrameId(frame.id);
    if (id === null) return;
    const order = readOrder(frame);
    if (!order) return void sendFrame({ type: "result", id, ok: false, error: "unknown_command" });
    const outcome = await options.onCommand(order).catch((): OrderOutcome => ({ ok: false, error: "busy" }));
    sendFrame(outcome.ok ? { type: "result", id, ok: true } : { type: "result", id, ok: false, error: outcome.error });
  }

  /** Sends one frame's JSON text when the socket is open and the text within the frame bound. */
  function sendRaw(text: string): boolean {
    if (!socket || socket.readyState !== OPEN) return false;
    if (text.length > WIRE.maxFrameChars) {
      log(`[Remote] trame trop grosse, non envoyée (${text.length})`);
      return false;
    }
    try {
      socket.send(text);
      return true;
    } catch {
      return false;
    }
  }

  /** A paced publication: the latest value goes when its key differs from the last sent, at most every `spacingMs`. */
  function pacer<T>(spacingMs: number, key: (v: T) => string, send: (v: T, at: number) => boolean) {
    let latest: T | null = null;
    let sent: { key: string; at: number } | null = null;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const attempt = (): void => {
      if (!opened || latest === null || timer !== undefined) return;
      const k = key(latest);
      if (sent && sent.key === k) return;
      const wait = sent ? sent.at + spacingMs - now() : 0;
      if (wait > 0) {
        timer = setTimeout(() => {
          timer = undefined;
          attempt();
        }, wait);
        return;
      }
      const at = now();
      if (send(latest, at)) sent = { key: k, at };
    };
    return {
      publish(v: T) {
        latest = v;
        attempt();
      },
      attempt,
      /** After a new open: what was sent before goes again. */
      forget() {
        sent = null;
      },
      cancel() {
        clearTimeout(timer);
        timer = undefined;
      },
    };
  }
  const views = pacer<{ text: string; madeAt: number }>(t.viewSpacingMs, (v) => v.text, (v, at) => {
    const ageMs = at - v.madeAt;
    return sendRaw(`{"type":"view","data":${v.text},"sentAt":${at}${ageMs > 0 ? `,"ageMs":${ageMs}` : ""}}`);
  });
  const catalogs = pacer<{ rev: string } & Record<string, unknown>>(t.catalogSpacingMs, (c) => c.rev, (c) => sendFrame({ type: "catalog", data: c }));

  const client: RemoteClient = {
    start() {
      paused.delete(client);
      if (!stopped) return;
      started.add(client);
      stopped = false;
      exponent = 0;
      void connect();
    },
    stop() {
      started.delete(client);
      paused.delete(client);
      stopped = true;
      generation += 1;
      clearTimeout(reconnectTimer);
      clearInterval(pingTimer);
      views.cancel();
      catalogs.cancel();
      reconnectTimer = pingTimer = undefined;
      const ws = socket;
      socket = null;
      opened = false;
      try {
        ws?.close(1000);
      } catch {
        // already closed
      }
      options.onWatchers?.(0);
    },
    publishView: (view) => views.publish({ text: JSON.stringify(view), madeAt: now() }),
    publishCatalog: (catalog) => catalogs.publish(catalog),
  };
  return client;
}
