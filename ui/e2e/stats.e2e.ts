// The statistics overlay against the real backend and sessions.db roots written by the
// generator (account u1, seed 7): the latest root's list, a session's recap and timeline, a
// deletion; the hostile root's failing totals; the scale root's paged loads; and the uploads of
// the account's statistics at sign-in and after a run stops.
import { execFileSync } from "node:child_process";
import { mkdirSync, rmSync } from "node:fs";
import type { Page } from "playwright-core";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { axeFindings } from "./axe";
import { APP, WORLD, appSuite, dataRootOf, freshRoot, mapOfDemoWorld, returningUser, shot, signInByQr, type Harness } from "./harness";
import { launch, launched, prepare } from "./runs";

const GEN = process.env.PELLMORA_GEN_SESSIONS;
const U1 = { id: "u1", email: "u1@example.com", name: "Joueur", image: null, role: "user" };
/** A fresh application folder whose data root holds a generated sessions.db. */
function generatedRoot(profile: string, extra: string[] = []): string {
  const root = freshRoot();
  execFileSync(GEN!, ["--profile", profile, "--seed", "7", "--out", dataRootOf(root), ...extra], { stdio: "ignore" });
  return root;
}

/** The session ids of every get_sessions_activity call the page makes. */
function recordActivityCalls(page: Page): string[][] {
  const calls: string[][] = [];
  page.on("request", (r) => {
    if (r.method() === "POST" && r.url().includes("get_sessions_activity")) calls.push((JSON.parse(r.postData() ?? "{}") as { sessionIds: string[] }).sessionIds);
  });
  return calls;
}

const openStats = async (h: Harness) => {
  await h.page.getByTestId("nav-stats").click();
  await h.page.getByTestId("stats-overlay").waitFor();
};
const uploads = async (control: (path: string) => Promise<any>) => ((await control("requests")) as { path: string; method: string }[]).filter((r) => r.path === "/api/user/bot-sessions" && r.method === "PUT").length;
const shownCount = async (h: Harness) => Number((await h.page.getByTestId("stats-scope-all").textContent())!.match(/\((\d+)\)/)![1]);

