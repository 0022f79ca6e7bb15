// The live fight: the bot's `bot:fight_journal` parts gathered into the held journal of the
// current fight generation, the live fight summary of the dungeon and hunt live views, and the
// live clock whose drawn fight never jumps back. Pure; the parts come from the bot, so a part that
// does not continue the held journal, or whose journal is unreadable, changes nothing.
import { interpret, readJournal, type Journal, type Scene } from "./journal";
import { frameAt, layout, type Timeline } from "./replayTiming";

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

/** The held journal, read strictly; null while none is held or it is unreadable. */
export const feedJournal = (feed: LiveFeed): Journal | null => (feed.held ? readJournal(feed.held) : null);

export interface LiveSummary {
  roomMapId: number | null;
  round: number;
  monstersAlive: number;
  life: number | null;
  maxLife: number | null;
  standing: { rank: number; cell: number | null; camp: string | null; monster: number | null; companion: number | null; breed: number | null }[];
  fallenMonsters: number[];
}
/** From the latest state of the live journal; none without a round. */
export function liveSummary(feed: LiveFeed): LiveSummary | null {
  const j = feedJournal(feed);
  if (!j) return null;
  const scene = interpret(j);
  const tl = layout(scene);
  const frame = frameAt(scene, tl, Infinity);
  if (frame.round === null) return null;
  const standing = scene.fighters.flatMap((f, i) => {
    const ff = frame.fighters[i]!;
    return ff.present && !ff.dead && !f.ignored ? [{ rank: i, cell: ff.cell, camp: f.camp, monster: f.monster?.[0] ?? null, companion: f.companion, breed: f.breed }] : [];
  });
  return {
    roomMapId: feed.roomMapId ?? j.mapId,
    round: frame.round,
    monstersAlive: frame.monstersAlive,
    life: frame.life,
    maxLife: frame.maxLife,
    standing,
    fallenMonsters: scene.fighters.flatMap((f, i) => (frame.fighters[i]!.dead && f.monster ? [f.monster[0]] : [])),
  };
}

/** The live clock: the scene of one fight generation, its timeline and the drawn time. */
export interface LiveClock {
  generation: number;
  scene: Scene;
  timeline: Timeline;
  time: number;
}
/**
 * The clock after a new journal. Of the same generation, the beats already laid out keep their
 * start times and the next starts no earlier than the current time, so the drawn fight never
 * jumps back; the time stays (at most the new end). A new generation starts at its timeline's end.
 */
export function liveClock(prev: LiveClock | null, generation: number, scene: Scene): LiveClock {
  if (!prev || prev.generation !== generation) {
    const timeline = layout(scene);
    return { generation, scene, timeline, time: timeline.end };
  }
  const floors = [...prev.timeline.beats.map((b) => b.start), prev.time];
  const timeline = layout(scene, floors);
  return { generation, scene, timeline, time: Math.min(prev.time, timeline.end) };
}
