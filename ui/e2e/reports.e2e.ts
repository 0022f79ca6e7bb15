// Crash reports and bug reports against the real backend, the fake bot and the development
// service: what the service received, checked request by request; the dialogs screenshotted and
// checked by axe-core.
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { axeFindings } from "./axe";
import { APP, WORLD, appSuite, dataRootOf, returningUser, shot, signInByQr, type Harness } from "./harness";
import { invoke, launch, launched, prepare } from "./runs";

const GEN_SESSIONS = process.env.PELLMORA_GEN_SESSIONS ?? (APP ? join(dirname(APP), "tools", "pellmora-gen-sessions") : null);
const USER = { id: "u1", email: "u1@example.com", name: "Joueur", image: null, role: "user" };
const SIGNED = { signature: "0123456789abcdef", bot_version: "1.2.3" };
const DESCRIPTION = "La session s'arrête au moment de passer le zaap d'Astrub, à chaque fois après la deuxième boucle ; le personnage reste immobile devant la carte et rien ne bouge ensuite.";

type Request = { method: string; path: string; auth: string | null; body: any };
/** A crash that the bot announces, then its exit on the error. */
const crashing = (session: string, extra: Record<string, unknown> = SIGNED) => [
  ...launched(session),
  { err: "Traceback (most recent call last): KeyError: 'map'" },
  { sleep: 0.5 },
  { ipc: { type: "crash_report", session_id: session, code: "E_MAP", ...extra } },
  { sleep: 0.3 },
  { exit: 1 },
];

