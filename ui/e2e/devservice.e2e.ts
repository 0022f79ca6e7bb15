// The development service itself: one instance per caller on its own port, both loopback
// families, the world's archives over HTTPS with their own targets, the game-database stand-in,
// item icons and the account's feature switches.
import { readFileSync, rmSync } from "node:fs";
import { createServer, type Server } from "node:net";
import { request } from "node:https";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
// @ts-expect-error plain JavaScript module
import { FEATURE_SWITCHES, startService } from "./mock-service.mjs";
import type { Service } from "./harness";
import { makeTinyWorld, TINY_HOSTS } from "./tiny-world";

let world: string;
const started: Service[] = [];
const service = async (options: { port?: number; world?: string | null } = {}): Promise<Service> => {
  const s = (await startService({ port: 0, world, ...options })) as Service;
  started.push(s);
  return s;
};
beforeAll(() => void (world = makeTinyWorld()));
afterEach(async () => void (await Promise.all(started.splice(0).map((s) => s.close()))));
afterAll(() => rmSync(world, { recursive: true, force: true }));

const json = async (s: Service, path: string, token?: string, body?: unknown) =>
  (await fetch(`${s.origin}${path}`, { method: body === undefined ? "GET" : "POST", headers: token ? { Authorization: `Bearer ${token}` } : {}, body: body === undefined ? undefined : JSON.stringify(body) })).json();

/** A GET over HTTPS to the component host, trusting only the world's CA. */
const secureGet = (s: Service & { componentHost: string; caFile: string }, path: string) =>
  new Promise<{ status: number; body: Buffer }>((resolve, reject) => {
    const req = request({ host: "127.0.0.1", port: s.httpsPort!, servername: s.componentHost, path, ca: readFileSync(s.caFile) }, (res) => {
      const chunks: Buffer[] = [];
      res.on("data", (c: Buffer) => chunks.push(c));
      res.on("end", () => resolve({ status: res.statusCode!, body: Buffer.concat(chunks) }));
    });
    req.on("error", reject);
    req.end();
  });

const occupy = (host: string, port: number) =>
  new Promise<Server>((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen({ host, port, exclusive: true }, () => resolve(server));
  });

