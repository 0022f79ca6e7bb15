// Each character's tour options (settings scope "zaap_tour", the character id as text): loaded
// after the one-time move of the options kept by earlier versions in local storage, written at
// once in the store and saved through the debounced settings save.
import { create } from "zustand";
import { backendApi } from "../api/backend";
import { onAccountSwitch, currentAccountId } from "../settings/accountSwitch";
import { loadSettingsOrFail, scheduleSettingsSave, settingsEditorRegistry, settingsWritesSettled } from "../settings/entitySettings";
import { storedRecord, zaapTourOptionsOf, zaapTourOptionsToStored, type ZaapTourOptions } from "../settings/records";

export interface OptionsEntry {
  status: "loading" | "ready" | "failed";
  options: ZaapTourOptions;
  stale: boolean;
  error: string | null;
}
export const DEFAULT_TOUR_OPTIONS: ZaapTourOptions = zaapTourOptionsOf({});

export const useZaapTourOptions = create<{ entries: Record<string, OptionsEntry> }>(() => ({ entries: {} }));

const LEGACY_PREFIX = "pellmora.zaapTourOptions.v1.";
const STORED_KEYS = ["zaapTourSpending", "zaapTourOrder", "zaapTourShowDiscovered", "aggression", "disconnectOnFinish"] as const;

let migration: { account: string; done: Promise<number> } | null = null;

/** Moves the account's legacy options into their scopes, once per account; answers the failures. */
export function migrateLegacyOptions(account: string | null = currentAccountId()): Promise<number> {
  if (!account) return Promise.resolve(0);
  if (migration?.account === account) return migration.done;
  const mine = { account, done: Promise.resolve(0) };
  mine.done = (async () => {
    const prefix = `${LEGACY_PREFIX}${account}.`;
    const keys: string[] = [];
    for (let i = 0; i < localStorage.length; i++) {
      const k = localStorage.key(i);
      if (k?.startsWith(prefix)) keys.push(k);
    }
    let failures = 0;
    for (const key of keys) {
      const characterId = key.slice(prefix.length);
      let legacy: unknown;
      try {
        legacy = JSON.parse(localStorage.getItem(key) ?? "");
      } catch {
        legacy = undefined;
      }
      if (!/^\d+$/.test(characterId) || !legacy || typeof legacy !== "object") {
        localStorage.removeItem(key);
        continue;
      }
      try {
        const stored = storedRecord(await backendApi.loadSettings("zaap_tour", characterId));
        if (!STORED_KEYS.some((k) => k in stored)) {
          const l = legacy as Record<string, unknown>;
          const record = zaapTourOptionsToStored(
            zaapTourOptionsOf({ zaapTourSpending: l.spending, zaapTourOrder: l.order, zaapTourShowDiscovered: l.showDiscovered, aggression: l.aggression, disconnectOnFinish: l.disconnectOnFinish }),
          );
          await backendApi.saveSettings("zaap_tour", characterId, record);
        }
        localStorage.removeItem(key);
      } catch (err) {
        failures++;
        console.warn("[zaap-tour] reprise des options d'avant en échec", err);
      }
    }
    // a failed move is tried again at the next load
    if (failures > 0 && migration === mine) migration = null;
    return failures;
  })();
  migration = mine;
  return mine.done;
}

const loads = new Map<string, number>();
let writeSeq = 0;
const lastWrite = new Map<string, number>();
const setEntry = (id: string, change: (e: OptionsEntry | undefined) => OptionsEntry) =>
  useZaapTourOptions.setState((s) => ({ entries: { ...s.entries, [id]: change(s.entries[id]) } }));

/**
 * Reads a character's options. A newer load, or a write made meanwhile, wins over this one; a
 * failed load keeps a ready entry as it was.
 */
export async function loadTourOptions(characterId: string, force = false): Promise<void> {
  const current = useZaapTourOptions.getState().entries[characterId];
  if (!force && current && current.status !== "failed" && !current.stale) return;
  const mine = (loads.get(characterId) ?? 0) + 1;
  loads.set(characterId, mine);
  const writesBefore = lastWrite.get(characterId) ?? 0;
  if (!current || current.status === "failed") setEntry(characterId, () => ({ status: "loading", options: DEFAULT_TOUR_OPTIONS, stale: false, error: null }));
  try {
    const failures = await migrateLegacyOptions();
    if (failures > 0) throw new Error(`reprise des options du tour : ${failures} échec(s)`);
    await settingsWritesSettled("zaap_tour", characterId).catch(() => []);
    const stored = await loadSettingsOrFail("zaap_tour", characterId);
    if (loads.get(characterId) !== mine || (lastWrite.get(characterId) ?? 0) !== writesBefore) return;
    setEntry(characterId, () => ({ status: "ready", options: zaapTourOptionsOf(stored), stale: false, error: null }));
  } catch (err) {
    if (loads.get(characterId) !== mine) return;
    console.warn("[zaap-tour] options du tour non lues", err);
    setEntry(characterId, (e) => (e?.status === "ready" ? { ...e, stale: false } : { status: "failed", options: DEFAULT_TOUR_OPTIONS, stale: false, error: String(err) }));
  }
}

/** Changes a ready entry at once and saves its five keys; a failed save reads the entry again. */
export function writeTourOptions(characterId: string, change: Partial<ZaapTourOptions>): void {
  const entry = useZaapTourOptions.getState().entries[characterId];
  if (entry?.status !== "ready") return;
  const options = { ...entry.options, ...change };
  lastWrite.set(characterId, ++writeSeq);
  setEntry(characterId, () => ({ ...entry, options }));
  scheduleSettingsSave("zaap_tour", characterId, zaapTourOptionsToStored(options), { onFailed: () => void loadTourOptions(characterId, true) });
}

/** Marks every entry stale (another copy replaced the settings); shown ones reload. */
export function markOptionsStale(): void {
  useZaapTourOptions.setState((s) => ({ entries: Object.fromEntries(Object.entries(s.entries).map(([k, e]) => [k, { ...e, stale: true }])) }));
}

let installed = false;
/** Drops every entry when the signed-in account changes. */
export function installTourOptions(): void {
  if (installed) return;
  installed = true;
  onAccountSwitch(() => {
    loads.clear();
    useZaapTourOptions.setState({ entries: {} });
  });
}

/** Registers the shown character's entry with the settings editors, so a refresh reloads it. */
export const registerShownOptions = (characterId: string): (() => void) =>
  settingsEditorRegistry.register("zaap_tour", characterId, {
    flush: () => undefined,
    reload: () => {
      markOptionsStale();
      return loadTourOptions(characterId, true);
    },
  });

/** Tests start from nothing. */
export function resetTourOptions(): void {
  migration = null;
  loads.clear();
  lastWrite.clear();
  useZaapTourOptions.setState({ entries: {} });
}