describe.skipIf(!APP || !GEN)("statistics", () => {
  let h: Harness | undefined;
  const app = appSuite({ beforeEach, afterEach }, (errors) => expect(errors).toEqual([]));

  it("latest root: all sessions, a session's recap and timeline, deletion; the uploads at sign-in", async () => {
    await app.control("script", { user: U1 });
    h = app.h = await app.start({ root: generatedRoot("latest"), init: returningUser });
    await signInByQr(h);
    // sign-in sends the recent sessions (the dungeon runs among them) and the sale days
    await expect.poll(async () => (await app.control("requests")).filter((r: { path: string }) => r.path === "/api/user/bot-sessions").length, { timeout: 15_000 }).toBeGreaterThan(0);
    const requests = await app.control("requests");
    const upload = requests.find((r: { path: string }) => r.path === "/api/user/bot-sessions");
    expect(upload.method).toBe("PUT");
    expect(upload.auth).toBe("bearer");
    const kinds = (upload.body.sessions as { kind: string }[]).map((s) => s.kind);
    expect(kinds.every((k) => ["sequence", "circuit", "dungeon"].includes(k))).toBe(true);
    expect(kinds.filter((k) => k === "dungeon")).toHaveLength(6);
    await expect.poll(async () => (await app.control("requests")).filter((r: { path: string }) => r.path === "/api/user/auction-sales-days").length).toBeGreaterThan(0);

    await openStats(h);
    await expect.poll(() => h!.page.getByTestId("stats-subtitle").textContent()).toBe("Toutes les sessions");
    await h.page.getByTestId("stats-period-all").click();
    await h.page.getByRole("switch", { name: "Afficher les sessions sans gain" }).check();
    await expect.poll(() => shownCount(h!)).toBe(30);
    await h.page.getByTestId("stats-group-older").waitFor();
    await expect.poll(() => h!.page.getByTestId("stats-group-older").textContent()).toBe("Plus ancien");
    await h.page.getByTestId("stats-view-global").waitFor();
    // the generated runs come from file routes: their cards name their kind and offer no action
    const firstCard = h.page.getByTestId("stats-card").first();
    expect(await firstCard.getAttribute("data-kind")).not.toBeNull();
    expect(await h.page.getByTestId("stats-card-play").count()).toBe(0);
    // each card shows its four figure slots, worded for its session, once its data is in
    const figures = firstCard.getByTestId("stats-card-figures");
    await expect.poll(() => figures.getAttribute("aria-busy"), { timeout: 15_000 }).toBeNull();
    expect(await figures.locator(".figure-slot").count()).toBe(4);
    expect(await figures.locator('[data-slot="kamasPerHour"]').getAttribute("title")).toBe("Kamas gagnés par heure, dépenses déduites, sur cette session");
    await shot(h.page, "stats-global");
    expect(await axeFindings(h.page)).toEqual([]);

    await h.page.getByTestId("stats-session-row").first().click();
    await h.page.getByTestId("stats-view-session").waitFor();
    await h.page.getByTestId("stats-session-recap").waitFor({ timeout: 15_000 });
    await h.page.getByRole("heading", { name: "Chronologie" }).waitFor();
    await shot(h.page, "stats-session");
    expect(await axeFindings(h.page)).toEqual([]);

    await h.page.getByTestId("stats-delete").click();
    const dialog = h.page.getByTestId("stats-delete-dialog");
    await dialog.waitFor();
    await expect.poll(() => dialog.getByRole("heading").textContent()).toBe("Supprimer cette session ?");
    await dialog.getByRole("button", { name: "Supprimer", exact: true }).click();
    await expect.poll(() => shownCount(h!), { timeout: 15_000 }).toBe(29);
    await h.page.getByTestId("stats-view-global").waitFor();
    // Escape closes the overlay when no session is shown
    await h.page.keyboard.press("Escape");
    await h.page.getByTestId("stats-overlay").waitFor({ state: "detached" });
  });

  it("hostile root: the sessions are listed although the summary and totals fail", async () => {
    await app.control("script", { user: U1 });
    h = app.h = await app.start({ root: generatedRoot("hostile"), init: returningUser });
    await signInByQr(h);
    await openStats(h);
    await h.page.getByTestId("stats-period-all").click();
    await h.page.getByRole("switch", { name: "Afficher les sessions sans gain" }).check();
    await expect.poll(() => shownCount(h!), { timeout: 15_000 }).toBe(45);
    expect(await h.page.getByTestId("stats-no-data").count()).toBe(0);
  });

  it("scale root: every activity load carries at most 200 ids, and the view says it is sampled", async () => {
    await app.control("script", { user: U1 });
    h = app.h = await app.start({ root: generatedRoot("scale"), init: returningUser });
    const calls = recordActivityCalls(h.page);
    await signInByQr(h);
    await openStats(h);
    await h.page.getByTestId("stats-period-all").click();
    await h.page.getByRole("switch", { name: "Afficher les sessions sans gain" }).check();
    await h.page.getByTestId("stats-sample-note").waitFor({ timeout: 60_000 });
    expect(await h.page.getByTestId("stats-sample-note").textContent()).toMatch(/^Calculé sur les \d+ sessions les plus récentes de la période$/);
    await expect.poll(() => h!.page.getByTestId("stats-loading-sessions").count(), { timeout: 60_000 }).toBe(0);
    expect(calls.length).toBeGreaterThan(0);
    expect(Math.max(...calls.map((c) => c.length))).toBeLessThanOrEqual(200);
    // the window of the set view is the newest 500 sessions: three pages
    expect(calls.flat().length).toBeLessThan(1000);
    // no chart draws more than 40 sessions, nor the period more than 16 slots
    const points = await h.page.locator(".stats-chart").evaluateAll((els) => els.map((e) => [e.getAttribute("data-testid"), Number(e.getAttribute("data-points"))] as const));
    expect(points.length).toBeGreaterThan(0);
    for (const [id, n] of points) expect(n).toBeLessThanOrEqual(id === "stats-period-chart" ? 16 : 40);
  });

  it.skipIf(!WORLD)("a fake-bot run that stops sends the recent sessions again", async () => {
    await app.control("script", { user: U1 });
    const { root, env } = await prepare([...launched("s_stats"), { sleep: 1 }, { exit: 0 }], { library: true });
    const generated = freshRoot();
    execFileSync(GEN!, ["--profile", "latest", "--seed", "7", "--out", generated], { stdio: "ignore" });
    mkdirSync(`${dataRootOf(root)}/sessions`, { recursive: true });
    execFileSync("cp", ["-a", "--", `${generated}/sessions/.`, `${dataRootOf(root)}/sessions/`]);
    rmSync(generated, { recursive: true, force: true });
    h = app.h = await app.start({ root, env, init: returningUser });
    await signInByQr(h);
    await expect.poll(() => uploads(app.control), { timeout: 15_000 }).toBe(1);
    await launch(h);
    // the start and the stop each ask a full send
    await expect.poll(() => uploads(app.control), { timeout: 30_000 }).toBeGreaterThanOrEqual(3);
  });
});

describe.skipIf(!APP || !WORLD)("a route's statistics", () => {
  const app = appSuite({ beforeEach, afterEach }, (errors) => expect(errors).toEqual([]), { world: WORLD });

  it("the catalogue row's statistics button opens the statistics of that sequence", async () => {
    const h = await mapOfDemoWorld(app);
    const row = h.page.getByTestId("catalogue-sequence").getByTestId("catalogue-row-demo-foret");
    await row.waitFor({ timeout: 20_000 });
    // the row's figure slots: the sequence was never run, so none has a value
    const slots = row.getByTestId("catalogue-figures-demo-foret");
    await expect.poll(() => slots.getAttribute("aria-busy"), { timeout: 15_000 }).toBeNull();
    expect(await slots.locator(".figure-slot-value").allTextContents()).toEqual(["–", "–", "–", "–"]);
    expect(await slots.locator('[data-slot="resourcesPerHour"]').getAttribute("title")).toBe("Ressources récoltées par heure");
    await shot(h.page, "catalogue-figures");
    await row.getByRole("button", { name: "Statistiques — Forêt du matin" }).dispatchEvent("click");
    await h.page.getByTestId("stats-overlay").waitFor();
    await expect.poll(() => h.page.getByTestId("stats-subtitle").textContent()).toBe("Forêt du matin · Séquence");
    // the demo world's sequence was never run
    await h.page.getByTestId("stats-no-data").waitFor({ timeout: 15_000 });
    await h.page.keyboard.press("Escape");
    await h.page.getByTestId("stats-overlay").waitFor({ state: "detached" });
  });
});
