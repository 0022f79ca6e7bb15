import { describe, expect, it, vi } from "vitest";
import { Channel } from "./channel";
import { createShell, safeUnlisten } from "./core";
import { EventHub } from "./events";
import { LoopbackTransport, pageToken, type EventSourceLike } from "./loopback-transport";
import { onCloseRequested } from "./window";
import { ANSWER_FUNCTION, EVENT_FUNCTION, SCRIPT_MESSAGE_NAME } from "./native-contract";
import { NativeTransport, type NativeWindow } from "./native-transport";

const channelEvent = (ch: { id: number }, payload: unknown) => ({ event: `__channel__:${ch.id}`, payload });

describe("Channel", () => {
  it.each([
    { name: "in order", arrivals: [0, 1, 2, 3] },
    { name: "reversed", arrivals: [3, 2, 1, 0] },
    { name: "shuffled", arrivals: [2, 0, 3, 1] },
  ])("delivers messages by index ($name) and releases after the end mark", ({ arrivals }) => {
    const hub = new EventHub();
    const seen: string[] = [];
    const ch = new Channel<string>((m) => seen.push(m), hub);
    for (const i of arrivals) hub.dispatch(channelEvent(ch, { index: i, message: `m${i}` }));
    expect(seen).toEqual(["m0", "m1", "m2", "m3"]);
    expect(ch.released).toBe(false);
    hub.dispatch(channelEvent(ch, { index: 4, end: true }));
    expect(ch.released).toBe(true);
  });

  it("holds the release until the messages before an early end mark are in", () => {
    const hub = new EventHub();
    const seen: number[] = [];
    const ch = new Channel<number>((m) => seen.push(m), hub);
    hub.dispatch(channelEvent(ch, { index: 2, end: true }));
    hub.dispatch(channelEvent(ch, { index: 1, message: 11 }));
    expect(seen).toEqual([]);
    expect(ch.released).toBe(false);
    hub.dispatch(channelEvent(ch, { index: 0, message: 10 }));
    expect(seen).toEqual([10, 11]);
    expect(ch.released).toBe(true);
    hub.dispatch(channelEvent(ch, { index: 3, message: 12 }));
    expect(seen).toEqual([10, 11]);
  });

  it("ignores repeated indices and keeps going after a handler throws", () => {
    const hub = new EventHub();
    const seen: string[] = [];
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const ch = new Channel<string>((m) => {
      seen.push(m);
      if (m === "a") throw new Error("boom");
    }, hub);
    hub.dispatch(channelEvent(ch, { index: 0, message: "a" }));
    hub.dispatch(channelEvent(ch, { index: 0, message: "again" }));
    hub.dispatch(channelEvent(ch, { index: 1, message: "b" }));
    expect(seen).toEqual(["a", "b"]);
    expect(warn).toHaveBeenCalledOnce();
    warn.mockRestore();
  });

  it("serialises as its argument text and gets distinct ids", () => {
    const hub = new EventHub();
    const a = new Channel(undefined, hub);
    const b = new Channel(undefined, hub);
    expect(JSON.stringify({ onPair: a })).toBe(`{"onPair":"__CHANNEL__:${a.id}"}`);
    expect(a.id).not.toBe(b.id);
    expect(a.id).toBeGreaterThan(0);
  });
});

function fakeFetch(status: number, body: string) {
  return vi.fn(async (_url: string | URL | Request, _init?: RequestInit) => new Response(body, { status }));
}

function fakeEvents() {
  const listeners = new Map<string, ((e: { data?: string }) => void)[]>();
  const source: EventSourceLike & { emit(type: string, data?: string): void; url?: string } = {
    addEventListener(type, listener) {
      listeners.set(type, [...(listeners.get(type) ?? []), listener]);
    },
    close() {},
    emit(type, data) {
      for (const l of listeners.get(type) ?? []) l({ data });
    },
  };
  return source;
}

