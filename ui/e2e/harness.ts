// End-to-end harness: the real `pellmora` over its loopback bridge, one development service per
// test on a port the system chooses (the application pointed at it by the non-release test
// variables), Chromium driven by playwright-core, recording stand-ins of xdg-open and
// notify-send, and a private desktop keyring (its own D-Bus session with gnome-keyring).
import { execFileSync, spawn, type ChildProcess } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
// @ts-expect-error plain JavaScript module
import { installRoot } from "./installed-root.mjs";
// @ts-expect-error plain JavaScript module
import { startService } from "./mock-service.mjs";

export const APP = process.env.PELLMORA_APP;
export const SCREENS = process.env.PELLMORA_UI_SCREENS ?? join(process.cwd(), "..", "build", "ui-screens");
const CHROMIUM = process.env.PELLMORA_CHROMIUM ?? "/usr/bin/chromium";
const FLAGS = ["--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"];
/** A generated world for the services (DIR of pellmora-gen-world), when the run has one. */
export const WORLD = process.env.PELLMORA_WORLD_DIR || null;
/** What the demo world holds (doors, points of the map, sequences…), from its manifest; empty without one. */
// eslint-disable-next-line @typescript-eslint/no-explicit-any
export const worldFacts = (): Record<string, any> => (WORLD ? JSON.parse(readFileSync(join(WORLD, "manifest.json"), "utf8")).facts ?? {} : {});
/** The cells that hold a point of the demo world's map (zaaps, transporters, banks, auction houses, doors), as "x,y". */
export const pointCells = (): Set<string> => {
  const f = worldFacts();
  return new Set(["zaaps", "transporters", "banks", "auction_houses", "doors"].flatMap((k) => ((f[k] ?? []) as { x: number; y: number }[]).map((p) => `${p.x},${p.y}`)));
};

/** One development service with its own control client. */
export interface Service {
  port: number;
  origin: string;
  httpsPort: number | null;
  testEnv(): Record<string, string>;
  control(path: string, body?: unknown): Promise<any>;
  close(): Promise<void>;
}
/** A service on a port of the system's choice; without a world it announces no components. */
export const newService = (options: { world?: string | null } = {}): Promise<Service> => startService({ port: 0, world: options.world ?? null });

export interface Harness {
  root: string;
  service: Service;
  url: string;
  app: ChildProcess;
  browser: Browser;
  context: BrowserContext;
  page: Page;
  errors: string[];
  opened(): string[];
  stop(): Promise<void>;
}

function standIns(root: string): string {
  const bin = join(root, "bin");
  mkdirSync(bin, { recursive: true });
  for (const name of ["xdg-open", "notify-send"]) {
    const file = join(bin, name);
    writeFileSync(file, `#!/bin/sh\nprintf '%s\\n' "$@" >> "${join(root, name)}.log"\n`);
    chmodSync(file, 0o755);
  }
  return bin;
}

/**
 * A private Secret Service for one application: dbus-run-session with a gnome-keyring-daemon
 * unlocked by a throwaway password, its keyrings under the test's own home. The developer's own
 * keyring and session bus are never reached; closing stdin ends the session.
 */
export interface Keyring {
  bus: string;
  stop(): Promise<void>;
}
export async function startKeyring(root: string): Promise<Keyring> {
  const env = { PATH: process.env.PATH ?? "/usr/bin:/bin", XDG_RUNTIME_DIR: join(root, "runtime"), HOME: join(root, "home"), XDG_DATA_HOME: join(root, "home", ".local", "share"), PM_TEST_KEYRING_PASSWORD: "throwaway-test-keyring" };
  const script = 'printf %s "$PM_TEST_KEYRING_PASSWORD" | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null && printf \'%s\\n\' "$DBUS_SESSION_BUS_ADDRESS" && exec cat >/dev/null';
  const session = spawn("dbus-run-session", ["--", "sh", "-c", script], { env, stdio: ["pipe", "pipe", "ignore"], detached: true });
  const bus = await new Promise<string>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("the private keyring session did not start")), 20_000);
    session.once("exit", (code) => reject(new Error(`dbus-run-session exited with ${code}`)));
    createInterface({ input: session.stdout! }).once("line", (line) => {
      clearTimeout(timer);
      resolve(line.trim());
    });
  });
  return {
    bus,
    async stop() {
      if (session.exitCode !== null) return;
      const exited = new Promise((r) => session.once("exit", r));
      session.stdin!.end(); // cat ends, dbus-run-session takes the bus and the daemon down
      const late = setTimeout(() => session.pid && process.kill(-session.pid, "SIGKILL"), 10_000);
      await exited;
      clearTimeout(late);
    },
  };
}

