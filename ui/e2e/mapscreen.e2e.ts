// The map screen against the real backend: the sequence catalogue of world 1 with its search,
// sort sections and category filter (the map's shown ids follow), the advanced search's strong
// matches, the game status, the roster menu, the mode cycle and the rail kept across a reload,
// and the guide opened in the system browser.
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { axeFindings } from "./axe";
import { APP, WORLD, appSuite, browse, dataRootOf, installedCopy, nextOpened, returningUser, shot, signInByQr, type Harness } from "./harness";
import { invoke, launched, prepare, starts } from "./runs";

const HOSTILE = "<b>gras</b>";

/** Three own sequences on maps of world 1: one through woods, one through ores, one without resources. */
function seedSequences(root: string): void {
  const db = join(dataRootOf(root), "topology", "topology.db");
  const script = `
import sqlite3, sys
c = sqlite3.connect(sys.argv[1])
maps = [r[0] for r in c.execute("SELECT map_id FROM game_maps WHERE world_map = 1 AND map_id NOT IN (SELECT map_id FROM harvest_resources) ORDER BY map_id LIMIT 5")]
assert len(maps) == 5, maps
rows = [("user_forest", "Forêt d'Astrub", maps[0:2], ("bois_de_frene", "Bucheron")), ("user_mine", "Mine d'Amakna", maps[2:4], ("fer", "Mineur")), ("user_text", sys.argv[2], maps[4:5], None)]
for i, (sid, name, steps, res) in enumerate(rows, start=1):
    c.execute("INSERT INTO sequences (id, sequence_id, name, is_default, created_at, updated_at, user_id, cloud_pending) VALUES (?, ?, ?, 0, '2024-05-01T10:00:00', '2024-05-01T10:00:00', NULL, 0)", (100 + i, sid, name))
    for order, m in enumerate(steps, start=1):
        c.execute("INSERT INTO sequence_steps (sequence_id, map_id, step_order, direction) VALUES (?, ?, ?, NULL)", (100 + i, m, order))
        if res: c.execute("INSERT INTO harvest_resources (map_id, cell_id, resource_type, profession) VALUES (?, 100, ?, ?)", (m, res[0], res[1]))
c.commit()
`;
  execFileSync("python3", ["-c", script, db, HOSTILE]);
}

/** An own sequence along the steps of the demo's forest, open to the builder. */
function seedEditable(root: string): void {
  const db = join(dataRootOf(root), "topology", "topology.db");
  const script = `
import sqlite3, sys
c = sqlite3.connect(sys.argv[1])
steps = [r[0] for r in c.execute("SELECT map_id FROM sequence_steps WHERE sequence_id = (SELECT id FROM sequences WHERE sequence_id = 'demo-foret') ORDER BY step_order")]
assert len(steps) >= 2, steps
c.execute("INSERT INTO sequences (id, sequence_id, name, is_default, created_at, updated_at, user_id, cloud_pending) VALUES (200, 'user_edit', 'Bois du matin', 0, '2024-05-01T10:00:00', '2024-05-01T10:00:00', NULL, 0)")
for order, m in enumerate(steps, start=1):
    c.execute("INSERT INTO sequence_steps (sequence_id, map_id, step_order, direction) VALUES (200, ?, ?, NULL)", (m, order))
c.commit()
`;
  execFileSync("python3", ["-c", script, db]);
}

// The own sequence "Bois du matin" opened in its builder, on its settings tab.
async function openEditableSettings(app: ReturnType<typeof appSuite>, opts: { before?: (h: Harness) => Promise<void> } = {}): Promise<Harness> {
  const { root, env } = await prepare([]);
  seedEditable(root);
  const h = (app.h = await app.start({ root, env, init: returningUser }));
  await signInByQr(h);
  await opts.before?.(h);
  const page = h.page;
  const catalogue = page.getByTestId("catalogue-sequence");
  await catalogue.getByTestId("catalogue-row-user_edit").waitFor({ timeout: 20_000 });
  await catalogue.getByTestId("catalogue-row-user_edit").getByRole("button", { name: "Configurer — Bois du matin" }).click();
  await expect.poll(() => page.getByTestId("map-topbar").getAttribute("data-bar")).toBe("sequence-builder");
  await page.getByTestId("entity-tab-settings").click();
  return h;
}

const rowIds = (page: import("playwright-core").Page) =>
  page.locator("[data-testid^=catalogue-row-]").evaluateAll((els) => els.map((e) => e.getAttribute("data-testid")!.replace("catalogue-row-", "")).sort());
const visibleIds = (page: import("playwright-core").Page) =>
  page.evaluate(() => ((window as unknown as { __pellmoraVisibleIds: () => Record<string, string[] | null> }).__pellmoraVisibleIds().sequence ?? []).slice().sort());

