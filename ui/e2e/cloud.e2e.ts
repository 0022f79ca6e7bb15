// The cloud copies in Chromium against the real backend and the development service: a fresh
// computer takes the account's library and its schedules, a push that meets another computer's
// version merges it and sends the local extra, a refused push is journaled once and not sent
// again, settings entries leave 2 s after a save, a received settings entry that does not read is
// dropped without losing the others, and sign-out sends what is pending before the marks go.
// The copies' delays are scaled down through the page's non-release entry.
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { APP, WORLD, appSuite, dataRootOf, returningUser, shot, signInByQr, type Harness } from "./harness";
import { invoke, prepare } from "./runs";

const step = (mapId: number, stepOrder: number) => ({ mapId, stepOrder, direction: null, actions: null });
const schedule = { id: "sch_cloud", entityType: "sequence", enabled: true, days: null, startTime: null, endTime: null, slots: [{ id: "sl_cloud", startTime: "08:00", endTime: "09:00", day: 1 }] };
const cloudSequence = (id: string, name: string, schedules: unknown[] = []) => ({ sequenceId: id, name, description: null, isDefault: false, steps: [step(101, 1)], schedules });

/** A sequence of this computer not sent yet. */
function seedLocalSequence(root: string, id: string, name: string): void {
  const db = join(dataRootOf(root), "topology", "topology.db");
  execFileSync("python3", [
    "-c",
    "import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); c.execute(\"INSERT INTO sequences (sequence_id, name, is_default, created_at, updated_at, user_id, cloud_pending) VALUES (?, ?, 0, '2024-05-01T10:00:00', '2024-05-01T10:00:00', NULL, 1)\", (sys.argv[2], sys.argv[3])); c.commit()",
    db,
    id,
    name,
  ]);
}

/** Scales the copies' delays down before the account's copies start. */
const scaleTimings = (h: Harness, timings: Record<string, number>) =>
  h.page.evaluate(`(async () => { const m = await import("/static/js/cloud-testing.js"); Object.assign(m.cloudSyncTimings, ${JSON.stringify(timings)}); })()`);

type Request = { method: string; path: string; body: any };
const requestsTo = async (h: Harness, path: string, method = "PUT"): Promise<Request[]> => ((await h.service.control("requests")) as Request[]).filter((r) => r.path === path && r.method === method);
/** The names of the account's own sequences (the world's reference ones left out). */
const OWN = ["Locale", "Nuage 2", "Nuage <b>1</b>", "Renommée ailleurs"];
const names = async (h: Harness) => ((await invoke(h, "list_sequences")) as { name: string }[]).map((s) => s.name).filter((n) => OWN.includes(n)).sort();
/** The journal's stored entries (the overlay reads them when it opens). */
const storedJournal = async (h: Harness) => ((await invoke(h, "get_journal_entries", { sessionIds: null, sinceMs: null, limit: 100 })) as { message: string }[]).map((r) => r.message).join("\n");
const journalText = (h: Harness) => h.page.evaluate(() => document.querySelector('[data-testid="journal-overlay"]')?.textContent ?? "");

