// Reading and writing the bot settings of one entry (a resource type and id). Per key there is one
// debounce timer and one chain: each save starts after the previous one of the key ended, in the
// order the saves were issued, and reads the stored record at its turn, so no earlier save can
// land last. A save issued for one account is never written once another account is signed in.
import { backendApi, backendHooks } from "../api/backend";
import { currentAccountId } from "./accountSwitch";
import { journalBotSettingsChange } from "./changes";
import {
  cleanStoredRecord,
  isMainWorld,
  mapIdList,
  mergeWithDefaults,
  sequenceWorldDefaults,
  settingsKey,
  storedRecord,
  toStoredSettings,
  type EntitySettings,
  type ResourceType,
  type StoredSettings,
} from "./records";
import { settingsTimings } from "./timings";
import { errorText, useSettingsSavedStore, useSettingsWriteStatus, writeStatusOf } from "./writeStatus";

/** Filled by the cloud copies of the settings: called after every successful save or delete. */
export const settingsHooks = {
  scheduleFlush: (): void => {},
};

// ---------------------------------------------------------------------------------------------
// Change notification and open editors

const listeners = new Set<() => void>();

export function onSettingsChanged(listener: () => void): () => void {
  const entry = () => listener();
  listeners.add(entry);
  return () => void listeners.delete(entry);
}

export function notifySettingsChanged(): void {
  for (const listener of [...listeners]) {
    try {
      listener();
    } catch (err) {
      console.warn("⚠️ onSettingsChanged:", err);
    }
  }
}

export interface SettingsEditor {
  /** Writes the editor's pending change now. */
  flush(): unknown;
  /** Reads the entry again. */
  reload(): unknown;
}

const editors = new Map<string, Set<SettingsEditor>>();

export const settingsEditorRegistry = {
  register(type: ResourceType, id: string, editor: SettingsEditor): () => void {
    const key = settingsKey(type, id);
    const set = editors.get(key) ?? new Set<SettingsEditor>();
    editors.set(key, set);
    set.add(editor);
    return () => {
      set.delete(editor);
      if (!set.size) editors.delete(key);
    };
  },
  keys: (): string[] => [...editors.keys()],
  /** Asks every open editor of the key to write its pending change; each failure is ignored. */
  async flush(key: string): Promise<void> {
    await Promise.all([...(editors.get(key) ?? [])].map((e) => Promise.resolve().then(() => e.flush()).catch(() => undefined)));
  },
  /** Makes every open editor of the key read its entry again. */
  async reload(key: string): Promise<void> {
    await Promise.all([...(editors.get(key) ?? [])].map((e) => Promise.resolve().then(() => e.reload()).catch((err) => console.warn("⚠️ reload settings editor:", err))));
  },
};

// ---------------------------------------------------------------------------------------------
// Per-key chains

export class SettingsWriteRefused extends Error {}

interface Pending {
  timer: ReturnType<typeof setTimeout>;
  fire: () => Promise<void>;
}

interface KeyState {
  chain: Promise<unknown>;
  pending?: Pending;
  /** The last save that failed, run again by the badge's retry (only for the account that made it). */
  retry?: { run: () => Promise<unknown>; account: string | null };
}

const keys = new Map<string, KeyState>();
const stateOf = (key: string): KeyState => {
  let st = keys.get(key);
  if (!st) keys.set(key, (st = { chain: Promise.resolve() }));
  return st;
};

const currentAccount = currentAccountId;
const status = useSettingsWriteStatus.getState;

/** Refuses the write when the account that issued it is no longer the signed-in one. */
function checkAccount(account: string | null, key: string): void {
  if (currentAccount() === account) return;
  console.warn(`⚠️ Réglages ${key} non enregistrés : le compte a changé`);
  throw new SettingsWriteRefused("account changed");
}

interface EnqueueOptions {
  /** The save that failed runs again through this (the badge's retry). */
  retry?: () => Promise<unknown>;
  /** Whether a failed read of the key holds this write back (edits made over defaults shown after it). */
  heldByFailedRead?: boolean;
}

/**
 * Runs `work` at its turn in the key's chain; refused when the account changed meanwhile or, for
 * edits, when the key's read failed. `work` receives a check to run again right before it writes.
 */
