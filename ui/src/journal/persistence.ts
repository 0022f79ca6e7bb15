// The journal's persistence while the main screen is mounted: load the last 7 days, then send
// every new entry to the backend; a failed insert keeps the entry, marked unsaved.
import { backendApi } from "../api/backend";
import { isJournalEventCode, type JournalCategory, type JournalSeverity } from "./events";
import { useJournalStore, type JournalEntry } from "./store";

const WEEK_MS = 7 * 24 * 3600 * 1000;

type Row = { id?: number; timestamp: number; category: string; severity: string; message: string; detail?: string | null; sessionId?: string | null; eventCode?: string | null; params?: string | null };

function fromRow(r: Row): Omit<JournalEntry, "id"> {
  let params: Record<string, unknown> | undefined;
  try {
    params = r.params ? (JSON.parse(r.params) as Record<string, unknown>) : undefined;
  } catch {
    params = undefined;
  }
  return {
    timestamp: r.timestamp,
    category: (r.category === "config" ? "library" : r.category) as JournalCategory,
    severity: r.severity as JournalSeverity,
    message: r.message,
    detail: r.detail ?? undefined,
    sessionId: r.sessionId ?? undefined,
    eventCode: r.eventCode && isJournalEventCode(r.eventCode) ? r.eventCode : undefined,
    params,
  };
}

/** Starts persistence; answers the stop (which clears the store). */
export function startJournalPersistence(now: () => number = Date.now): () => void {
  let stopped = false;
  let lastSent = 0;
  let loaded = false;
  const send = () => {
    if (!loaded || stopped) return;
    for (const e of useJournalStore.getState().entries) {
      if (e.id <= lastSent || e.persisted || e.isSeparator) continue;
      lastSent = e.id;
      backendApi
        .insertJournalEntry(e.timestamp, e.category, e.severity, e.message, e.detail ?? null, e.sessionId ?? null, e.eventCode ?? null, e.params ? JSON.stringify(e.params) : null)
        .catch(() => useJournalStore.getState().markUnsaved(e.id));
    }
  };
  const unsubscribe = useJournalStore.subscribe(send);
  void (async () => {
    await backendApi.cleanupOldJournalEntries().catch(() => {});
    try {
      const rows = ((await backendApi.getJournalEntries(null, now() - WEEK_MS, 500)) ?? []) as Row[];
      if (stopped) return;
      useJournalStore.getState().loadPersisted(rows.map(fromRow));
    } catch {
      // a failed read starts with the live entries only
    }
    if (stopped) return;
    const entries = useJournalStore.getState().entries;
    lastSent = entries.filter((e) => e.persisted).reduce((m, e) => Math.max(m, e.id), 0);
    loaded = true;
    send();
  })();
  return () => {
    stopped = true;
    unsubscribe();
    useJournalStore.getState().clear();
  };
}
