// The settings model in Chromium against the real backend, signed in: the double's answers, saves
// that reach the account's settings file and come back, other writers' fields kept, a failing
// account folder on the badge, and the option records of runs started on the fake bot.
import { existsSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, afterEach, beforeEach, describe, expect, it } from "vitest";
import { SETTINGS_DOUBLE_TABLE } from "../src/settings/testing/doubleTable";
import { SettingsDouble } from "../src/settings/testing/settingsDouble";
import { APP, WORLD, appSuite, dataRootOf, installedCopy, returningUser, shot, signInByQr, type Harness } from "./harness";

const ACCOUNT = "u-joueur";
const settingsFile = (h: Harness) => join(dataRootOf(h.root), "settings", ACCOUNT, "user_settings.json");
const readDoc = (h: Harness) => JSON.parse(readFileSync(settingsFile(h), "utf8")) as Record<string, any>;
/** A stored entry without its unset fields (the file writes them as null). */
const setFields = (entry: Record<string, unknown>) => Object.fromEntries(Object.entries(entry).filter(([, v]) => v !== null));

/** Runs `body` in the page with `m` (the settings model), `s` (the shell layer) and `arg`. */
function inPage<T>(h: Harness, body: string, arg: unknown = null): Promise<T> {
  return h.page.evaluate(
    `(async (arg) => { const m = await import("/static/js/settings-testing.js"); const s = await import("/static/js/shell.js"); ${body} })(${JSON.stringify(arg)})`,
  ) as Promise<T>;
}

const outcome = `try { return { ok: await CALL }; } catch (e) { return { err: String(e?.message ?? e) }; }`;
const tryInPage = <T>(h: Harness, call: string, arg: unknown = null) => inPage<{ ok?: T; err?: string }>(h, outcome.replace("CALL", call), arg);

/** The command lines of the runs the fake bot recorded (its helper modes left out). */
const starts = (record: string): string[][] =>
  existsSync(record)
    ? readFileSync(record, "utf8")
        .split("\n")
        .filter(Boolean)
        .map((l) => JSON.parse(l))
        .filter((f) => Array.isArray(f.argv) && !f.argv.some((a: string) => a.startsWith("--release-inputs")))
        .map((f) => f.argv as string[])
    : [];

async function stopBot(h: Harness): Promise<void> {
  expect(await tryInPage(h, `s.invoke("bot_stop", {})`)).toEqual({ ok: "Bot stopped" });
  await expect.poll(async () => (await tryInPage<{ state?: string }>(h, `s.invoke("bot_status", {})`)).ok?.state, { timeout: 15_000 }).toBe("stopped");
}

