// The tutorial store: the active tutorial and the current blockers.
import { create } from "zustand";
import { refusal, tutorialById, type Blocker } from "./catalogue";

interface TutorialState {
  active: string | null;
  blockers: Blocker[];
  setBlockers(list: Blocker[]): void;
  start(id: string, options?: { chained?: boolean }): boolean;
  stop(): void;
}

export const useTutorialStore = create<TutorialState>((set, get) => ({
  active: null,
  blockers: [],
  setBlockers(list) {
    const now = get().blockers;
    if (now.length === list.length && now.every((b, i) => b === list[i])) return;
    set({ blockers: list });
  },
  start(id, options = {}) {
    const t = tutorialById(id);
    if (!t || refusal(t, get().blockers, options.chained) !== null) return false;
    set({ active: id });
    return true;
  },
  stop: () => set({ active: null }),
}));

/** Whether the welcome dialog may offer a tutorial: none active and not refused. */
export function canStart(id: string): boolean {
  const { active, blockers } = useTutorialStore.getState();
  const t = tutorialById(id);
  return !active && !!t && refusal(t, blockers) === null;
}

/** After an end: a finished tutorial chains to its next one (entity views ignored). */
export function onTutorialEnd(id: string, end: "finished" | "stopped" | "session", built: (anchor: string) => boolean = () => true): void {
  const store = useTutorialStore.getState();
  store.stop();
  const next = tutorialById(id)?.next;
  // a next tutorial none of whose targets the screens hold yet is not started
  if (end === "finished" && next && tutorialById(next)!.steps.some((s) => built(s.target))) store.start(next, { chained: true });
}
