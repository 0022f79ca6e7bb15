import { describe, expect, it } from "vitest";
import { featureOpenIn } from "./featureSwitches";

describe("whether the run keeps a feature's choices", () => {
  it.each([
    ["challenges without switches", null, "combat-challenges", false],
    ["boss capture without switches", null, "boss-capture", false],
    ["archmonster capture without switches", null, "archmonster-capture", true],
    ["healing without switches", undefined, "combat-heal", true],
    ["challenges switched on", { "combat-challenges": true }, "combat-challenges", true],
    ["archmonster capture switched off", { "archmonster-capture": false }, "archmonster-capture", false],
    ["a switch map without the name", { sale: true }, "boss-capture", false],
  ])("%s", (_n, switches, name, open) => expect(featureOpenIn(switches, name)).toBe(open));
});
