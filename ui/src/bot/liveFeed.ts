// The bot's `bot:fight_journal` parts gathered into the held journal of the current fight
// generation. Pure and small: the bot store holds it from the first screen; reading the journal
// (the live fight summary, the replay) lives with the statistics. A part that does not continue
// the held journal changes nothing.
type Json = Record<string, unknown>;

export interface LiveFeed {
  run: string | null;
  /** The generation of the held journal. */
  generation: number | null;
  /** The highest generation marked done. */
  finished: number | null;
  roomMapId: number | null;
  /** The raw parts' journal (fields of the first part, moments appended). */
  held: Json | null;
}
export const emptyFeed = (): LiveFeed => ({ run: null, generation: null, finished: null, roomMapId: null, held: null });

const int = (v: unknown): number | null => (typeof v === "number" && Number.isInteger(v) ? v : null);

/** The feed after one part. */
export function feedPart(feed: LiveFeed, part: unknown): LiveFeed {
  if (!part || typeof part !== "object") return feed;
  const p = part as Json;
  const run = typeof p.run === "string" ? p.run : null;
  const generation = int(p.generation);
  if (run === null || generation === null) return feed;
  // a new run starts the feed again
  const f = feed.run === run ? feed : { ...emptyFeed(), run };
  if (f.finished !== null && generation <= f.finished) return f;
  // the finished fight stays held while it is the current one; an older held journal goes
  if (p.done === true) return { ...f, finished: generation, ...(f.generation !== null && f.generation < generation ? { held: null, generation: null } : {}) };
  const start = int(p.start);
  const moments = Array.isArray(p.moments) ? p.moments : null;
  if (start === null || start < 0 || !moments) return f;
  if (start === 0) {
    if (f.generation !== null && generation < f.generation) return f;
    const { run: _r, generation: _g, done: _d, start: _s, room_map_id, ...journal } = p;
    return { ...f, generation, roomMapId: int(room_map_id), held: { ...journal, moments: [...moments] } };
  }
  if (f.held === null || generation !== f.generation) return f;
  const held = f.held.moments as unknown[];
  if (start > held.length) return f;
  return { ...f, held: { ...f.held, moments: [...held.slice(0, start), ...moments] } };
}
