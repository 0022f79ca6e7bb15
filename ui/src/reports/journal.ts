// The journal as the reports carry it: written in French, whatever the page's language, since the
// maker's support reads it.
import { inLanguage, loadTable } from "../i18n";
import { renderJournalMessage } from "../journal/emit";
import type { JournalEntry } from "../journal/store";
import { journalText } from "./text";

export async function supportJournalText(entries: readonly JournalEntry[]): Promise<string> {
  try {
    await loadTable("fr");
  } catch {
    // the French table did not load: the page's language is better than no journal
    return journalText(entries, renderJournalMessage);
  }
  return inLanguage("fr", () => journalText(entries, renderJournalMessage));
}