describe.skipIf(!APP || !WORLD)("cloud copies", () => {
  let h: Harness | undefined;
  const app = appSuite({ beforeEach, afterEach }, (errors) => expect(errors).toEqual([]));

  it("a fresh computer takes the library and its schedule; a conflict merges and sends the local extra; a refusal is journaled once", async () => {
    await app.control("cloud", { kind: "sequences", document: { sequences: [cloudSequence("cloud_a", "Nuage <b>1</b>", [schedule]), cloudSequence("cloud_b", "Nuage 2")] } });
    const { root, env } = await prepare([]);
    seedLocalSequence(root, "local_extra", "Locale");
    h = app.h = await app.start({ root, env, init: returningUser });
    await scaleTimings(h, { libraryFlushMs: 4_000 });
    await signInByQr(h);

    await expect.poll(() => names(h!), { timeout: 20_000 }).toEqual(["Locale", "Nuage 2", "Nuage <b>1</b>"]);
    // the schedules are written after the library itself
    const scheduleIds = async () => ((await invoke(h!, "list_all_circuit_schedules")) as { id: string }[]).map((s) => s.id);
    await expect.poll(scheduleIds, { timeout: 10_000 }).toContain("sch_cloud");

    // another computer pushes before this one sends its extra: the push meets 412 and merges
    await app.control("cloud", { kind: "sequences", document: { sequences: [cloudSequence("cloud_a", "Renommée ailleurs", [schedule]), cloudSequence("cloud_b", "Nuage 2")] } });
    const replaced = (await app.control("cloud")).sequences.etag as string;
    await expect.poll(async () => (await requestsTo(h!, "/api/user/sequences")).length, { timeout: 45_000 }).toBeGreaterThanOrEqual(2);
    await expect.poll(() => names(h!), { timeout: 10_000 }).toEqual(["Locale", "Nuage 2", "Renommée ailleurs"]);
    const cloud = (await app.control("cloud")).sequences;
    expect(cloud.etag).not.toBe(replaced);
    expect((cloud.body.sequences as { sequenceId: string }[]).map((s) => s.sequenceId).sort()).toEqual(["cloud_a", "cloud_b", "local_extra"]);

    // a refused push: one journal entry, the same content not sent again
    await h.service.control("script", { cloudRefusals: { "/api/user/sequences": [{ status: 400, error: "invalid_payload" }] } });
    await invoke(h, "save_circuit_schedule", { schedule: { id: "sch_extra", circuit_id: "local_extra", enabled: true, entity_type: "sequence", slots: [{ id: "sl_extra", start_time: "10:00", end_time: "11:00", day: 3 }] } });
    const before = (await requestsTo(h, "/api/user/sequences")).length;
    await h.page.evaluate(`(async () => { const m = await import("/static/js/cloud-testing.js"); await m.cloudSequencesSync.flush(); await m.cloudSequencesSync.flush(); })()`);
    expect((await requestsTo(h, "/api/user/sequences")).length).toBe(before + 1);

    await expect.poll(() => storedJournal(h!), { timeout: 10_000 }).toContain("Séquences pas encore sauvegardées");
    await h.page.getByTestId("nav-journal").click();
    await expect.poll(() => journalText(h!)).toContain("Séquences pas encore sauvegardées dans le cloud — le serveur a refusé l'envoi. Elles restent sur cet appareil.");
    const text = await journalText(h);
    expect(text.split("Séquences remplacées par la version d'un autre appareil — des modifications faites ici ont pu être écrasées.").length - 1).toBe(1);
    await shot(h.page, "cloud-journal");
  }, 120_000);

  it("settings: a mistyped received entry is dropped and the others read; a save leaves 2 s later with its key; sign-out sends it and the marks go", async () => {
    await app.control("cloud", { kind: "settings", document: { global: { loopCount: 3 }, sequences: { s_bad: { loopMode: "infinite" }, s_good: { loopCount: 7 } } } });
    const { root, env } = await prepare([]);
    h = app.h = await app.start({ root, env, init: returningUser });
    await scaleTimings(h, { libraryFlushMs: 60_000 });
    await signInByQr(h);

    const load = (id: string) => invoke(h!, "load_settings", { resourceType: "sequence", resourceId: id }) as Promise<Record<string, unknown>>;
    await expect.poll(async () => (await load("s_good")).loopCount, { timeout: 20_000 }).toBe(7);
    expect((await load("s_bad")).loopMode).not.toBe("infinite");
    await expect.poll(() => storedJournal(h!), { timeout: 10_000 }).toContain("séquence « s_bad »");
    await h.page.getByTestId("nav-journal").click();
    await expect.poll(() => journalText(h!)).toContain("séquence « s_bad »");
    await h.page.keyboard.press("Escape");

    await h.page.evaluate(`(async () => { const m = await import("/static/js/settings-testing.js"); await m.saveSettings("sequence", "s_good", { loopMode: true, loopCount: 4 }, { name: "Bonne" }); })()`);
    await expect.poll(async () => (await requestsTo(h!, "/api/user/settings/entries")).flatMap((r) => (r.body.entries as { key: string }[]).map((e) => e.key)), { timeout: 10_000 }).toContain("sequence:s_good");
    expect(((await app.control("cloud")).settings.data.sequences.s_good as { loopCount: number }).loopCount).toBe(4);

    // an edit pending at sign-out leaves before the account's marks are forgotten (its own timer would wait a minute)
    await scaleTimings(h, { settingsFlushMs: 60_000 });
    await h.page.evaluate(`(async () => { const m = await import("/static/js/settings-testing.js"); await m.saveSettings("sequence", "s_good", { loopMode: true, loopCount: 5 }, { name: "Bonne" }); })()`);
    const sent = (await requestsTo(h, "/api/user/settings/entries")).length;
    await h.page.getByTestId("logout").click();
    await h.page.getByTestId("qr-code").waitFor({ timeout: 15_000 });
    await expect.poll(async () => (await requestsTo(h!, "/api/user/settings/entries")).length, { timeout: 10_000 }).toBeGreaterThan(sent);
    expect(((await app.control("cloud")).settings.data.sequences.s_good as { loopCount: number }).loopCount).toBe(5);
    const marksLeft = () => h!.page.evaluate(() => Object.keys(localStorage).filter((k) => /^cloud(Sequences|Circuits|Settings)\./.test(k)));
    await expect.poll(marksLeft, { timeout: 10_000 }).toEqual([]);
  }, 120_000);

  it("closing the window sends the edit still waiting for its timer; after a restart the same library is not sent again", async () => {
    await app.control("cloud", { kind: "sequences", document: { sequences: [cloudSequence("cloud_b", "Nuage 2")] } });
    const { root, env } = await prepare([]);
    seedLocalSequence(root, "local_extra", "Locale");
    const first = (app.h = await app.start({ root, env, init: returningUser }));
    // the pending edit's own timer would wait ten minutes
    await scaleTimings(first, { libraryFlushMs: 600_000 });
    await signInByQr(first);
    await expect.poll(() => names(first), { timeout: 20_000 }).toEqual(["Locale", "Nuage 2"]);
    expect(await requestsTo(first, "/api/user/sequences")).toEqual([]);

    const exited = new Promise((r) => first.app.once("exit", r));
    await invoke(first, "plugin:window|close", { label: "main" }).catch(() => null);
    await exited;
    const sent = await requestsTo(first, "/api/user/sequences");
    expect(sent).toHaveLength(1);
    expect(((await app.control("cloud")).sequences.body.sequences as { sequenceId: string }[]).map((s) => s.sequenceId).sort()).toEqual(["cloud_b", "local_extra"]);
    await first.stop();

    // the same computer again, its session restored: the first exchange finds the cloud equal to what it holds
    const second = (app.h = await app.start({ root, env, init: returningUser }));
    await second.page.getByTestId("main-screen").waitFor({ timeout: 30_000 });
    await expect.poll(async () => (await requestsTo(second, "/api/user/sequences", "GET")).length, { timeout: 20_000 }).toBeGreaterThanOrEqual(2);
    await expect.poll(() => names(second), { timeout: 20_000 }).toEqual(["Locale", "Nuage 2"]);
    await second.page.evaluate(`(async () => { const m = await import("/static/js/cloud-testing.js"); await m.cloudSequencesSync.flush(); })()`);
    expect(await requestsTo(second, "/api/user/sequences")).toHaveLength(1);
  }, 180_000);
});
