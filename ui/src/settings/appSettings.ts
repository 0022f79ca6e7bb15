// The application settings: the record with its defaults and load rules, and its one queue:
// each update reads the stored settings afresh, changes them and saves them, one at a time, so
// two writers never overwrite each other. A failed read refuses the update (the defaults shown
// after it are never saved over the account's settings), and the settings screen writes only the
// fields it changed, through a debounced patch.
import { create } from "zustand";
import { backendApi } from "../api/backend";
import { currentAccountId } from "./accountSwitch";
import { journalAppSettingsChange } from "./changes";
import { settingsHooks } from "./entitySettings";
import { settingsTimings } from "./timings";
import { errorText, useSettingsSavedStore, useSettingsWriteStatus } from "./writeStatus";

export interface Hotkey {
  modifiers: string[];
  code: string;
  displayKey: string;
}

export type WindowPlacement = "top-left" | "bottom-left" | "top-right" | "bottom-right";
export type NavigationMode = "swipe" | "keyboard" | "standard";

export interface NavigationSettings {
  mode: NavigationMode;
  highlightKey: Hotkey | null;
  inventoryKey: Hotkey | null;
  worldmapKey: Hotkey | null;
  havresacKey: Hotkey | null;
  modeCreatureKey: Hotkey | null;
  keys: { top: Hotkey | null; bottom: Hotkey | null; left: Hotkey | null; right: Hotkey | null };
}

export interface AppSettings {
  display: { resolution: string; windowPlacement: WindowPlacement };
  navigation: NavigationSettings;
  schedule: { masterEnabled: boolean };
  dofusSync: { pendingRestart: boolean };
  dofusRestore: { whenDofusOpen: "ask" | "restart" | "quit"; whenDofusOpenAtStart: "restart" | "later" };
  discord: { presenceEnabled: boolean };
  locale?: string;
}

/** The status key of the application settings (beside the entity keys). */
export const APP_SETTINGS_KEY = "app";

const key = (code: string, displayKey: string, modifiers: string[] = []): Hotkey => ({ modifiers, code, displayKey });

export function defaultAppSettings(): AppSettings {
  return {
    display: { resolution: "recommended", windowPlacement: "top-left" },
    navigation: {
      mode: "swipe",
      highlightKey: key("KeyY", "y"),
      inventoryKey: key("KeyN", "n"),
      worldmapKey: key("Semicolon", "m"),
      havresacKey: key("KeyH", "h"),
      modeCreatureKey: key("Digit5", "(", ["shift"]),
      keys: { top: key("KeyW", "z"), bottom: key("KeyS", "s"), left: key("KeyA", "q"), right: key("KeyD", "d") },
    },
    schedule: { masterEnabled: false },
    dofusSync: { pendingRestart: false },
    dofusRestore: { whenDofusOpen: "ask", whenDofusOpenAtStart: "later" },
    discord: { presenceEnabled: true },
  };
}

/** The navigation of the keyboard mode on an AZERTY keyboard: the arrows on the digit row. */
export function keyboardModePreset(): NavigationSettings {
  const nav = defaultAppSettings().navigation;
  return { ...nav, mode: "keyboard", keys: { top: key("Digit9", "ç"), bottom: key("Minus", ")"), left: key("Equal", "="), right: key("Period", ":") } };
}

const isObject = (v: unknown): v is Record<string, unknown> => !!v && typeof v === "object" && !Array.isArray(v);

/** A stored key: null stays null, a full record is kept, a character becomes its key code. */
export function normalizeHotkey(v: unknown, fallback: Hotkey | null): Hotkey | null {
  if (v === null) return null;
  if (isObject(v) && typeof v.displayKey === "string") {
    return {
      modifiers: Array.isArray(v.modifiers) ? v.modifiers.filter((m): m is string => typeof m === "string") : [],
      code: typeof v.code === "string" ? v.code : "",
      displayKey: v.displayKey,
    };
  }
  if (typeof v === "string" && v.length > 0) {
    const c = [...v][0]!;
    if (/\p{L}/u.test(c)) return key(`Key${c.toUpperCase()}`, c);
    if (/[0-9]/.test(c)) return key(`Digit${c}`, c);
    return key(c, c);
  }
  return fallback ? structuredClone(fallback) : null;
}

export function isNavigationComplete(nav: NavigationSettings): boolean {
  if (!nav.highlightKey || !nav.inventoryKey || !nav.worldmapKey || !nav.havresacKey) return false;
  if (nav.mode === "keyboard") return !!(nav.keys.top && nav.keys.bottom && nav.keys.left && nav.keys.right);
  return true;
}

const oneOf = <T extends string>(values: readonly T[], v: unknown, fallback: T): T => (typeof v === "string" && (values as readonly string[]).includes(v) ? (v as T) : fallback);