describe.skipIf(!APP || !WORLD)("the map screen", () => {
  const app = appSuite({ beforeEach, afterEach }, (errors) => expect(errors).toEqual([]));

  it("lists world 1's sequences, searches, sorts into letter sections, filters by profession, finds by resource, shows the game status and keeps the rail", async () => {
    const { root, env } = await prepare([]);
    seedSequences(root);
    const h = (app.h = await app.start({ root, env, init: returningUser }));
    await signInByQr(h);
    const page = h.page;

    // the sequence mode is home: the catalogue lists world 1's sequences (the demo's and ours), names as text
    const catalogue = page.getByTestId("catalogue-sequence");
    await catalogue.getByTestId("catalogue-row-user_text").waitFor({ timeout: 20_000 });
    const listed = (await invoke(h, "list_sequences")) as { id: string; name: string; categories: string[]; world_map?: number | null }[];
    const world1 = listed.filter((s) => (s.world_map ?? 1) === 1);
    const all = world1.map((s) => s.id).sort();
    expect(all.filter((id) => id.startsWith("demo-")).length).toBeGreaterThan(0);
    expect(all).toEqual(expect.arrayContaining(["user_forest", "user_mine", "user_text"]));
    expect(await rowIds(page)).toEqual(all);
    expect(await catalogue.locator('[data-testid="catalogue-row-user_text"] .name').textContent()).toBe(HOSTILE);
    expect(await catalogue.locator("b").count()).toBe(0);
    expect(await page.getByTestId("breadcrumb-mode").textContent()).toBe("Séquences");
    expect(await page.getByTestId("nav-mode-sequences").getAttribute("aria-current")).toBe("page");

    // a row's detail: its resources with their shares, then the route focused; a second click folds it
    await catalogue.getByTestId("catalogue-open-user_forest").click();
    const detail = catalogue.getByTestId("catalogue-detail-user_forest");
    await detail.getByTestId("catalogue-detail-resources").waitFor({ timeout: 15_000 });
    expect(await detail.getByTestId("catalogue-detail-resources").innerText()).toMatch(/Bois de Frêne\s+2 · 100 %/);
    await expect.poll(() => catalogue.getByTestId("catalogue-row-user_forest").getAttribute("class")).toContain("focused");
    expect(await catalogue.getByTestId("catalogue-open-user_forest").getAttribute("aria-expanded")).toBe("true");
    await catalogue.getByTestId("catalogue-open-user_forest").click();
    await detail.waitFor({ state: "detached" });
    expect(await catalogue.getByTestId("catalogue-row-user_forest").getAttribute("class")).not.toContain("focused");

    // typing narrows the list
    await page.getByTestId("catalogue-search").fill("amakna");
    await expect.poll(() => rowIds(page)).toEqual(world1.filter((s) => /amakna/i.test(s.name)).map((s) => s.id).sort());
    expect(await rowIds(page)).toContain("user_mine");
    await page.getByTestId("catalogue-search").fill("");
    await expect.poll(() => rowIds(page)).toEqual(all);

    // "Trier" → "A → Z": letter sections, anything not a letter under "#"
    await page.getByRole("combobox", { name: "Trier" }).selectOption({ label: "A → Z" });
    await page.getByTestId("catalogue-section-letter:F").waitFor();
    const sections = await catalogue.locator("[data-testid^=catalogue-section-]").evaluateAll((els) => els.map((e) => e.getAttribute("data-testid")!.replace("catalogue-section-letter:", "")));
    expect(sections[0]).toBe("#");
    expect(sections).toEqual(expect.arrayContaining(["F", "M"]));
    expect(sections.slice(1)).toEqual([...sections.slice(1)].sort());
    await shot(page, "map-catalogue");
    expect(await axeFindings(page, "[data-testid=main-screen]")).toEqual([]);

    // the filter: nothing set, the professions with their route counts; one keeps its routes only
    await page.getByTestId("catalogue-filter").click();
    const panel = page.getByTestId("catalogue-filter-panel");
    await panel.waitFor();
    expect(await panel.getByRole("heading", { name: "Filtre" }).count()).toBe(1);
    expect(await panel.getByText("Aucun filtre posé").count()).toBe(1);
    expect(await panel.getByRole("heading", { name: "Métiers" }).count()).toBe(1);
    const woods = world1.filter((s) => s.categories.includes("bois")).map((s) => s.id).sort();
    expect(woods).toContain("user_forest");
    expect(woods).not.toContain("user_mine");
    expect(await panel.getByTestId("filter-category-bois").innerText()).toMatch(new RegExp(`Bois\\s+${woods.length} parcours`));
    await panel.getByTestId("filter-category-bois").click();
    await expect.poll(() => rowIds(page)).toEqual(woods);
    await expect.poll(() => visibleIds(page)).toEqual(woods);
    expect(await page.getByTestId("catalogue-filter-count").textContent()).toBe("1");
    expect(await axeFindings(page, "[data-testid=catalogue-filter-panel]")).toEqual([]);
    await panel.getByRole("button", { name: "Réinitialiser" }).click();
    await expect.poll(() => visibleIds(page)).toEqual(all);
    await page.keyboard.press("Escape");
    await panel.waitFor({ state: "detached" });

    // the advanced search: choosing a resource lists the routes harvesting it under "Forte correspondance"
    await page.getByTestId("ouvrir-recherche").click();
    const search = page.getByTestId("advanced-search");
    await search.waitFor();
    expect(await page.getByTestId("map-topbar").getAttribute("data-bar")).toBe("search");
    await search.locator("summary", { hasText: "Minerais" }).click();
    await search.getByTestId("search-type-fer").click();
    const high = search.getByTestId("search-section-high");
    await high.getByTestId("search-result-user_mine").waitFor();
    expect(await high.getByRole("heading").first().textContent()).toBe("Forte correspondance");
    expect(await search.getByTestId("search-result-user_forest").count()).toBe(0);
    // the loot offered is the resources (item category 2) the library's monsters drop, as the backend tells
    const circuitsListed = (await invoke(h, "list_circuits")) as { monster_ids?: number[] }[];
    const held = [...new Set([...(listed as { monster_ids?: number[] }[]), ...circuitsListed].flatMap((s) => s.monster_ids ?? []))];
    const dropped = held.length ? ((await invoke(h, "list_monster_drops", { monsterIds: held })) as { item_id: number }[]) : [];
    const dropIds = [...new Set(dropped.map((d) => d.item_id))];
    const refs = dropIds.length ? ((await invoke(h, "list_items_refdata", { itemIds: dropIds })) as { itemId: number; typeId: number; categoryId: number }[]) : [];
    const resources = refs.filter((r) => r.categoryId === 2).map((r) => r.itemId);
    // the loot is the harvest tab's other origin; the chosen ore keeps its results meanwhile
    await search.getByTestId("search-origin-loot").click();
    expect(await search.getByTestId("search-criteria-harvest-count").textContent()).toBe("1");
    const loot = search.getByTestId("search-loot");
    await loot.waitFor();
    await expect.poll(() => loot.textContent()).not.toContain("Chargement");
    // the library's monsters drop their parts (a resource type of their own): one choice per item, under its type
    expect(resources.length).toBeGreaterThan(0);
    expect(await loot.locator("[data-testid^=search-loot-]:not([data-testid^=search-loot-type]):not([data-testid=search-loot-range])").count()).toBe(resources.length);
    const types = new Set(refs.filter((r) => r.categoryId === 2).map((r) => r.typeId));
    expect(await loot.locator("[data-testid^=search-loot-type]").count()).toBe(types.size);
    expect(await loot.textContent()).not.toContain("Aucun butin dans votre bibliothèque");
    await shot(page, "map-search");
    expect(await axeFindings(page, "[data-testid=main-screen]")).toEqual([]);
    await search.getByTestId("search-criteria-combat").click();
    await search.locator("#search-criteria-panel-combat").waitFor();
    expect(await search.locator("#search-criteria-panel-harvest").isHidden()).toBe(true);
    await high.getByTestId("search-result-user_mine").waitFor();
    expect(await axeFindings(page, "[data-testid=advanced-search]")).toEqual([]);
    await page.getByTestId("advanced-search-reset").click();
    await search.getByRole("heading", { name: "Récents" }).waitFor();
    await page.getByTestId("topbar-close").click();
    await search.waitFor({ state: "detached" });

    // the game is not running: "Jeu fermé"; the roster menu opens on the status block
    await page.getByTestId("rail-toggle").click();
    await expect.poll(() => page.getByTestId("game-status-text").textContent()).toBe("Jeu fermé");
    await page.getByTestId("game-status").click();
    const roster = page.getByTestId("roster-menu");
    await roster.waitFor();
    await roster.getByTestId("roster-never-read").waitFor();
    expect(await axeFindings(page, "[data-testid=roster-menu]")).toEqual([]);
    await page.keyboard.press("Escape");
    await roster.waitFor({ state: "detached" });

    // Ctrl+Tab moves the active mode and the breadcrumb follows; Ctrl+Shift+Tab goes back
    await page.locator("body").click({ position: { x: 5, y: 300 } }).catch(() => {});
    await page.keyboard.press("Control+Tab");
    await expect.poll(() => page.getByTestId("nav-mode-circuits").getAttribute("aria-current")).toBe("page");
    expect(await page.getByTestId("breadcrumb-mode").textContent()).toBe("Circuits");
    await page.keyboard.press("Control+Shift+Tab");
    await expect.poll(() => page.getByTestId("breadcrumb-mode").textContent()).toBe("Séquences");

    // the guide opens in the system browser
    const before = h.opened().length;
    await page.getByTestId("nav-guide").click();
    await expect.poll(() => h.opened().slice(before).join(" ")).toContain("/guide");

    // Ctrl+B folds the rail, and its state survives a reload
    expect(await page.getByTestId("app-sidebar").getAttribute("class")).toContain("open");
    await page.keyboard.press("Control+b");
    await expect.poll(() => page.getByTestId("app-sidebar").getAttribute("class")).not.toContain("open");
    expect((await h.context.cookies()).find((c) => c.name === "sidebar_state")?.value).toBe("false");
    await page.keyboard.press("Control+b");
    await expect.poll(() => page.getByTestId("app-sidebar").getAttribute("class")).toContain("open");
    const cookie = (await h.context.cookies()).find((c) => c.name === "sidebar_state")!;
    expect([cookie.value, cookie.path]).toEqual(["true", "/"]);
    await page.reload();
    await page.getByTestId("main-screen").waitFor({ timeout: 30_000 });
    expect(await page.getByTestId("app-sidebar").getAttribute("class")).toContain("open");
  });
});