/** The application's identifier: its data root is APPDATA joined with it. */
export const APP_IDENTIFIER = "com.pellmora.app";
export const dataRootOf = (root: string): string => join(root, "appdata", APP_IDENTIFIER);
/** A fresh folder for one application run (pass it to `start` to prepare files first). */
export const freshRoot = (): string => mkdtempSync(join(tmpdir(), "pellmora-ui-"));

export interface StartOptions {
  root?: string;
  init?: (page: Page) => Promise<void>;
  env?: Record<string, string>;
}

/** Starts the application against `service` on a fresh data root (or the given one) and opens its page. */
export async function start(service: Service, options: StartOptions = {}): Promise<Harness> {
  const root = options.root ?? freshRoot();
  const bin = standIns(root);
  for (const d of ["appdata", "runtime", "home"]) mkdirSync(join(root, d), { recursive: true, mode: 0o700 });
  const keyring = await startKeyring(root);
  const app = spawn(APP!, [], {
    env: {
      ...process.env,
      PM_LOOPBACK_UI: "1",
      APPDATA: join(root, "appdata"),
      XDG_RUNTIME_DIR: join(root, "runtime"),
      HOME: join(root, "home"),
      XDG_DATA_HOME: join(root, "home", ".local", "share"),
      DBUS_SESSION_BUS_ADDRESS: keyring.bus,
      PATH: `${bin}:${process.env.PATH}`,
      SENTRY_DSN: "",
      ...service.testEnv(),
      ...options.env,
    },
    stdio: ["ignore", "pipe", "pipe"],
  });
  app.stderr!.on("data", () => {});
  const url = await new Promise<string>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("pellmora printed no address")), 30_000);
    app.once("error", reject);
    app.once("exit", (code) => reject(new Error(`pellmora exited with ${code}`)));
    createInterface({ input: app.stdout! }).on("line", (line) => {
      const m = line.match(/Interface : (\S+)/);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]!);
      }
    });
  }).catch(async (err: unknown) => {
    if (app.exitCode === null) app.kill("SIGKILL");
    await keyring.stop();
    throw err;
  });
  const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: FLAGS });
  const context = await browser.newContext({ locale: "fr-FR", viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  const errors: string[] = [];
  page.on("pageerror", (e) => errors.push(`page error: ${e.message}`));
  page.on("console", (m) => {
    if (/Content.Security.Policy|Refused to/i.test(m.text())) errors.push(`policy: ${m.text()}`);
  });
  await options.init?.(page);
  await page.goto(url);
  return {
    root,
    service,
    url,
    app,
    browser,
    context,
    page,
    errors,
    opened: () => (existsSync(join(root, "xdg-open.log")) ? readFileSync(join(root, "xdg-open.log"), "utf8").split("\n").filter(Boolean) : []),
    async stop() {
      await browser.close().catch(() => {});
      if (app.exitCode === null && app.signalCode === null) {
        const exited = new Promise((r) => app.once("exit", r));
        app.kill("SIGTERM");
        await exited;
      }
      await keyring.stop();
    },
  };
}

export function cleanup(h: Harness | undefined): void {
  if (h) rmSync(h.root, { recursive: true, force: true });
}

export async function shot(page: Page, name: string): Promise<void> {
  mkdirSync(SCREENS, { recursive: true });
  await page.screenshot({ path: join(SCREENS, `${name}.png`) });
}

/** Every text the boot overlay showed, in order (the page records them from its first paint). */
export const recordOverlayTexts = async (page: Harness["page"]): Promise<void> =>
  void (await page.addInitScript(() => {
    const seen: string[] = ((window as unknown as { __overlayTexts: string[] }).__overlayTexts = []);
    new MutationObserver(() => {
      const text = document.querySelector('[data-testid="overlay-text"]')?.textContent ?? null;
      if (text && seen[seen.length - 1] !== text) seen.push(text);
    }).observe(document, { subtree: true, childList: true, characterData: true });
  }));

/** Waits for the next address the application opened in the "system browser". */
export async function nextOpened(h: Harness, before: number): Promise<string> {
  for (let i = 0; i < 200; i++) {
    const list = h.opened();
    if (list.length > before) return list[before]!;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error("nothing was opened");
}

/** Plays the system browser: opens the address in a second page and lets it reach the loopback server. */
export async function browse(h: Harness, address: string): Promise<Page> {
  const tab = await h.context.newPage();
  await tab.goto(address);
  return tab;
}

/**
 * A returning user of this machine: the components were installed earlier under this version (the
 * backend's installer is not there yet) and the welcome dialog was closed before.
 */
export const returningUser = async (page: Page): Promise<void> =>
  void (await page.addInitScript(() => {
    localStorage.setItem("pellmora.components.ready.v1.70.0", "true");
    for (const id of ["u-joueur", "u1"]) localStorage.setItem(`pellmora_welcome_v2_${id}`, "1");
  }));
/** A new user of this machine whose components were installed earlier. */
export const componentsReady = async (page: Page): Promise<void> =>
  void (await page.addInitScript(() => localStorage.setItem("pellmora.components.ready.v1.70.0", "true")));

/** Approves the mock's QR sign-in; unless told otherwise, waits for the main screen. */
export async function signInByQr(h: Harness, options: { mainScreen?: boolean } = {}): Promise<void> {
  await h.page.getByTestId("qr-code").waitFor();
  await h.service.control("approve-qr", {});
  if (options.mainScreen !== false) await h.page.getByTestId("main-screen").waitFor({ timeout: 15_000 });
}

/** The console that installs the run's data root (beside the application unless told). */
const INVOKE = process.env.PELLMORA_INVOKE ?? (APP ? join(dirname(APP), "pellmora-invoke") : null);
let installing: Promise<string> | null = null;
/**
 * The data root with the world's components installed once for the whole run (the ctest fixture
 * names it in PELLMORA_INSTALLED_ROOT); without the fixture this process installs its own.
 */
export function installedRoot(): Promise<string> {
  if (!WORLD || !INVOKE) return Promise.reject(new Error("an installed data root needs PELLMORA_WORLD_DIR and pellmora-invoke"));
  if (!installing) {
    const given = process.env.PELLMORA_INSTALLED_ROOT;
    const out = given ?? join(tmpdir(), `pellmora-installed-root-${process.pid}`);
    if (!given) process.once("exit", () => rmSync(out, { recursive: true, force: true }));
    installing = installRoot({ world: WORLD, invoke: INVOKE, out }) as Promise<string>;
  }
  return installing;
}

/**
 * A fresh folder whose data root is a copy of the installed one, modes kept (the portable
 * interpreter stays executable). `script` puts an empty bot scenario in it: the test scripts
 * the bot itself instead of the world's demo scenario.
 */
export async function installedCopy(options: { script?: boolean } = {}): Promise<string> {
  const root = freshRoot();
  mkdirSync(join(root, "appdata"), { recursive: true, mode: 0o700 });
  execFileSync("cp", ["-a", "--", await installedRoot(), dataRootOf(root)]);
  if (options.script) writeFileSync(join(dataRootOf(root), "fakebot-scenario.json"), "{}");
  return root;
}

/** Whether the backend knows a command (checks of later work skip while it answers "not found"). */
export async function hasCommand(page: Page, name: string): Promise<boolean> {
  const err = (await page.evaluate(`(async () => { const s = await import("/static/js/shell.js"); try { await s.invoke(${JSON.stringify(name)}, {}); return ""; } catch (e) { return String(e); } })()`)) as string;
  return !err.includes(`Command ${name} not found`);
}

/**
 * The hooks of a suite: a service of its own for each test, the application stopped after it (a
 * page error or policy violation fails the test), then its service. `control` scripts the
 * test's service, `start` starts the application against it.
 */
export function appSuite(
  hooks: { beforeEach: (f: () => unknown) => void; afterEach: (f: () => unknown) => void },
  expectNoErrors: (errors: string[]) => void,
  options: { world?: string | null } = {},
) {
  const current: { h?: Harness; service?: Service; control(path: string, body?: unknown): Promise<any>; start(options?: StartOptions): Promise<Harness> } = {
    control: (path, body) => current.service!.control(path, body),
    start: (options) => start(current.service!, options),
  };
  hooks.beforeEach(async () => {
    current.service = await newService(options);
  });
  hooks.afterEach(async () => {
    try {
      await current.h?.stop();
      expectNoErrors(current.h?.errors ?? []);
    } finally {
      cleanup(current.h);
      current.h = undefined;
      await current.service?.close();
      current.service = undefined;
    }
  });
  return current;
}

/**
 * Starts a run through the page's test entry, acknowledging the access steps the gate shows on
 * the way (the gate has its own tests); answers once the live view or a launch error is shown.
 */
export async function startFromTestEntry(h: Harness, context: { name: string; mode: string; id: string }): Promise<void> {
  await h.page.waitForFunction(() => !!window.__pellmoraRun);
  await h.page.evaluate(() =>
    ["u-joueur", "u1"].forEach((u) => ["session_tips_dismissed", "recommended_settings_applied", "recommended_interface_applied"].forEach((k) => localStorage.setItem(`pellmora_${k}_${u}`, "1"))),
  );
  await h.page.evaluate((c) => void window.__pellmoraRun!.start(c as never), context);
  await passGate(h);
}

/** Goes through the steps the gate shows, if any; answers once the live view or a launch error is shown. */
export async function passGate(h: Harness): Promise<void> {
  const gate = h.page.getByTestId("gate-dialog");
  const shown = '[data-testid="live-view"], [data-testid="gate-dialog"], [data-testid="launch-error-title"]';
  await h.page.locator(shown).first().waitFor();
  while (await gate.isVisible()) {
    await h.page.locator('[data-testid="gate-next"], [data-testid="gate-launch"]').first().click();
    await h.page.locator(shown).first().waitFor();
  }
}

/** Welcome read: the map screen opens straight on the map. */
export const welcomeRead = async (page: Harness["page"]): Promise<void> =>
  void (await page.addInitScript(() => localStorage.setItem("pellmora_welcome_v2_u-joueur", "1")));

/** Signs in on a copy of the installed demo world and waits for its map to be drawn. */
export async function mapOfDemoWorld(app: ReturnType<typeof appSuite>, init: (page: Harness["page"]) => Promise<void> = welcomeRead, env?: Record<string, string>): Promise<Harness> {
  const root = await installedCopy();
  const h = (app.h = await app.start({ root, init, ...(env ? { env: Object.fromEntries(Object.entries(env).map(([k, v]) => [k, v.replaceAll("<root>", root)])) } : {}) }));
  await h.page.getByTestId("signin-google").click();
  const signIn = await browse(h, await nextOpened(h, 0));
  await h.page.getByTestId("main-screen").waitFor({ timeout: 60_000 });
  // the sign-in page goes away: a background tab draws no animation frames
  await signIn.close();
  await h.page.bringToFront();
  await h.page.getByTestId("map-canvas").waitFor({ timeout: 30_000 });
  await h.page.getByTestId("map-veil").waitFor({ state: "detached", timeout: 30_000 });
  return h;
}
