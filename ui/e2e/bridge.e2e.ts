// The UI in Chromium over the loopback bridge of a real backend host (tests/hosts/bridge_host).
import { spawn, type ChildProcessWithoutNullStreams } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { createServer, request, type IncomingHttpHeaders, type Server } from "node:http";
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
  svg: string;
  token: string;
}

const HOST = process.env.PELLMORA_BRIDGE_HOST;
// Screenshots stay after the run, for a person to look at.
const SCREENSHOTS = process.env.PELLMORA_SCREENSHOTS ?? join(tmpdir(), "pellmora-e2e-screenshots");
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
    mkdirSync(SCREENSHOTS, { recursive: true });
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
    expect(info.url).toBe(`${info.origin}/#token=${info.token}`);
    expect(new URL(page.url()).pathname).toBe("/");
    expect(new URL(page.url()).search).toBe("");
    expect(new URL(page.url()).hash).toBe("");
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
    expect(await context.cookies(info.origin)).toEqual([]);
    const token = { "X-Pellmora-Token": info.token, "Content-Type": "application/json" };
    expect(await rawGet("/", {})).toBe(200); // the UI's own files are public
    expect(await rawGet("/", { Origin: "http://evil.example" })).toBe(403);
    expect(await rawGet("/", { Host: `localhost:${port}` })).toBe(403);
    expect(await rawRequest("POST", "/ipc/e2e_echo", token, '{"value":1}')).toBe(200);
    expect(await rawRequest("POST", "/ipc/e2e_echo", { ...token, Origin: "null" }, '{"value":1}')).toBe(403);
    expect(await rawRequest("POST", "/ipc/e2e_echo", { Origin: info.origin }, '{"value":1}')).toBe(403);
    expect(await rawRequest("POST", "/ipc/e2e_echo", { Cookie: `pellmora_token_${port}=${info.token}` }, '{"value":1}')).toBe(403);
    expect(await rawRequest("GET", "/events", {})).toBe(403);
  });

  it("gives another local web server no token", async () => {
    const seen: { url: string; headers: IncomingHttpHeaders }[] = [];
    const other: Server = createServer((req, res) => {
      seen.push({ url: req.url ?? "", headers: req.headers });
      res.setHeader("Access-Control-Allow-Origin", "*");
      res.end("<!doctype html><p>other</p>");
    });
    await new Promise<void>((r) => other.listen(0, "127.0.0.1", () => r()));
    const otherOrigin = `http://127.0.0.1:${(other.address() as { port: number }).port}`;
    try {
      // The page tries the ways a page has (its policy stops fetch and image), then a tab visits it.
      await page.evaluate(async (o) => {
        await fetch(`${o}/fetched`, { credentials: "include", mode: "no-cors" }).catch(() => {});
        await new Promise<void>((r) => {
          const img = new Image();
          img.onload = img.onerror = () => r();
          img.src = `${o}/image.png`;
        });
      }, otherOrigin);
      const tab = await context.newPage();
      await tab.goto(`${otherOrigin}/visited`);
      await tab.close();
      expect(seen.map((s) => s.url)).toContain("/visited");
      const everything = JSON.stringify(seen);
      expect(everything).not.toContain(info.token);
      expect(seen.every((s) => s.headers.cookie === undefined)).toBe(true);
    } finally {
      other.close();
    }
    // The page itself still works without a cookie.
    expect(await withShell(`return shell.invoke("e2e_echo", { value: 5 });`)).toBe(5);
  });

  it("keeps a file of a scope from running script with the page's rights", async () => {
    const got = await withShell<{ status: number; policy: string | null }>(`
      window.__svgRuns = [];
      window.__stopSvg = await shell.listen("e2e:svg-ran", (e) => window.__svgRuns.push(e.payload));
      const r = await fetch(shell.convertFileSrc(${JSON.stringify(info.svg)}));
      return { status: r.status, policy: r.headers.get("content-security-policy") };`);
    expect(got.status).toBe(200);
    expect(got.policy).toContain("sandbox");
    const svgUrl = await withShell<string>(`return shell.convertFileSrc(${JSON.stringify(info.svg)});`);
    const tab = await context.newPage();
    await tab.goto(svgUrl);
    await tab.screenshot({ path: join(SCREENSHOTS, "scoped-svg.png") });
    await tab.waitForTimeout(300);
    await tab.close();
    // The same script, run by the page itself, does reach the backend: the test would see it.
    await withShell(`await shell.invoke("e2e_emit", { event: "e2e:control", payload: 1 });`);
    await page.waitForTimeout(200);
    const runs = await page.evaluate(() => (window as unknown as { __svgRuns: unknown[] }).__svgRuns);
    expect(runs).toEqual([]);
  });

  it("lets a page that listens for the close request keep its window open", async () => {
    // Without the application mounted anywhere (its own close handler closes the window once its
    // steps are done): only this page's listener decides.
    for (const other of context.pages()) if (other !== page) await other.close();

    const appBundle = /\/static\/js\/index-[^/]+\.js$/;
    await page.route(appBundle, (route) => route.abort());
    await page.goto("about:blank");  // a new document: the address differs only by its fragment
    await page.goto(info.url);
    const heard = await withShell<number>(`
      let heard = 0;
      const stop = await shell.onCloseRequested((e) => { heard++; e.preventDefault(); });
      await shell.invokePlugin("window", "close", { label: "main" });
      await new Promise((r) => { const t = setInterval(() => { if (heard) { clearInterval(t); r(); } }, 10); });
      stop();
      return heard;`);
    expect(heard).toBe(1);
    expect(await withShell(`return shell.invoke("e2e_window_destroyed");`)).toBe(false);
    await page.screenshot({ path: join(SCREENSHOTS, "close-intercepted.png") });
    await page.unroute(appBundle);
    await page.goto("about:blank");
    await page.goto(info.url);
    await page.waitForSelector("#root > *");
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
    // Paused before the page loads: a slow load must not run the page's clock towards the 8 s.
    const start = new Date("2026-01-05T09:00:00Z");
    await slow.clock.install({ time: start });
    await slow.clock.pauseAt(new Date(start.getTime() + 1000));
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
