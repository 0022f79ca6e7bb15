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

let generation = 0;
/** Reads the list again; only the newest answer is kept. */
export async function reloadCharacters(): Promise<void> {
  const mine = ++generation;
  useSyncedCharactersStore.setState({ reloading: true });
  try {
    const [list, zaaps] = await Promise.all([backendApi.listSyncedCharacters(), backendApi.activeZaapMapIds().catch(() => [])]);
    if (mine !== generation) return;
    useSyncedCharactersStore.setState({ characters: Array.isArray(list) ? (list as Record<string, unknown>[]) : [], activeZaaps: Array.isArray(zaaps) ? (zaaps as number[]) : [], loaded: true, failed: false, reloading: false });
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
      const list = useSyncedCharactersStore.getState().characters;
      useSyncedCharactersStore.setState({ characters: [{ ...(character as object), syncedAt: Date.now() }, ...list], outcome: "stored" });
    } else useSyncedCharactersStore.setState({ outcome: "unrecognized" });
  });
  onBotEvent("characters:changed", (p) => {
    useSyncedCharactersStore.setState({ outcome: p.stored === true ? "stored" : p.reason === "unrecognized" ? "unrecognized" : "failed" });
    void reloadCharacters();
  });
  useAccountStore.subscribe((s, prev) => {
    if (s.user?.id !== prev.user?.id) void reloadCharacters();
  });
}
