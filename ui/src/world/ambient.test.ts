import { describe, expect, it } from "vitest";
import { ambientOverlay, AMBIENT_LINGER_MS, mapDimming, type DimmingContext } from "./ambient";

const none: DimmingContext = { circuitBuilderBlocks: 0, circuitSettingsOpen: false, sequenceBuilder: false, sequenceBuilderTrace: false, sequenceBuilderRevealing: false, sequenceOpen: false, huntViewOpen: false };

describe("map dimming", () => {
  it.each([
    ["the plain map", {}, { picture: false, ambient: false }],
    ["a circuit builder without a block", { circuitBuilderBlocks: 0 }, { picture: false, ambient: false }],
    ["a circuit builder with one block", { circuitBuilderBlocks: 1 }, { picture: true, ambient: true }],
    ["the circuit settings", { circuitSettingsOpen: true }, { picture: true, ambient: true }],
    ["an open sequence", { sequenceOpen: true }, { picture: true, ambient: true }],
    ["a hunt view", { huntViewOpen: true }, { picture: true, ambient: true }],
    ["the sequence builder without a trace", { sequenceBuilder: true }, { picture: false, ambient: false }],
    ["the sequence builder showing a trace: no ambient", { sequenceBuilder: true, sequenceBuilderTrace: true }, { picture: true, ambient: false }],
    ["the sequence builder revealing resources", { sequenceBuilder: true, sequenceBuilderRevealing: true }, { picture: true, ambient: false }],
  ] as const)("%s", (_, over, want) => expect(mapDimming({ ...none, ...over })).toEqual(want));
});

describe("the ambient overlay", () => {
  const clock = () => {
    const due: { at: number; fn: () => void; id: number }[] = [];
    let now = 0, next = 0;
    return {
      timers: { set: (fn: () => void, ms: number) => (due.push({ at: now + ms, fn, id: ++next }), next), clear: (id: unknown) => {
        const i = due.findIndex((d) => d.id === id);
        if (i >= 0) due.splice(i, 1);
      } },
      advance(ms: number) {
        now += ms;
        for (const d of due.filter((x) => x.at <= now)) due.splice(due.indexOf(d), 1), d.fn();
      },
    };
  };
  it("is shared by its users and goes 1.3 s after the last one leaves, unless someone comes back", () => {
    const box = document.createElement("div");
    const c = clock();
    const overlay = ambientOverlay(box, c.timers);
    const count = () => box.querySelectorAll(".pm-ambient").length;
    const a = overlay.acquire(), b = overlay.acquire();
    expect(count()).toBe(1);
    a();
    a();
    c.advance(AMBIENT_LINGER_MS);
    expect(count()).toBe(1);
    b();
    c.advance(AMBIENT_LINGER_MS - 1);
    expect(count()).toBe(1);
    // back before it went: kept
    const again = overlay.acquire();
    c.advance(10);
    expect(count()).toBe(1);
    again();
    c.advance(AMBIENT_LINGER_MS);
    expect(count()).toBe(0);
  });
});