/** Every section filled and cleaned by its load rule; an absent section is its defaults. */
export function normalizeAppSettings(raw: unknown): AppSettings {
  const d = defaultAppSettings();
  const s = isObject(raw) ? raw : {};
  const display = isObject(s.display) ? s.display : {};
  const navigation = isObject(s.navigation) ? s.navigation : null;
  const keys = navigation && isObject(navigation.keys) ? navigation.keys : {};
  const nav: NavigationSettings = navigation
    ? {
        mode: typeof navigation.mode === "string" ? (navigation.mode as NavigationMode) : d.navigation.mode,
        highlightKey: normalizeHotkey(navigation.highlightKey, d.navigation.highlightKey),
        inventoryKey: normalizeHotkey(navigation.inventoryKey ?? undefined, d.navigation.inventoryKey),
        worldmapKey: normalizeHotkey(navigation.worldmapKey ?? undefined, d.navigation.worldmapKey),
        havresacKey: normalizeHotkey(navigation.havresacKey, d.navigation.havresacKey),
        modeCreatureKey: "modeCreatureKey" in navigation ? (navigation.modeCreatureKey === null ? null : normalizeHotkey(navigation.modeCreatureKey, d.navigation.modeCreatureKey)) : d.navigation.modeCreatureKey,
        keys: {
          top: normalizeHotkey(keys.top, d.navigation.keys.top),
          bottom: normalizeHotkey(keys.bottom, d.navigation.keys.bottom),
          left: normalizeHotkey(keys.left, d.navigation.keys.left),
          right: normalizeHotkey(keys.right, d.navigation.keys.right),
        },
      }
    : d.navigation;
  const schedule = isObject(s.schedule) ? s.schedule : {};
  const sync = isObject(s.dofusSync) ? s.dofusSync : {};
  const restore = isObject(s.dofusRestore) ? s.dofusRestore : {};
  const discord = isObject(s.discord) ? s.discord : {};
  const out: AppSettings = {
    display: {
      resolution: typeof display.resolution === "string" ? display.resolution : d.display.resolution,
      windowPlacement: oneOf(["top-left", "bottom-left", "top-right", "bottom-right"], display.windowPlacement, d.display.windowPlacement),
    },
    navigation: nav,
    schedule: { masterEnabled: typeof schedule.masterEnabled === "boolean" ? schedule.masterEnabled : d.schedule.masterEnabled },
    dofusSync: { pendingRestart: typeof sync.pendingRestart === "boolean" ? sync.pendingRestart : d.dofusSync.pendingRestart },
    dofusRestore: {
      whenDofusOpen: oneOf(["ask", "restart", "quit"], restore.whenDofusOpen, d.dofusRestore.whenDofusOpen),
      whenDofusOpenAtStart: oneOf(["restart", "later"], restore.whenDofusOpenAtStart, d.dofusRestore.whenDofusOpenAtStart),
    },
    discord: { presenceEnabled: typeof discord.presenceEnabled === "boolean" ? discord.presenceEnabled : d.discord.presenceEnabled },
  };
  if (typeof s.locale === "string") out.locale = s.locale;
  return out;
}

// ---------------------------------------------------------------------------------------------
// Store

interface AppSettingsState {
  /** The last settings read or saved (never the defaults shown after a failed read). */
  settings: AppSettings | null;
  loadError: string | null;
  set(settings: AppSettings): void;
  failed(error: string): void;
  clear(): void;
}

export const useAppSettingsStore = create<AppSettingsState>((set) => ({
  settings: null,
  loadError: null,
  set: (settings) => set({ settings, loadError: null }),
  failed: (loadError) => set({ loadError }),
  clear: () => set({ settings: null, loadError: null }),
}));

// ---------------------------------------------------------------------------------------------
// Reading and the queue of updates

export class AppSettingsRefused extends Error {}

/** The stored settings (defaults for an account that never saved any); the command's error otherwise. */
export async function loadAppSettingsOrFail(): Promise<AppSettings> {
  const raw = await backendApi.loadAppSettings();
  const settings = normalizeAppSettings(raw ?? {});
  useAppSettingsStore.getState().set(settings);
  return settings;
}

/** The settings to show: after a failed read the defaults, which the store does not keep. */
export async function loadAppSettings(): Promise<AppSettings> {
  try {
    return await loadAppSettingsOrFail();
  } catch (err) {
    console.error("Failed to load app settings:", err);
    useAppSettingsStore.getState().failed(errorText(err));
    return defaultAppSettings();
  }
}

let queue: Promise<unknown> = Promise.resolve();
const currentAccount = currentAccountId;
const status = () => useSettingsWriteStatus.getState();

/**
 * Runs `updater` on freshly read settings, at its turn, and saves what it answers (nothing for
 * undefined). Refused when the read fails, when the account changed since the call, or when the
 * result leaves the navigation keys incomplete. Answers the settings as stored afterwards.
 */
