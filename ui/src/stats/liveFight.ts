// The live fight, read from the journal the bot store gathers (bot/liveFeed.ts): the held
// journal read strictly, the live fight summary of the dungeon and hunt live views, and the
// live clock whose drawn fight never jumps back. Pure.
import { interpret, readJournal, type Journal, type Scene } from "./journal";
import { frameAt, layout, type Timeline } from "./replayTiming";
import type { LiveFeed } from "../bot/liveFeed";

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