describe.skipIf(!APP || !WORLD)("reports", { timeout: 180_000 }, () => {
  let h: Harness | undefined;
  const app = appSuite({ beforeEach, afterEach }, (errors) => expect(errors).toEqual([]));
  const requests = async (prefix: string): Promise<Request[]> => ((await app.control("requests")) as Request[]).filter((r) => r.path.startsWith(prefix));

  it("a signed crash then exit 1: the wait dialog prepares, then sends; the service gets the question, start, part 1 and completion; nothing stays pending", async () => {
    await app.control("script", { user: USER, occurrenceDecisions: ["send"], occurrenceDelayMs: 1_500, crashReportDelayMs: 6_000 });
    const { root, env } = await prepare(crashing("s_crash1"));
    h = app.h = await app.start({ root, env, init: returningUser });
    await signInByQr(h);
    await launch(h);
    const dialog = h.page.getByTestId("crash-report-dialog");
    await dialog.waitFor({ timeout: 20_000 });
    expect(await dialog.locator("h2").textContent()).toBe("Envoi du rapport d'erreur");
    expect(await dialog.getByTestId("crash-report-gauge").getAttribute("aria-label")).toBe("Préparation du rapport");
    expect(await dialog.locator("b").textContent()).toBe("merci de ne pas quitter l'application");
    await expect.poll(() => dialog.getByTestId("crash-report-gauge").getAttribute("aria-label"), { timeout: 15_000 }).toBe("Envoi du rapport d'erreur");
    // the dialog ignores Escape (checked first, while the service still holds the upload)
    await h.page.keyboard.press("Escape");
    expect(await dialog.isVisible()).toBe(true);
    await shot(h.page, "crash-dialog");
    expect(await axeFindings(h.page)).toEqual([]);
    await dialog.waitFor({ state: "detached", timeout: 30_000 });

    const sent = (await requests("/api/crash-report")).map((r) => `${r.method} ${r.path.replace(/r_[0-9a-f]+/, "<id>")}`);
    expect(sent).toEqual(["POST /api/crash-report/occurrence", "POST /api/crash-report", "PUT /api/crash-report/<id>/part/1", "POST /api/crash-report/<id>/complete"]);
    const question = (await requests("/api/crash-report/occurrence"))[0]!;
    expect(question.auth).toBe("bearer");
    expect(question.body).toMatchObject({ signature: SIGNED.signature, botVersion: "1.2.3", code: "E_MAP", platform: "other", occurrences: 1, localId: null });
    const [report] = (await app.control("crash-reports")) as { completed: boolean; parts: Record<string, { bytes: number }>; meta: { metadata: Record<string, unknown> } }[];
    expect(report!.completed).toBe(true);
    expect(report!.parts["1"]!.bytes).toBeGreaterThan(0);
    expect(await invoke(h, "list_pending_crash_reports")).toEqual([]);
  });

  it("with 'later' the report stays on disk, and the next sign-in sends it", async () => {
    await app.control("script", { user: USER, occurrenceDecisions: ["later", "send"] });
    const { root, env } = await prepare(crashing("s_crash2"));
    h = app.h = await app.start({ root, env, init: returningUser });
    await signInByQr(h);
    await launch(h);
    await h.page.getByTestId("crash-report-dialog").waitFor({ timeout: 20_000 });
    await h.page.getByTestId("crash-report-dialog").waitFor({ state: "detached", timeout: 30_000 });
    const pending = (await invoke(h, "list_pending_crash_reports")) as { localId: string; signature: string }[];
    expect(pending.map((p) => p.signature)).toEqual([SIGNED.signature]);
    expect((await requests("/api/crash-report")).map((r) => r.path)).toEqual(["/api/crash-report/occurrence"]);

    // the next start of the page signs the account in again, which resumes the pending report
    await h.page.reload();
    await h.page.getByTestId("main-screen").waitFor({ timeout: 20_000 });
    await expect.poll(async () => ((await app.control("crash-reports")) as { completed: boolean }[]).map((r) => r.completed), { timeout: 20_000 }).toEqual([true]);
    const second = (await requests("/api/crash-report/occurrence"))[1]!;
    expect(second.body.localId).toBe(pending[0]!.localId);
    await expect.poll(() => invoke(h!, "list_pending_crash_reports"), { timeout: 10_000 }).toEqual([]);
  });

  it("'Signaler un problème' on a generated history: the chosen runs' logs leave as ciphertext, within 512,000 bytes", async () => {
    await app.control("script", { user: USER });
    const { root, env } = await prepare([]);
    execFileSync(GEN_SESSIONS!, ["--profile", "latest", "--seed", "1", "--out", dataRootOf(root)], { stdio: "ignore" });
    h = app.h = await app.start({ root, env, init: returningUser });
    await signInByQr(h);
    await h.page.getByTestId("nav-report-bug").click();
    const dialog = h.page.getByTestId("bug-report-dialog");
    await dialog.waitFor();
    const row = (id: string) => dialog.locator(`[data-testid="bug-report-run"][data-run="${id}"] input[type="checkbox"]`);
    await row("log-20m").waitFor({ timeout: 15_000 });
    // the latest run alone is chosen at first (its neighbours have other names)
    expect(await row("log-none").isChecked()).toBe(true);
    await row("log-none").uncheck();
    await row("log-20m").check();
    await dialog.getByTestId("bug-report-search").fill("LINES");
    expect(await dialog.getByTestId("bug-report-run").count()).toBe(1);
    await row("log-lines").check();
    await dialog.getByTestId("bug-report-search").fill("");
    // the description is short: the counter shows and the send button waits
    await dialog.getByTestId("bug-report-text").fill(DESCRIPTION.slice(0, 149));
    expect(await dialog.getByTestId("bug-report-counter").textContent()).toBe("149 / 150 caractères minimum");
    expect(await dialog.getByTestId("bug-report-send").isDisabled()).toBe(true);
    await dialog.getByTestId("bug-report-text").fill(DESCRIPTION);
    await expect.poll(() => dialog.locator(".spinner").count(), { timeout: 90_000 }).toBe(0).catch(async (e) => {
      await shot(h!.page, "debug-sidebar");
      throw e;
    });
    await shot(h.page, "bug-report-sidebar");
    expect(await axeFindings(h.page)).toEqual([]);
    await dialog.getByTestId("bug-report-send").click();
    await expect.poll(() => dialog.getByTestId("bug-report-send").textContent(), { timeout: 30_000 }).toBe("Rapport envoyé, merci !");
    await shot(h.page, "bug-report-sent");
    await dialog.waitFor({ state: "detached", timeout: 10_000 });

    const [post] = await requests("/api/report");
    const body = post!.body as { description: string; logs: { sessionId: string; sessionName: string; encryptedContent: Record<string, string> }[]; settings?: string; metadata: Record<string, unknown> };
    expect(body.description).toBe(DESCRIPTION);
    expect(body.logs.map((l) => l.sessionId).sort()).toEqual(["log-20m", "log-lines"]);
    for (const log of body.logs) expect(Object.keys(log.encryptedContent).sort()).toEqual(["ciphertextB64", "encryptedKeyAiopsB64", "encryptedKeyB64", "nonceB64", "scheme"]);
    const text = JSON.stringify(body);
    // what the logs carry, once encrypted, stays within the limit of a report's logs
    const carried = body.logs.reduce((n, l) => n + Buffer.from(l.encryptedContent.ciphertextB64!, "base64").length, 0);
    expect(carried).toBeGreaterThan(100_000);
    expect(carried).toBeLessThanOrEqual(512_000);
    // no line of either log in clear
    const lines = readFileSync(join(dataRootOf(root), "sessions", "u1", "2026-01-01", "log-lines", "session.log"), "utf8").split("\n").filter((l) => l.trim().length > 3);
    for (const line of lines) expect(text).not.toContain(line.trim());
    expect(text).not.toContain("Démarrage de sessions");
    // the settings snapshot leaves no token behind
    expect(body.settings ?? "").not.toMatch(/tok_[0-9a-f]{8}/);
    expect(body.metadata).toMatchObject({ userAgent: expect.any(String), timestamp: expect.any(String) });
  });

  it("the sidebar's form takes the focus, names itself, and Escape cancels it, the focus going back", async () => {
    await app.control("script", { user: USER });
    const { root, env } = await prepare([]);
    h = app.h = await app.start({ root, env, init: returningUser });
    await signInByQr(h);
    const entry = h.page.getByTestId("nav-report-bug");
    await entry.focus();
    await entry.press("Enter");
    const dialog = h.page.getByTestId("bug-report-dialog");
    await dialog.waitFor();
    expect(await dialog.getAttribute("role")).toBe("dialog");
    const name = await dialog.evaluate((el) => document.getElementById(el.getAttribute("aria-labelledby") ?? "")?.textContent ?? "");
    expect(name).toBe("Signaler un problème");
    await expect.poll(() => h!.page.evaluate(() => document.activeElement?.getAttribute("data-testid"))).toBe("bug-report-text");
    await dialog.getByText("Aucune session récente").waitFor();
    await h.page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    await expect.poll(() => h!.page.evaluate(() => document.activeElement?.getAttribute("data-testid"))).toBe("nav-report-bug");
    expect(await requests("/api/report")).toEqual([]);
  });

  it("the live run's report attaches the bot's screen output", async () => {
    // an administrator sees the bot's lines on the live screen
    await app.control("script", { user: { ...USER, role: "admin" } });
    const { root, env } = await prepare([...launched("s_live1"), { err: "[GameSetup] prêt" }, { sleep: 60 }]);
    h = app.h = await app.start({ root, env, init: returningUser });
    await signInByQr(h);
    await launch(h);
    await h.page.getByTestId("run-log-line").filter({ hasText: "prêt" }).waitFor({ timeout: 15_000 });
    await h.page.getByTestId("run-bug-report").click();
    const dialog = h.page.getByTestId("bug-report-dialog");
    await dialog.waitFor();
    expect(await dialog.textContent()).toContain("« Forêt d'Astrub »");
    await dialog.getByTestId("bug-report-text").fill(DESCRIPTION);
    await shot(h.page, "bug-report-live");
    expect(await axeFindings(h.page)).toEqual([]);
    await dialog.getByTestId("bug-report-send").click();
    await expect.poll(async () => (await requests("/api/report")).length, { timeout: 20_000 }).toBe(1);
    const [post] = await requests("/api/report");
    const body = post!.body as { logs: { sessionId?: string; sessionName: string }[]; metadata: Record<string, unknown> };
    expect(body.logs.map((l) => l.sessionName)).toContain("Flux écran (stdout/stderr)");
    expect(body.logs.find((l) => l.sessionName === "Flux écran (stdout/stderr)")!.sessionId).toBeUndefined();
    expect(body.metadata).toMatchObject({ mode: "sequence", sessionName: "Forêt d'Astrub" });
    expect(JSON.stringify(body)).not.toContain("[GameSetup] prêt");
    await dialog.waitFor({ state: "detached", timeout: 10_000 });
  });
});
