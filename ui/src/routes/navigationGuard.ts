// NavigationGuard: most moves of the map screen pass here. Each registered guard may let a move
// through, ask the user first (unsaved work, a run in progress) or make it wait; editors hold all
// exits while they save or reload. A prompt pauses a running bot and resumes it on cancel.
import { create } from "zustand";
import { pauseForDialog } from "../bot/commands";
import { useBotStore } from "../bot/store";

export interface GuardPrompt {
  title: string;
  description: string;
  icon?: string;
  confirmLabel: string;
  cancelLabel?: string;
  variant?: "destructive" | "amber";
  reverseButtons?: boolean;
  onBeforeProceed?: () => Promise<unknown>;
  progress?: GuardProgress;
  sessionBound?: boolean;
  /** The dialog's test id. */
  testId?: string;
}
/** The view shown while a wait or a confirmation runs: text keys. */
export interface GuardProgress {
  title: string;
  text?: string;
}
export interface GuardWait {
  until: () => Promise<unknown>;
  progress: GuardProgress;
}
export type GuardAnswer = { prompt: GuardPrompt } | { wait: GuardWait } | undefined | void;
export type Guard = () => GuardAnswer;
type Release = (how: "resume" | "keep") => Promise<void> | void;

export const BUILDING_GUARDS: ReadonlySet<string> = new Set(["circuit-building", "sequence-building"]);
/** The order the known guards are asked in, whatever the order they were registered in; others follow. */
const GUARD_ORDER = ["bot-running", "circuit-building", "sequence-building"];
const rank = (name: string): number => (GUARD_ORDER.includes(name) ? GUARD_ORDER.indexOf(name) : GUARD_ORDER.length);
const inOrder = (guards: Map<string, Guard>): [string, Guard][] => [...guards].sort(([a], [b]) => rank(a) - rank(b));

export interface NavigationGuardState {
  guards: Map<string, Guard>;
  pendingAction: (() => void) | null;
  pendingPrompt: GuardPrompt | null;
  pendingRelease: Release | null;
  pendingProgress: GuardProgress | null;
  exitHolds: number;
  registerGuard(name: string, guard: Guard): void;
  unregisterGuard(name: string): void;
  guardedNavigate(move: () => void, options?: { transient?: boolean }): Promise<void>;
  confirmPending(): Promise<void>;
  cancelPending(): void;
  holdExits(): () => void;
}

// a confirmation in progress: the prompt is answered, a stop it causes does not cancel it
let confirming = false;

const chainReleases = (a: Release | null, b: Release | null): Release | null =>
  a && b ? async (how) => void (await Promise.all([a(how), b(how)])) : (a ?? b);

export const useNavigationGuard = create<NavigationGuardState>((set, get) => ({
  guards: new Map(),
  pendingAction: null,
  pendingPrompt: null,
  pendingRelease: null,
  pendingProgress: null,
  exitHolds: 0,

  registerGuard(name, guard) {
    const guards = new Map(get().guards);
    guards.set(name, guard);
    set({ guards });
  },
  unregisterGuard(name) {
    const guards = new Map(get().guards);
    guards.delete(name);
    set({ guards });
  },

  async guardedNavigate(move, options = {}) {
    const transient = options.transient === true;
    const s = get();
    if (s.pendingProgress !== null || (s.exitHolds > 0 && !transient)) return;
    let answer: GuardAnswer;
    for (const [name, guard] of inOrder(s.guards)) {
      if (transient && BUILDING_GUARDS.has(name)) continue;
      answer = guard();
      if (answer) break;
    }
    if (!answer) return move();
    if ("wait" in answer) {
      set({ pendingProgress: answer.wait.progress });
      try {
        await answer.wait.until();
      } catch (err) {
        console.warn("[NavigationGuard] attente en échec — la sortie part quand même:", err);
      }
      set({ pendingProgress: null });
      return move();
    }
    const release = useBotStore.getState().botState === "running" && !useBotStore.getState().pauseCmdPending ? pauseForDialog() : null;
    set({ pendingAction: move, pendingPrompt: answer.prompt, pendingRelease: chainReleases(get().pendingRelease, release) });
  },

  async confirmPending() {
    const { pendingAction, pendingPrompt, pendingRelease } = get();
    if (!pendingPrompt) return;
    void pendingRelease?.("keep");
    if (pendingPrompt.onBeforeProceed) {
      set({ pendingProgress: pendingPrompt.progress ?? null });
      confirming = true;
      try {
        await pendingPrompt.onBeforeProceed();
      } catch (err) {
        const active = useBotStore.getState().botState !== "stopped";
        console.warn("[NavigationGuard] onBeforeProceed a échoué:", err, "— bot actif:", active);
        if (active) return void set({ pendingAction: null, pendingPrompt: null, pendingRelease: null, pendingProgress: null });
      } finally {
        confirming = false;
      }
    }
    set({ pendingAction: null, pendingPrompt: null, pendingRelease: null, pendingProgress: null });
    pendingAction?.();
  },

  cancelPending() {
    const release = get().pendingRelease;
    set({ pendingAction: null, pendingPrompt: null, pendingRelease: null });
    void release?.("resume");
  },

  holdExits() {
    if (get().pendingPrompt) get().cancelPending();
    set({ exitHolds: get().exitHolds + 1 });
    let released = false;
    return () => {
      if (released) return;
      released = true;
      set({ exitHolds: Math.max(0, get().exitHolds - 1) });
    };
  },
}));

/** A building guard would ask now. */
export function buildingInProgress(): boolean {
  for (const [name, guard] of useNavigationGuard.getState().guards) if (BUILDING_GUARDS.has(name) && guard()) return true;
  return false;
}
/** Nothing would stop a move: no building guard asks, no hold, no prompt, no progress. */
export function mayLeave(): boolean {
  const s = useNavigationGuard.getState();
  return !buildingInProgress() && s.exitHolds === 0 && !s.pendingPrompt && s.pendingProgress === null;
}

/** Session-bound prompts close by themselves (as a cancel) once the bot is stopped. */
export function installSessionBoundClose(): () => void {
  return useBotStore.subscribe((s, prev) => {
    if (s.botState !== "stopped" || (prev.botState === "stopped" && prev.interruptReason === s.interruptReason)) return;
    if (useNavigationGuard.getState().pendingPrompt?.sessionBound && !confirming) useNavigationGuard.getState().cancelPending();
  });
}
