// The synced-character store: the characters the bot read (list_synced_characters), the active
// zaaps, and the outcome of the last character sync.
import { create } from "zustand";
import { backendApi } from "../api/backend";
import { useAccountStore } from "../stores/account";
import { intakeReactions, onBotEvent } from "./intake";
import { useBotStore } from "./store";

export type SyncOutcome = null | "stored" | "unrecognized" | "failed";
interface CharactersState {
  characters: Record<string, unknown>[];
  activeZaaps: number[];
  loaded: boolean;
  failed: boolean;
  reloading: boolean;
  outcome: SyncOutcome;
}
export const useSyncedCharactersStore = create<CharactersState>(() => ({ characters: [], activeZaaps: [], loaded: false, failed: false, reloading: false, outcome: null }));

/** The snapshot the bot sent during a sync, shown first until the list holds it as recent. */
let held: Record<string, unknown> | null = null;
const idOf = (c: Record<string, unknown>) => c.characterId;
const syncedAt = (c: Record<string, unknown>) => (typeof c.syncedAt === "number" ? c.syncedAt : -Infinity);
function withHeld(list: Record<string, unknown>[]): Record<string, unknown>[] {
  if (!held) return list;
  const h = held;
  if (list.some((c) => idOf(c) === idOf(h) && syncedAt(c) >= syncedAt(h))) {
    held = null;
    return list;
  }
  return [h, ...list.filter((c) => idOf(c) !== idOf(h))];
}

let generation = 0;
/** Reads the list again; only the newest answer is kept. */
export async function reloadCharacters(): Promise<void> {
  const mine = ++generation;
  useSyncedCharactersStore.setState({ reloading: true });
  try {
    const [list, zaaps] = await Promise.all([backendApi.listSyncedCharacters(), backendApi.activeZaapMapIds().catch(() => [])]);
    if (mine !== generation) return;
    useSyncedCharactersStore.setState({ characters: withHeld(Array.isArray(list) ? (list as Record<string, unknown>[]) : []), activeZaaps: Array.isArray(zaaps) ? (zaaps as number[]) : [], loaded: true, failed: false, reloading: false });
  } catch (err) {
    if (mine !== generation) return;
    console.warn("Relevés du personnage non relus :", err);
    useSyncedCharactersStore.setState({ failed: true, reloading: false });
  }
}

let installed = false;
let lastRunWasSync = false;
export function installSyncedCharacters(): void {
  if (installed) return;
  installed = true;
  intakeReactions.stateChanged.push((from, to) => {
    if (from === "stopped" && to === "starting") useSyncedCharactersStore.setState({ outcome: null });
    if (to === "stopped") {
      const s = useBotStore.getState();
      const c = useSyncedCharactersStore.getState();
      if (s.launcherError && c.outcome === null && s.currentRun === null && lastRunWasSync) useSyncedCharactersStore.setState({ outcome: "failed" });
      void reloadCharacters();
    }
    lastRunWasSync = useBotStore.getState().currentRun?.kind === "sync";
  });
  // a sync the backend refused to start never reaches the bot: it ends with its launch error
  useBotStore.subscribe((s, prev) => {
    if (s.launcherError !== prev.launcherError && s.launcherError?.category === "start_refused" && s.currentRun?.kind === "sync") useSyncedCharactersStore.setState({ outcome: "failed" });
  });
  onBotEvent("bot:character_snapshot", (p) => {
    const character = p.character;
    if (character && typeof character === "object") {
      held = { ...(character as object), syncedAt: Date.now() };
      useSyncedCharactersStore.setState({ characters: withHeld(useSyncedCharactersStore.getState().characters), outcome: "stored" });
    } else useSyncedCharactersStore.setState({ outcome: "unrecognized" });
  });
  onBotEvent("characters:changed", (p) => {
    useSyncedCharactersStore.setState({ outcome: p.stored === true ? "stored" : p.reason === "unrecognized" ? "unrecognized" : "failed" });
    held = null;
    void reloadCharacters();
  });
  useAccountStore.subscribe((s, prev) => {
    if (s.user?.id !== prev.user?.id) {
      held = null;
      useSyncedCharactersStore.setState({ characters: [], loaded: false, outcome: null });
      void reloadCharacters();
    }
  });
}
