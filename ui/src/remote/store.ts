// The remote-control stores: the account's on/off flag with the connection status and the reasons
// that suspend it on this computer, and the user's limits on what paired devices may do.
import { create } from "zustand";
import { backendApi } from "../api/backend";
import { phoneGate } from "../notifications/phoneGate";
import type { RemoteStatus } from "./connection";

export type Blocker = "screenRecording" | "accessibility" | "networkCapture" | "recommended" | "update";

interface RemoteState {
  enabled: boolean;
  loaded: boolean;
  status: RemoteStatus;
  blockers: Blocker[] | null;
  pairingsVersion: number;
  load(): Promise<void>;
  setEnabled(enabled: boolean): Promise<void>;
  setStatus(status: RemoteStatus): void;
  setBlockers(blockers: Blocker[]): void;
  notePairingsChanged(): void;
  reset(): void;
}

const defaults = { enabled: false, loaded: false, status: "disabled" as RemoteStatus, blockers: null as Blocker[] | null };

/** Asked once per computer after remote control is switched on while the bot is stopped (the planning's question). */
export const remoteHooks = { askLidSleep: (): void => {} };

export const useRemoteStore = create<RemoteState>((set, get) => ({
  ...defaults,
  pairingsVersion: 0,
  async load() {
    try {
      const enabled = await backendApi.getRemoteEnabled();
      set({ enabled: enabled === true, loaded: true });
    } catch (err) {
      console.warn("[Remote] lecture des réglages impossible", err);
      set({ enabled: false, loaded: true });
    }
  },
  async setEnabled(enabled) {
    await backendApi.setRemoteEnabled(enabled);
    set({ enabled });
    if (enabled) remoteHooks.askLidSleep();
  },
  setStatus: (status) => set({ status }),
  setBlockers(blockers) {
    const current = get().blockers;
    if (current && current.length === blockers.length && current.every((b, i) => b === blockers[i])) return;
    set({ blockers });
  },
  notePairingsChanged: () => set((s) => ({ pairingsVersion: s.pairingsVersion + 1 })),
  reset: () => set({ ...defaults }),
}));

/** Remote control is on: switched on and nothing suspends it. */
export const isRemoteOn = (s: Pick<RemoteState, "enabled" | "blockers">): boolean => s.enabled && (s.blockers === null || s.blockers.length === 0);

// phone notifications go while remote control is on
phoneGate.state = () => {
  const s = useRemoteStore.getState();
  return { loaded: s.loaded, on: isRemoteOn(s) };
};
useRemoteStore.subscribe((s, before) => {
  if (s.loaded !== before.loaded || isRemoteOn(s) !== isRemoteOn(before)) phoneGate.changed();
});

// ---- the user's limits
export const LIMIT_KEYS = ["launch", "settings", "schedule", "closeGame", "gains"] as const;
export type LimitKey = (typeof LIMIT_KEYS)[number];
export type Limits = Record<LimitKey, boolean>;
export const LIMITS_STORAGE_KEY = "pellmora.remote.limits";

/** The stored limits: a value that is not a boolean counts as true, an unreadable text gives the defaults. */
export function readLimits(text: string | null): Limits {
  let stored: unknown = null;
  try {
    stored = text ? JSON.parse(text) : null;
  } catch {
    stored = null;
  }
  const o = stored && typeof stored === "object" && !Array.isArray(stored) ? (stored as Record<string, unknown>) : {};
  return Object.fromEntries(LIMIT_KEYS.map((k) => [k, typeof o[k] === "boolean" ? o[k] : true])) as Limits;
}

const storedLimitsText = (): string | null => {
  try {
    return localStorage.getItem(LIMITS_STORAGE_KEY);
  } catch {
    return null;
  }
};

interface LimitsState {
  limits: Limits;
  setLimit(key: LimitKey, value: boolean): void;
}
export const useRemoteLimits = create<LimitsState>((set, get) => ({
  limits: readLimits(storedLimitsText()),
  setLimit(key, value) {
    const limits = { ...get().limits, [key]: value };
    set({ limits });
    try {
      localStorage.setItem(LIMITS_STORAGE_KEY, JSON.stringify(limits));
    } catch {
      // storage refused: the limit holds for this session
    }
  },
}));
