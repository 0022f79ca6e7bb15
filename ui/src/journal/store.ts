// The journal's in-memory store: at most 500 entries, the last seen id and the overlay's filters.
import { create } from "zustand";
import type { JournalCategory, JournalSeverity } from "./events";

export interface JournalEntry {
  id: number;
  timestamp: number;
  category: JournalCategory;
  severity: JournalSeverity;
  message: string;
  detail?: string;
  sessionId?: string;
  eventCode?: string;
  params?: Record<string, unknown>;
  persisted?: boolean;
  unsaved?: boolean;
  isSeparator?: boolean;
}
export type NewEntry = Omit<JournalEntry, "id" | "timestamp"> & { timestamp?: number };

export const MAX_ENTRIES = 500;

export interface JournalFilters {
  categories: JournalCategory[];
  severities: JournalSeverity[];
  search: string;
  period: "7d" | "30d" | "90d" | "all";
}
export const DEFAULT_FILTERS: JournalFilters = {
  categories: ["execution", "schedule", "library", "preferences", "account"],
  severities: ["warning", "error"],
  search: "",
  period: "30d",
};

interface JournalState {
  entries: JournalEntry[];
  nextId: number;
  lastSeenId: number;
  filters: JournalFilters;
  add(entry: NewEntry): JournalEntry;
  loadPersisted(rows: Omit<JournalEntry, "id">[]): void;
  markUnsaved(id: number): void;
  clear(): void;
  markSeen(): void;
  setFilters(f: Partial<JournalFilters>): void;
}

export const useJournalStore = create<JournalState>((set, get) => ({
  entries: [],
  nextId: 1,
  lastSeenId: 0,
  filters: DEFAULT_FILTERS,
  add(entry) {
    const full: JournalEntry = { ...entry, id: get().nextId, timestamp: entry.timestamp ?? Date.now() };
    set((s) => ({ entries: [...s.entries, full].slice(-MAX_ENTRIES), nextId: s.nextId + 1 }));
    return full;
  },
  loadPersisted(rows) {
    set((s) => {
      let id = 1;
      const stored = [...rows].sort((a, b) => a.timestamp - b.timestamp).map((r) => ({ ...r, id: id++, persisted: true }));
      const live = s.entries.filter((e) => !e.persisted).map((e) => ({ ...e, id: id++ }));
      const entries = [...stored, ...live].slice(-MAX_ENTRIES);
      // what was stored before this page counts as seen
      return { entries, nextId: id, lastSeenId: stored.length };
    });
  },
  markUnsaved(id) {
    set((s) => ({ entries: s.entries.map((e) => (e.id === id ? { ...e, unsaved: true } : e)) }));
  },
  clear() {
    // ids keep rising: the persistence and the phone alerts tell new entries by their id
    set((s) => ({ entries: [], lastSeenId: s.nextId - 1 }));
  },
  markSeen() {
    set((s) => ({ lastSeenId: s.entries.length ? s.entries[s.entries.length - 1]!.id : s.lastSeenId }));
  },
  setFilters(f) {
    set((s) => ({ filters: { ...s.filters, ...f } }));
  },
}));

/** The journal button's badge: "error", "warning" or null, from the entries after the last seen one. */
export function unseenLevel(entries: readonly JournalEntry[], lastSeenId: number, excluded: readonly JournalCategory[] = []): "error" | "warning" | null {
  let level: "error" | "warning" | null = null;
  for (const e of entries) {
    if (e.id <= lastSeenId || excluded.includes(e.category)) continue;
    if (e.severity === "error") return "error";
    if (e.severity === "warning") level = "warning";
  }
  return level;
}
