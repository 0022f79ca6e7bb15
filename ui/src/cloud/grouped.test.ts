import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { closeHooks, handleCloseRequest } from "../boot/closeHandler";
import { flushForQuit } from "./grouped";
import { cloudCircuitsSync, cloudSequencesSync } from "./librarySync";
import { cloudSettingsSync } from "./settingsSync";
import { uploadDeps } from "../stats/uploads";
import { cloudDouble, libraryBackend, localLibrary, restoreDoubles, seq } from "./testing";

const copies = [cloudSequencesSync, cloudCircuitsSync, cloudSettingsSync];
const saved = closeHooks.flushForQuit;
const savedPut = uploadDeps.put;
const savedDevice = uploadDeps.deviceId;
beforeEach(() => localStorage.clear());
afterEach(() => {
  for (const copy of copies) copy.reset();
  closeHooks.flushForQuit = saved;
  uploadDeps.put = savedPut;
  uploadDeps.deviceId = savedDevice;
  restoreDoubles();
});

describe("closing the window", () => {
  it("a pending copy is sent, and the live session closed, before the window goes", async () => {
    const cloud = cloudDouble({ sequences: [seq("s1")] });
    const lib = localLibrary();
    const backend = libraryBackend(lib);
    for (const copy of copies) await copy.bootstrap();
    lib.sequences.push(seq("s2"));
    cloudSequencesSync.scheduleFlush();
    const order: string[] = [];
    backend.answers.mark_sequences_synced = () => void order.push("sent");
    backend.answers.bot_close_live_session = () => void order.push("live session closed");
    closeHooks.flushForQuit = () => flushForQuit();
    await handleCloseRequest(async () => void order.push("window destroyed"));
    expect(order).toEqual(["live session closed", "sent", "window destroyed"]);
    expect(cloud.puts("/user/sequences")).toHaveLength(1);
    expect(cloudSequencesSync.isPending()).toBe(false);
  });

  it("a live session that does not close in 500 ms does not hold the copies back", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    try {
      cloudDouble({ sequences: [seq("s1")] });
      const lib = localLibrary();
      const backend = libraryBackend(lib);
      for (const copy of copies) await copy.bootstrap();
      backend.answers.bot_close_live_session = () => new Promise(() => {});
      const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
      let done = false;
      void flushForQuit().then(() => (done = true));
      await vi.advanceTimersByTimeAsync(499);
      expect(done).toBe(false);
      await vi.advanceTimersByTimeAsync(1);
      await vi.waitFor(() => expect(done).toBe(true));
      expect(warn.mock.calls.map((c) => `${String(c[0])} ${String((c[1] as Error).message)}`)).toContain("⚠️ flushForQuit : session vivante non close — bot_close_live_session timeout 500ms");
    } finally {
      vi.useRealTimers();
    }
  });

  it("the recent bot sessions leave with the copies, in one full upload", async () => {
    cloudDouble({ sequences: [seq("s1")] });
    const backend = libraryBackend(localLibrary());
    for (const copy of copies) await copy.bootstrap();
    const limits: number[] = [];
    backend.answers.get_session_history = (a: Record<string, unknown>) => {
      limits.push(Number(a.limit));
      return [{ id: "r1", type: "sequence", name: "Forêt", status: "completed", started_at: "2026-12-27 20:00:00", ended_at: "2026-12-27 21:00:00", played_s: 3600, duration_s: 3600 }];
    };
    const sent: string[] = [];
    uploadDeps.deviceId = async () => "dev-1";
    uploadDeps.put = async (path) => (sent.push(path), 200);
    await flushForQuit();
    expect(limits).toEqual([100]);
    expect(sent).toEqual(["/user/bot-sessions"]);
  });
});