export function updateAppSettings(updater: (current: AppSettings) => AppSettings | undefined | void, options: { markSaved?: boolean } = {}): Promise<AppSettings> {
  const account = currentAccount();
  status().update(APP_SETTINGS_KEY, (s) => ({ inFlight: s.inFlight + 1 }));
  const run = queue.then(async () => {
    if (currentAccount() !== account) {
      console.warn("⚠️ Réglages de l'application non enregistrés : le compte a changé");
      throw new AppSettingsRefused("account changed");
    }
    const current = await loadAppSettingsOrFail();
    const answer = updater(structuredClone(current));
    if (!answer) return current;
    const next = normalizeAppSettings(answer);
    if (!isNavigationComplete(next.navigation)) throw new AppSettingsRefused("navigation incomplete");
    try {
      await backendApi.saveAppSettings(next);
    } catch (err) {
      console.error("Failed to save app settings:", err);
      throw err;
    }
    useAppSettingsStore.getState().set(next);
    if (options.markSaved) useSettingsSavedStore.getState().markSaved();
    journalAppSettingsChange(current as unknown as Record<string, unknown>, next as unknown as Record<string, unknown>);
    settingsHooks.scheduleFlush();
    return next;
  });
  queue = run.catch(() => undefined);
  run.then(
    () => status().update(APP_SETTINGS_KEY, (s) => ({ inFlight: Math.max(0, s.inFlight - 1), lastError: null })),
    (err: unknown) => status().update(APP_SETTINGS_KEY, (s) => ({ inFlight: Math.max(0, s.inFlight - 1), lastError: err instanceof AppSettingsRefused && err.message === "account changed" ? s.lastError : errorText(err) })),
  );
  return run;
}

/** Reads the settings at their turn in the queue, without writing; undefined when the read fails. */
export function readAppSettings(): Promise<AppSettings | undefined> {
  const run = queue.then(() => loadAppSettingsOrFail());
  queue = run.catch(() => undefined);
  return run.catch(() => undefined);
}

/** Resolves once every update issued so far has ended. */
export async function appSettingsWritesSettled(): Promise<void> {
  let seen: Promise<unknown>;
  do {
    seen = queue;
    await seen;
  } while (seen !== queue);
}

// ---------------------------------------------------------------------------------------------
// The settings screen's debounced field patch

export type AppSettingsPatch = { [S in keyof Omit<AppSettings, "locale">]?: Partial<AppSettings[S]> } & { locale?: string };

let pendingPatch: AppSettingsPatch | null = null;
let patchTimer: ReturnType<typeof setTimeout> | null = null;
let patchAccount: string | null = null;

function mergePatch(under: AppSettingsPatch, over: AppSettingsPatch): AppSettingsPatch {
  const out: Record<string, unknown> = structuredClone(under);
  for (const [section, value] of Object.entries(over)) {
    out[section] = isObject(value) && isObject(out[section]) ? { ...(out[section] as object), ...value } : structuredClone(value);
  }
  return out as AppSettingsPatch;
}

/** Lays the changed fields over the stored settings (other fields, and other writers' changes, stay). */
export function applyAppSettingsPatch(current: AppSettings, patch: AppSettingsPatch): AppSettings {
  return mergePatch(current as AppSettingsPatch, patch) as AppSettings;
}

/** Changes these fields `appMs` after the last change (a newer change of a field replaces it). */
export function scheduleAppSettingsPatch(patch: AppSettingsPatch): void {
  if (!pendingPatch) patchAccount = currentAccount();
  pendingPatch = mergePatch(pendingPatch ?? {}, patch);
  if (patchTimer) clearTimeout(patchTimer);
  patchTimer = setTimeout(() => void flushAppSettingsPatch().catch(() => undefined), settingsTimings.appMs);
}

/** Writes the pending patch now; resolves when it was saved (rejects with the save's failure). */
export async function flushAppSettingsPatch(): Promise<void> {
  if (patchTimer) clearTimeout(patchTimer);
  patchTimer = null;
  const patch = pendingPatch;
  pendingPatch = null;
  if (!patch) return;
  if (patchAccount !== currentAccount()) {
    console.warn("⚠️ Réglages de l'application non enregistrés : le compte a changé");
    throw new AppSettingsRefused("account changed");
  }
  try {
    await updateAppSettings((current) => applyAppSettingsPatch(current, patch), { markSaved: true });
  } catch (err) {
    // the fields stay to write with the next change, under any newer value of theirs
    if (!(err instanceof AppSettingsRefused)) {
      pendingPatch = mergePatch(patch, pendingPatch ?? {});
      patchAccount = currentAccount();
    }
    throw err;
  }
}

/** Whether a patch waits for its delay. */
export const hasPendingAppSettingsPatch = (): boolean => pendingPatch !== null;

/** Drops the pending patch (account switch in tests). */
export function resetAppSettingsForTests(): void {
  if (patchTimer) clearTimeout(patchTimer);
  patchTimer = null;
  pendingPatch = null;
  queue = Promise.resolve();
  useAppSettingsStore.getState().clear();
}
