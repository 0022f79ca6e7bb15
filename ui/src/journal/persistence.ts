// The journal's persistence while the main screen is mounted: load the last 7 days, then send
// every new entry to the backend; a failed insert keeps the entry, marked unsaved.
import { backendApi } from "../api/backend";
import { entryOfRow } from "./overlay";
import { useJournalStore, type JournalEntry } from "./store";

const WEEK_MS = 7 * 24 * 3600 * 1000;

/** A stored row as the store loads it (the overlay's reading, without the id it gives). */
function fromRow(r: Parameters<typeof entryOfRow>[0]): Omit<JournalEntry, "id"> {
  const { id: _id, persisted: _p, ...entry } = entryOfRow(r, 0);
  return entry;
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
      const rows = ((await backendApi.getJournalEntries(null, now() - WEEK_MS, 500)) ?? []) as Parameters<typeof entryOfRow>[0][];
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
