import { beforeEach, describe, expect, it } from "vitest";
import { createI18n, setI18n } from "../i18n";
import { renderJournalMessage } from "./emit";
import { copiedText, entryOfRow, mergeEntries, visible } from "./overlay";
import { DEFAULT_FILTERS, type JournalEntry } from "./store";

beforeEach(() => setI18n(createI18n("fr")));

const row = (over: Record<string, unknown> = {}) => ({ timestamp: 1000, category: "execution", severity: "info", message: "stored text", eventCode: "loopStarted", params: '{"loop":4}', ...over });
const entry = (over: Partial<JournalEntry>): JournalEntry => ({ id: 1, timestamp: 1000, category: "execution", severity: "info", message: "m", ...over });

describe("journal overlay", () => {
  it("renders stored rows from their params, or their stored message when the params do not parse", () => {
    expect(renderJournalMessage(entryOfRow(row(), -1))).toBe("Boucle 4 démarrée");
    expect(renderJournalMessage(entryOfRow(row({ params: "{oops" }), -1))).toBe("stored text");
    expect(renderJournalMessage(entryOfRow(row({ params: "[1]" }), -1))).toBe("stored text");
    expect(entryOfRow(row({ category: "config", eventCode: "bogus" }), -1)).toMatchObject({ category: "library", eventCode: undefined });
  });

  it("merges the live entries written since the load and the unsaved ones of the period", () => {
    const stored = [entryOfRow(row({ timestamp: 500 }), -1)];
    const live = [entry({ id: 1, timestamp: 100, unsaved: true }), entry({ id: 2, timestamp: 400 }), entry({ id: 3, timestamp: 900 }), entry({ id: 4, timestamp: 950, persisted: true }), entry({ id: 5, timestamp: 990, isSeparator: true })];
    expect(mergeEntries(stored, live, 800, "all", 2000).map((e) => e.id)).toEqual([1, -1, 3]);
    expect(mergeEntries(stored, live, 800, "7d", 10 * 24 * 3600 * 1000).map((e) => e.id)).toEqual([-1]); // the backend read the period; old live entries stay out
  });

  it("shows info by category and warnings by severity, and searches the text and the detail", () => {
    const f = DEFAULT_FILTERS;
    const text = (e: JournalEntry) => e.message;
    expect(visible(entry({ category: "system" }), f, text)).toBe(false);
    expect(visible(entry({ category: "system", severity: "error" }), f, text)).toBe(true);
    expect(visible(entry({ severity: "warning" }), { ...f, severities: ["error"] }, text)).toBe(false);
    expect(visible(entry({ detail: "Forêt d'Astrub" }), { ...f, search: "ASTRUB" }, text)).toBe(true);
    expect(visible(entry({}), { ...f, search: "zzz" }, text)).toBe(false);
    expect(copiedText([entry({ timestamp: Date.UTC(2026, 0, 2, 3, 4, 5), detail: "d" })], text, "fr-FR")).toMatch(/^\[02\/01\/2026 \d\d:04:05\] m — d$/);
  });
});
