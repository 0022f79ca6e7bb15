import { describe, expect, it } from "vitest";
import type { JournalEntry } from "../journal/store";
import { liveReportLogs, LIVE_OUTPUT_NAME, RUN_LOGS_SHARE, REPORT_LOGS_MAX, validateReport } from "./send";
import { withoutSecrets } from "./snapshot";
import { fairShare, journalText, keepEnd, latestRunGroup, truncationMarker, utf8Bytes, type RunRow } from "./text";

const MARKER = /^\[\.\.\. tronqué — (\d+) caractères antérieurs omis\]\n/;

/** The kept end and the number of characters the marker says were dropped. */
function split(kept: string): { dropped: number; tail: string } {
  const m = MARKER.exec(kept);
  return m ? { dropped: Number(m[1]), tail: kept.slice(m[0].length) } : { dropped: 0, tail: kept };
}

describe("keeping the end of a text", () => {
  it.each([
    ["ascii", "ligne de journal\n".repeat(130_000)],
    ["accents", "réglé à l'été — ça va\n".repeat(100_000)],
    ["emoji", "🚀 départ ✅ arrivée\n".repeat(100_000)],
  ])("a 2 MB log (%s) keeps its end under the marker, within the limit, and says how much went", (_name, text) => {
    expect(utf8Bytes(text)).toBeGreaterThan(2_000_000);
    const kept = keepEnd(text, 491_520);
    const { dropped, tail } = split(kept);
    expect(utf8Bytes(kept)).toBeLessThanOrEqual(491_520);
    expect(utf8Bytes(kept)).toBeGreaterThan(491_520 * 0.8);
    expect(text.endsWith(tail)).toBe(true);
    expect(dropped + tail.length).toBe(text.length);
    // never half of a surrogate pair
    expect(/^[\udc00-\udfff]/.test(tail)).toBe(false);
    expect(utf8Bytes(kept)).toBe(new TextEncoder().encode(kept).length);
  });

  it("keeps a text within the limit whole, falls back to the marker alone, then to nothing", () => {
    expect(keepEnd("été", 5)).toBe("été");
    const text = "x".repeat(1000);
    expect(keepEnd(text, utf8Bytes(truncationMarker(1000)))).toBe(truncationMarker(1000));
    expect(keepEnd(text, 10)).toBe("");
  });
});

describe("sharing a budget fairly", () => {
  it("gives the small texts what they need and the rest to the large ones, in their order", () => {
    const small = "é".repeat(100);
    const large = "ü".repeat(600_000);
    const medium = "a".repeat(150_000);
    const out = fairShare([large, small, medium], 491_520);
    expect(out[1]).toBe(small);
    expect(out[2]).toBe(medium);
    expect(split(out[0]!).tail.length).toBeGreaterThan(0);
    expect(out.reduce((s, t) => s + utf8Bytes(t), 0)).toBeLessThanOrEqual(491_520);
    expect(utf8Bytes(out[0]!)).toBeGreaterThan(491_520 - 200 - 150_000 - 30_000);
  });

  it("splits evenly between texts that are all too large", () => {
    const out = fairShare(["a".repeat(400_000), "b".repeat(400_000)], 400_000);
    for (const t of out) expect(utf8Bytes(t)).toBeLessThanOrEqual(200_000);
  });

  it("the live report's run logs share 389,120 bytes and the bot's output gets what is left of 491,520", () => {
    const logs = liveReportLogs(
      [
        { sessionId: "a", sessionName: "A", content: "a".repeat(300_000) },
        { sessionId: "b", sessionName: "B", content: "  \n" },
        { sessionId: "c", sessionName: "C", content: "c".repeat(300_000) },
      ],
      "o".repeat(400_000),
    );
    expect(logs.map((l) => l.sessionName)).toEqual(["A", "C", LIVE_OUTPUT_NAME]);
    expect(logs[2]!.sessionId).toBeUndefined();
    const runs = utf8Bytes(logs[0]!.content) + utf8Bytes(logs[1]!.content);
    expect(runs).toBeLessThanOrEqual(RUN_LOGS_SHARE);
    expect(runs + utf8Bytes(logs[2]!.content)).toBeLessThanOrEqual(REPORT_LOGS_MAX);
    expect(liveReportLogs([], " ")).toEqual([]);
  });
});

