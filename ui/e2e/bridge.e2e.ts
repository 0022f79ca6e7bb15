// The UI in Chromium over the loopback bridge of a real backend host (tests/hosts/bridge_host).
import { spawn, type ChildProcessWithoutNullStreams } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { request } from "node:http";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";

interface HostInfo {
  url: string;
  origin: string;
  dataRoot: string;
  tile: string;
  secret: string;
  symlink: string;
}

const HOST = process.env.PELLMORA_BRIDGE_HOST;
const CHROMIUM = process.env.PELLMORA_CHROMIUM ?? "/usr/bin/chromium";
const CHROMIUM_FLAGS = ["--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"];

let host: ChildProcessWithoutNullStreams;
let info: HostInfo;
let tempRoot: string;
let browser: Browser;
let context: BrowserContext;
let page: Page;

function startHost(binary: string, dataRoot: string): Promise<HostInfo> {
  host = spawn(binary, [dataRoot], { stdio: ["pipe", "pipe", "pipe"] });
  host.stderr.on("data", () => {});
  return new Promise((resolve, reject) => {
    host.once("exit", (code) => reject(new Error(`bridge_host exited with ${code}`)));
    createInterface({ input: host.stdout }).once("line", (line) => resolve(JSON.parse(line) as HostInfo));
  });
}

/** A raw HTTP request from outside the browser, with exactly these headers; answers the status. */
function rawRequest(method: string, path: string, headers: Record<string, string>, body?: string): Promise<number> {
  const url = new URL(info.origin);
  return new Promise((resolve, reject) => {
    const req = request({ host: url.hostname, port: url.port, path, method, headers, setHost: !("Host" in headers) }, (res) => {
      resolve(res.statusCode ?? 0);
      res.destroy();
    });
    req.on("error", reject);
    req.end(body);
  });
}
const rawGet = (path: string, headers: Record<string, string>) => rawRequest("GET", path, headers);

/** Runs `body` in the page with the page's shell layer as its argument. */
// (Passed as text: the test runner would rewrite a dynamic import inside a function.)
function withShell<T>(body: string): Promise<T> {
  return page.evaluate(`(async () => { const shell = await import("/static/js/shell.js"); ${body} })()`) as Promise<T>;
}

