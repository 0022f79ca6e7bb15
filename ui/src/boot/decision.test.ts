import { describe, expect, it } from "vitest";
import { BootLatches, decideBoot, type BootInputs } from "./decision";

const base: BootInputs = { preflightDone: true, maintenance: false, updateBlocking: false, restoring: false, mapRequested: false, componentsReady: false };

describe("boot decision", () => {
  it.each([
    [{ preflightDone: false, restoring: true }, "preflight", false, false],
    [{ restoring: true, maintenance: true }, "blocked", false, false],
    [{ restoring: true, updateBlocking: true }, "blocked", false, false],
    [{ restoring: true }, "restore", true, false],
    [{ mapRequested: true }, "components", true, true],
    [{ mapRequested: true, componentsReady: true }, "app", true, true],
    [{}, "app", true, false],
  ] as const)("%j → %s (restore %s, components %s)", (inputs, screen, restore, components) => {
    expect(decideBoot({ ...base, ...inputs })).toEqual({ screen, restoreEnabled: restore, componentsEnabled: components });
  });

  it("latches both switches and the maintenance block", () => {
    const l = new BootLatches();
    expect(l.update({ ...base, preflightDone: false, restoring: true }).restoreOn).toBe(false);
    expect(l.update({ ...base, restoring: true, maintenance: true })).toMatchObject({ screen: "blocked", restoreOn: false });
    expect(l.blockedByMaintenance).toBe(true);
    l.update({ ...base, mapRequested: true, componentsReady: true });
    const later = l.update({ ...base, restoring: true, maintenance: true });
    expect([later.restoreOn, later.componentsOn]).toEqual([true, true]);
  });
});
