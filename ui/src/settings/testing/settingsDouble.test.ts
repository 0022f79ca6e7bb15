import { describe, expect, it } from "vitest";
import { SettingsDouble } from "./settingsDouble";

const load = (d: SettingsDouble, resourceType: string, resourceId: string) => d.invoke("load_settings", { resourceType, resourceId }) as Promise<Record<string, unknown>>;

describe("the settings double", () => {
  it("inherits by scope: a copy of global, the dungeon's without its loop fields, nothing for zaap tours", async () => {
    const d = new SettingsDouble();
    await d.invoke("save_settings", { resourceType: "global", resourceId: "", options: { loopMode: true, loopCount: 5, sessionDurationMinutes: 30, harvestEnabled: false } });
    expect(await load(d, "hunt", "h")).toMatchObject({ loopMode: true, loopCount: 5, harvestEnabled: false });
    expect(await load(d, "dungeon", "1")).toMatchObject({ loopMode: null, loopCount: null, sessionDurationMinutes: null, harvestEnabled: false });
    expect(Object.values(await load(d, "zaap_tour", "1")).every((v) => v === null)).toBe(true);
    expect(Object.keys(await load(d, "sequence", "s"))).toHaveLength(43);
  });

  it("moves the pause fields as one group and lets a legacy combat mode hide the inherited aggression", async () => {
    const d = new SettingsDouble();
    await d.invoke("save_settings", { resourceType: "global", resourceId: "", options: { pauseDuration: 10, pauseRandomVariance: 5, aggression: "surrender" } });
    await d.invoke("save_settings", { resourceType: "sequence", resourceId: "s", options: { pauseInterval: 2, combatMode: "manual" } });
    const s = await load(d, "sequence", "s");
    expect(s).toMatchObject({ pauseInterval: 2, pauseDuration: null, pauseRandomVariance: null, combatMode: "manual" });
    expect(s).not.toHaveProperty("aggression");
  });

  it("refuses what the backend refuses, with its texts", async () => {
    const d = new SettingsDouble();
    await expect(d.invoke("save_settings", { resourceType: "hunt", resourceId: "h", options: { loopCount: 12.5 } })).rejects.toBe(
      "invalid args `options` for command `save_settings`: invalid type: floating point `12.5`, expected u32",
    );
    await expect(d.invoke("delete_settings", { resourceType: "x", resourceId: "h" })).rejects.toBe("Unknown resource type: x");
  });

  it("holds answers, their effects included, and releases them in any order; failures are injected", async () => {
    const d = new SettingsDouble().hold();
    const first = d.invoke("save_settings", { resourceType: "sequence", resourceId: "a", options: { loopCount: 3 } });
    const second = d.invoke("save_settings", { resourceType: "sequence", resourceId: "a", options: { loopCount: 4 } });
    expect(d.heldCommands()).toEqual(["save_settings", "save_settings"]);
    d.release(1);
    await second;
    expect(d.doc.sequences.a).toEqual({ loopCount: 4 });
    d.release(0);
    await first;
    expect(d.doc.sequences.a).toEqual({ loopCount: 3 });
    d.hold(false).fail("load_app_settings", "boom");
    await expect(d.invoke("load_app_settings", {})).rejects.toBe("boom");
    await expect(d.invoke("load_app_settings", {})).resolves.toBeNull();
  });

  it("keeps one document per account", async () => {
    const d = new SettingsDouble();
    d.account = "u1";
    await d.invoke("save_app_settings", { settings: { locale: "de" } });
    d.account = "u2";
    expect(await d.invoke("load_app_settings", {})).toBeNull();
    expect(d.documents.get("u1")?.app).toEqual({ locale: "de" });
  });
});
