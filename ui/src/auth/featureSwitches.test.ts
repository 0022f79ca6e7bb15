import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { backendApi, setInvoke } from "../api/backend";
import { isFeatureOpen, useAccountStore } from "../stores/account";
import { FEATURE_DEFAULTS, readFeatureSwitches } from "./featureSwitches";

const profile = { current: null as unknown };
vi.mock("../service/http", () => ({
  apiRequest: async (path: string) => {
    if (path !== "/me") throw new Error(`unexpected ${path}`);
    if (profile.current instanceof Error) throw profile.current;
    return profile.current;
  },
  authRequest: async () => [],
}));
vi.mock("../maintenance/status", () => ({ startStatusPolling: () => {}, stopStatusPolling: () => {}, checkMaintenanceStatus: async () => ({ status: "online" }) }));
const { startAccountSession } = await import("./session");
const { entityOptions, installLaunchFlow, withoutClosedFeatures } = await import("../bot/launch");

const ALL_ON = { sale: true, "chat-relay": true, "combat-heal": true, "archmonster-capture": true, dungeons: true, "zaap-tour": true, "combat-challenges": true, "boss-capture": true };
const user = { id: "u1", email: "", role: "user" as const };
let calls: { cmd: string; args: Record<string, unknown> }[];

beforeEach(() => {
  calls = [];
  localStorage.clear();
  useAccountStore.getState().logout();
  useAccountStore.getState().setUser(user);
  setInvoke(async (cmd, args) => {
    calls.push({ cmd, args: (args ?? {}) as Record<string, unknown> });
    return null as never;
  });
  installLaunchFlow();
});
afterEach(() => vi.restoreAllMocks());

describe("feature switches of the profile", () => {
  it.each([
    ["a map of booleans", { dungeons: true, sale: false }, { dungeons: true, sale: false }, false],
    ["absent", undefined, null, false],
    ["null", null, null, false],
    ["a string value", { dungeons: "yes" }, null, true],
    ["a list", [true], null, true],
    ["a number", 1, null, true],
  ])("%s", (_name, value, expected, warns) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    expect(readFeatureSwitches(value)).toEqual(expected);
    expect(warn).toHaveBeenCalledTimes(warns ? 1 : 0);
  });

  it("are read at each session start, kept for the account and cleared at sign-out", async () => {
    profile.current = { user: { name: "Joueur" }, profile: { role: "user", featureSwitches: ALL_ON } };
    await startAccountSession(user);
    expect(useAccountStore.getState().featureSwitches).toEqual(ALL_ON);

    // a profile without switches goes back to the backend's defaults
    profile.current = { user: { name: "Joueur" }, profile: { role: "user" } };
    await startAccountSession(user);
    expect(useAccountStore.getState().featureSwitches).toBeNull();

    profile.current = { profile: { role: "user", featureSwitches: { dungeons: "yes" } } };
    vi.spyOn(console, "warn").mockImplementation(() => {});
    await startAccountSession(user);
    expect(useAccountStore.getState().featureSwitches).toBeNull();

    useAccountStore.getState().setFeatureSwitches(ALL_ON);
    useAccountStore.getState().logout();
    expect(useAccountStore.getState().featureSwitches).toBeNull();
  });

  it("a profile that cannot be read keeps the switches already known", async () => {
    useAccountStore.getState().setFeatureSwitches({ dungeons: true });
    profile.current = new Error("offline");
    await startAccountSession(user);
    expect(useAccountStore.getState().featureSwitches).toEqual({ dungeons: true });
  });

  it("go with the entity's start options and the character sync; none sends the backend's defaults", async () => {
    useAccountStore.getState().setFeatureSwitches(ALL_ON);
    expect((await entityOptions("dungeon", "d1")).featureSwitches).toEqual(ALL_ON);
    await backendApi.botStartSync();
    expect(calls.find((c) => c.cmd === "bot_start_sync")?.args.featureSwitches).toEqual(ALL_ON);

    useAccountStore.getState().setFeatureSwitches(null);
    calls = [];
    expect((await entityOptions("dungeon", "d1")).featureSwitches).toEqual(FEATURE_DEFAULTS);
    await backendApi.botStartSync();
    expect(calls.find((c) => c.cmd === "bot_start_sync")?.args).toMatchObject({ featureSwitches: FEATURE_DEFAULTS });
  });

  it.each([
    ["no profile switches", null, { dungeons: false, "zaap-tour": false, sale: true, "boss-capture": false, unknown: false }],
    ["dungeons opened", { dungeons: true }, { dungeons: true, "zaap-tour": false, sale: true, "boss-capture": false, unknown: false }],
    ["sale closed, boss capture opened", { sale: false, "boss-capture": true }, { dungeons: false, sale: false, "boss-capture": true, unknown: false }],
  ])("isFeatureOpen with %s", (_name, own, expected) => {
    useAccountStore.getState().setFeatureSwitches(own);
    for (const [name, open] of Object.entries(expected)) expect(isFeatureOpen(name), name).toBe(open);
  });

  it.each([
    ["both closed", null, { dungeonBossCapture: undefined, combatChallenges: "off" }],
    ["boss capture open", { "boss-capture": true }, { dungeonBossCapture: "once", combatChallenges: "off" }],
    ["challenges open", { "combat-challenges": true }, { dungeonBossCapture: undefined, combatChallenges: "xp" }],
  ])("a choice of a closed feature leaves the start options (%s)", async (_name, own, expected) => {
    useAccountStore.getState().setFeatureSwitches(own);
    const out = withoutClosedFeatures({ dungeonBossCapture: "once", combatChallenges: "xp", combatEnabled: true });
    expect(out.dungeonBossCapture).toBe(expected.dungeonBossCapture);
    expect(out.combatChallenges).toBe(expected.combatChallenges);
    expect(out.combatEnabled).toBe(true);
  });
});