function enqueue<T>(type: ResourceType, id: string, work: (stillSameAccount: () => void) => Promise<T>, { retry, heldByFailedRead = false }: EnqueueOptions = {}): Promise<T> {
  const key = settingsKey(type, id);
  const st = stateOf(key);
  const account = currentAccount();
  status().update(key, (s) => ({ inFlight: s.inFlight + 1 }));
  const run = st.chain.then(async () => {
    checkAccount(account, key);
    const readError = writeStatusOf(key).readError;
    if (heldByFailedRead && readError) throw new SettingsWriteRefused(readError);
    return work(() => checkAccount(account, key));
  });
  st.chain = run.catch(() => undefined);
  run.then(
    () => {
      st.retry = undefined;
      status().update(key, (s) => ({ inFlight: Math.max(0, s.inFlight - 1), lastError: null }));
    },
    (err: unknown) => {
      // a refused save (account changed, entry not read) is not a failure of the write itself
      const refused = err instanceof SettingsWriteRefused;
      if (retry && !refused) st.retry = { run: retry, account };
      status().update(key, (s) => ({ inFlight: Math.max(0, s.inFlight - 1), lastError: refused ? s.lastError : errorText(err) }));
    },
  );
  return run;
}

/** Waits until every write issued so far for the key has ended, writes issued meanwhile included. */
async function drain(key: string): Promise<void> {
  const st = stateOf(key);
  let seen: Promise<unknown>;
  do {
    seen = st.chain;
    await seen;
  } while (seen !== st.chain);
}

// ---------------------------------------------------------------------------------------------
// Reading

/** The stored record of the entry (laid over its scope's inherited one), or the command's error. */
export async function loadSettingsOrFail(type: ResourceType, id: string): Promise<StoredSettings> {
  return storedRecord(await backendApi.loadSettings(type, id));
}

/**
 * The stored record of the entry; after a failure an empty record (the panel still shows its
 * controls), and the key's saves are held back until a read succeeds, so defaults shown after a
 * failed read never overwrite the stored entry.
 */
export async function loadSettings(type: ResourceType, id: string): Promise<StoredSettings> {
  const key = settingsKey(type, id);
  try {
    const record = await loadSettingsOrFail(type, id);
    if (writeStatusOf(key).readError) status().update(key, () => ({ readError: null }));
    return record;
  } catch (err) {
    console.error("Failed to load settings:", err);
    status().update(key, () => ({ readError: errorText(err) }));
    return {};
  }
}

/** Reads the entry again after a failed read and lets its open editors show it. */
export async function retryLoadSettings(type: ResourceType, id: string): Promise<boolean> {
  await loadSettings(type, id);
  const ok = !writeStatusOf(settingsKey(type, id)).readError;
  if (ok) await settingsEditorRegistry.reload(settingsKey(type, id));
  return ok;
}

// ---------------------------------------------------------------------------------------------
// Saving

export interface SaveOptions {
  /** The entity's name for the journal. */
  name?: string;
  /** Whether the save shows "Sauvegardé" (the panels and the settings screen do). */
  markSaved?: boolean;
}

const marksSaved = (type: ResourceType, options: SaveOptions): boolean => options.markSaved ?? (type !== "hunt" && type !== "zaap_tour");

/** The save at its turn: the stored record read first, the manual map lists carried over from it. */
async function saveAtTurn(type: ResourceType, id: string, next: (stored: StoredSettings) => unknown, options: SaveOptions, stillSameAccount: () => void): Promise<void> {
  // a failed read fails the save: writing without it would drop the user's map gestures
  const previous = await loadSettingsOrFail(type, id);
  stillSameAccount();
  const wanted = next(previous);
  if (wanted === undefined) return;
  const record = cleanStoredRecord(wanted, type);
  if (record.manualDisabledMapIds === undefined && previous.manualDisabledMapIds !== undefined) record.manualDisabledMapIds = mapIdList(previous.manualDisabledMapIds);
  if (record.manualEnabledMapIds === undefined && previous.manualEnabledMapIds !== undefined) record.manualEnabledMapIds = mapIdList(previous.manualEnabledMapIds);
  await backendApi.saveSettings(type, id, record);
  afterWrite();
  if (marksSaved(type, options)) useSettingsSavedStore.getState().markSaved();
  journalBotSettingsChange(type, options.name, previous, record);
}

function afterWrite(): void {
  try {
    settingsHooks.scheduleFlush();
  } catch (err) {
    console.warn("⚠️ scheduleFlush:", err);
  }
  notifySettingsChanged();
}

