// Seams the route stores call into other areas: the cloud copies of circuits and sequences, the
// planning's schedules and the dungeon catalogue. Each is inert until its area fills it.

export const routeCloudHooks = {
  /** Sends the local sequences to the cloud soon. */
  flushSequences: (): void => {},
  /** Sends the local circuits to the cloud soon. */
  flushCircuits: (): void => {},
  /** Lets the next push of that copy go out even when its list became empty. */
  allowEmptyPush: (_kind: "sequences" | "circuits"): void => {},
  /** Whether the circuit copy finished its first exchange since sign-in. */
  firstExchangeDone: (): boolean => true,
};

export const routeHooks = {
  /** Drops an entity's schedule from the planning store. */
  dropSchedule: (_kind: "sequence" | "circuit", _id: string): void => {},
  /** The dungeon catalogue: whether a dungeon is known, locked or seasonally closed. */
  dungeon: (_id: string): { known: boolean; locked: boolean; seasonal: boolean } => ({ known: false, locked: false, seasonal: false }),
  /** Loads the dungeon catalogue when a circuit has a dungeon block. */
  loadDungeons: (): Promise<void> => Promise.resolve(),
  /** Whether a hunt spot can be launched. */
  huntLaunchable: (_id: string): boolean => false,
  /** Whether an id is one of the known characters (zaap tours). */
  knownCharacter: (_id: string): boolean => false,
  /** The world the map screen shows. */
  shownWorld: (): number => 1,
};

/** The global last-saved stamp: every successful save of a route or schedule sets it. */
let lastSaved = 0;
const stampListeners = new Set<(ms: number) => void>();
export const lastSavedStamp = {
  get: (): number => lastSaved,
  touch(now = Date.now()): void {
    lastSaved = now;
    for (const l of [...stampListeners]) l(now);
  },
  watch(listener: (ms: number) => void): () => void {
    stampListeners.add(listener);
    return () => void stampListeners.delete(listener);
  },
};
