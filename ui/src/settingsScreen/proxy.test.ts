import { afterEach, describe, expect, it, vi } from "vitest";
import { setToken } from "../service/http";
import { alertOf, alertTimings, dateOf, matchingIp, parseDedicatedIps, RefreshLimit, startDedicatedIpAlerts, useDedicatedIpAlertStore } from "./dedicatedIps";
import { applyBotRoute, applyNativeRoutes, combineRoute, gameEnded, gameView, initialRoutes, summaryOf, viewOf, type BotRoute, type Route, type View } from "./proxyRoutes";
import { pendingRows } from "./ProxyTab";

describe("the routes of the launcher and the game", () => {
  it.each([
    [null, null, null],
    ["closed", "proxy", "closed"],
    ["direct", "proxy", "proxy"],
    ["proxy", null, "proxy"],
    ["idle", "direct", "direct"],
    ["idle", null, "idle"],
    ["unknown", "unknown", "unknown"],
    [null, "unknown", "unknown"],
  ] as [Route | null, BotRoute | null, Route | null][])("native %s and bot %s combine into %s", (native, bot, expected) => {
    expect(combineRoute(native, bot)).toBe(expected);
  });

  it.each([
    ["proxy", "on"],
    ["closed", "closed"],
    ["idle", "waiting"],
    ["direct", "off"],
    ["unknown", "unverifiable"],
    [null, "unverifiable"],
  ] as [Route | null, View][])("route %s is seen as %s", (route, view) => {
    expect(viewOf(route)).toBe(view);
  });

  it("an offline game is closed unless its route is proxy or idle", () => {
    expect([gameView("direct", true), gameView("proxy", true), gameView("idle", true), gameView("direct", false)]).toEqual(["closed", "on", "waiting", "off"]);
  });

  it.each([
    ["on", "closed", "on"],
    ["closed", "off", "off"],
    ["on", "on", "on"],
    ["on", "off", "partial"],
    ["waiting", "off", "waiting"],
    ["unverifiable", "off", "unverifiable"],
    ["off", "off", "off"],
    ["closed", "closed", "off"],
  ] as [View, View, string][])("launcher %s and game %s sum up as %s", (l, g, expected) => {
    expect(summaryOf(l, g)).toBe(expected);
  });

  it("the bot's endpoint: ports 0 and 70000 and a host too long keep the previous one; a protocol-less one keeps the known protocol", () => {
    let s = applyBotRoute(initialRoutes(), { route: "proxy", protocol: "socks5", host: "1.2.3.4", port: 1080 });
    expect(s).toMatchObject({ route: "proxy", protocol: "socks5", endpoint: { host: "1.2.3.4", port: 1080, protocol: "socks5" }, hadProxy: true });
    for (const bad of [{ port: 0 }, { port: 70000 }, { port: 1.5 }, { host: "h".repeat(254) }, { host: "" }]) {
      s = applyBotRoute(s, { route: "proxy", protocol: "socks5", host: "5.6.7.8", port: 9000, ...bad });
      expect(s.endpoint, JSON.stringify(bad)).toEqual({ host: "1.2.3.4", port: 1080, protocol: "socks5" });
    }
    s = applyBotRoute(s, { route: "proxy", host: "1.2.3.4", port: 1080 });
    expect(s.endpoint).toEqual({ host: "1.2.3.4", port: 1080, protocol: "socks5" });
    expect(applyBotRoute(s, { route: "weird" })).toBe(s);
    expect(applyBotRoute(s, { route: "unknown" }).endpoint).toEqual(s.endpoint);
    expect(applyBotRoute(s, { route: "direct" }).endpoint).toBeNull();
  });

  it("the backend's routes: a closed game clears the bot's view; an unknown value is ignored; the launcher's past proxy is kept until it closes", () => {
    let s = applyBotRoute(initialRoutes(), { route: "proxy", protocol: "http", host: "h", port: 8080 });
    s = applyNativeRoutes(s, { launcher: { route: "proxy", tool: "Proxifier" }, game: { route: "direct", tool: null } });
    expect(s).toMatchObject({ launcher: "proxy", launcherTool: "Proxifier", launcherHadProxy: true, route: "proxy", endpoint: null });
    s = applyNativeRoutes(s, { launcher: { route: "direct", tool: "Proxifier" }, game: { route: "bogus" } });
    expect(s).toMatchObject({ launcher: "direct", launcherTool: null, launcherHadProxy: true, gameNative: "direct" });
    s = applyNativeRoutes(s, { launcher: { route: "closed" }, game: { route: "closed" } });
    expect(s).toMatchObject({ launcherHadProxy: false, gameBot: null, hadProxy: false, route: "closed", protocol: null });
    expect(applyNativeRoutes(initialRoutes(), { launcher: { route: "unknown", tool: null }, game: { route: "unknown", tool: null } })).toMatchObject({ launcher: "unknown", route: "unknown" });
  });

  it("a game that goes offline ends the bot's view", () => {
    const s = applyBotRoute(initialRoutes(), { route: "proxy", protocol: "socks5", host: "h", port: 1 });
    expect(gameEnded(s)).toMatchObject({ gameBot: null, route: null, protocol: null, hadProxy: false });
  });
});

