// Writing to the journal: `emitJournalEvent` is the only way the UI adds an entry.
import { t } from "../i18n";
import { SPECIAL_COMPOSITIONS } from "./compositions";
import { EVENT_DEFS } from "./events";
import { useJournalStore, type JournalEntry } from "./store";

export type Entity = { id: number | string; nameId?: number; text?: string };
export type WorldRef = { id: number; fr: string };

/** Name resolvers the reference data fills (game texts in the interface language). */
export const journalNames = {
  gameText: (_id: number): string | undefined => undefined,
  world: (ref: WorldRef): string => ref.fr,
  /** Asks for the game texts of these ids so later renderings are translated. */
  request: (_ids: number[]): void => {},
};

const isEntity = (v: unknown): v is Entity => !!v && typeof v === "object" && "id" in v && ("nameId" in v || "text" in v);
const isWorld = (v: unknown): v is WorldRef => !!v && typeof v === "object" && "id" in v && "fr" in v && Object.keys(v).length === 2;

function resolveParams(params: Record<string, unknown> = {}): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(params)) {
    if (isEntity(v)) out[k] = (v.nameId !== undefined ? journalNames.gameText(v.nameId) : undefined) ?? v.text ?? (v.id !== undefined ? `n°${v.id}` : "sans nom");
    else if (isWorld(v)) out[k] = journalNames.world(v);
    else out[k] = v;
  }
  return out;
}

/** Special compositions of a few codes, registered by the areas that own them. */
export const journalComposers: Record<string, (params: Record<string, unknown>) => string> = {
  ...SPECIAL_COMPOSITIONS,
  // a dungeon run of unknown length has no "index of total"
  dungeonCompleted: (p) => t(p.total === undefined || p.total === null ? "journal.dungeonCompletedOpen" : "journal.dungeonCompleted", p),
  // the zone codes read as the entry or the exit zone by their context
  ...Object.fromEntries(
    ["zoneCoordsMissing", "zoneCoordsInvalid", "zoneDirectionMissing", "zoneActionImpossible"].map((code) => [code, (p: Record<string, unknown>) => t(`journal.${code}.${p.context === "exit" ? "exit" : "entry"}`, p)]),
  ),
};

function compose(code: string, params: Record<string, unknown> | undefined): string | undefined {
  const def = EVENT_DEFS[code];
  if (!def) return undefined;
  const resolved = resolveParams(params);
  const composer = journalComposers[code];
  if (composer) return composer(resolved);
  const text = t(def.key, resolved);
  return text === def.key ? undefined : text;
}

export function emitJournalEvent(code: string, params?: Record<string, unknown>, options: { detail?: string; sessionId?: string; message?: string } = {}): JournalEntry | undefined {
  const def = EVENT_DEFS[code];
  if (!def) {
    // a code missing from the table is written as its raw message
    if (!options.message) return undefined;
    return useJournalStore.getState().add({ category: "execution", severity: "warning", message: options.message, detail: options.detail, sessionId: options.sessionId });
  }
  const message = compose(code, params) ?? options.message ?? code;
  const entry = useJournalStore.getState().add({ category: def.category, severity: def.severity, message, detail: options.detail, sessionId: options.sessionId, eventCode: code, params });
  const ids = Object.values(params ?? {})
    .filter(isEntity)
    .map((e) => e.nameId)
    .filter((n): n is number => typeof n === "number");
  if (ids.length) journalNames.request(ids);
  return entry;
}

/** A raw entry (bot messages without a known code, the crash screen). */
export function addRawJournalEntry(entry: Omit<JournalEntry, "id" | "timestamp">): JournalEntry {
  return useJournalStore.getState().add(entry);
}

/** The entry's text in the current language: composed again from its params when it has a code. */
export function renderJournalMessage(entry: Pick<JournalEntry, "eventCode" | "params" | "message">): string {
  if (entry.eventCode) return compose(entry.eventCode, entry.params) ?? entry.message;
  return entry.message;
}
