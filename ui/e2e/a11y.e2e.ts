// Accessibility and robustness of the interface against the real backend: every dialog is named,
// takes and keeps the focus and answers Escape with its cancel action; a backend that dies is
// said plainly; axe-core finds nothing serious on the screens reached; the boot stays light.
import type { Locator, Page } from "playwright-core";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { axeFindings } from "./axe";
import { APP, WORLD, appSuite, componentsReady, returningUser, shot, signInByQr, type Harness } from "./harness";
import { invoke, launch, launched, prepare, starts, stdin, until } from "./runs";

const inside = (dialog: Locator) => dialog.evaluate((el) => el.contains(document.activeElement));

/**
 * The dialog's contract: a role and a name, the focus inside, Tab kept inside; Escape runs its
 * cancel action, which closes it, or, for a dialog that has none, changes nothing.
 */
async function dialogHolds(page: Page, testId: string, escape: "cancels" | "ignored" = "cancels"): Promise<void> {
  const dialog = page.getByTestId(testId);
  await dialog.waitFor();
  const { role, name } = await dialog.evaluate((el) => ({
    role: el.getAttribute("role"),
    name: (el.getAttribute("aria-labelledby") ?? "")
      .split(/\s+/)
      .filter(Boolean)
      .map((id) => document.getElementById(id)?.textContent ?? "")
      .join(" ")
      .trim(),
  }));
  expect(["dialog", "alertdialog"], testId).toContain(role);
  expect(name, `${testId} has a name`).not.toBe("");
  await expect.poll(() => inside(dialog), { message: `${testId} takes the focus` }).toBe(true);
  for (let i = 0; i < 8; i++) {
    await page.keyboard.press(i % 3 === 2 ? "Shift+Tab" : "Tab");
    expect(await inside(dialog), `${testId} keeps the focus after ${i + 1} Tab presses`).toBe(true);
  }
  await page.keyboard.press("Escape");
  if (escape === "cancels") return dialog.waitFor({ state: "detached", timeout: 5_000 });
  await page.waitForTimeout(500);
  expect(await dialog.isVisible(), `${testId} stays open on Escape`).toBe(true);
  expect(await inside(dialog), `${testId} keeps the focus on Escape`).toBe(true);
}

/** A dialog of the table: how the test reaches it, and what its Escape left behind. */
interface DialogCase {
  dialog: string;
  testId: string;
  escape: "cancels" | "ignored";
  reach(app: ReturnType<typeof appSuite>): Promise<{ h: Harness; root?: string }>;
  after(h: Harness, root?: string): Promise<void>;
}

async function runTo(app: ReturnType<typeof appSuite>, session: string, script: unknown[]): Promise<{ h: Harness; root: string }> {
  const { root, env } = await prepare([...launched(session), ...script]);
  const h = (app.h = await app.start({ root, env, init: returningUser }));
  await signInByQr(h);
  await launch(h);
  return { h, root };
}

async function signedIn(app: ReturnType<typeof appSuite>): Promise<{ h: Harness }> {
  const h = (app.h = await app.start({ init: returningUser }));
  await signInByQr(h);
  return { h };
}