describe.skipIf(!APP || !WORLD)("a route opened from the catalogue", () => {
  // the service carries the world, so item pictures and harvestables come from it
  const app = appSuite({ beforeEach, afterEach }, (errors) => expect(errors).toEqual([]), { world: WORLD });

  it("an own sequence opens in the builder and leaves by its back button; a reference sequence opens in its view and launches from the bar", async () => {
    const { root, env } = await prepare(launched("s-entity"));
    seedEditable(root);
    const h = (app.h = await app.start({ root, env, init: returningUser }));
    await signInByQr(h);
    const page = h.page;
    const catalogue = page.getByTestId("catalogue-sequence");
    await catalogue.getByTestId("catalogue-row-user_edit").waitFor({ timeout: 20_000 });
    const bar = page.getByTestId("map-topbar");

    // the arrival ends once; the map's view in cells
    await page.waitForFunction(() => document.body.dataset.arrival === "ready" && !!(window as unknown as { __pellmoraMap?: unknown }).__pellmoraMap, null, { timeout: 30_000 });
    const view = () =>
      page.evaluate(() => {
        const v = (window as unknown as { __pellmoraMap: { view: () => { zoom: number; min: number; centre: [number, number] } } }).__pellmoraMap.view();
        return { x: v.centre[1] / 70, y: -v.centre[0] / 50, zoom: v.zoom, floor: v.min };
      });
    const home = await view();
    const footprints = (await invoke(h, "get_sequences_footprints")) as { sequenceId: string; stepCells: [number, number][] }[];
    const steps = footprints.find((f) => f.sequenceId === "user_edit")!.stepCells;
    const box = { minX: Math.min(...steps.map((c) => c[0])), maxX: Math.max(...steps.map((c) => c[0])) + 1, minY: Math.min(...steps.map((c) => c[1])), maxY: Math.max(...steps.map((c) => c[1])) + 1 };

    // an own sequence: the builder's bar with its name to edit, save and cancel; back returns to the catalogue
    // (its button is clicked as a person would: nothing covers it)
    await catalogue.getByTestId("catalogue-row-user_edit").getByRole("button", { name: "Configurer — Bois du matin" }).click();
    // the map flies to the sequence's compact fit: its steps around the centre, no closer than -0.5 (unless the world's floor is closer)
    await expect.poll(async () => {
      const v = await view();
      return v.zoom <= Math.max(-0.5, v.floor) + 1e-6 && v.x > box.minX - 2 && v.x < box.maxX + 2 && v.y > box.minY - 2 && v.y < box.maxY + 2 && Math.abs(v.zoom - home.zoom) + Math.hypot(v.x - home.x, v.y - home.y) > 0.01;
    }, { timeout: 10_000 }).toBe(true);
    await expect.poll(() => bar.getAttribute("data-bar")).toBe("sequence-builder");
    await expect.poll(() => page.getByTestId("sequence-name-input").inputValue()).toBe("Bois du matin");
    expect(await page.getByTestId("sequence-enregistrer").textContent()).toBe("Enregistrer");
    expect(await axeFindings(page, "[data-testid=map-topbar]")).toEqual([]);
    // its menu resets the settings or deletes it
    await page.getByTestId("entity-menu").click();
    expect(await page.getByRole("menuitem").allTextContents()).toEqual(["Réinitialiser les réglages", "Supprimer"]);
    await page.keyboard.press("Escape");
    await page.getByTestId("topbar-back").click();
    await expect.poll(() => bar.getAttribute("data-bar")).toBe("map");
    await catalogue.getByTestId("catalogue-row-user_edit").waitFor();
    // leaving puts the map back where the sequence was opened from
    await expect.poll(async () => {
      const v = await view();
      return Math.abs(v.zoom - home.zoom) < 1e-3 && Math.hypot(v.x - home.x, v.y - home.y) < 0.05;
    }, { timeout: 10_000 }).toBe(true);

    // a reference sequence: its view with the editor closed, the settings open, and the launch pill
    await page.evaluate(() =>
      ["u-joueur", "u1"].forEach((u) => ["session_tips_dismissed", "recommended_settings_applied", "recommended_interface_applied"].forEach((k) => localStorage.setItem(`pellmora_${k}_${u}`, "1"))),
    );
    await catalogue.getByTestId("catalogue-row-demo-foret").getByRole("button", { name: "Configurer — Forêt du matin" }).click();
    await expect.poll(() => bar.getAttribute("data-bar")).toBe("sequence");
    expect(await page.getByTestId("entity-name").textContent()).toBe("Forêt du matin");
    await page.getByTestId("entity-view").waitFor();
    expect(await page.getByTestId("entity-tab-editor").isDisabled()).toBe(true);
    // a reference sequence is never deleted: its menu only resets
    await page.getByTestId("entity-menu").click();
    expect(await page.getByRole("menuitem").allTextContents()).toEqual(["Réinitialiser les réglages"]);
    await page.keyboard.press("Escape");
    const pill = page.getByTestId("launch-pill");
    expect(await pill.textContent()).toContain("Lancer la séquence");
    await shot(page, "map-entity");
    expect(await axeFindings(page, "[data-testid=main-screen]")).toEqual([]);
    await pill.click();
    const gate = page.getByTestId("gate-dialog");
    await page.locator('[data-testid="live-view"], [data-testid="gate-dialog"]').first().waitFor({ timeout: 20_000 });
    while (await gate.isVisible()) await page.locator('[data-testid="gate-next"], [data-testid="gate-launch"]').first().click();
    await page.getByTestId("live-view").waitFor();
    await expect.poll(() => starts(root).length, { timeout: 20_000 }).toBeGreaterThan(0);
    expect(starts(root).flat().join(" ")).toContain("demo-foret");
  }, 180_000);

  it("the builder's settings: the route's bestiary in family tiles, a family click excluding its monsters, opened and left by its crumb, sorted by name; combat put first", async () => {
    const h = await openEditableSettings(app);
    const page = h.page;
    await page.getByTestId("sequence-settings").waitFor();
    await expect.poll(() => page.getByTestId("sequence-settings").getAttribute("aria-busy")).toBe("false");
    await page.getByTestId("activity-combat-switch").click();
    const grid = page.getByTestId("sequence-bestiary");
    const tiles = grid.locator("[data-testid^=sequence-bestiary-family-]");
    await tiles.first().waitFor({ timeout: 20_000 });
    const first = tiles.first();
    const familyId = (await first.getAttribute("data-testid"))!.replace("sequence-bestiary-family-", "");
    expect(await first.getAttribute("data-state")).toBe("selected");
    await first.click();
    await expect.poll(() => first.getAttribute("data-state")).toBe("excluded");
    await page.getByTestId(`sequence-bestiary-open-${familyId}`).click();
    const members = grid.locator("[data-testid^=sequence-bestiary-item-]");
    await members.first().waitFor();
    const memberIds = (await members.evaluateAll((els) => els.map((e) => Number(e.getAttribute("data-testid")!.replace("sequence-bestiary-item-", ""))))).sort((a, b) => a - b);
    expect(await members.evaluateAll((els) => els.map((e) => e.getAttribute("data-state")))).toEqual(memberIds.map(() => "excluded"));
    expect(await page.getByTestId("combat-summary").textContent()).toMatch(new RegExp(`^${memberIds.length} monstres? exclus?$`));
    expect(await axeFindings(page, "[data-testid=sequence-bestiary]")).toEqual([]);
    // the excluded monsters reach the stored record, 800 ms after the last change
    await expect.poll(async () => {
      const s = (await invoke(h, "load_settings", { resourceType: "sequence", resourceId: "user_edit" })) as { combat?: { excludedMonsterIds?: number[] } } | null;
      return [...(s?.combat?.excludedMonsterIds ?? [])].sort((a, b) => a - b);
    }, { timeout: 10_000 }).toEqual(memberIds);
    // with harvest and combat on, combat goes first
    await page.getByTestId("sequence-priority-combat").click();
    await expect.poll(async () => {
      const s = (await invoke(h, "load_settings", { resourceType: "sequence", resourceId: "user_edit" })) as { combat?: { activityOrder?: string[] } } | null;
      return s?.combat?.activityOrder ?? null;
    }, { timeout: 10_000 }).toEqual(["combat", "harvest"]);
    await page.getByTestId("sequence-bestiary-back").click();
    await page.getByTestId("sequence-bestiary-sort").selectOption("name");
    const names = await tiles.evaluateAll((els) => els.map((e) => e.firstChild?.textContent?.trim() ?? ""));
    expect(names).toEqual([...names].sort((a, b) => a.localeCompare(b, "fr")));
    await shot(page, "sequence-bestiary");
    expect(await axeFindings(page, "[data-testid=sequence-bestiary]")).toEqual([]);
  }, 120_000);

  it("the builder's harvest filter: the route's types in category tiles with the category's absentees, every one deselected turning harvest off, saved 800 ms later", async () => {
    const h = await openEditableSettings(app);
    const page = h.page;
    await expect.poll(() => page.getByTestId("sequence-settings").getAttribute("aria-busy")).toBe("false");
    const grid = page.getByTestId("harvest-filter");
    const tiles = grid.locator("[data-testid^=harvest-filter-family-]");
    await tiles.first().waitFor({ timeout: 20_000 });
    const categories = await tiles.evaluateAll((els) => els.map((e) => e.getAttribute("data-testid")!.replace("harvest-filter-family-", "")));
    expect(categories.length).toBeGreaterThan(0);
    // an opened category lists the route's types, then the category's other types as absent
    await page.getByTestId(`harvest-filter-open-${categories[0]}`).click();
    const absent = page.getByTestId(`harvest-filter-absent-${categories[0]}`);
    await absent.waitFor();
    expect(await absent.locator("p").textContent()).toBe("absent de ce parcours");
    expect(await absent.locator("button").count()).toBe(0);
    await shot(page, "sequence-harvest-filter");
    expect(await axeFindings(page, "[data-testid=harvest-filter]")).toEqual([]);
    await page.getByTestId("harvest-filter-back").click();
    expect(await page.getByTestId("activity-harvest-switch").getAttribute("aria-checked")).toBe("true");
    for (const c of categories) await page.getByTestId(`harvest-filter-family-${c}`).click();
    await expect.poll(() => page.getByTestId("activity-harvest-switch").getAttribute("aria-checked")).toBe("false");
    expect(await page.getByTestId("activity-harvest").textContent()).toContain("Désactivé");
    await expect.poll(async () => {
      const s = (await invoke(h, "load_settings", { resourceType: "sequence", resourceId: "user_edit" })) as { harvestEnabled?: boolean; disabledResourceTypes?: string[] } | null;
      return s ? [s.harvestEnabled, (s.disabledResourceTypes ?? []).length > 0] : null;
    }, { timeout: 10_000 }).toEqual([false, true]);
    // with neither harvest nor combat, no map has anything left to do (and no count is shown); a map comes back by hand
    const rows = page.locator("[data-testid^=map-row-]");
    expect(await rows.evaluateAll((els) => els.map((e) => e.getAttribute("data-state")))).toEqual(expect.arrayContaining(["off"]));
    expect(await page.getByTestId("map-list-summary").count()).toBe(0);
    const firstId = (await rows.first().getAttribute("data-testid"))!.replace("map-row-", "");
    await rows.first().focus();
    await page.keyboard.press("Enter");
    await expect.poll(() => rows.first().getAttribute("data-state")).toBe("on");
    await expect.poll(async () => {
      const s = (await invoke(h, "load_settings", { resourceType: "sequence", resourceId: "user_edit" })) as { disabledMapIds?: string[]; manualEnabledMapIds?: string[] } | null;
      return [s?.disabledMapIds?.includes(firstId), s?.manualEnabledMapIds];
    }, { timeout: 10_000 }).toEqual([false, [firstId]]);
    await page.getByTestId("map-list").scrollIntoViewIfNeeded();
    await shot(page, "sequence-map-list");
    expect(await axeFindings(page, "[data-testid=map-list]")).toEqual([]);
  }, 120_000);

  it("in a phone-sized view the sequence panel leaves camping for a later update, with the manual choices out", async () => {
    const h = await openEditableSettings(app);
    const page = h.page;
    await expect.poll(() => page.getByTestId("sequence-settings").getAttribute("aria-busy")).toBe("false");
    // the desktop window offers camping; the touch layout starts at 640 px
    expect(await page.getByTestId("travel-camping").isDisabled()).toBe(false);
    expect(await page.getByTestId("aggression-manual").count()).toBe(1);
    await page.setViewportSize({ width: 600, height: 900 });
    const camping = page.getByTestId("travel-camping");
    await expect.poll(() => camping.isDisabled(), { timeout: 10_000 }).toBe(true);
    expect(await page.getByTestId("travel-camping-soon").textContent()).toBe("Ce réglage arrive dans une prochaine mise à jour");
    expect(await camping.getAttribute("aria-describedby")).toBe("travel-camping-soon");
    expect(await page.getByTestId("aggression-manual").count()).toBe(0);
    await camping.scrollIntoViewIfNeeded();
    await shot(page, "sequence-settings-touch");
    expect(await axeFindings(page, "[data-testid=sequence-settings]")).toEqual([]);
  }, 120_000);

  it("the map list shows each map's resources with their quantities; an older entry keeps its stored filter and gets the user's gestures back once the maps are read", async () => {
    let first = "";
    const h = await openEditableSettings(app, {
      before: async (h) => {
        const seq = (await invoke(h, "get_sequence", { id: "user_edit" })) as { items: { map_id: number; step_order: number }[] };
        first = String(seq.items[0]!.map_id);
        // an entry written before the gestures were recorded: the first map left out by hand
        await invoke(h, "save_settings", { resourceType: "sequence", resourceId: "user_edit", options: { harvestEnabled: true, disabledMapIds: [first] } });
      },
    });
    const page = h.page;
    await expect.poll(() => page.getByTestId("sequence-settings").getAttribute("aria-busy")).toBe("false");
    const seq = (await invoke(h, "get_sequence", { id: "user_edit" })) as { items: { map_id: number; step_order: number }[] };
    const res = (await invoke(h, "get_sequence_resources", { id: "user_edit" })) as { by_step: Record<string, { resource_type: string; count: number }[]> };
    // the demo route crosses maps without any resource
    const bareIds = [...new Set(seq.items.filter((i) => String(i.map_id) !== first && !seq.items.some((j) => j.map_id === i.map_id && res.by_step[String(j.step_order)]?.length)).map((i) => String(i.map_id)))];
    expect(bareIds.length).toBeGreaterThan(0);
    const bare = bareIds[0]!;
    // a map with resources shows them with their quantities, most first
    const withResources = seq.items.find((i) => res.by_step[String(i.step_order)]?.length)!;
    const expected = [...res.by_step[String(withResources.step_order)]!].sort((a, b) => b.count - a.count || a.resource_type.localeCompare(b.resource_type)).slice(0, 4);
    const icons = page.getByTestId(`map-resources-${withResources.map_id}`);
    await icons.waitFor({ timeout: 20_000 });
    expect(await icons.locator(".map-resource").evaluateAll((els) => els.map((e) => [e.getAttribute("data-type"), e.textContent!.replace(/^.*×/, "")]))).toEqual(expected.map((r) => [r.resource_type.toLowerCase(), String(r.count)]));
    // each resource shows its item's picture, served by the world's service
    await expect.poll(() => icons.locator(".map-resource img").count(), { timeout: 20_000 }).toBe(expected.length);
    expect(await icons.locator(".map-resource img").evaluateAll((els) => els.every((e) => (e as HTMLImageElement).complete && (e as HTMLImageElement).naturalWidth > 0))).toBe(true);
    // a map without resources has nothing to harvest; the first map stays out as it was stored
    const row = (id: string) => page.getByTestId(`map-row-${id}`);
    expect(await row(bare).textContent()).toContain("Pas de ressource");
    expect(await row(bare).getAttribute("data-state")).toBe("off");
    expect(await row(first).getAttribute("data-state")).toBe("off");
    // the next save carries the gestures rebuilt from the stored filter
    await page.getByTestId("sequence-save-zaap").click();
    await expect.poll(async () => {
      const s = (await invoke(h, "load_settings", { resourceType: "sequence", resourceId: "user_edit" })) as { disabledMapIds?: string[]; manualDisabledMapIds?: string[] | null; manualEnabledMapIds?: string[] | null } | null;
      return [s?.manualDisabledMapIds, s?.manualEnabledMapIds, [...(s?.disabledMapIds ?? [])].sort()];
    }, { timeout: 10_000 }).toEqual([[first], [], [first, ...bareIds].sort()]);
    await page.getByTestId("map-list").scrollIntoViewIfNeeded();
    await shot(page, "sequence-map-resources");
    expect(await axeFindings(page, "[data-testid=map-list]")).toEqual([]);
  }, 120_000);

  it("a click on a footprint opens its sequence; dungeons and hunts list in the right panel and open as places with their bar, closed back to their list", async () => {
    const { root, env } = await prepare([]);
    const h = (app.h = await app.start({ root, env, init: returningUser }));
    await signInByQr(h);
    const page = h.page;
    const bar = page.getByTestId("map-topbar");
    await page.getByTestId("catalogue-sequence").getByTestId("catalogue-row-demo-foret").waitFor({ timeout: 20_000 });
    await page.waitForFunction(() => document.body.dataset.arrival === "ready" && !!(window as unknown as { __pellmoraMap?: unknown }).__pellmoraMap, null, { timeout: 30_000 });

    // a step of the demo's forest, brought to the middle of the map and clicked
    // a step of the demo's forest that no other sequence's footprint holds
    const footprints = (await invoke(h, "get_sequences_footprints")) as { sequenceId: string; stepCells?: [number, number][]; cells?: [number, number][] }[];
    const others = new Set(footprints.filter((f) => f.sequenceId !== "demo-foret").flatMap((f) => [...(f.stepCells ?? []), ...(f.cells ?? [])]).map((c) => c.join(",")));
    const own = footprints.find((f) => f.sequenceId === "demo-foret")!;
    const [x, y] = [...(own.stepCells ?? []), ...(own.cells ?? [])].find((c) => !others.has(c.join(",")))!;
    type Hooks = { centreOn: (x: number, y: number) => void; cellPoint: (x: number, y: number) => { x: number; y: number } };
    await page.evaluate(([cx, cy]) => (window as unknown as { __pellmoraMap: Hooks }).__pellmoraMap.centreOn(cx!, cy!), [x, y]);
    const point = await page.evaluate(([cx, cy]) => (window as unknown as { __pellmoraMap: Hooks }).__pellmoraMap.cellPoint(cx!, cy!), [x, y]);
    const origin = (await page.locator(".leaflet-container").first().boundingBox())!;
    await page.mouse.click(origin.x + point.x, origin.y + point.y);
    await expect.poll(() => bar.getAttribute("data-bar"), { timeout: 10_000 }).toBe("sequence");
    expect(await page.getByTestId("entity-name").textContent()).toBe("Forêt du matin");
    await page.getByTestId("topbar-back").click();
    await expect.poll(() => bar.getAttribute("data-bar")).toBe("map");

    // the dungeons of the world in the right panel; one opens with its bar and closes back to the list
    await page.getByTestId("nav-mode-dungeons").click();
    const sidebar = page.getByTestId("map-sidebar");
    await sidebar.getByTestId("dungeon-row").first().waitFor({ timeout: 30_000 });
    await sidebar.getByTestId("dungeon-open").first().click();
    await expect.poll(() => bar.getAttribute("data-bar")).toBe("dungeon");
    await sidebar.getByTestId("dungeon-panel").waitFor();
    await expect.poll(() => page.getByTestId("entity-name").textContent()).toBe(await sidebar.getByTestId("dungeon-name").textContent());
    const dungeonName = (await sidebar.getByTestId("dungeon-name").textContent()) ?? "";
    const dungeonId = await sidebar.getByTestId("dungeon-panel").getAttribute("data-dungeon-id");
    await page.getByTestId("dungeon-close").click();
    await expect.poll(() => bar.getAttribute("data-bar")).toBe("map");
    await sidebar.getByTestId("dungeon-catalogue").waitFor();

    // the advanced search finds the dungeon by its name once dungeons are searched; "Configurer" opens its panel
    await page.getByTestId("ouvrir-recherche").click();
    const finder = page.getByTestId("advanced-search");
    await finder.getByRole("checkbox", { name: "Donjons" }).check();
    await finder.getByTestId("advanced-search-input").fill(dungeonName);
    const found = finder.getByTestId("search-section-high").getByTestId(`search-result-dungeon-${dungeonId}`);
    await found.waitFor();
    expect(await found.locator(".name").textContent()).toBe(dungeonName);
    expect(await found.textContent()).toContain("Donjon");
    await found.getByTestId("search-result-open").click();
    await finder.waitFor({ state: "detached" });
    await expect.poll(() => bar.getAttribute("data-bar")).toBe("dungeon");
    await expect.poll(() => sidebar.getByTestId("dungeon-panel").getAttribute("data-dungeon-id")).toBe(dungeonId);
    await page.getByTestId("dungeon-close").click();
    await expect.poll(() => bar.getAttribute("data-bar")).toBe("map");

    // the hunt spots: the daily chest opens with the hunt's launch pill; Escape goes back to the list
    await page.getByTestId("nav-mode-hunts").click();
    await sidebar.getByTestId("hunt-catalogue").waitFor();
    await sidebar.locator('[data-hunt-id="treasure-chest"] [data-testid="hunt-open"]').click();
    await expect.poll(() => bar.getAttribute("data-bar")).toBe("hunt");
    await sidebar.getByTestId("hunt-panel").waitFor();
    expect(await page.getByTestId("launch-pill").textContent()).toContain("Lancer la chasse");
    expect(await page.getByTestId("breadcrumb-mode").count()).toBe(0);
    expect(await bar.getByRole("navigation").textContent()).toContain("Chasses");
    await shot(page, "map-place");
    expect(await axeFindings(page, "[data-testid=main-screen]")).toEqual([]);
    await page.keyboard.press("Escape");
    await expect.poll(() => bar.getAttribute("data-bar")).toBe("map");
    await sidebar.getByTestId("hunt-catalogue").waitFor();
    // a row's detail: the place's four figure tiles and the chest's guardian; the figure sorts put an unplayed place under "Jamais lancé"
    const chest = sidebar.locator('[data-hunt-id="treasure-chest"]');
    await chest.getByTestId("hunt-expand").click();
    const detail = chest.getByTestId("hunt-detail");
    await detail.waitFor();
    expect(await detail.locator("dt").allTextContents()).toEqual(["Kamas / heure", "XP / heure", "Durée / chasse", "Chasses gagnées"]);
    await expect.poll(() => detail.getByTestId("hunt-detail-bestiary").textContent()).not.toContain("Chargement");
    expect(await detail.getByTestId("hunt-detail-bestiary").textContent()).toContain("Bestiaire · niveaux");
    await sidebar.getByRole("combobox", { name: "Trier" }).selectOption("completed");
    await sidebar.getByTestId("hunt-section").first().waitFor();
    expect(await sidebar.locator(".hunt-section .catalogue-section span:first-child").allTextContents()).toContain("Jamais lancé");
    await shot(page, "map-hunts");
    expect(await axeFindings(page, "[data-testid=hunt-catalogue]")).toEqual([]);
    await sidebar.getByRole("combobox", { name: "Trier" }).selectOption("alphaAsc");
    await chest.getByTestId("hunt-expand").click();
    await detail.waitFor({ state: "detached" });
    // a mode change closes an open place
    await sidebar.locator('[data-hunt-id="treasure-chest"] [data-testid="hunt-open"]').click();
    await expect.poll(() => bar.getAttribute("data-bar")).toBe("hunt");
    await page.getByTestId("nav-mode-sequences").click();
    await expect.poll(() => bar.getAttribute("data-bar")).toBe("map");
    await page.getByTestId("catalogue-sequence").waitFor();
  }, 180_000);
});

