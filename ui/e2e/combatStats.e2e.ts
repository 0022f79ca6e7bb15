// The combat statistics against the real backend and the generator's latest root (account u1,
// seed 7): the "Combat" view's tally, "Combat par combat" with the same counts, the fight replay
// of the newest combat (a real journal) played to its end, a stand-in replay that is not a fight
// journal, the "Bestiaire" view, and the "Donjons", "Chasses", "Inventaire" and "Vente" views; on the scale root, the
// combats are read for the window only, in pages.
import { execFileSync } from "node:child_process";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { axeFindings } from "./axe";
import { APP, appSuite, dataRootOf, freshRoot, returningUser, shot, signInByQr, type Harness } from "./harness";

const GEN = process.env.PELLMORA_GEN_SESSIONS;
const U1 = { id: "u1", email: "u1@example.com", name: "Joueur", image: null, role: "user" };

describe.skipIf(!APP || !GEN)("combat statistics", () => {
  let h: Harness | undefined;
  const app = appSuite({ beforeEach, afterEach }, (errors) => expect(errors).toEqual([]));

  it("latest root: the combat tally, fight by fight, the replay of a fight, and the bestiary", async () => {
    const root = freshRoot();
    execFileSync(GEN!, ["--profile", "latest", "--seed", "7", "--out", dataRootOf(root)], { stdio: "ignore" });
    await app.control("script", { user: U1 });
    h = app.h = await app.start({ root, init: returningUser });
    await signInByQr(h);
    const page = h.page;
    await page.getByTestId("nav-stats").click();
    await page.getByTestId("stats-overlay").waitFor();
    await page.getByTestId("stats-period-all").click();
    await page.getByRole("switch", { name: "Afficher les sessions sans gain" }).check();
    await page.getByTestId("stats-axis-combat").click({ timeout: 15_000 });
    await page.getByTestId("stats-combat-band").waitFor({ timeout: 15_000 });
    const kpi = (id: string) => page.getByTestId(id).locator(".stats-kpi-value").textContent();
    await expect.poll(() => kpi("stats-combat-count"), { timeout: 15_000 }).toBe("46");
    expect([await kpi("stats-combat-won"), await kpi("stats-combat-lost"), await kpi("stats-combat-surrendered")]).toEqual(["16", "10", "6"]);
    const list = page.getByTestId("stats-combat-list");
    const tabs = await list.getByRole("tab").allTextContents();
    expect(tabs).toEqual(["Tous (46)", "Victoires (16)", "Défaites (10)", "Redditions (6)"]);
    await list.getByRole("tab", { name: "Redditions (6)" }).click();
    await expect.poll(() => list.getByTestId("stats-combat-row").count()).toBe(6);
    await list.getByRole("tab", { name: "Tous (46)" }).click();
    await expect.poll(() => list.getByTestId("stats-combat-row").count()).toBe(46);
    // the period's progress of the combat gains, at most 16 slots
    const combatPeriod = page.getByTestId("stats-view-combat").getByTestId("stats-period-progress");
    await combatPeriod.getByTestId("stats-regularity").waitFor();
    expect(Number(await combatPeriod.getByTestId("stats-period-chart").getAttribute("data-points"))).toBeLessThanOrEqual(16);
    await shot(page, "stats-combat");
    expect(await axeFindings(page)).toEqual([]);

    // the newest combat (first in the default order) carries the real journal
    const rows = list.getByTestId("stats-combat-row");
    await rows.first().getByRole("button").first().click();
    await list.getByTestId("stats-combat-detail").getByTestId("stats-replay-open").click();
    const replay = page.getByTestId("stats-replay");
    await replay.getByTestId("stats-replay-viewer").waitFor({ timeout: 15_000 });
    expect(await replay.getByTestId("stats-replay-stage").textContent()).toBe("Placement");
    await replay.getByTestId("stats-replay-speed-4").click();
    await expect.poll(() => replay.getByTestId("stats-replay-viewer").getAttribute("data-playing"), { timeout: 15_000 }).toBe("false");
    const viewer = replay.getByTestId("stats-replay-viewer");
    expect(await viewer.getAttribute("data-time")).toBe(await viewer.getAttribute("data-end"));
    expect(await replay.getByTestId("stats-replay-stage").textContent()).toBe("Tour 1");
    expect(await replay.getByTestId("stats-replay-standing").textContent()).toBe("Monstres debout : 0 / 1");
    expect(await replay.getByTestId("stats-replay-facts").textContent()).toContain("K.-O.");
    // the bot's fighter name is text, never markup
    expect(await replay.getByTestId("stats-replay-card").first().locator("strong").textContent()).toBe("Héros <b>gras</b>");
    expect(await replay.locator("b").count()).toBe(0);
    await shot(page, "replay-end");
    expect(await axeFindings(page)).toEqual([]);
    await page.keyboard.press("Escape");
    await replay.waitFor({ state: "detached" });
    await page.getByTestId("stats-overlay").waitFor();

    // another combat with a stored replay: the generator's stand-in is not a fight journal
    await rows.first().getByRole("button").first().click();
    let found = false;
    for (let i = 1; i < (await rows.count()) && !found; i++) {
      await rows.nth(i).getByRole("button").first().click();
      const open = list.getByTestId("stats-combat-detail").getByTestId("stats-replay-open");
      if (await open.count()) {
        await open.click();
        await replay.getByTestId("stats-replay-unavailable").waitFor({ timeout: 15_000 });
        expect(await replay.getByTestId("stats-replay-unavailable").textContent()).toBe("Rejeu indisponible");
        found = true;
      }
    }
    expect(found).toBe(true);
    await page.keyboard.press("Escape");
    await replay.waitFor({ state: "detached" });

    await page.getByTestId("stats-axis-bestiary").click();
    await page.getByTestId("stats-view-bestiary").waitFor();
    await page.getByTestId("stats-bestiary-met").waitFor();
    await shot(page, "stats-bestiary");
    expect(await axeFindings(page)).toEqual([]);

    // only dungeon and circuit sessions count: 6 of 6 over dungeons 1, 2, 3
    await page.getByTestId("stats-axis-dungeons").click();
    await page.getByTestId("stats-dungeon-band").waitFor({ timeout: 15_000 });
    await expect.poll(() => kpi("stats-dungeon-completed")).toBe("6 / 6");
    await page.getByTestId("stats-view-dungeons").getByTestId("stats-period-progress").getByTestId("stats-regularity").waitFor();
    // "Au global" and the top of the dungeons, re-sorted by experience per hour
    await page.getByTestId("stats-dungeon-overall").waitFor();
    await expect.poll(() => page.getByTestId("stats-dungeon-top-row").count()).toBe(3);
    await page.getByTestId("stats-dungeon-top-tab-experience").click();
    expect(await page.getByTestId("stats-dungeon-top-tab-experience").getAttribute("aria-selected")).toBe("true");
    expect((await page.getByTestId("stats-dungeon-row").locator("td:first-child").allTextContents()).sort()).toEqual(["Donjon n°1", "Donjon n°2", "Donjon n°3"]);
    await page.getByTestId("stats-dungeon-run").first().getByRole("button").click();
    await page.getByTestId("stats-dungeon-detail").waitFor();
    await shot(page, "stats-dungeons");
    expect(await axeFindings(page)).toEqual([]);

    await page.getByTestId("stats-axis-hunts").click();
    await page.getByTestId("stats-hunt-band").waitFor({ timeout: 15_000 });
    await expect.poll(() => kpi("stats-hunt-count")).toBe("3");
    await page.getByTestId("stats-hunt-row").first().getByRole("button").click();
    await page.getByTestId("stats-hunt-detail").getByTestId("stats-hunt-reward").waitFor();
    await shot(page, "stats-hunts");
    expect(await axeFindings(page)).toEqual([]);

    await page.getByTestId("stats-axis-inventory").click();
    await page.getByTestId("stats-inventory-band").waitFor({ timeout: 15_000 });
    expect(await page.getByTestId("stats-inventory-group").count()).toBeGreaterThan(0);
    // a category unfolds into its first rows (at most twelve)
    const categories = page.getByTestId("stats-inventory-categories");
    await categories.locator("button.stats-unfold").first().click();
    await expect.poll(() => categories.getByTestId("stats-inventory-category-row").count()).toBeGreaterThan(0);
    expect(await categories.getByTestId("stats-inventory-category-row").count()).toBeLessThanOrEqual(12);
    await shot(page, "stats-inventory");
    expect(await axeFindings(page)).toEqual([]);

    await page.getByTestId("stats-axis-sale").click();
    await page.getByTestId("stats-sale-band").waitFor({ timeout: 15_000 });
    expect(await page.getByTestId("stats-sale-incomplete").count()).toBe(0);
    expect(await page.getByTestId("stats-sale-treasury").textContent()).toContain("Banque");
    // lots on sale over the period, beside the houses' maximum lots
    expect(await page.getByTestId("stats-sale-lots-on-sale").textContent()).toMatch(/^Lots en vente[\d\u00a0]+ \/ [\d\u00a0]+Au plus [\d\u00a0]+ lots? dans les hôtels de vente$/);
    // the lots against the market's cheapest, the visits, and an item's market prices unfolded
    await page.getByTestId("stats-sale-undercut").waitFor();
    expect(await page.getByTestId("stats-sale-visits").getByRole("heading", { level: 3 }).textContent()).toBe("Visite par visite");
    await page.getByTestId("stats-sale-item").first().getByRole("button").click();
    await page.getByTestId("stats-sale-item-prices").waitFor();
    await shot(page, "stats-sale");
    expect(await axeFindings(page)).toEqual([]);
  });

  it("scale root: the combat view reads the combats of the newest 500 sessions in pages of at most 200 ids", async () => {
    const root = freshRoot();
    execFileSync(GEN!, ["--profile", "scale", "--seed", "7", "--out", dataRootOf(root)], { stdio: "ignore" });
    await app.control("script", { user: U1 });
    h = app.h = await app.start({ root, init: returningUser });
    const calls: string[][] = [];
    h.page.on("request", (r) => {
      if (r.method() === "POST" && r.url().includes("get_sessions_combats")) calls.push((JSON.parse(r.postData() ?? "{}") as { sessionIds: string[] }).sessionIds);
    });
    await signInByQr(h);
    const page = h.page;
    await page.getByTestId("nav-stats").click();
    await page.getByTestId("stats-period-all").click();
    await page.getByRole("switch", { name: "Afficher les sessions sans gain" }).check();
    await page.getByTestId("stats-axis-combat").click({ timeout: 60_000 });
    await page.getByTestId("stats-combat-band").waitFor({ timeout: 60_000 });
    await page.getByTestId("stats-view-combat").getByTestId("stats-sample-note").waitFor({ timeout: 60_000 });
    await expect.poll(() => calls.flat().length, { timeout: 60_000 }).toBe(500);
    expect(Math.max(...calls.map((c) => c.length))).toBeLessThanOrEqual(200);
    expect(new Set(calls.flat()).size).toBe(500);
    // generating the scale root and reading 500 sessions' combats takes a while on a loaded machine
  }, 240_000);
});