describe.skipIf(!APP)("the settings model in Chromium", () => {
  let h: Harness | undefined;
  const app = appSuite({ beforeEach, afterEach }, (errors) => expect(errors).toEqual([]));
  const saved = process.env.FAKEBOT_RECORD;
  afterAll(() => {
    if (saved === undefined) delete process.env.FAKEBOT_RECORD;
    else process.env.FAKEBOT_RECORD = saved;
  });

  it("the double answers the six settings commands as the backend does", async () => {
    h = app.h = await app.start({ init: returningUser });
    await signInByQr(h);
    const real = await inPage<unknown[]>(h, `
      const out = [];
      for (const { cmd, args } of arg) {
        try { out.push({ ok: await s.invoke(cmd, args) }); } catch (e) { out.push({ err: String(e?.message ?? e) }); }
      }
      return out;`, SETTINGS_DOUBLE_TABLE);
    const double = new SettingsDouble();
    const mine: unknown[] = [];
    for (const { cmd, args } of SETTINGS_DOUBLE_TABLE) {
      try {
        mine.push({ ok: await double.invoke(cmd, args) });
      } catch (e) {
        mine.push({ err: String(e) });
      }
    }
    SETTINGS_DOUBLE_TABLE.forEach((call, i) => expect(real[i], `${call.cmd} ${JSON.stringify(call.args)}`).toEqual(mine[i]));
  });

  it("an entity edit and a field patch reach the account's file and come back; another writer's field survives the patch", async () => {
    h = app.h = await app.start({ init: returningUser });
    await signInByQr(h);
    await inPage(h, `await m.saveSettings("sequence", "s1", { loopMode: false, loopCount: 30, disabledMapIds: [88, "12"], combatMode: "manual" }, { name: "Blé" });`);
    expect(setFields(readDoc(h).sequences.s1)).toEqual({ loopMode: false, loopCount: 25, disabledMapIds: ["12", "88"], aggression: "manual" });
    const back = await inPage<Record<string, unknown>>(h, `return m.mergeWithDefaults(await m.loadSettings("sequence", "s1"), "sequence");`);
    expect(back).toMatchObject({ loopMode: false, loopCount: 25, disabledMapIds: ["12", "88"], aggression: "manual" });

    // the patch waits; meanwhile the planning's switch is written by another writer
    await inPage(h, `m.scheduleAppSettingsPatch({ display: { windowPlacement: "bottom-right" } });`);
    await inPage(h, `await m.updateAppSettings((c) => ({ ...c, schedule: { masterEnabled: true } }));`);
    await inPage(h, `await m.flushAppSettingsPatch();`);
    expect(readDoc(h).app).toMatchObject({ display: { windowPlacement: "bottom-right" }, schedule: { masterEnabled: true } });
    const appAnswer = await inPage<Record<string, any>>(h, `return await s.invoke("load_app_settings", {});`);
    expect(appAnswer).toMatchObject({ display: { windowPlacement: "bottom-right", resolution: "recommended" }, schedule: { masterEnabled: true } });
    await shot(h.page, "settings-saved");
  });

  it("a save into an account folder that is a file shows the backend's error on the badge and writes nothing", async () => {
    h = app.h = await app.start({ init: returningUser });
    await signInByQr(h);
    const folder = join(dataRootOf(h.root), "settings", ACCOUNT);
    rmSync(folder, { recursive: true, force: true });
    writeFileSync(folder, "not a folder");
    const before = readdirSync(join(dataRootOf(h.root), "settings")).sort();
    await inPage(h, `m.mountSaveStatus({ type: "sequence", id: "s9" });`);
    const result = await tryInPage(h, `m.saveSettings("sequence", "s9", { endSale: true })`);
    expect(result.err).toBeTruthy();
    const badge = h.page.getByTestId("settings-save-error");
    await badge.waitFor();
    expect(await badge.textContent()).toBe(`Réglages non enregistrés : ${result.err}`);
    expect(await h.page.getByTestId("settings-save-retry").isVisible()).toBe(true);
    await shot(h.page, "settings-save-failed");
    expect(readFileSync(folder, "utf8")).toBe("not a folder");
    expect(readdirSync(join(dataRootOf(h.root), "settings")).sort()).toEqual(before);
  });

  it.skipIf(!WORLD)("the default record of each run kind passes bot_start; a stored sequence profile gives the expected command line", async () => {
    const root = await installedCopy({ script: true });
    const record = join(root, "fakebot-record.jsonl");
    process.env.FAKEBOT_RECORD = record;
    h = app.h = await app.start({ root, init: returningUser });
    await signInByQr(h);

    const kinds: { mode: string; configPath: string; scope: string; extra: string; refusal?: RegExp }[] = [
      { mode: "sequence", configPath: "s1", scope: "sequence", extra: "{}" },
      { mode: "circuit", configPath: "c1", scope: "circuit", extra: "{}" },
      { mode: "hunt", configPath: "191105026", scope: "hunt", extra: `m.huntLaunchOptions(st, { name: "Chasse" })` },
      { mode: "dungeon", configPath: "12", scope: "dungeon", extra: `m.dungeonLaunchOptions(st, { name: "Donjon" })`, refusal: /^Dungeons are not available yet$/ },
      { mode: "zaapTour", configPath: "4242", scope: "zaap_tour", extra: `m.zaapTourLaunchOptions(st, { name: "Tour", kamas: 100, order: [5, 6] })`, refusal: /zaap/i },
    ];
    for (const kind of kinds) {
      const answer = await tryInPage<string>(h, `(async () => {
        const st = m.mergeWithDefaults({}, arg.scope);
        return s.invoke("bot_start", { mode: arg.mode, configPath: arg.configPath, options: m.toBotOptions(st, ${kind.extra}, arg.scope) });
      })()`, kind);
      if (kind.refusal) {
        expect(answer.err, kind.mode).toMatch(kind.refusal);
        expect(answer.err).not.toContain("invalid args");
      } else {
        expect(answer, kind.mode).toEqual({ ok: "Bot started" });
        await stopBot(h);
      }
    }
    expect(starts(record).map((argv) => argv.find((a) => ["--sequence", "--circuit", "--hunt"].includes(a)))).toEqual(["--sequence", "--circuit", "--hunt"]);

    await inPage(h, `await m.saveSettings("sequence", "s2", {
      pausesEnabled: true, pauseDurationRange: [10, 30], pauseIntervalRange: [2, 4], pauseDynamic: false, pauseCloseGame: true,
      combat: { enabled: true, excludedMonsterIds: [31, 7], minLifePercent: 74 }, aggression: "surrender",
      depositChests: ["bank", "guild"], guildChestTab: 3, disabledMapIds: ["191105026", "88"], loopMode: false, loopCount: 4,
    });`);
    const answer = await tryInPage<string>(h, `(async () => {
      const stored = await m.loadSettings("sequence", "s2");
      return s.invoke("bot_start", { mode: "sequence", configPath: "s2", options: m.toBotOptions(m.mergeWithDefaults(stored, "sequence"), {}, "sequence") });
    })()`);
    expect(answer).toEqual({ ok: "Bot started" });
    await expect.poll(() => starts(record).length, { timeout: 15_000 }).toBe(4);
    const argv = starts(record)[3]!.join(" ");
    for (const part of [
      "--sequence s2", "--pause-every 2 --pause-duration 20 --pause-random-variance 50 --pause-every-max 4", "--pause-close-game",
      "--combat-mode auto --aggression surrender --posture equilibre", "--combat ", "--combat-excluded-monsters=7|31", "--combat-min-life=70",
      "--inventory-mode auto", "--disabled-map-ids=88|191105026", "--deposit-chests bank,guild", "--guild-chest-tab 3",
    ]) expect(argv).toContain(part);
    expect(argv).not.toContain("--loop");
    expect(argv).not.toContain("--pause-dynamic");
    await stopBot(h);
  });
});
