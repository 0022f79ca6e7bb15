import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createRemoteClient, pauseAllRemoteConnections, reconnectDelay, resumePausedRemoteConnections, type ClientOptions, type SocketLike } from "./connection";
import { chunkText, compressReply, jsonBytes, readOrder, readFrameId, readSchedule, readSettings, readStopChoices, readTarget, WIRE } from "./wire";

describe("reply chunks", () => {
  it("600,000 ASCII characters make three chunks of 252,885, 252,885 and 94,230", () => {
    expect(chunkText("a".repeat(600_000)).map((c) => c.length)).toEqual([252_885, 252_885, 94_230]);
  });

  it.each([
    ["quotes", '"'.repeat(300_000)],
    ["accents", "é".repeat(300_000)],
    ["surrogate pairs", "😀".repeat(200_000)],
    ["control characters", "\u0001".repeat(100_000)],
    ["mixed", `${"a😀\"\\\n".repeat(60_000)}b`],
  ])("%s: every JSON-encoded chunk fits and no chunk splits a surrogate pair", (_name, text) => {
    const chunks = chunkText(text);
    expect(chunks.join("")).toBe(text);
    for (const c of chunks) {
      expect(jsonBytes(c)).toBeLessThanOrEqual(WIRE.chunkBytes);
      const last = c.charCodeAt(c.length - 1);
      expect(last >= 0xd800 && last <= 0xdbff).toBe(false);
    }
  });

  it("an empty text is one empty chunk", () => {
    expect(chunkText("")).toEqual([""]);
  });
});

describe("compression", () => {
  it("short texts stay as they are; long ones go as gzip in base64 that inflates back", async () => {
    expect(await compressReply("x".repeat(100))).toBe("x".repeat(100));
    const text = JSON.stringify(Array.from({ length: 2000 }, (_, i) => ({ id: i, name: `séquence ${i}` })));
    const packed = await compressReply(text);
    expect(packed.startsWith("gzip:")).toBe(true);
    const bytes = Uint8Array.from(atob(packed.slice(5)), (c) => c.charCodeAt(0));
    const inflated = await new Response(new Blob([bytes]).stream().pipeThrough(new DecompressionStream("gzip"))).text();
    expect(inflated).toBe(text);
  });

  it("past the output bound the text goes uncompressed", async () => {
    const text = "y".repeat(10_000);
    expect(await compressReply(text, 10)).toBe(text);
  });
});

describe("the checks of a phone's frame", () => {
  it.each([
    ["a plain id", "abc-1.2:3_", "abc-1.2:3_"],
    ["129 characters", "a".repeat(129), null],
    ["a space", "a b", null],
    ["a number", 12, null],
    ["empty", "", null],
  ])("frame id: %s", (_n, v, want) => expect(readFrameId(v)).toBe(want));

  it.each([
    [{ kind: "sequence", id: "user_e2e" }, true],
    [{ kind: "zaapTour", id: "123" }, true],
    [{ kind: "planet", id: "1" }, false],
    [{ kind: "circuit", id: "a/b" }, false],
    [{ kind: "circuit", id: 4 }, false],
    [["sequence", "1"], false],
  ])("target %j → %s", (v, valid) => expect(readTarget(v) !== null).toBe(valid));

  it.each([
    [{ scope: "circuit_sequence", id: "c1_s2", patch: { loopCount: 3 } }, true],
    [{ scope: "sequence", id: "s", patch: [] }, false],
    [{ scope: "world", id: "s", patch: {} }, false],
    [{ scope: "sequence", id: "s" }, false],
    [Object.assign(Object.create({ polluted: true }), { scope: "sequence", id: "s", patch: {} }), false],
  ])("settings %j → %s", (v, valid) => expect(readSettings(v) !== null).toBe(valid));

  it.each([
    [{ op: "master", enabled: true }, true],
    [{ op: "master", enabled: "yes" }, false],
    [{ op: "snooze_slot", slotKey: "weekly|mon+09:00" }, true],
    [{ op: "cancel_slot", slotKey: "a".repeat(513) }, false], // 513 characters
    [{ op: "cancel_slot", slotKey: "a b" }, false],
    [{ op: "delete_slot", slotKey: "a" }, false],
  ])("schedule %j → %s", (v, valid) => expect(readSchedule(v) !== null).toBe(valid));

  it.each([
    [{ closeGame: true, sell: false, deposit: false }, true],
    [{ closeGame: true, sell: false }, false],
    [{ closeGame: 1, sell: false, deposit: false }, false],
  ])("stop choices %j → %s", (v, valid) => expect(readStopChoices(v) !== null).toBe(valid));

  it.each([
    [{ name: "pause" }, "pause"],
    [{ name: "stop" }, "stop"],
    [{ name: "stop", stop: { closeGame: "x" } }, null],
    [{ name: "launch" }, null],
    [{ name: "settings", settings: { scope: "sequence", id: "s" } }, null],
    [{ name: "schedule" }, null],
    [{ name: "format_disk" }, null],
  ])("order %j → %s", (frame, want) => expect(readOrder(frame as Record<string, unknown>)?.name ?? null).toBe(want));
});