describe("development service", () => {
  it("runs one instance per caller on a port of the system's choice, on both loopback families", async () => {
    const [a, b] = [await service(), await service()];
    expect(a.port).not.toBe(b.port);
    expect(a.origin).toBe(`http://127.0.0.1:${a.port}`);
    await a.control("script", { user: { id: "u-a", email: "", name: "A", image: null, role: "user" } });
    const token = (await a.control("token")).token as string;
    // state is per instance: b knows neither a's token nor its script
    expect((await fetch(`${b.origin}/api/me`, { headers: { Authorization: `Bearer ${token}` } })).status).toBe(401);
    expect((await fetch(`http://[::1]:${a.port}/api/me`, { headers: { Authorization: `Bearer ${token}` } })).status).toBe(200);
  });

  it.each(["127.0.0.1", "::1"])("refuses to start when %s holds its port", async (host) => {
    const holder = await occupy(host, 0);
    const port = (holder.address() as { port: number }).port;
    try {
      await expect(service({ port, world: null })).rejects.toThrow(/already taken/);
    } finally {
      holder.close();
    }
  });

  it("answers every feature switch on, scriptable per test", async () => {
    const s = await service({ world: null });
    const token = (await s.control("token")).token as string;
    const me = await json(s, "/api/me", token);
    expect(Object.keys(me.profile.featureSwitches).sort()).toEqual([...FEATURE_SWITCHES].sort());
    expect(Object.values(me.profile.featureSwitches).every((v) => v === true)).toBe(true);
    await s.control("script", { featureSwitches: null });
    expect((await json(s, "/api/me", token)).profile).not.toHaveProperty("featureSwitches");
    await s.control("script", { featureSwitches: { dungeons: false } });
    expect((await json(s, "/api/me", token)).profile.featureSwitches).toEqual({ dungeons: false });
  });

  it("announces the world's components with their own targets and serves them over HTTPS on the component host", async () => {
    const s = (await service()) as Service & { componentHost: string; caFile: string };
    expect(TINY_HOSTS).toContain(s.componentHost);
    expect(s.testEnv()).toEqual({ PELLMORA_TEST_SERVICE_ORIGIN: s.origin, PELLMORA_TEST_RESOLVE: `${s.componentHost}:${s.httpsPort}:127.0.0.1`, PELLMORA_TEST_CA_FILE: s.caFile });
    const token = (await s.control("token")).token as string;
    const listed = (await json(s, "/api/user/components/linux-x86_64", token)).components as { key: string; target: string }[];
    expect(Object.fromEntries(listed.map((e) => [e.key, e.target]))).toEqual({ "worldmap-tiles": "universal", "bot-code-v2": "linux-x86_64" });
    const urls = (await json(s, "/api/user/components/linux-x86_64/urls", token, { keys: ["bot-code-v2"] })).components as { key: string; url: string }[];
    expect(urls.map((e) => e.url)).toEqual([`https://${s.componentHost}:${s.httpsPort}/files/bot-code-v2`]);
    expect(await secureGet(s, "/files/bot-code-v2")).toEqual({ status: 200, body: Buffer.from("bot archive") });
    expect((await secureGet(s, "/files/nothing")).status).toBe(404);
    expect((await fetch(`${s.origin}/api/user/components/linux-x86_64`)).status).toBe(401);
  });

  it("stands in for the game database: filters, sorts, ranges, pages and pictures", async () => {
    const s = await service();
    const q = (query: string) => json(s, `/gamedb/map-positions?${query}`);
    const west = await q("worldMap=1&$limit=1&$sort[posX]=1");
    expect([west.total, west.data[0].posX]).toEqual([15, -2]);
    expect((await q("worldMap=1&$limit=1&$sort[posY]=-1")).data[0].posY).toBe(1);
    const page = await q("worldMap=1&$limit=4&$skip=12&$sort[posX]=1&$sort[posY]=1");
    expect(page.data.map((m: { posX: number; posY: number }) => [m.posX, m.posY])).toEqual([[2, -1], [2, 0], [2, 1]]);
    const box = await q("worldMap=1&posX[$gte]=0&posX[$lte]=1&posY[$gte]=0&posY[$lte]=0&$limit=1000");
    expect(box.data.map((m: { posX: number }) => m.posX)).toEqual([0, 1]);
    expect((await q("worldMap=1&posX=-2&posY=-1")).data[0].id).toBe(1000);
    expect((await json(s, "/gamedb/worlds?$limit=50")).total).toBe(3);
    expect((await json(s, "/gamedb/recoltables2?id=1000&$limit=1&lang=fr")).data[0].details).toEqual({ "303": 4 });
    expect((await json(s, "/gamedb/sub-areas?$limit=500")).data).toEqual([{ id: 1, nameId: 11 }]);
    for (const [path, status] of [
      ["/gamedb/img/maps/1/1000.jpg", 200],
      ["/gamedb/img/worlds/2/0.6/1.jpg", 200],
      ["/gamedb/img/maps/1/999.jpg", 404],
      ["/gamedb/img/maps/1/%2e%2e%2f%2e%2e%2f%2e%2e%2fmanifest.json", 404],
      ["/api/desktop/item-icons/303-0123456789ab.webp", 200],
      ["/api/desktop/item-icons/..%2fmanifest.json", 404],
    ] as const) {
      const r = await fetch(`${s.origin}${path}`);
      expect(r.status, path).toBe(status);
      if (status === 200) expect(r.headers.get("content-type"), path).toMatch(/^image\//);
    }
  });

  it("the cloud copies: tags on documents (304, 412 with the current tag), another computer's replacement, scripted refusals, settings by entry", async () => {
    const s = await service({ world: null });
    const token = (await s.control("token")).token as string;
    const call = (path: string, init: { method?: string; headers?: Record<string, string>; body?: unknown } = {}) =>
      fetch(`${s.origin}${path}`, { method: init.method ?? "GET", headers: { Authorization: `Bearer ${token}`, ...init.headers }, body: init.body === undefined ? undefined : JSON.stringify(init.body) });
    expect(await (await call("/api/user/sequences")).json()).toEqual({ etag: null, sequences: [] });
    const put = await (await call("/api/user/sequences", { method: "PUT", body: { sequences: [{ sequenceId: "a" }], schedulesIncluded: true } })).json();
    expect(put).toMatchObject({ count: 1, rejected: [] });
    expect((await call("/api/user/sequences", { headers: { "If-None-Match": `"${put.etag}"` } })).status).toBe(304);
    await s.control("cloud", { kind: "sequences", document: { sequences: [] } });
    const current = (await s.control("cloud")).sequences.etag;
    expect(current).not.toBe(put.etag);
    const stale = await call("/api/user/sequences", { method: "PUT", headers: { "If-Match": `"${put.etag}"` }, body: { sequences: [] } });
    expect([stale.status, await stale.json()]).toEqual([412, { currentEtag: current }]);

    await s.control("script", { dungeonSchedulesIncluded: false, cloudRefusals: { "/api/user/circuits": [{ status: 413, error: "too_large", limit: 10 }, { status: 503 }] } });
    expect([(await call("/api/user/circuits", { method: "PUT", body: { circuits: [] } })).status, (await call("/api/user/circuits", { method: "PUT", body: { circuits: [] } })).status]).toEqual([413, 503]);
    const older = await (await call("/api/user/circuits", { method: "PUT", body: { circuits: [], dungeonSchedules: [{ id: "d" }] } })).json();
    expect(older.dungeonSchedulesIncluded).toBe(false);
    expect(await (await call("/api/user/circuits")).json()).toEqual({ etag: older.etag, circuits: [] });

    expect((await call("/api/user/settings")).status).toBe(404);
    const entries = { entries: [{ key: "sequence:s1", data: { loopCount: 2 } }, { key: "nonsense", data: {} }], deletions: [] };
    expect(await (await call("/api/user/settings/entries", { method: "PUT", body: entries })).json()).toEqual({ rejected: [{ key: "nonsense", reason: "invalid_entry", limit: null }] });
    const doc = await (await call("/api/user/settings")).json();
    expect(doc.data).toEqual({ sequences: { s1: { loopCount: 2 } } });
    await call("/api/user/settings/entries", { method: "PUT", body: { entries: [], deletions: ["sequence:s1"] } });
    expect((await (await call("/api/user/settings")).json()).data).toEqual({ sequences: {} });
    expect((await fetch(`${s.origin}/api/user/sequences`)).status).toBe(401);
  });
});
