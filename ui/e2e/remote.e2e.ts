// Remote control against the real backend (private keyring), the fake bot and the development
// service's relay: the switch goes online, a phone pairs through the dialog, then a scripted
// phone (a WebSocket client here) reads, watches the view and pauses a run; the limits hold, a
// refusal by the relay stops reconnecting and quitting says goodbye to the relay.
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { gunzipSync } from "node:zlib";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import WebSocket from "ws";
import { axeFindings } from "./axe";
import { APP, WORLD, appSuite, dataRootOf, returningUser, shot, signInByQr, type Harness } from "./harness";
import { launch, launched, OWN_SEQUENCE, prepare, stdin, until } from "./runs";

type Frame = Record<string, unknown>;

/** A phone paired with the account: it sends commands and collects what the relay passes on. */
class TestPhone {
  frames: Frame[] = [];
  private constructor(private ws: WebSocket) {
    ws.on("message", (data) => {
      const text = data.toString("utf8");
      if (text.length < 4_000_000) this.frames.push(JSON.parse(text) as Frame);
    });
  }
  static async connect(origin: string, device: string): Promise<TestPhone> {
    const ws = new WebSocket(`${origin.replace(/^http/, "ws")}/api/remote/ws/phone?device=${encodeURIComponent(device)}`, { maxPayload: 4 * 1024 * 1024 });
    // listening before the socket opens: the relay's first frames may come with the handshake
    const phone = new TestPhone(ws);
    await new Promise((resolve, reject) => {
      ws.once("open", resolve);
      ws.once("error", reject);
    });
    return phone;
  }
  send(frame: Frame) {
    this.ws.send(JSON.stringify({ type: "command", ...frame }));
  }
  /** The results of one command id, once `done` holds for them. */
  async results(id: string, done: (r: Frame[]) => boolean, ms = 15_000): Promise<Frame[]> {
    const mine = () => this.frames.filter((f) => f.type === "result" && f.id === id);
    await until(() => done(mine()), ms);
    return mine();
  }
  async order(id: string, frame: Frame): Promise<Frame> {
    this.send({ id, ...frame });
    return (await this.results(id, (r) => r.length > 0))[0]!;
  }
  close() {
    this.ws.close();
  }
}

/** A chunked read answer put back together, inflated when it came compressed. */
function answerOf(results: Frame[]): unknown {
  const text = [...results].sort((a, b) => Number(a.part) - Number(b.part)).map((r) => String(r.chunk)).join("");
  return JSON.parse(text.startsWith("gzip:") ? gunzipSync(Buffer.from(text.slice(5), "base64")).toString("utf8") : text);
}