const DIALOG_CASES: DialogCase[] = [
  {
    dialog: "the launch error (the bot crashed): Escape is Annuler and clears the run's end",
    testId: "launch-error-dialog",
    escape: "cancels",
    reach: (app) => runTo(app, "s_a11y3", [{ sleep: 0.3 }, { signal: "SEGV" }]),
    after: async (h) => {
      await expect.poll(async () => ((await invoke(h, "bot_status")) as { lastEnd: unknown }).lastEnd).toBeNull();
    },
  },
  {
    dialog: "the auto-pause (the game lost the focus): Escape keeps the pause, the bot is not resumed",
    testId: "auto-pause-dialog",
    escape: "cancels",
    reach: (app) => runTo(app, "s_a11y4", [{ ipc: { type: "paused", source: "auto_focus" } }, { sleep: 60 }]),
    after: async (h, root) => {
      await h.page.waitForTimeout(500);
      expect(stdin(root!)).not.toContain("resume");
      expect(stdin(root!)).not.toContain("stop");
      expect(await h.page.getByTestId("live-view").getAttribute("data-bot-state")).toBe("paused");
    },
  },
  {
    dialog: "the maintenance countdown: Escape changes nothing, the shut-down still comes",
    testId: "maintenance-countdown",
    escape: "ignored",
    reach: async (app) => {
      const reached = await signedIn(app);
      await app.control("script", { status: { status: "maintenance", message: "Retour vers 10 h." } });
      return reached;
    },
    after: async (h) => {
      await h.page.getByTestId("maintenance-card").waitFor({ timeout: 15_000 });
    },
  },
  {
    dialog: "the failed update at start: Escape changes nothing, the choices stay Quitter and Réessayer",
    testId: "update-launch-dialog",
    escape: "ignored",
    reach: async (app) => {
      await app.control("script", {
        status: { status: "online", min_version: "1.71.0", latest_version: "1.71.0" },
        update: { version: "1.71.0", signature: Buffer.from("untrusted comment: x\nnot a signature\n").toString("base64") },
      });
      const h = (app.h = await app.start());
      await expect.poll(() => h.page.getByTestId("update-error").textContent(), { timeout: 15_000 }).toContain("Impossible d'installer la mise à jour");
      return { h };
    },
    after: async (h) => {
      expect(await h.page.getByTestId("update-error").count()).toBe(1);
    },
  },
  {
    dialog: "the required update while signed in: Escape changes nothing",
    testId: "update-required-dialog",
    escape: "ignored",
    reach: async (app) => {
      const reached = await signedIn(app);
      await app.control("script", { status: { status: "online", min_version: "1.71.0", latest_version: "1.71.0" } });
      await reached.h.page.getByTestId("update-required-dialog").waitFor({ timeout: 25_000 }); // the next status poll
      return reached;
    },
    after: async (h) => {
      expect(await h.page.getByTestId("main-screen").count()).toBe(1);
    },
  },
  {
    dialog: "the sequence builder's feature guide: Escape closes it for good",
    testId: "feature-guide-sequence",
    escape: "cancels",
    reach: async (app) => {
      const reached = await signedIn(app);
      await reached.h.page.waitForFunction(() => !!window.__pellmoraSignals);
      await reached.h.page.evaluate(() => window.__pellmoraSignals!({ seqEditor: true }));
      return reached;
    },
    after: async (h) => {
      expect(await h.page.evaluate(() => localStorage.getItem("pellmora_sequence_guide_seen_u-joueur"))).toBe("1");
    },
  },
];