function logged<T>(run: Promise<T>): Promise<T> {
  return run.catch((err: unknown) => {
    console.error("Failed to save settings:", err);
    throw err;
  });
}

/** Saves the entry's record (whole or partial, cleaned by the row rules); rethrows a failure. */
export function saveSettings(type: ResourceType, id: string, options: unknown, saveOptions: SaveOptions = {}): Promise<void> {
  const run = (): Promise<void> => enqueue(type, id, (check) => saveAtTurn(type, id, () => options, saveOptions, check), { retry: run, heldByFailedRead: true });
  return logged(run());
}

/** Runs `updater` on the merged record at its turn and saves what it answers (nothing for undefined). */
export function updateEntitySettings(
  type: ResourceType,
  id: string,
  updater: (current: EntitySettings, stored: StoredSettings) => EntitySettings | StoredSettings | undefined,
  saveOptions: SaveOptions = {},
): Promise<void> {
  const run = (): Promise<void> =>
    enqueue(type, id, (check) =>
      saveAtTurn(type, id, (stored) => {
        const result = updater(mergeWithDefaults(stored, type), stored);
        if (result === undefined) return undefined;
        return isMerged(result) ? toStoredSettings(result, type) : result;
      }, saveOptions, check), { retry: run, heldByFailedRead: true });
  return logged(run());
}

const isMerged = (v: EntitySettings | StoredSettings): v is EntitySettings =>
  typeof (v as EntitySettings).sale === "object" && typeof (v as EntitySettings).combat === "object" && Array.isArray((v as EntitySettings).pauseDurationRange) && "loopCount" in v && "saveZaap" in v && "huntOpenChest" in v;

export interface ScheduleCallbacks {
  onSaved?: () => void;
  onFailed?: (err: unknown) => void;
}

/** A debounced save: `delayMs` after the last call for the key; a newer call replaces the pending one. */
export function scheduleSettingsSave(type: ResourceType, id: string, options: unknown, callbacks: ScheduleCallbacks = {}, delayMs = settingsTimings.panelMs, saveOptions: SaveOptions = {}): void {
  const key = settingsKey(type, id);
  const st = stateOf(key);
  if (st.pending) clearTimeout(st.pending.timer);
  const account = currentAccount();
  const fire = (): Promise<void> => {
    if (st.pending?.fire === fire) {
      clearTimeout(st.pending.timer);
      st.pending = undefined;
      status().update(key, () => ({ scheduled: false }));
    }
    const run = account === currentAccount()
      ? saveSettings(type, id, options, saveOptions)
      : Promise.reject(new SettingsWriteRefused("account changed")).catch((err) => {
          console.warn(`⚠️ Réglages ${key} non enregistrés : le compte a changé`);
          throw err;
        });
    return run.then(
      () => callbacks.onSaved?.(),
      (err) => {
        callbacks.onFailed?.(err);
        throw err;
      },
    );
  };
  st.pending = { timer: setTimeout(() => void fire().catch(() => undefined), delayMs), fire };
  status().update(key, () => ({ scheduled: true }));
}

/** Runs the key's pending debounced save at once (resolves when it ended, even after a failure). */
export async function flushScheduledSettingsSave(type: ResourceType, id: string): Promise<void> {
  const pending = keys.get(settingsKey(type, id))?.pending;
  if (pending) await pending.fire().catch(() => undefined);
}

/** Whether the key has a debounced save waiting. */
export const hasScheduledSettingsSave = (type: ResourceType, id: string): boolean => !!keys.get(settingsKey(type, id))?.pending;

/**
 * Flushes the key's pending save and its open editors, then waits for every save issued so far.
 * Answers the keys whose last save failed (so a launch can say so instead of running other values).
 */
export async function settingsWritesSettled(type: ResourceType, id: string): Promise<string[]> {
  return settleKeys([settingsKey(type, id)]);
}

async function settleKeys(list: string[]): Promise<string[]> {
  await Promise.all(list.map(async (key) => {
    const pending = keys.get(key)?.pending;
    if (pending) await pending.fire().catch(() => undefined);
    await settingsEditorRegistry.flush(key);
    await drain(key);
  }));
  return list.filter((key) => writeStatusOf(key).lastError !== null || writeStatusOf(key).readError !== null);
}