describe.skipIf(!APP || !WORLD)("remote control", () => {
  let h: Harness | undefined;
  let phone: TestPhone | undefined;
  const app = appSuite({ beforeEach, afterEach }, (errors) => expect(errors).toEqual([]));
  afterEach(() => phone?.close());

  it("goes online, pairs a phone that reads, watches and pauses a run; limits hold; 4403 stops reconnecting; quitting says goodbye", async () => {
    await app.control("script", { user: { id: "u1", email: "joueur@example.com", name: "Joueur", image: null, role: "user" } });
    const { root, env } = await prepare([...launched("s_remote1"), { sleep: 60 }], { library: true });
    // the circuit tables too, which the planning's schedule list reads
    const circuits = [
      "CREATE TABLE circuits (circuit_id TEXT PRIMARY KEY, name TEXT NOT NULL, description TEXT, bank_strategy TEXT DEFAULT 'nearest', bank_coords TEXT, is_default INTEGER DEFAULT 0, created_at TEXT, updated_at TEXT, loop_closed INTEGER DEFAULT 0, user_id TEXT DEFAULT NULL, transport_exclusions TEXT DEFAULT NULL, extra_blocks TEXT DEFAULT NULL, blocks TEXT DEFAULT NULL, cloud_pending INTEGER DEFAULT 1)",
      "CREATE TABLE circuit_items (id INTEGER PRIMARY KEY AUTOINCREMENT, circuit_id TEXT NOT NULL, sequence_id TEXT NOT NULL, item_order INTEGER NOT NULL, repeat_count INTEGER DEFAULT 1, UNIQUE(circuit_id, item_order), FOREIGN KEY (circuit_id) REFERENCES circuits(circuit_id) ON DELETE CASCADE)",
    ];
    execFileSync("python3", ["-c", "import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); [c.execute(q) for q in sys.argv[2:]]; c.commit(); c.close()", join(dataRootOf(root), "topology", "topology.db"), ...circuits]);
    h = app.h = await app.start({ root, env, init: returningUser });
    await signInByQr(h);

    // the switch: the flag goes to the account's credentials, the link is online after the first pong
    await h.page.getByTestId("open-account").click();
    await h.page.getByTestId("settings-tab-remote").click();
    const enable = h.page.getByTestId("switch-remote-enabled");
    await expect.poll(() => enable.isEnabled(), { timeout: 15_000 }).toBe(true);
    await enable.click();
    await expect.poll(() => h!.page.getByTestId("remote-status").getAttribute("data-status"), { timeout: 15_000 }).toBe("online");
    const relay = await app.control("remote");
    expect(relay.desktopFrames.slice(0, 2).map((f: Frame) => f.type)).toEqual(["auth", "ping"]);
    expect(typeof relay.deviceId).toBe("string");

    // pairing: the QR code, then the phone's request to approve
    await h.page.getByTestId("remote-pair").click();
    await h.page.getByTestId("remote-pairing-qr").locator("svg").waitFor();
    await shot(h.page, "remote-pairing");
    expect(await axeFindings(h.page, '[data-testid="remote-pairing-dialog"]')).toEqual([]);
    const { id: requestId } = await app.control("remote-pair-request", { label: "iPhone", city: "Lyon", country: "FR" });
    const approve = h.page.getByTestId("remote-approve-dialog");
    await approve.waitFor({ timeout: 10_000 });
    expect(await approve.getByRole("heading").textContent()).toBe("Autoriser cet appareil ?");
    await h.page.getByTestId("remote-approve").click();
    await approve.waitFor({ state: "detached", timeout: 15_000 });
    await expect.poll(() => h!.page.getByTestId("remote-device").count(), { timeout: 15_000 }).toBe(1);
    await shot(h.page, "remote-devices");
    expect(await axeFindings(h.page, '[data-testid="remote-tab"]')).toEqual([]);

    // the phone reads the routes and gets a view within 2 s of watching
    const { pairingId } = await app.control("remote-pairing-of", { requestId });
    phone = await TestPhone.connect(h.service.origin, pairingId);
    const watchedAt = Date.now();
    await until(() => phone!.frames.some((f) => f.type === "view"), 5_000).catch(async (e) => {
      const state = await app.control("remote");
      throw new Error(`${e} — desktop sent ${JSON.stringify(state.desktopFrames.map((f: Frame) => f.type))}, phone got ${JSON.stringify(phone!.frames.map((f) => f.type))}`);
    });
    expect(Date.now() - watchedAt).toBeLessThan(2_000 + 500);
    expect(phone.frames.find((f) => f.type === "view")!.data).toMatchObject({ v: 3, botState: "stopped", source: { kind: expect.anything() } });
    // the catalog follows while a phone watches: the account's routes, with a base-36 revision
    await until(() => phone!.frames.some((f) => f.type === "catalog"), 10_000);
    const catalog = phone.frames.find((f) => f.type === "catalog")!.data as { v: number; rev: string; entities: { id: string; kind: string }[] };
    expect(catalog.v).toBe(1);
    expect(catalog.rev).toMatch(/^[0-9a-z]+$/);
    expect(catalog.entities).toContainEqual(expect.objectContaining({ id: OWN_SEQUENCE, kind: "sequence" }));
    phone.send({ id: "read-1", name: "read", read: { cmd: "list_sequences", gzip: true } });
    const parts = await phone.results("read-1", (r) => r.length > 0 && r.length === Number(r[0]!.parts));
    expect(parts.every((r) => r.ok === true)).toBe(true);
    expect(JSON.stringify(answerOf(parts))).toContain(OWN_SEQUENCE);
    // reads off the lists and oversized asks are refused before the backend
    expect(await phone.order("read-2", { name: "read", read: { cmd: "bot_start" } })).toMatchObject({ ok: false, error: "unknown_command" });
    expect(await phone.order("read-3", { name: "read", read: { cmd: "get_session_history", args: { unlimited: true } } })).toMatchObject({ ok: false, error: "unknown_command" });

    // the planning: the phone switches it on and off, and the views carry it
    type Planned = { schedule?: { enabled?: boolean; slots?: unknown[]; timeZone?: string } };
    const planned = (enabled: boolean) => phone!.frames.some((f) => f.type === "view" && (f.data as Planned).schedule?.enabled === enabled);
    await until(() => planned(false), 10_000).catch((e) => {
      const last = [...phone!.frames].reverse().find((f) => f.type === "view");
      throw new Error(`${e} — last view: ${JSON.stringify(last?.data).slice(0, 3000)}`);
    });
    expect(await phone.order("master-1", { name: "schedule", schedule: { op: "master", enabled: true } })).toEqual({ type: "result", id: "master-1", ok: true });
    await until(() => planned(true), 10_000);
    const schedule = ([...phone.frames].reverse().find((f) => f.type === "view" && (f.data as Planned).schedule?.enabled)!.data as Planned).schedule!;
    expect(schedule).toMatchObject({ enabled: true, slots: [], next: null, runningKey: null, lidSleepMissing: false });
    expect(typeof schedule.timeZone).toBe("string");
    expect(await phone.order("master-2", { name: "schedule", schedule: { op: "master", enabled: false } })).toEqual({ type: "result", id: "master-2", ok: true });
    phone.frames.length = 0;
    await until(() => planned(false), 10_000);

    // with the launch limit off, driving runs is refused; a malformed target is refused first
    const launchLimit = h.page.getByTestId("switch-remote-limit-launch");
    await launchLimit.click();
    await expect.poll(() => h!.page.evaluate(() => localStorage.getItem("pellmora.remote.limits"))).toContain('"launch":false');
    expect(await phone.order("launch-0", { name: "launch", target: { kind: "sequence", id: OWN_SEQUENCE } })).toMatchObject({ ok: false, error: "not_allowed" });
    expect(await phone.order("resume-0", { name: "resume" })).toMatchObject({ ok: false, error: "not_allowed" });
    expect(await phone.order("launch-1", { name: "launch", target: { kind: "sequence", id: "../../etc" } })).toMatchObject({ ok: false, error: "unknown_command" });
    await launchLimit.click();
    await expect.poll(() => h!.page.evaluate(() => localStorage.getItem("pellmora.remote.limits"))).toContain('"launch":true');

    // a fake-bot run: "pause" from the phone goes to the bot's stdin
    await h.page.getByTestId("settings-back").click();
    await launch(h);
    await h.page.getByTestId("run-pause").waitFor({ timeout: 15_000 });
    expect(await phone.order("pause-1", { name: "pause" })).toEqual({ type: "result", id: "pause-1", ok: true });
    await until(() => stdin(root).includes("pause"), 15_000);
    await h.page.getByTestId("run-resume").waitFor({ timeout: 15_000 });
    await until(() => phone!.frames.some((f) => f.type === "view" && (f.data as Frame).botState === "paused"), 10_000);
    expect(stdin(root).filter((l) => l === "resume")).toEqual([]);

    // leaving the run stops it; the tab is there again
    await h.page.getByTestId("run-back").click();
    await h.page.getByTestId("leave-dialog").getByTestId("guard-confirm").click();
    await until(() => stdin(root).includes("stop"), 15_000);
    await h.page.getByTestId("live-view").waitFor({ state: "detached", timeout: 15_000 });
    await h.page.getByTestId("open-account").click();
    await h.page.getByTestId("settings-tab-remote").click();

    // a refusal by the relay: no reconnection
    const before = (await app.control("remote")).connections;
    await app.control("remote-close", { code: 4403 });
    await expect.poll(() => h!.page.getByTestId("remote-status").getAttribute("data-status"), { timeout: 10_000 }).toBe("offline");
    await new Promise((r) => setTimeout(r, 3_000));
    expect((await app.control("remote")).connections).toBe(before);

    // quitting: the backend tells the relay goodbye for this computer
    await h.stop();
    const leaving = ((await app.control("requests")) as { method: string; path: string; auth: string | null; deviceId: string | null }[]).filter((r) => r.path === "/api/user/remote-leaving");
    expect(leaving).toEqual([expect.objectContaining({ method: "POST", auth: "bearer", deviceId: relay.deviceId })]);
  }, 120_000);
});