describe("loopback transport", () => {
  it.each([
    { status: 400, body: JSON.stringify("Command nope not found"), text: "Command nope not found" },
    { status: 400, body: JSON.stringify("❌ Fichier illisible : a\"b"), text: "❌ Fichier illisible : a\"b" },
    { status: 403, body: "forbidden", text: "forbidden" },
    { status: 503, body: "bridge stopped", text: "bridge stopped" },
  ])("rejects with the error text of a $status answer", async ({ status, body, text }) => {
    const hub = new EventHub();
    const shell = createShell(new LoopbackTransport({ origin: "http://127.0.0.1:9", fetch: fakeFetch(status, body) }, hub), hub);
    await expect(shell.invoke("nope")).rejects.toBe(text);
  });

  it("posts the arguments as JSON to the command's address", async () => {
    const hub = new EventHub();
    const fetch = fakeFetch(200, '{"ok":true}');
    const shell = createShell(new LoopbackTransport({ origin: "http://127.0.0.1:9", fetch }, hub), hub);
    const ch = new Channel(undefined, hub);
    expect(await shell.invokePlugin("log", "log", { level: 3, onPair: ch })).toEqual({ ok: true });
    const [url, init] = fetch.mock.calls[0]!;
    expect(url).toBe("http://127.0.0.1:9/ipc/plugin%3Alog%7Clog");
    expect(init?.method).toBe("POST");
    expect(init?.body).toBe(`{"level":3,"onPair":"__CHANNEL__:${ch.id}"}`);
    expect(await createShell(new LoopbackTransport({ origin: "", fetch: fakeFetch(200, "") }, hub), hub).invoke("x")).toBeNull();
  });

  it("registers listeners once the event stream is ready and dispatches its events", async () => {
    const hub = new EventHub();
    const source = fakeEvents();
    let opened = "";
    const transport = new LoopbackTransport(
      { origin: "http://127.0.0.1:9", fetch: fakeFetch(200, "null"), openEvents: (url) => ((opened = url), source) },
      hub,
    );
    const shell = createShell(transport, hub);
    const seen: unknown[] = [];
    const pending = shell.listen("bot:state-changed", (e) => seen.push(e.payload));
    let resolved = false;
    void pending.then(() => (resolved = true));
    await Promise.resolve();
    expect(resolved).toBe(false);
    source.emit("ready", "{}");
    const stop = await pending;
    expect(opened).toBe(`http://127.0.0.1:9/events?token=&page=${transport.pageId}`);
    source.emit("message", JSON.stringify({ event: "bot:state-changed", payload: { state: "running" } }));
    source.emit("message", JSON.stringify({ event: "other", payload: 1 }));
    stop();
    source.emit("message", JSON.stringify({ event: "bot:state-changed", payload: { state: "stopped" } }));
    expect(seen).toEqual([{ state: "running" }]);
    expect(hub.listenerCount("bot:state-changed")).toBe(0);
  });

  it("converts file paths to asset addresses of its origin", () => {
    const t = new LoopbackTransport({ origin: "http://127.0.0.1:9", fetch: fakeFetch(200, "") }, new EventHub());
    expect(t.convertFileSrc("/home/u/a b/1.png")).toBe("http://127.0.0.1:9/asset/%2Fhome%2Fu%2Fa%20b%2F1.png");
  });
});

function fakeNativeWindow() {
  const posted: string[] = [];
  const win: NativeWindow = { webkit: { messageHandlers: { [SCRIPT_MESSAGE_NAME]: { postMessage: (t: string) => posted.push(t) } } } };
  return { win, posted };
}