describe.skipIf(!APP || !WORLD)("the character choice after the demo sync", () => {
  const app = appSuite({ beforeEach, afterEach }, (errors) => expect(errors).toEqual([]), { world: WORLD });

  it("the roster menu shows the last played choice and the characters the bot read; a choice is stored; world 2 comes through the veil", async () => {
    const root = await installedCopy();
    const h = (app.h = await app.start({ root, init: returningUser, env: { FAKEBOT_RECORD: join(root, "record.jsonl") } }));
    await h.page.getByTestId("signin-google").click();
    await browse(h, await nextOpened(h, 0));
    await h.page.getByTestId("main-screen").waitFor({ timeout: 60_000 });
    await h.page.waitForFunction(() => !!window.__pellmoraRun);
    await h.page.evaluate(() => void window.__pellmoraRun!.sync());
    await expect.poll(async () => JSON.stringify(await invoke(h, "list_account_rosters")), { timeout: 60_000 }).toContain("compte-demo");
    type Rosters = { account: string; servers: { id: number; characters: { name: string }[] }[]; wanted?: { serverId: number; name: string } | null }[];
    const rosters = (await invoke(h, "list_account_rosters")) as Rosters;
    const demo = rosters.find((r) => r.account === "compte-demo")!;
    const first = demo.servers.flatMap((s) => s.characters.map((c) => ({ server: s.id, name: c.name })))[0]!;

    await h.page.getByTestId("rail-toggle").click();
    await h.page.getByTestId("game-status").click();
    const menu = h.page.getByTestId("roster-menu");
    await menu.getByTestId("roster-last-played").waitFor({ timeout: 15_000 });
    expect(await menu.getByTestId("roster-last-played").getAttribute("aria-checked")).toBe(demo.wanted ? "false" : "true");
    await menu.getByTestId(`roster-character-${first.name}`).waitFor();
    expect(await menu.innerText()).toContain("Le dernier joué");
    await shot(h.page, "map-roster");
    expect(await axeFindings(h.page, "[data-testid=roster-menu]")).toEqual([]);
    await menu.getByTestId(`roster-character-${first.name}`).click();
    await expect.poll(async () => ((await invoke(h, "list_account_rosters")) as Rosters).find((r) => r.account === "compte-demo")?.wanted ?? null).toEqual({ serverId: first.server, name: first.name });
    await h.page.getByTestId("game-status").click();
    await expect.poll(() => h.page.getByTestId(`roster-character-${first.name}`).getAttribute("aria-checked")).toBe("true");
    await h.page.keyboard.press("Escape");
    await menu.waitFor({ state: "detached" });

    // switching to world 2 from the world panel: the veil comes down, the breadcrumb names world 2
    await h.page.getByTestId("map-veil").waitFor({ state: "detached", timeout: 30_000 });
    const world1Label = await h.page.getByTestId("breadcrumb-world").textContent();
    await h.page.getByTestId("world-button").click();
    await h.page.getByTestId("world-panel").getByTestId("world-row-2").click();
    await h.page.getByTestId("world-veil").waitFor({ timeout: 5_000 });
    expect(await h.page.getByTestId("app-sidebar").getAttribute("class")).not.toContain("open");
    await h.page.getByTestId("world-veil").waitFor({ state: "detached", timeout: 40_000 });
    // the second world's tiles end the arrival at once
    expect(await h.page.evaluate(() => document.body.dataset.arrival)).toBe("ready");
    const label = await h.page.getByTestId("breadcrumb-world").textContent();
    expect(label).not.toBe(world1Label);
    expect(await h.page.getByTestId("world-button").textContent()).toContain(label!);
  }, 300_000);
});