describe.skipIf(!HOST)("loopback bridge in Chromium", () => {
  beforeAll(async () => {
    tempRoot = mkdtempSync(join(tmpdir(), "pellmora-e2e-"));
    info = await startHost(HOST!, tempRoot);
    browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_FLAGS });
    context = await browser.newContext();
    page = await context.newPage();
    await page.goto(info.url);
    await page.waitForSelector("#root > *");
  });

  afterAll(async () => {
    await browser?.close();
    if (host && host.exitCode === null) {
      const exited = new Promise((r) => host.once("exit", r));
      host.stdin.end();
      await exited;
    }
    if (tempRoot) rmSync(tempRoot, { recursive: true, force: true });
  });

  it("mounts the UI and removes the loader", async () => {
    expect(new URL(page.url()).pathname).toBe("/");
    expect(new URL(page.url()).search).toBe("");
    await page.waitForSelector("#app-loader", { state: "detached" });
    expect(await page.locator("html").getAttribute("lang")).toBe("fr");
  });

  it("invokes backend commands and gets their answers", async () => {
    expect(await withShell(`return shell.invoke("e2e_echo", { value: { a: 1, b: ["x", null] } });`)).toEqual({ a: 1, b: ["x", null] });
    expect(await withShell(`return shell.invoke("components_target");`)).toBe("linux-x86_64");
  });

  it("rejects with the backend's error text", async () => {
    const rejection = (cmd: string, plugin = "") =>
      withShell<string>(`
        try { await ${plugin ? `shell.invokePlugin(${JSON.stringify(plugin)}, ${JSON.stringify(cmd)})` : `shell.invoke(${JSON.stringify(cmd)})`}; return "resolved"; }
        catch (e) { return e; }`);
    expect(await rejection("nope_not_a_command")).toBe("Command nope_not_a_command not found");
    expect(await rejection("e2e_fail")).toBe("❌ Échec volontaire");
    expect(await rejection("ping", "e2e-dummy")).toBe("e2e-dummy.ping not allowed by ACL");
    expect(await rejection("nothing", "e2e-dummy")).toBe("Command plugin:e2e-dummy|nothing not found");
  });

  it("delivers events to listeners until they unlisten", async () => {
    const seen = await withShell<unknown[]>(`
      const seen = [];
      const stop = await shell.listen("e2e:ping", (e) => seen.push(e.payload));
      await shell.invoke("e2e_emit", { event: "e2e:ping", payload: { n: 1 } });
      await new Promise((r) => { const t = setInterval(() => { if (seen.length) { clearInterval(t); r(); } }, 10); });
      stop();
      await shell.invoke("e2e_emit", { event: "e2e:ping", payload: { n: 2 } });
      await shell.invoke("e2e_emit", { event: "e2e:other", payload: {} });
      await new Promise((r) => setTimeout(r, 100));
      return seen;`);
    expect(seen).toEqual([{ n: 1 }]);
  });

  it("hands channel messages over in index order and releases the channel", async () => {
    for (const endFirst of [false, true]) {
      const got = await withShell<{ messages: string[]; released: boolean }>(`
        const messages = [];
        const ch = shell.channel((m) => messages.push(m));
        await shell.listen("__warmup__", () => {});
        await shell.invoke("e2e_channel", { onMessage: ch, order: [3, 1, 0, 4, 2], endFirst: ${endFirst} });
        await new Promise((r) => { const t = setInterval(() => { if (ch.released) { clearInterval(t); r(); } }, 10); });
        return { messages, released: ch.released };`);
      expect(got).toEqual({ messages: ["m0", "m1", "m2", "m3", "m4"], released: true });
    }
  });

  it("serves the document with the policy and scripts without it", async () => {
    const headers = await page.evaluate(async () => {
      const policy = async (path: string) => (await fetch(path)).headers.get("content-security-policy");
      const script = [...document.scripts].map((s) => s.src).find((s) => s.includes("/static/js/index-"))!;
      return { root: await policy("/"), settings: await policy("/settings"), script: await policy(script), loader: await policy("/static/js/loader.js") };
    });
    expect(headers.root).toMatch(/^default-src 'self'; script-src 'self'; /);
    expect(headers.settings).toBe(headers.root);
    expect(headers.script).toBeNull();
    expect(headers.loader).toBeNull();
    // The policy is in force: an inline script does not run.
    const ran = await page.evaluate(async () => {
      const s = document.createElement("script");
      s.textContent = "window.__inlineRan = true;";
      document.body.appendChild(s);
      await new Promise((r) => setTimeout(r, 50));
      return (window as unknown as { __inlineRan?: boolean }).__inlineRan === true;
    });
    expect(ran).toBe(false);
  });

  it("refuses requests without the token or from elsewhere", async () => {
    const port = new URL(info.origin).port;
    const cookies = await context.cookies(info.origin);
    const cookie = cookies.map((c) => `${c.name}=${c.value}`).join("; ");
    expect(cookie).toMatch(/^pellmora_token_\d+=/);
    expect(await rawGet("/", {})).toBe(403);
    expect(await rawGet("/?token=wrong", {})).toBe(403);
    expect(await rawGet("/", { Cookie: cookie })).toBe(200);
    expect(await rawGet("/", { Cookie: cookie, Origin: "http://evil.example" })).toBe(403);
    expect(await rawGet("/", { Cookie: cookie, Host: `localhost:${port}` })).toBe(403);
    expect(await rawRequest("POST", "/ipc/e2e_echo", { Cookie: cookie, "Content-Type": "application/json" }, '{"value":1}')).toBe(200);
    expect(await rawRequest("POST", "/ipc/e2e_echo", { Cookie: cookie, Origin: "null" }, '{"value":1}')).toBe(403);
    expect(await rawRequest("POST", "/ipc/e2e_echo", { Origin: info.origin }, '{"value":1}')).toBe(403);
    expect(await rawRequest("GET", "/events", {})).toBe(403);
  });

  it("serves scoped files through the asset protocol and refuses the rest", async () => {
    const tiles = dirname(dirname(info.tile));
    const paths = { tile: info.tile, secret: info.secret, symlink: info.symlink, dots: `${tiles}/../../../settings.json` };
    const raw = { encodedDots: `/asset/${encodeURIComponent(tiles)}%2F%2e%2e%2F%2e%2e%2F%2e%2e%2Fsettings.json` };
    const statuses = await withShell<Record<string, number>>(`
      const out = {};
      for (const [name, path] of Object.entries(${JSON.stringify(paths)})) out[name] = (await fetch(shell.convertFileSrc(path))).status;
      for (const [name, url] of Object.entries(${JSON.stringify(raw)})) out[name] = (await fetch(url)).status;
      return out;`);
    expect(statuses).toEqual({ tile: 200, secret: 403, symlink: 403, dots: 403, encodedDots: 403 });
  });

  it("offers the reload when the UI does not mount within 8 s", async () => {
    const slow = await context.newPage();
    await slow.clock.install();
    await slow.route(/\/static\/js\/index-[^/]+\.js$/, (route) => route.abort());
    await slow.goto(`${info.origin}/`);
    await slow.clock.runFor(7_900);
    expect(await slow.textContent("#loader-text")).toBe("Chargement ...");
    expect(await slow.isVisible("#loader-retry")).toBe(false);
    await slow.clock.runFor(200);
    expect(await slow.textContent("#loader-text")).toBe("Le chargement prend trop de temps");
    expect(await slow.isVisible("#loader-retry")).toBe(true);
    expect(await slow.getAttribute("#loader-mascot", "src")).toBe("/status-broken.svg");
    await slow.close();
  });
});