const ip = (over: Record<string, unknown> = {}) => ({ id: "a", country: "FR", host: "10.0.0.1", port: 1080, protocol: "socks5", username: "u", password: "p", status: "active", deliveredAt: "2026-03-01T10:00:00Z", ...over });

describe("the dedicated addresses", () => {
  it.each([
    ["not an object", "active", "none"],
    ["an unknown status", { status: "expired", ips: [ip()] }, "none"],
    ["active without a usable address", { status: "active", ips: [ip({ port: 0 }), ip({ host: "" })] }, "none"],
    ["pending", { status: "pending", orderedAt: "2026-03-01", quantity: 2 }, "pending"],
    ["active", { status: "active", ips: [ip()] }, "active"],
    ["down", { status: "down", ips: [ip({ status: "down" })] }, "down"],
  ])("%s reads as %s", (_name, raw, status) => {
    expect(parseDedicatedIps(raw).status).toBe(status);
  });

  it("keeps only well-formed fields: hosts up to 253 characters, ports 1..65535, readable dates", () => {
    const s = parseDedicatedIps({ status: "active", ips: [ip({ deliveredAt: "yesterday", exitCheck: { ok: true, at: "nope" } }), ip({ host: "h".repeat(254) }), ip({ port: 65536 }), ip({ id: "b", host: "h".repeat(253), port: 65535, protocol: "http" })] });
    if (s.status !== "active") throw new Error(s.status);
    expect(s.ips.map((x) => [x.host.length, x.port, x.protocol])).toEqual([[8, 1080, "socks5"], [253, 65535, "http"]]);
    expect(s.ips[0]!.addedAt).toBeNull();
    expect(s.ips[0]!.check).toBeNull();
    expect(dateOf("2026-03-01T10:00:00Z")).toBe(Date.UTC(2026, 2, 1, 10));
  });

  it("the main address of a down state is the first current one that is down; the alert counts the current ones", () => {
    const s = parseDedicatedIps({ status: "down", ips: [ip({ id: "old", status: "down", replacing: true }), ip({ id: "x" }), ip({ id: "y", status: "down" })] });
    if (s.status !== "down") throw new Error(s.status);
    expect(s.main.id).toBe("y");
    expect(alertOf(s)).toEqual({ kind: "down", down: 1, total: 2 });
    expect(alertOf(parseDedicatedIps({ status: "active", incident: true, ips: [ip()] }))).toEqual({ kind: "incident" });
    expect(alertOf(parseDedicatedIps({ status: "active", ips: [ip()] }))).toBeNull();
  });

  it("the game's proxy matches an address whatever the letter case of its host, on the same port", () => {
    const s = parseDedicatedIps({ status: "active", ips: [ip({ host: "Proxy.Example.net" })] });
    if (s.status !== "active") throw new Error(s.status);
    expect(matchingIp(s.ips, { host: "proxy.example.NET", port: 1080 })?.id).toBe("a");
    expect(matchingIp(s.ips, { host: "proxy.example.net", port: 1081 })).toBeNull();
  });

  it("placeholder rows: every address being prepared, the waiting ones unless one is being replaced", () => {
    expect(pendingRows(parseDedicatedIps({ status: "pending", quantity: 3 }))).toBe(3);
    expect(pendingRows(parseDedicatedIps({ status: "active", waiting: 2, ips: [ip()] }))).toBe(2);
    expect(pendingRows(parseDedicatedIps({ status: "active", waiting: 2, ips: [ip({ replacing: true })] }))).toBe(0);
  });

  it("the manual refresh is taken twice, then refused for five minutes", () => {
    const limit = new RefreshLimit();
    expect([limit.take(0), limit.take(1000), limit.take(2000), limit.take(299_999), limit.take(300_001)]).toEqual([true, true, false, false, true]);
  });
});

describe("the dedicated addresses' alert", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("is read at start, then on focus only when the last read is ten minutes old; a failed read only notes its time", async () => {
    let clock = 1_000_000;
    let status = 200;
    const reads: string[] = [];
    setToken("t");
    vi.stubGlobal("fetch", async (url: string) => {
      reads.push(url);
      return new Response(JSON.stringify({ status: "down", ips: [ip({ status: "down" })] }), { status });
    });
    useDedicatedIpAlertStore.setState({ alert: null, readAt: null });
    const stop = startDedicatedIpAlerts(() => clock);
    await vi.waitFor(() => expect(useDedicatedIpAlertStore.getState().alert).toEqual({ kind: "down", down: 1, total: 1 }));
    clock += alertTimings.focusMs - 1;
    window.dispatchEvent(new Event("focus"));
    expect(reads).toHaveLength(1);
    clock += 1;
    status = 500;
    window.dispatchEvent(new Event("focus"));
    await vi.waitFor(() => expect(useDedicatedIpAlertStore.getState().readAt).toBe(clock));
    expect(reads).toHaveLength(2);
    expect(useDedicatedIpAlertStore.getState().alert).toEqual({ kind: "down", down: 1, total: 1 });
    stop();
    setToken(null);
  });
});
