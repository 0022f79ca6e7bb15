import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setInvoke } from "../api/backend";
import { apiRequest, authRequest, ensureDeviceId, fetchWithTimeout, getToken, HttpError, isTransient, setToken } from "./http";

type Seen = { url: string; init: RequestInit };
let seen: Seen[];
let reply: (url: string) => Response | Promise<Response>;
let backend: Record<string, unknown>;
let commands: { cmd: string; args: unknown }[];

beforeEach(() => {
  seen = [];
  commands = [];
  backend = {};
  setToken(null);
  vi.stubGlobal("fetch", (url: string, init: RequestInit) => {
    seen.push({ url, init });
    if (init.signal?.aborted) return Promise.reject(init.signal.reason);
    return new Promise<Response>((resolve, reject) => {
      init.signal?.addEventListener("abort", () => reject(init.signal!.reason));
      Promise.resolve(reply(url)).then(resolve, reject);
    });
  });
  setInvoke(async (cmd, args) => {
    commands.push({ cmd, args });
    const v = backend[cmd];
    if (v instanceof Error) throw v;
    return v as never;
  });
});
afterEach(() => vi.unstubAllGlobals());

const json = (status: number, body: unknown, headers: Record<string, string> = {}) =>
  new Response(body === undefined ? null : typeof body === "string" ? body : JSON.stringify(body), { status, headers });

describe("apiRequest", () => {
  it.each([
    [429, { error: "x", retryAfterMs: 1500 }, "x", 1500],
    [429, { retryAfterMs: 0 }, "HTTP 429", undefined],
    [429, { retryAfterMs: "soon" }, "HTTP 429", undefined],
    [429, "", "HTTP 429", undefined],
    [500, "<html>", "HTTP 500", undefined],
  ])("status %i with body %j → HttpError(%j, retry %j)", async (status, body, message, retry) => {
    reply = () => json(status, body);
    const err = (await apiRequest("/x").catch((e: unknown) => e)) as HttpError;
    expect(err).toBeInstanceOf(HttpError);
    expect([err.message, err.status, err.retryAfterMs, err.name]).toEqual([message, status, retry, "HttpError"]);
  });

  it("answers nothing for 204 and sends the bearer only when a token is held", async () => {
    reply = () => new Response(null, { status: 204 });
    expect(await apiRequest("/me")).toBeUndefined();
    expect((seen[0]!.init.headers as Record<string, string>).Authorization).toBeUndefined();
    setToken("tok");
    await apiRequest("/me", { headers: { "X-A": "1" } });
    expect(seen[1]!.init.headers).toEqual({ "Content-Type": "application/json", "X-A": "1", Authorization: "Bearer tok" });
    expect(seen[1]!.url).toBe("http://localhost:3001/api/me");
  });
});

describe("authRequest", () => {
  it("stores a rotated token even when the status is 401, then throws the body's message", async () => {
    setToken("old");
    reply = () => json(401, { message: "expired" }, { "set-auth-token": "new" });
    await expect(authRequest("/get-session")).rejects.toMatchObject({ message: "expired", status: 401 });
    expect(getToken()).toBe("new");
    expect(commands).toEqual([{ cmd: "store_auth_token", args: { token: "new" } }]);
    expect((seen[0]!.init.headers as Record<string, string>).Authorization).toBe("Bearer old");
    expect((seen[0]!.init.headers as Record<string, string>)["Content-Type"]).toBeUndefined();
  });
});

describe("fetchWithTimeout", () => {
  it("aborts at once with a signal aborted before the start, and at the limit", async () => {
    reply = () => new Promise(() => {});
    const c = new AbortController();
    c.abort(new DOMException("gone", "AbortError"));
    await expect(fetchWithTimeout("http://x", { signal: c.signal }, 10_000, (r) => r)).rejects.toMatchObject({ name: "AbortError" });
    await expect(fetchWithTimeout("http://x", {}, 5, (r) => r)).rejects.toMatchObject({ name: "AbortError" });
  });
});

describe("transient failures", () => {
  it.each([
    [new TypeError("Failed to fetch"), true],
    [new SyntaxError("bad json"), true],
    [new HttpError("x", 429), true],
    [new HttpError("x", 503), true],
    [new DOMException("t", "AbortError"), true],
    [new HttpError("x", 401), false],
    [new Error("other"), false],
  ])("%s → %s", (err, transient) => expect(isTransient(err)).toBe(transient));
});

describe("ensureDeviceId", () => {
  it("stores a random UUID when neither the backend nor the machine has one; the next call reads it", async () => {
    backend = { get_device_id: "", get_machine_id: null, store_device_id: null };
    const id = await ensureDeviceId();
    expect(id).toMatch(/^[0-9a-f-]{36}$/);
    expect(commands.at(-1)).toEqual({ cmd: "store_device_id", args: { deviceId: id } });
    backend.get_device_id = id;
    expect(await ensureDeviceId()).toBe(id);
  });

  it("uses the machine id, and a failing store is only logged", async () => {
    backend = { get_device_id: null, get_machine_id: "abc", store_device_id: new Error("locked") };
    expect(await ensureDeviceId()).toBe("abc");
  });
});