describe("reconnection delays by close code", () => {
  it.each([
    [4403, 0, null],
    [4404, 3, 60_000],
    [4409, 0, 60_000],
    [1009, 0, 1_000],
    [4408, 4, 16_000],
    [1006, 10, 60_000],
  ])("close %i after %i failures waits %s", (code, n, want) => expect(reconnectDelay(code, n)).toBe(want));
});

// a scripted socket: opened by the test, closed with a code, recording what was sent
class FakeSocket implements SocketLike {
  readyState = 0;
  sent: Record<string, unknown>[] = [];
  onopen: SocketLike["onopen"] = null;
  onclose: SocketLike["onclose"] = null;
  onerror: SocketLike["onerror"] = null;
  onmessage: SocketLike["onmessage"] = null;
  send(data: string) {
    this.sent.push(JSON.parse(data) as Record<string, unknown>);
  }
  close() {
    this.readyState = 3;
  }
  open() {
    this.readyState = 1;
    this.onopen?.({});
  }
  drop(code: number) {
    this.readyState = 3;
    this.onclose?.({ code });
  }
  receive(frame: unknown) {
    this.onmessage?.({ data: typeof frame === "string" ? frame : JSON.stringify(frame) });
  }
}

describe("the client", () => {
  let sockets: FakeSocket[];
  let statuses: string[];
  let clock: number;
  beforeEach(() => {
    vi.useFakeTimers();
    sockets = [];
    statuses = [];
    clock = 0;
  });
  const made: ReturnType<typeof createRemoteClient>[] = [];
  afterEach(() => {
    made.splice(0).forEach((c) => c.stop());
    vi.useRealTimers();
  });

  const client = (over: Partial<ClientOptions> = {}) => {
    const c = createRemoteClient({
      url: "ws://relay.test/api/remote/ws/desktop",
      getToken: () => "tok",
      getDeviceId: async () => "dev",
      onCommand: async () => ({ ok: true }),
      onRead: async () => ({ ok: true, json: "{}" }),
      onStatus: (s) => statuses.push(s),
      socketFactory: () => {
        const s = new FakeSocket();
        sockets.push(s);
        return s;
      },
      now: () => clock,
      ...over,
    });
    made.push(c);
    return c;
  };
  const settle = () => vi.advanceTimersByTimeAsync(0);
  const last = () => sockets[sockets.length - 1]!;

  it("authenticates, pings and goes online on the first pong", async () => {
    const c = client();
    c.start();
    await settle();
    last().open();
    expect(last().sent.map((f) => f.type)).toEqual(["auth", "ping"]);
    expect(last().sent[0]).toEqual({ type: "auth", token: "tok", deviceId: "dev" });
    expect(statuses).toEqual(["connecting"]);
    last().receive({ type: "pong" });
    expect(statuses.at(-1)).toBe("online");
    await vi.advanceTimersByTimeAsync(25_000);
    expect(last().sent.filter((f) => f.type === "ping")).toHaveLength(2);
    c.stop();
  });

  it("waits 60 s after 4409; five other closes wait 1, 2, 4, 8 and 16 s; a pong starts again at 1 s", async () => {
    const c = client();
    c.start();
    await settle();
    last().open();
    last().drop(4409);
    await vi.advanceTimersByTimeAsync(59_999);
    expect(sockets).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(sockets).toHaveLength(2);
    const waits: number[] = [];
    for (let i = 0; i < 5; i++) {
      const before = sockets.length;
      last().drop(1006);
      let waited = 0;
      while (sockets.length === before) {
        await vi.advanceTimersByTimeAsync(500);
        waited += 500;
      }
      waits.push(waited);
    }
    expect(waits).toEqual([1_000, 2_000, 4_000, 8_000, 16_000]);
    last().open();
    last().receive({ type: "pong" });
    last().drop(1006);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(sockets).toHaveLength(8);
    c.stop();
  });

  it("4403 stops reconnecting; stop with a pending timer makes no further attempt", async () => {
    const c = client();
    c.start();
    await settle();
    last().drop(4403);
    await vi.advanceTimersByTimeAsync(600_000);
    expect(sockets).toHaveLength(1);
    c.stop();
    const d = client();
    d.start();
    await settle();
    last().drop(1013);
    d.stop();
    await vi.advanceTimersByTimeAsync(600_000);
    expect(sockets).toHaveLength(2);
  });

  it("without a token: offline and a retry each minute", async () => {
    let token: string | null = null;
    const c = client({ getToken: () => token });
    c.start();
    await settle();
    expect(statuses).toEqual(["offline"]);
    token = "tok";
    await vi.advanceTimersByTimeAsync(60_000);
    expect(sockets).toHaveLength(1);
    c.stop();
  });

  it("answers a read in chunks, and a reply past 64 chunks with one failure", async () => {
    let json = JSON.stringify({ rows: "a".repeat(600_000) });
    const c = client({ onRead: async () => ({ ok: true, json }) });
    c.start();
    await settle();
    last().open();
    last().receive({ type: "command", name: "read", id: "r1", read: { cmd: "list_sequences" } });
    await settle();
    const results = last().sent.filter((f) => f.type === "result");
    expect(results.map((r) => [r.part, r.parts])).toEqual([[0, 3], [1, 3], [2, 3]]);
    expect(results.map((r) => r.chunk).join("")).toBe(json);
    json = "a".repeat(65 * 252_885);
    last().receive({ type: "command", name: "read", id: "r2", read: { cmd: "list_sequences" } });
    await settle();
    expect(last().sent.filter((f) => f.id === "r2")).toEqual([{ type: "result", id: "r2", ok: false, error: "unknown_command" }]);
    c.stop();
  });

  it("malformed reads and orders answer unknown_command; bad ids and non-text frames get nothing", async () => {
    const onCommand = vi.fn(async () => ({ ok: true as const }));
    const c = client({ onCommand });
    c.start();
    await settle();
    last().open();
    const s = last();
    s.receive({ type: "command", name: "read", id: "a", read: { cmd: "list_zones", args: [1] } });
    s.receive({ type: "command", name: "launch", id: "b", target: { kind: "sequence", id: "../x" } });
    s.receive({ type: "command", name: "pause", id: "x".repeat(129) });
    s.receive({ type: "command", name: "pause", id: 7 });
    s.receive("not json");
    s.receive({ type: "command", name: "pause", id: "c" });
    await settle();
    expect(s.sent.filter((f) => f.type === "result")).toEqual([
      { type: "result", id: "a", ok: false, error: "unknown_command" },
      { type: "result", id: "b", ok: false, error: "unknown_command" },
      { type: "result", id: "c", ok: true },
    ]);
    expect(onCommand).toHaveBeenCalledTimes(1);
    c.stop();
  });

  it("paces views at 2 s, skips an unchanged one, and never sends an oversized frame", async () => {
    const log = vi.fn();
    const c = client({ log });
    c.start();
    await settle();
    last().open();
    c.publishView({ n: 1 });
    c.publishView({ n: 1 });
    clock = 500;
    c.publishView({ n: 2 });
    const views = () => last().sent.filter((f) => f.type === "view");
    expect(views()).toHaveLength(1);
    clock = 2_000;
    await vi.advanceTimersByTimeAsync(1_500);
    expect(views().map((v) => v.data)).toEqual([{ n: 1 }, { n: 2 }]);
    expect(views()[1]!.ageMs).toBe(1_500);
    clock = 10_000;
    c.publishView({ big: "z".repeat(WIRE.maxFrameChars) });
    expect(views()).toHaveLength(2);
    expect(log).toHaveBeenCalledWith(expect.stringContaining("[Remote] trame trop grosse, non envoyée"));
    c.stop();
  });

  it("a catalog goes once per revision, at most every 1.2 s, and again after a reconnection", async () => {
    const c = client();
    c.start();
    await settle();
    last().open();
    c.publishCatalog({ rev: "a" });
    c.publishCatalog({ rev: "a" });
    c.publishCatalog({ rev: "b" });
    const revs = (s: FakeSocket) => s.sent.filter((f) => f.type === "catalog").map((f) => (f.data as { rev: string }).rev);
    expect(revs(last())).toEqual(["a"]);
    clock = 1_199;
    await vi.advanceTimersByTimeAsync(1_199);
    expect(revs(last())).toEqual(["a"]);
    clock = 1_200;
    await vi.advanceTimersByTimeAsync(1);
    expect(revs(last())).toEqual(["a", "b"]);
    last().drop(1006);
    await vi.advanceTimersByTimeAsync(1_000);
    last().open();
    expect(revs(last())).toEqual(["b"]);
    c.stop();
  });

  it("the page-wide pause stops every started client and the resume starts them again", async () => {
    const a = client();
    const b = client();
    a.start();
    b.start();
    await settle();
    sockets.forEach((s) => s.open());
    pauseAllRemoteConnections();
    expect(sockets.every((s) => s.readyState === 3)).toBe(true);
    resumePausedRemoteConnections();
    await settle();
    expect(sockets).toHaveLength(4);
    a.stop();
    b.stop();
    resumePausedRemoteConnections();
    await settle();
    expect(sockets).toHaveLength(4);
  });
});