describe("native transport", () => {
  it("posts invocations and settles them by the answers the backend calls in", async () => {
    const hub = new EventHub();
    const { win, posted } = fakeNativeWindow();
    expect(NativeTransport.available(win)).toBe(true);
    const shell = createShell(new NativeTransport(win, hub), hub);
    const ok = shell.invoke("echo", { a: 1 });
    const bad = shell.invoke("nope");
    // A header line naming the call, then the arguments' own JSON text.
    const [first, second] = posted.map((p) => {
      const [head, ...rest] = p.split("\n");
      return { ...(JSON.parse(head!) as { id: number; cmd: string }), payload: JSON.parse(rest.join("\n")) as unknown };
    });
    expect(first).toEqual({ id: first!.id, cmd: "echo", payload: { a: 1 } });
    expect(second!.payload).toEqual({});
    const answer = win[ANSWER_FUNCTION] as (id: number, ok: boolean, value: unknown) => void;
    answer(second!.id, false, "Command nope not found");
    answer(first!.id, true, { a: 1 });
    answer(first!.id, false, "late duplicate");
    await expect(ok).resolves.toEqual({ a: 1 });
    await expect(bad).rejects.toBe("Command nope not found");
  });

  it("routes events and channel messages called into the page", async () => {
    const hub = new EventHub();
    const { win, posted } = fakeNativeWindow();
    const shell = createShell(new NativeTransport(win, hub), hub);
    const seen: unknown[] = [];
    const answer = win[ANSWER_FUNCTION] as (id: number, ok: boolean, value: unknown) => void;
    const registered = shell.once("retour-application", (e) => seen.push(e.event));
    await new Promise((r) => setTimeout(r, 0));
    const listen = JSON.parse(posted.at(-1)!.split("\n")[0]!) as { id: number; cmd: string };
    expect(listen.cmd).toBe("plugin:event|listen");
    answer(listen.id, true, 7);
    await registered;
    const ch = new Channel<number>((m) => seen.push(m), hub);
    const event = win[EVENT_FUNCTION] as (e: unknown) => void;
    event({ event: `__channel__:${ch.id}`, payload: { index: 1, message: 2 } });
    event({ event: "retour-application", payload: null });
    event({ event: "retour-application", payload: null });
    event({ event: `__channel__:${ch.id}`, payload: { index: 0, message: 1 } });
    expect(seen).toEqual(["retour-application", 1, 2]);
    expect(shell.convertFileSrc("/d/x.png")).toBe("asset://localhost/%2Fd%2Fx.png");
  });

  it("is not chosen without the script-message handler", () => {
    expect(NativeTransport.available({})).toBe(false);
    expect(NativeTransport.available({ webkit: { messageHandlers: {} } })).toBe(false);
  });
});

describe("safeUnlisten", () => {
  it("retries after 50, 250 and 1000 ms and never throws", async () => {
    const waits: number[] = [];
    const sleep = async (ms: number) => void waits.push(ms);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    let calls = 0;
    expect(
      await safeUnlisten(() => {
        calls++;
        throw new Error("busy");
      }, { sleep }),
    ).toBe(false);
    expect(calls).toBe(4);
    expect(waits).toEqual([50, 250, 1000]);
    expect(warn).toHaveBeenCalledOnce();
    warn.mockRestore();

    waits.length = 0;
    let n = 0;
    expect(await safeUnlisten(() => { if (n++ === 0) throw new Error("once"); }, { sleep })).toBe(true);
    expect(waits).toEqual([50]);
  });
});

