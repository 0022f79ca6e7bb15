// A newcomer on the demo world: a fresh data root against a development service that serves the
// generated world (PELLMORA_WORLD_DIR), the components installed through the real installer over
// HTTPS, then the bot (the fake bot shipped in the world) started from the UI. The runs after the
// first start from a copy of the data root the test run installed once.
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { APP, WORLD, appSuite, browse, dataRootOf, freshRoot, installedCopy, nextOpened, recordOverlayTexts, shot, startFromTestEntry, worldFacts, type Harness } from "./harness";

type Fact = { argv?: string[] };
const starts = (root: string): string[][] =>
  existsSync(join(root, "record.jsonl"))
    ? readFileSync(join(root, "record.jsonl"), "utf8").split("\n").filter(Boolean).flatMap((l) => ((JSON.parse(l) as Fact).argv ? [(JSON.parse(l) as Fact).argv!] : []))
    : [];
const facts = worldFacts;

const invoke = (h: Harness, cmd: string, args: Record<string, unknown> = {}) =>
  h.page.evaluate(`(async () => { const s = await import("/static/js/shell.js"); return s.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args)}); })()`);

const launchError = async (h: Harness) => ((await h.page.getByTestId("launch-error-title").isVisible()) ? `${await h.page.getByTestId("launch-error-title").textContent()} ${await h.page.getByTestId("launch-error-text").textContent().catch(() => "")}` : "");

/** The welcome dialog of a new account has its own tests; the overlay's texts are recorded. */
const init = async (page: Harness["page"]) => {
  await recordOverlayTexts(page);
  await page.addInitScript(() => localStorage.setItem("pellmora_welcome_v2_u-joueur", "1"));
};
const overlayTexts = (h: Harness) => h.page.evaluate("window.__overlayTexts") as Promise<string[]>;

/** Signs in through the system browser and waits until the components are installed. */
async function installFresh(app: ReturnType<typeof appSuite>): Promise<Harness> {
  const root = freshRoot();
  await app.control("script", { filesDelayMs: { "worldmap-tiles": 2500 } });
  const h = (app.h = await app.start({ root, init, env: { FAKEBOT_RECORD: join(root, "record.jsonl") } }));
  await h.page.getByTestId("signin-google").click();
  await browse(h, await nextOpened(h, 0));
  // the world map's archive is held back a moment, so the picture shows its step of the install
  await h.page.getByTestId("overlay-text").filter({ hasText: "Téléchargement de la carte du monde" }).waitFor({ timeout: 120_000 });
  await shot(h.page, "demo-install");
  await expect.poll(async () => (await overlayTexts(h)).some((t) => t.startsWith("Téléchargement de la carte du monde")), { timeout: 120_000 }).toBe(true);
  await h.page.getByTestId("main-screen").waitFor({ timeout: 180_000 });
  const texts = await overlayTexts(h);
  for (const step of ["Téléchargement du moteur du bot …", "Installation des données de navigation …", "Téléchargement de la carte du monde …"])
    expect(texts.some((t) => t.startsWith(step.slice(0, -2))), step).toBe(true);
  return h;
}

/** Signs in on a copy of the run's installed data root: the probe finds every component, nothing downloads. */
async function installedBefore(app: ReturnType<typeof appSuite>): Promise<Harness> {
  const root = await installedCopy();
  const h = (app.h = await app.start({ root, init, env: { FAKEBOT_RECORD: join(root, "record.jsonl") } }));
  await h.page.getByTestId("signin-google").click();
  await browse(h, await nextOpened(h, 0));
  await h.page.getByTestId("main-screen").waitFor({ timeout: 60_000 });
  expect((await overlayTexts(h)).filter((t) => t.startsWith("Téléchargement"))).toEqual([]);
  return h;
}

const openDungeon = () => String((facts().dungeons as { id: number; locked: boolean }[]).find((d) => !d.locked)?.id ?? "");

describe.skipIf(!APP || !WORLD)("the demo world", () => {
  const app = appSuite({ beforeEach, afterEach }, (errors) => expect(errors).toEqual([]), { world: WORLD });

  it("a newcomer signs in, watches the components install and reaches the main screen with the world's tiles; the character sync starts the bot, which reports the roster", async () => {
    const h = await installFresh(app);
    const source = (await invoke(h, "get_worldmap_tiles_source")) as { dir?: string } | null;
    expect(source?.dir).toBe(join(dataRootOf(h.root), "components", "worldmap-tiles", "universal"));
    await h.page.waitForFunction(() => !!window.__pellmoraRun);
    await h.page.evaluate(() => void window.__pellmoraRun!.sync());
    // the character sync is allowed by the service's switches: it starts the installed bot
    await expect.poll(() => starts(h.root).length, { timeout: 30_000 }).toBe(1);
    // and the bot's demo scenario reports the roster, which the application keeps
    await expect.poll(async () => JSON.stringify(await invoke(h, "list_account_rosters")), { timeout: 60_000 }).toContain("compte-demo");
  }, 300_000);

  it("a dungeon from the test entry starts the bot that the world installed", async () => {
    const h = await installedBefore(app);
    const dungeon = openDungeon();
    expect(dungeon).not.toBe("");
    await startFromTestEntry(h, { name: "Donjon", mode: "dungeon", id: dungeon });
    expect(await launchError(h)).toBe("");
    await expect.poll(() => starts(h.root).length, { timeout: 30_000 }).toBe(1);
    expect(starts(h.root)[0]!.join(" ")).toContain(dungeon);
    await h.page.getByTestId("live-view").waitFor();
  }, 300_000);

  it("without the switches in the account's profile the dungeon's start is refused by the backend, and the launch error tells why", async () => {
    await app.control("script", { featureSwitches: null });
    const h = await installedBefore(app);
    await startFromTestEntry(h, { name: "Donjon", mode: "dungeon", id: openDungeon() });
    // the refusal replaces the launch checklist: it is read in the launch error dialog
    await h.page.getByTestId("launch-error-dialog").waitFor({ timeout: 30_000 });
    expect(await h.page.getByTestId("launch-error-text").textContent()).toContain("Dungeons are not available yet");
    expect(await h.page.getByTestId("launch-checklist").count()).toBe(0);
    expect(starts(h.root)).toEqual([]);
    await shot(h.page, "demo-start-refused");
    }, 300_000);
});
