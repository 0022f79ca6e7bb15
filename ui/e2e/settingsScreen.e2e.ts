// The settings screen in Chromium against the real backend and the mock service: the tabs, the
// navigation keys as the keyboard prints them, a notification channel saved and refused, the
// proxy tab with its dedicated addresses, and the Discord link; each view screenshotted and
// checked with axe-core.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { axeFindings } from "./axe";
import { execFileSync } from "node:child_process";
import { dirname, join } from "node:path";
import { APP, WORLD, appSuite, dataRootOf, nextOpened, returningUser, shot, signInByQr, type Harness } from "./harness";
import { prepare } from "./runs";

type Request = { method: string; path: string; query: Record<string, string>; body: any };

/** The stored application settings, read through the backend. */
const storedSettings = (h: Harness) =>
  h.page.evaluate(`(async () => { const s = await import("/static/js/shell.js"); return await s.invoke("load_app_settings", {}); })()`) as Promise<Record<string, any>>;

const GEN_SESSIONS = process.env.PELLMORA_GEN_SESSIONS ?? (APP ? join(dirname(APP), "tools", "pellmora-gen-sessions") : null);

describe.skipIf(!APP)("the settings screen", () => {
  let h: Harness | undefined;
  const app = appSuite({ beforeEach, afterEach }, (errors) => expect(errors).toEqual([]));
  const requests = async (path: string): Promise<Request[]> => ((await app.control("requests")) as Request[]).filter((r) => r.path === path);
  const open = async (tab: string) => {
    if ((await h!.page.getByTestId("settings-overlay").count()) === 0) await h!.page.getByTestId("open-account").click();
    await h!.page.getByTestId(`settings-tab-${tab}`).click();
    await h!.page.getByTestId(`settings-panel-${tab}`).waitFor();
  };

  it.skipIf(!WORLD)("usage: the last two weeks of runs recorded here, summed by day, and the way to the statistics", async () => {
    const { root, env } = await prepare([]);
    // the bot's whole schema, from the generator, holding only three runs of today and one of ten days ago (local times)
    execFileSync(GEN_SESSIONS!, ["--profile", "latest", "--seed", "1", "--out", dataRootOf(root)], { stdio: "ignore" });
    const script = `import sqlite3, sys, datetime
c = sqlite3.connect(sys.argv[1])
for (table,) in c.execute("SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE 'session%'").fetchall():
    c.execute(f"DELETE FROM {table}")
now = datetime.datetime.now().replace(microsecond=0)
for i, (days, seconds) in enumerate([(0, 1800), (0, 1200), (0, 600), (10, 3600)]):
    at = (now - datetime.timedelta(days=days, minutes=1 + i)).strftime("%Y-%m-%d %H:%M:%S")
    c.execute("INSERT INTO sessions (id, type, name, source_file, started_at, ended_at, duration_s, status, loop_count, combat_count, deposit_count, harvest_count, maps_visited, error_count, kamas_spent, kamas_value) VALUES (?, 'sequence', 'Forêt', 'route.json', ?, ?, ?, 'completed', 1, 0, 0, 0, 0, 0, 0, 0)", (f"s{i}", at, at, seconds))
c.commit()`;
    execFileSync("python3", ["-c", script, join(dataRootOf(root), "sessions", "sessions.db")]);
    h = app.h = await app.start({ root, env, init: returningUser });
    await signInByQr(h);
    await open("usage");
    const page = h.page;
    const chart = page.getByTestId("usage-chart");
    await chart.waitFor({ timeout: 15_000 });
    expect(await chart.getAttribute("data-sessions")).toBe("4");
    expect(await chart.locator("figcaption").textContent()).toBe("4 sessions · 2\u00a0h de jeu sur 14 jours");
    expect(await page.getByTestId("usage-empty").count()).toBe(0);
    await shot(page, "settings-usage");
    expect(await axeFindings(page, '[data-testid="settings-overlay"]')).toEqual([]);
    await page.getByTestId("usage-open-stats").click();
    await page.getByTestId("stats-overlay").waitFor({ timeout: 15_000 });
  }, 120_000);

  it("shows its tabs and version; keys are printed as the keyboard prints them and stored as codes", async () => {
    h = app.h = await app.start({ init: returningUser });
    await signInByQr(h);
    await open("general");
    const page = h.page;
    await page.getByTestId("general-tab").waitFor({ timeout: 15_000 });
    expect(await page.locator("#settings-title").textContent()).toBe("Paramètres");
    expect(await page.getByRole("tab").allTextContents()).toEqual(["GénéralDofus", "Compte", "Notifications", "Contrôle à distance", "Utilisation", "Proxy"]);
    expect(await page.getByTestId("settings-version").textContent()).toBe("Version 1.70.0");
    // with no display the layout is unknown: the toggle shows AZERTY
    expect(await page.getByTestId("layout-azerty").getAttribute("data-state")).toBe("on");
    await shot(page, "settings-general");
    expect(await axeFindings(page, '[data-testid="settings-overlay"]')).toEqual([]);

    await page.getByTestId("key-field-inventoryKey").click();
    await page.keyboard.press("F5"); // ignored: the capture goes on
    expect(await page.getByTestId("key-field-inventoryKey").getAttribute("aria-pressed")).toBe("true");
    await page.keyboard.press("Digit9");
    expect(await page.getByTestId("key-field-inventoryKey").textContent()).toBe("ç");
    await page.getByTestId("layout-qwerty").click();
    expect(await page.getByTestId("key-field-inventoryKey").textContent()).toBe("9");
    await page.getByTestId("key-field-worldmapKey").click();
    await page.keyboard.press("Digit9");
    expect(await page.getByTestId("key-error-worldmapKey").textContent()).toBe("Touche déjà utilisée par Inventaire");
    await page.keyboard.press("Escape"); // cancels the capture, the screen stays
    expect(await page.getByTestId("settings-overlay").count()).toBe(1);
    await expect.poll(async () => (await storedSettings(h!)).navigation?.inventoryKey, { timeout: 5_000 }).toMatchObject({ code: "Digit9", modifiers: [] });
    await shot(page, "settings-keys");
    expect(await axeFindings(page, '[data-testid="settings-overlay"]')).toEqual([]);
    await page.locator("body").click({ position: { x: 5, y: 5 } });
    await page.keyboard.press("Escape");
    await page.getByTestId("settings-overlay").waitFor({ state: "detached" });
  });

  it("a channel choice reaches the service as one patch; a refused one comes back with the alert", async () => {
    await app.control("script", { discordLinked: true, notificationChoices: { sessionRecap: "email" }, notificationSaveStatuses: [200, 500] });
    h = app.h = await app.start({ init: returningUser });
    await signInByQr(h);
    await open("notifications");
    const page = h.page;
    const recap = (c: string) => page.getByTestId(`notif-sessionRecap-${c}`);
    await expect.poll(() => recap("email").getAttribute("data-state")).toBe("on");
    await recap("discord").click();
    await expect.poll(async () => (await requests("/api/user/notifications")).map((r) => r.body)).toEqual([{ patch: { sessionRecap: "discord" } }]);
    await recap("none").click();
    await page.getByTestId("notifications-error").waitFor();
    await expect.poll(() => recap("discord").getAttribute("data-state")).toBe("on");
    await shot(page, "settings-notifications");
    expect(await axeFindings(page, '[data-testid="settings-overlay"]')).toEqual([]);
  });

  it("proxy: the programs' views, an active address with its copy, the refresh limit, then a down address", async () => {
    await app.control("script", { dedicatedIps: "active" });
    h = app.h = await app.start({ init: returningUser });
    await signInByQr(h);
    const page = h.page;
    await page.evaluate(() => {
      const copied: string[] = ((window as unknown as { __copied: string[] }).__copied = []);
      Object.defineProperty(navigator, "clipboard", { configurable: true, value: { writeText: async (t: string) => void copied.push(t) } });
    });
    await open("proxy");
    await page.getByTestId("proxy-row").waitFor({ timeout: 10_000 });
    // the launcher reads "unknown" until the backend's first look at the processes, "closed" after it
    const routes = (await page.evaluate(`(async () => { const s = await import("/static/js/shell.js"); return await s.invoke("get_proxy_routes", {}); })()`)) as { launcher: { route: string } };
    expect(["unknown", "closed"]).toContain(routes.launcher.route);
    expect(await page.getByTestId("proxy-view-launcher").textContent()).toBe(routes.launcher.route === "closed" ? "Programme fermé" : "Non vérifiable");
    expect(await page.getByTestId("proxy-view-game").textContent()).toBe("Programme fermé");
    expect(await page.getByTestId("proxy-row").locator("td").first().textContent()).toBe("SOCKS5");
    expect(await page.getByTestId("proxy-address").textContent()).toBe("203.0.113.7: 1080");
    await page.getByTestId("proxy-copy-address").click();
    expect(await page.evaluate(() => (window as unknown as { __copied: string[] }).__copied)).toEqual(["203.0.113.7:1080"]);
    for (let i = 0; i < 3; i++) {
      await page.getByTestId("proxy-refresh").click({ timeout: 10_000 });
      if (i < 2) await page.waitForFunction(() => !document.querySelector('[data-testid="proxy-refresh"]')?.hasAttribute("disabled"), null, { timeout: 10_000 });
    }
    expect(await page.getByTestId("proxy-limit").textContent()).toBe("Limite atteinte : réessayez dans quelques minutes.");
    await shot(page, "proxy-active");
    expect(await axeFindings(page, '[data-testid="settings-overlay"]')).toEqual([]);

    // a down address, read when the tab opens again
    await app.control("script", { dedicatedIps: "down" });
    await open("general");
    await open("proxy");
    await page.getByTestId("proxy-alert").waitFor({ timeout: 10_000 });
    expect(await page.getByTestId("proxy-alert").locator("p").textContent()).toBe("Votre IP ne répond plus");
    expect(await page.getByTestId("proxy-row-status").textContent()).toContain("Ne répond plus");
    await shot(page, "proxy-down");
    expect(await axeFindings(page, '[data-testid="settings-overlay"]')).toEqual([]);

    // a host from the service is shown as text
    const host = "<img src=x onerror=alert(1)>";
    await app.control("script", { dedicatedIps: { status: "active", ips: [{ id: "x", host, port: 1080, protocol: "socks5", username: "", password: "", status: "active" }] } });
    await open("general");
    await open("proxy");
    await expect.poll(() => page.getByTestId("proxy-address").textContent(), { timeout: 10_000 }).toBe(`${host}: 1080`);
    expect(await page.locator('[data-testid="proxy-table"] img').count()).toBe(0);
    expect(await page.getByTestId("proxy-copy-username").count()).toBe(0);
  });

  it("Discord: the presence switch is saved; unlinking asks, reaches the service and offers the link again, which opens the site with a code", async () => {
    await app.control("script", { discordLinked: true });
    h = app.h = await app.start({ init: returningUser });
    await signInByQr(h);
    await open("account");
    const page = h.page;
    await page.getByTestId("discord-linked").waitFor({ timeout: 10_000 });
    await page.getByTestId("discord-presence").click();
    await expect.poll(async () => (await storedSettings(h!)).discord, { timeout: 5_000 }).toEqual({ presenceEnabled: false });
    await page.getByTestId("discord-unlink").click();
    const dialog = page.getByTestId("discord-unlink-dialog");
    await dialog.waitFor();
    expect(await dialog.getByRole("heading").textContent()).toBe("Délier votre compte Discord ?");
    await shot(page, "settings-discord-unlink");
    expect(await axeFindings(page, '[data-testid="discord-unlink-dialog"]')).toEqual([]);
    await page.getByTestId("discord-unlink-confirm").click();
    await page.getByTestId("discord-link").waitFor({ timeout: 10_000 });
    expect(await requests("/api/user/discord/unlink")).toHaveLength(1);
    const before = h.opened().length;
    await page.getByTestId("discord-link").click();
    const opened = new URL((await nextOpened(h, before)).trim());
    expect(opened.pathname).toBe("/auth/link-discord-app");
    expect(opened.searchParams.get("code")).toMatch(/^[0-9a-f]{24}$/);
    expect(opened.searchParams.get("locale")).toBe("fr");
    await shot(page, "settings-account");
    expect(await axeFindings(page, '[data-testid="settings-overlay"]')).toEqual([]);
  });
});
