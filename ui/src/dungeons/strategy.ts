// The dungeon strategy (`compute_dungeon_readiness`, computed by the bot): the imposed fight
// mechanics and the advised companions of each dungeon. Computed on first need, one computation
// at a time, stale after every bot run; an answer that is not an object with an object
// `dungeons` keeps nothing.
import { create } from "zustand";
import { backendApi } from "../api/backend";

type Row = Record<string, unknown>;
const isObj = (v: unknown): v is Row => !!v && typeof v === "object" && !Array.isArray(v);
const texts = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : []);

export interface Advised {
  id: number;
  covers: string[];
  role: string | null;
}
export interface DungeonStrategy {
  mechanics: string[];
  advised: Advised[];
}

const readAdvised = (v: unknown): Advised[] =>
  (Array.isArray(v) ? v : []).flatMap((a) => (isObj(a) && Number.isSafeInteger(a.id) ? [{ id: a.id as number, covers: texts(a.covers), role: typeof a.role === "string" ? a.role : null }] : []));

/** The answer kept, or null when it is not an object with an object `dungeons`. */
export const validStrategy = (answer: unknown): Row | null => (isObj(answer) && isObj(answer.dungeons) ? answer : null);

/** What the strategy says of one dungeon; a single synced character's own advice replaces the advised list. */
export function strategyOf(answer: Row | null, dungeonId: number): DungeonStrategy | null {
  if (!answer) return null;
  const entry = (answer.dungeons as Row)[String(dungeonId)];
  const mechanics = isObj(entry) ? texts(entry.mechanics) : [];
  let advised = isObj(entry) ? readAdvised(entry.advised) : [];
  const characters = Array.isArray(answer.characters) ? answer.characters : null;
  if (characters && characters.length === 1 && isObj(characters[0])) {
    const own = (Array.isArray(characters[0].dungeons) ? characters[0].dungeons : []).find((d) => isObj(d) && d.dungeonId === dungeonId) as Row | undefined;
    advised = own ? readAdvised(own.advised) : [];
  }
  return mechanics.length || advised.length ? { mechanics, advised } : null;
}

/** A companion's name text id, when the answer gives one. */
export const companionNameId = (answer: Row | null, id: number): number | null => {
  const c = answer && isObj(answer.companions) ? (answer.companions as Row)[String(id)] : null;
  return isObj(c) && Number.isSafeInteger(c.nameId) ? (c.nameId as number) : null;
};

interface StrategyState {
  answer: Row | null;
  version: number;
  stale: boolean;
}
export const useDungeonStrategy = create<StrategyState>(() => ({ answer: null, version: 0, stale: false }));

let running: Promise<void> | null = null;
let again = false;
/** Computes the strategy; a request made while one runs starts a new one when it ends. */
export function computeStrategy(): Promise<void> {
  if (running) {
    again = true;
    return running;
  }
  useDungeonStrategy.setState({ stale: false });
  running = backendApi
    .computeDungeonReadiness()
    .then(
      (answer: unknown) => {
        const kept = validStrategy(answer);
        if (!kept) console.warn("⚠️ Stratégie des donjons indisponible :", answer);
        useDungeonStrategy.setState((s) => ({ answer: kept, version: s.version + 1 }));
      },
      (err: unknown) => console.warn("⚠️ Stratégie des donjons indisponible :", err),
    )
    .finally(() => {
      running = null;
      if (again || useDungeonStrategy.getState().stale) {
        again = false;
        void computeStrategy();
      }
    });
  return running;
}

/** At the end of every bot run: stale, and computed again when an answer was held. */
export function markStrategyStale(): void {
  useDungeonStrategy.setState({ stale: true });
  if (useDungeonStrategy.getState().answer && !running) void computeStrategy();
}

/** The strategy of now: the kept one while fresh, else the running computation joined, else a new one. */
export function freshStrategy(): Promise<Row | null> {
  const s = useDungeonStrategy.getState();
  const wait = s.answer && !s.stale ? Promise.resolve() : (running ?? computeStrategy());
  return wait.then(() => useDungeonStrategy.getState().answer);
}

/** The strategy within `ms` (the gate does not wait longer). */
export function strategyWithin(ms: number): Promise<Row | null> {
  const wait = useDungeonStrategy.getState().answer && !useDungeonStrategy.getState().stale ? Promise.resolve() : computeStrategy();
  return Promise.race([wait, new Promise<void>((r) => setTimeout(r, ms))]).then(() => useDungeonStrategy.getState().answer);
}

export function resetStrategyForTests(): void {
  running = null;
  again = false;
  useDungeonStrategy.setState({ answer: null, version: 0, stale: false });
}