/** The key of an entity and the keys of its circuit members that have writes or editors. */
function entityKeys(type: "sequence" | "circuit", id: string): string[] {
  const prefix = "circuit_sequence:";
  const known = new Set([...keys.keys(), ...settingsEditorRegistry.keys()]);
  const members = [...known].filter((key) => {
    if (!key.startsWith(prefix)) return false;
    const member = key.slice(prefix.length);
    return type === "sequence" ? member.endsWith(`_${id}`) : member.startsWith(`${id}_`);
  });
  return [settingsKey(type, id), ...members];
}

/** Waits for the saves of an entity and of every one of its circuit members. */
export function entitySettingsWritesSettled(type: "sequence" | "circuit", id: string): Promise<string[]> {
  return settleKeys(entityKeys(type, id));
}

/** Flushes every pending save and open editor, then waits for all writes (closing, signing out). */
export async function allSettingsWritesSettled(): Promise<string[]> {
  return settleKeys([...new Set([...keys.keys(), ...settingsEditorRegistry.keys()])]);
}

/** Runs the last failed save of the key again (the badge's retry). */
export async function retryFailedSave(type: ResourceType, id: string): Promise<void> {
  const st = keys.get(settingsKey(type, id));
  const retry = st?.retry;
  if (!retry) return;
  if (retry.account !== currentAccount()) {
    st.retry = undefined;
    return;
  }
  await retry.run().catch(() => undefined);
}

/** Removes the entry (a pending debounced save of it is dropped); rethrows a failure. */
export function deleteSettings(type: ResourceType, id: string): Promise<void> {
  const st = stateOf(settingsKey(type, id));
  if (st.pending) {
    clearTimeout(st.pending.timer);
    st.pending = undefined;
    status().update(settingsKey(type, id), () => ({ scheduled: false }));
  }
  return enqueue(type, id, async () => {
    await backendApi.deleteSettings(type, id);
    afterWrite();
  }).catch((err: unknown) => {
    console.error("Failed to delete settings:", err);
    throw err;
  });
}

/**
 * An initial entry: written at its turn without reading the old one and without a journal entry.
 * It never fails its caller; a failure shows on the key's badge and is logged.
 */
export async function writeInitialSettings(type: ResourceType, id: string, record: StoredSettings): Promise<void> {
  const write = async () => {
    await backendApi.saveSettings(type, id, cleanStoredRecord(record, type));
    afterWrite();
  };
  const run = (): Promise<void> => enqueue(type, id, write, { retry: run });
  await run().catch((err: unknown) => console.error(`Échec de l'écriture des réglages initiaux (${type}) :`, err));
}

/** A sequence outside the main world starts with harvest and combat on; the main world's get no entry. */
export async function writeSequenceWorldDefaults(sequenceId: string, world: unknown): Promise<void> {
  if (isMainWorld(world)) return;
  await writeInitialSettings("sequence", sequenceId, sequenceWorldDefaults());
}

/** A brand-new circuit's first entry, as soon as it has an id: its settings, or the circuit defaults. */
export async function writeNewCircuitSettings(circuitId: string, settings?: EntitySettings): Promise<void> {
  await writeInitialSettings("circuit", circuitId, toStoredSettings(settings ?? mergeWithDefaults({ transportStrategy: "3" }, "circuit"), "circuit"));
}

/** Back to the defaults: the sequence's entry removed, then its world's initial entry written again. */
export async function resetSequenceSettings(sequenceId: string, world: unknown): Promise<void> {
  try {
    await deleteSettings("sequence", sequenceId);
  } catch (err) {
    console.error("❌ Échec reset settings séquence:", err);
    throw err;
  }
  await writeSequenceWorldDefaults(sequenceId, world);
}

/** A circuit member back to the sequence's own settings: its entry removed. */
export async function resetMemberSettings(circuitId: string, sequenceId: string): Promise<void> {
  try {
    await deleteSettings("circuit_sequence", `${circuitId}_${sequenceId}`);
  } catch (err) {
    console.error("❌ Échec reset settings membre:", err);
    throw err;
  }
}

/** The delete methods of the command client wait for the entity's settings first. */
backendHooks.settingsWritesSettled = async (kind, id) => {
  await entitySettingsWritesSettled(kind, id);
};

/** Forgets the per-key state and open editors (tests; the page-wide listeners stay). */
export function resetSettingsModelForTests(): void {
  for (const st of keys.values()) if (st.pending) clearTimeout(st.pending.timer);
  keys.clear();
  editors.clear();
  useSettingsWriteStatus.getState().clear();
}