describe.skipIf(!APP || !WORLD)("accessibility of the interface", () => {
  let h: Harness | undefined;
  const app = appSuite({ beforeEach, afterEach }, (errors) => expect(errors).toEqual([]));

  it("boots with at most 600 KB of JavaScript, and the sign-in screen has no serious finding", async () => {
    h = app.h = await app.start({ init: returningUser });
    await h.page.getByTestId("qr-code").waitFor({ timeout: 20_000 });
    const bytes = (await h.page.evaluate(() =>
      performance
        .getEntriesByType("resource")
        .filter((e) => /\.m?js(\?|$)/.test(e.name))
        .reduce((n, e) => n + (e as PerformanceResourceTiming).decodedBodySize, 0),
    )) as number;
    expect(bytes).toBeGreaterThan(0);
    expect(bytes).toBeLessThanOrEqual(600 * 1024);
    expect(await axeFindings(h.page)).toEqual([]);
    await signInByQr(h);
    expect(await axeFindings(h.page)).toEqual([]);
    await h.page.getByTestId("nav-journal").click();
    await h.page.getByTestId("journal-overlay").waitFor();
    expect(await axeFindings(h.page)).toEqual([]);
  });

  it("every dialog of a run is named, takes and keeps the focus, and Escape cancels it; the stop dialog's Escape does not stop the bot", async () => {
    const { root, env } = await prepare([...launched("s_a11y1"), { sleep: 60 }]);
    // the stop dialog's countdown outlasts the checks made while it is open, however slow the machine
    const init = async (page: Harness["page"]) => {
      await returningUser(page);
      await page.addInitScript(() => localStorage.setItem("pellmora.test.runTimings", JSON.stringify({ stopCountdownS: 120 })));
    };
    h = app.h = await app.start({ root, env, init });
    await signInByQr(h);
    const page = h.page;
    // the pre-launch dialog (session tips not read yet): Escape cancels the start
    await page.waitForFunction(() => !!window.__pellmoraRun);
    await page.evaluate(() => void window.__pellmoraRun!.start({ name: "Forêt d'Astrub", mode: "sequence", id: "12" }));
    await dialogHolds(page, "gate-dialog");
    expect(await axeFindings(page)).toEqual([]);
    await page.waitForTimeout(500);
    expect(starts(root)).toEqual([]);

    await launch(h);
    await page.getByTestId("run-header").waitFor({ timeout: 15_000 });
    expect(await axeFindings(page)).toEqual([]);

    // the stop dialog: its countdown labels read whole, and Escape resumes instead of stopping
    const stopButton = page.getByTestId("run-stop");
    await stopButton.click();
    const label = page.locator('[data-testid="stop-gauge"] .countdown-label');
    await label.waitFor();
    const box = await label.evaluate((el) => ({ scroll: el.scrollHeight, client: el.clientHeight, height: el.getBoundingClientRect().height }));
    expect(box.height).toBeGreaterThan(10);
    expect(box.scroll).toBeLessThanOrEqual(box.client);
    await shot(page, "gauge-labels");
    await shot(page, "dialog-focus");
    expect(await axeFindings(page)).toEqual([]);
    await dialogHolds(page, "stop-dialog");
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute("data-testid")), { timeout: 3_000 }).toBe("run-stop");
    // Escape closed the dialog and its countdown with it: the run resumes and is never stopped
    await page.getByTestId("stop-dialog").waitFor({ state: "detached" });
    expect(stdin(root)).not.toContain("stop");
    await until(() => stdin(root).join(",") === "pause,resume");
    await expect.poll(() => page.getByTestId("live-view").getAttribute("data-bot-state")).toBe("running");

    // leaving the view while the bot runs asks first; Escape keeps the view
    await page.locator("body").focus();
    await page.keyboard.press("Escape");
    await dialogHolds(page, "leave-dialog");
    await page.getByTestId("live-view").waitFor();
    expect(stdin(root)).not.toContain("stop");
  });

  it("the interruption dialog is named, takes and keeps the focus; Escape sets it aside and the run stays interrupted", async () => {
    const { root, env } = await prepare([
      ...launched("s_a11y2"),
      { ipc: { type: "paused", source: "interruption" } },
      { ipc: { type: "interrupted", reason: "inventaire_plein", block_index: 1, session_id: "s_a11y2", chests: [{ chest: "bank", state: "refused" }] } },
      { sleep: 60 },
    ]);
    h = app.h = await app.start({ root, env, init: returningUser });
    await signInByQr(h);
    await launch(h);
    await h.page.getByTestId("interrupt-dialog").waitFor({ timeout: 15_000 });
    expect(await axeFindings(h.page)).toEqual([]);
    await dialogHolds(h.page, "interrupt-dialog");
    await h.page.waitForTimeout(500);
    expect(stdin(root)).not.toContain("stop");
    expect(await h.page.getByTestId("live-view").getAttribute("data-bot-state")).not.toBe("stopped");
  });

  it("the welcome dialog is named, takes and keeps the focus after its video; Escape closes it", async () => {
    h = app.h = await app.start({ init: componentsReady });
    await signInByQr(h);
    await h.page.getByTestId("welcome-start").waitFor({ timeout: 20_000 });
    await expect.poll(() => h!.page.evaluate(() => document.activeElement?.getAttribute("data-testid"))).toBe("welcome-start");
    await h.page.waitForTimeout(600); // the steps fade in; until then a close does nothing
    expect(await axeFindings(h.page)).toEqual([]);
    await dialogHolds(h.page, "welcome-dialog");
    expect(await h.page.evaluate(() => localStorage.getItem("pellmora_welcome_v2_u-joueur"))).toBe("1");
    // the next page's news item: the same contract, Escape marks it seen
    await app.control("script", { news: [{ key: "n-a11y", ctaUrl: "https://pellmora.app/fr/nouveautes", video: null, content: { fr: { title: "Les circuits arrivent", lead: "Enfin", features: [], cta: "Découvrir" } } }] });
    await h.page.reload();
    await h.page.getByTestId("main-screen").waitFor({ timeout: 20_000 });
    await h.page.mouse.move(50, 50);
    await h.page.getByTestId("news-dialog").waitFor({ timeout: 15_000 });
    expect(await axeFindings(h.page)).toEqual([]);
    await dialogHolds(h.page, "news-dialog");
    expect(await h.page.evaluate(() => localStorage.getItem("pmr.news.seen.u-joueur"))).toContain("n-a11y");
  });

  for (const { dialog, testId, escape, reach, after } of DIALOG_CASES)
    it(dialog, async () => {
      const { h: reached, root } = await reach(app);
      h = reached;
      await reached.page.getByTestId(testId).waitFor({ timeout: 25_000 });
      expect(await axeFindings(reached.page)).toEqual([]);
      await dialogHolds(reached.page, testId, escape);
      await after(reached, root);
    }, 90_000);

  it("a backend killed in the middle of a run is said within five seconds", async () => {
    const { root, env } = await prepare([...launched("s_lost1"), { sleep: 60 }]);
    h = app.h = await app.start({ root, env, init: returningUser });
    await signInByQr(h);
    await launch(h);
    await h.page.getByTestId("run-header").waitFor({ timeout: 15_000 });
    const exited = new Promise((r) => h!.app.once("exit", r));
    h.app.kill("SIGKILL");
    await exited;
    const killedAt = Date.now();
    await h.page.getByTestId("backend-lost").waitFor({ timeout: 5_000 });
    expect(Date.now() - killedAt).toBeLessThanOrEqual(5_000);
    await expect.poll(() => inside(h!.page.getByTestId("backend-lost"))).toBe(true);
    await shot(h.page, "backend-lost");
  });
});