describe("listeners registered with the backend", () => {
  function recordingShell() {
    const hub = new EventHub();
    const source = fakeEvents();
    const calls: { url: string; init: RequestInit }[] = [];
    let nextId = 40;
    const fetch = vi.fn(async (url: string | URL | Request, init?: RequestInit) => {
      calls.push({ url: String(url), init: init! });
      return new Response(String(url).endsWith("plugin%3Aevent%7Clisten") ? String(nextId++) : "null", { status: 200 });
    });
    const transport = new LoopbackTransport({ origin: "http://127.0.0.1:9", token: "t0k", pageId: "page-1", fetch, openEvents: () => source }, hub);
    const shell = createShell(transport, hub);
    return { hub, source, calls, shell, transport };
  }
  const bodyOf = (c: { init: RequestInit }) => JSON.parse(String(c.init.body)) as Record<string, unknown>;

  it("registers each listener and unregisters it once, with the token in a header and no cookie", async () => {
    const { source, calls, shell } = recordingShell();
    const first = shell.listen("window://close-requested", () => {});
    source.emit("ready", '{"page":"page-1"}');
    const stopFirst = await first;
    const stopSecond = await shell.listen("window://close-requested", () => {});
    const listens = calls.filter((c) => c.url.endsWith("plugin%3Aevent%7Clisten"));
    expect(listens.map(bodyOf)).toEqual([
      { event: "window://close-requested", target: { kind: "Any" }, handler: expect.any(Number) },
      { event: "window://close-requested", target: { kind: "Any" }, handler: expect.any(Number) },
    ]);
    const headers = listens[0]!.init.headers as Record<string, string>;
    expect(headers["X-Pellmora-Token"]).toBe("t0k");
    expect(headers["X-Pellmora-Page"]).toBe("page-1");
    expect(listens[0]!.init.credentials).toBe("omit");
    stopFirst();
    stopFirst();
    await new Promise((r) => setTimeout(r, 0));
    const unlistens = calls.filter((c) => c.url.endsWith("plugin%3Aevent%7Cunlisten"));
    expect(unlistens.map(bodyOf)).toEqual([{ event: "window://close-requested", eventId: 40 }]);
    stopSecond();
    await new Promise((r) => setTimeout(r, 0));
    expect(calls.filter((c) => c.url.endsWith("plugin%3Aevent%7Cunlisten")).map(bodyOf).at(-1)).toEqual({
      event: "window://close-requested",
      eventId: 41,
    });
  });

  it("fails the listen, and keeps no handler, when the backend refuses it", async () => {
    const hub = new EventHub();
    const source = fakeEvents();
    const shell = createShell(
      new LoopbackTransport({ origin: "http://127.0.0.1:9", fetch: fakeFetch(400, JSON.stringify("missing handler id")), openEvents: () => source }, hub),
      hub,
    );
    const pending = shell.listen("x:y", () => {});
    source.emit("ready");
    await expect(pending).rejects.toBe("missing handler id");
    expect(hub.listenerCount("x:y")).toBe(0);
  });

  it("puts the token on the addresses the browser fetches by itself", () => {
    const { transport, source } = recordingShell();
    expect(transport.convertFileSrc("/d/a b.png")).toBe("http://127.0.0.1:9/asset/%2Fd%2Fa%20b.png?token=t0k");
    void source;
  });

  it("tells the page to resynchronise when the bridge dropped events", async () => {
    const { hub, source, shell } = recordingShell();
    const seen: string[] = [];
    const pending = shell.listen("shell://resync", (e) => seen.push(e.event));
    source.emit("ready");
    await pending;
    source.emit("resync", "{}");
    expect(seen).toEqual(["shell://resync"]);
    void hub;
  });

  it("destroys the window after a close request unless the handler prevents it", async () => {
    for (const prevent of [true, false]) {
      const { hub, source, calls, shell } = recordingShell();
      let heard = 0;
      const pending = onCloseRequested(shell, (e) => {
        heard++;
        if (prevent) e.preventDefault();
      });
      source.emit("ready");
      await pending;
      hub.dispatch({ event: "window://close-requested", payload: { label: "main" } });
      hub.dispatch({ event: "window://close-requested", payload: { label: "other" } });
      await new Promise((r) => setTimeout(r, 0));
      expect(heard).toBe(1);
      const destroys = calls.filter((c) => c.url.endsWith("plugin%3Awindow%7Cdestroy"));
      expect(destroys.map(bodyOf)).toEqual(prevent ? [] : [{ label: "main" }]);
    }
  });
});

describe("pageToken", () => {
  function fakePage(hash: string, stored?: string) {
    const storage = new Map<string, string>(stored ? [["pellmora.bridgeToken", stored]] : []);
    const replaced: string[] = [];
    return {
      win: {
        location: { hash, pathname: "/", search: "" },
        history: { replaceState: (_d: unknown, _u: string, url?: string) => void replaced.push(url ?? "") },
        sessionStorage: { getItem: (k: string) => storage.get(k) ?? null, setItem: (k: string, v: string) => void storage.set(k, v) },
      },
      storage,
      replaced,
    };
  }

  it("takes the token out of the fragment and keeps it for reloads of this tab", () => {
    const first = fakePage("#token=abc123");
    expect(pageToken(first.win)).toBe("abc123");
    expect(first.replaced).toEqual(["/"]);
    expect(first.storage.get("pellmora.bridgeToken")).toBe("abc123");
    const kept = fakePage("#token=abc123&view=map");
    pageToken(kept.win);
    expect(kept.replaced).toEqual(["/#view=map"]);
    const reload = fakePage("", "abc123");
    expect(pageToken(reload.win)).toBe("abc123");
    expect(reload.replaced).toEqual([]);
    expect(pageToken(fakePage("").win)).toBe("");
  });
});