describe("the journal text", () => {
  const entry = (e: Partial<JournalEntry>): JournalEntry => ({ id: 1, timestamp: 1700000100000, category: "library", severity: "info", message: "", ...e });
  it("writes one line per entry in time order, config read as library, the detail on its own line, no separators", () => {
    const text = journalText(
      [
        entry({ id: 3, timestamp: 1700000200000, category: "execution", severity: "error", message: "Panne", detail: "trace" }),
        entry({ id: 2, category: "config" as JournalEntry["category"], message: "Réglage" }),
        entry({ id: 4, isSeparator: true, message: "—" }),
      ],
      (e) => e.message,
    );
    expect(text).toBe("[2023-11-14 22:15:00] [library/info] Réglage\n[2023-11-14 22:16:40] [execution/error] Panne\ndetail: trace");
  });
});

describe("the latest group of runs", () => {
  const run = (id: string, name: string, startMin: number, endMin: number | null, type = "circuit"): RunRow => ({ id, type, name, status: "completed", startedAt: startMin * 60_000, endedAt: endMin === null ? null : endMin * 60_000, endCause: null });
  it.each<[string, RunRow[], string[]]>([
    ["three runs of one circuit 5 min apart, then another name", [run("4", "Forêt", 100, 110), run("3", "Forêt", 80, 95), run("2", "Forêt", 60, 75), run("1", "Mine", 50, 58)], ["4", "3", "2"]],
    ["at most four", [run("5", "F", 100, 110), run("4", "F", 80, 95), run("3", "F", 60, 75), run("2", "F", 40, 55), run("1", "F", 20, 35)], ["5", "4", "3", "2"]],
    ["a gap over 10 minutes ends it", [run("2", "F", 100, 110), run("1", "F", 50, 89)], ["2"]],
    ["a run without an end counts from its start", [run("2", "F", 100, null), run("1", "F", 92, null)], ["2", "1"]],
    ["another type ends it", [run("2", "F", 100, 110), run("1", "F", 95, 99, "sequence")], ["2"]],
    ["no runs", [], []],
  ])("%s", (_name, runs, ids) => {
    expect(latestRunGroup(runs).map((r) => r.id)).toEqual(ids);
  });
});

describe("validating a report", () => {
  it.each<[string, string, number[], string[]]>([
    ["blank and no log", "  ", [], ["missingContent"]],
    ["a log alone is enough", "", [10], []],
    ["a description over 5,000 characters", "x".repeat(5001), [], ["descriptionTooLong"]],
    ["logs over 512,000 bytes, with a long description", "x".repeat(5001), [300_000, 300_000], ["descriptionTooLong", "logsTooLarge"]],
  ])("%s", (_name, description, sizes, codes) => {
    const failures = validateReport(
      description,
      sizes.map((n) => ({ sessionName: "s", content: "a".repeat(n) })),
    );
    expect(failures.map((f) => f.code)).toEqual(codes);
  });
  it("names the logs' size in KB and the limit", () => {
    expect(validateReport("", [{ sessionName: "s", content: "a".repeat(600_000) }])[0]!.values).toEqual({ size: 586, max: 500 });
  });
});

describe("the settings snapshot", () => {
  it("leaves out the dedicated addresses' credentials, tokens and the device id, at any depth", () => {
    expect(
      withoutSecrets({ display: { resolution: "1920x1080" }, proxies: [{ host: "h", port: 1, username: "u", password: "p" }], authToken: "t", deviceId: "d", nested: { remoteToken: "r", apiKey: "k", keep: 1 } }),
    ).toEqual({ display: { resolution: "1920x1080" }, proxies: [{ host: "h", port: 1 }], nested: { keep: 1 } });
  });
});
