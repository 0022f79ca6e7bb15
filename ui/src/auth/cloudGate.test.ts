import { afterEach, describe, expect, it, vi } from "vitest";
import { CloudCopiesGate, cloudCopies, cloudTimings, flushAllCloudSyncs, type CloudCopyParts } from "./cloudGate";

function parts(log: string[], failing: string[] = []): CloudCopyParts {
  const part = (name: string) => ({
    bootstrap: async () => {
      log.push(`${name}.bootstrap`);
      if (failing.includes(name)) throw new Error(`${name} down`);
    },
    startPoller: () => void log.push(`${name}.poller`),
  });
  return { sequences: part("sequences"), circuits: part("circuits"), pruning: { start: () => void log.push("pruning.start"), requestPass: () => void log.push("pruning.pass") }, flushAll: async () => {} };
}

afterEach(() => {
  cloudCopies.parts = {};
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("cloud copies gate", () => {
  it.each([
    { events: ["began:u1", "ready"], current: "u1", starts: 1 },
    { events: ["ready", "began:u1"], current: "u1", starts: 1 },
    { events: ["began:u1"], current: "u1", starts: 0 },
    { events: ["ready"], current: "u1", starts: 0 },
    { events: ["began:u1", "ready"], current: "u2", starts: 0 },
    { events: ["began:u1", "ready", "notReady", "ready", "began:u1"], current: "u1", starts: 1 },
    { events: ["began:u1", "ready", "reset", "began:u1"], current: "u1", starts: 2 },
    // parts registered after the copies were due start them again (the first start found none)
    { events: ["began:u1", "ready", "registered"], current: "u1", starts: 2 },
    { events: ["ready", "registered"], current: "u1", starts: 0 },
  ])("$events with current account $current → started $starts time(s)", async ({ events, current, starts }) => {
    const log: string[] = [];
    const gate = new CloudCopiesGate(() => parts(log), (id) => id === current);
    for (const e of events) {
      if (e === "ready") gate.setComponentsReady(true);
      else if (e === "notReady") gate.setComponentsReady(false);
      else if (e === "reset") gate.reset();
      else if (e === "registered") gate.partsRegistered();
      else gate.sessionBegan(e.slice("began:".length));
    }
    await Promise.resolve();
    expect(log.filter((l) => l === "sequences.bootstrap")).toHaveLength(starts);
  });

  it("starts both copies and their pollers, the pruning, and one pruning pass after the circuits bootstrap; failures are logged", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const log: string[] = [];
    const gate = new CloudCopiesGate(() => parts(log, ["circuits", "sequences"]), () => true);
    gate.setComponentsReady(true);
    gate.sessionBegan("u1");
    await new Promise((r) => setTimeout(r, 0));
    expect(log).toEqual(["circuits.bootstrap", "sequences.bootstrap", "sequences.poller", "circuits.poller", "pruning.start", "pruning.pass"]);
    expect(warn.mock.calls.map((c) => c[0])).toEqual(["⚠️ cloudCircuitsSync.bootstrap :", "⚠️ cloudSequencesSync.bootstrap :"]);
    expect(gate.startedForAccount()).toBe("u1");
  });

  it("a flush at sign-out gives up after 2 s and ignores errors", async () => {
    vi.useFakeTimers();
    cloudCopies.parts = { flushAll: () => new Promise(() => {}) };
    let done = false;
    void flushAllCloudSyncs().then(() => (done = true));
    await vi.advanceTimersByTimeAsync(cloudTimings.flushMs - 1);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(done).toBe(true);
    cloudCopies.parts = { flushAll: async () => Promise.reject(new Error("offline")) };
    await expect(flushAllCloudSyncs()).resolves.toBeUndefined();
  });
});
