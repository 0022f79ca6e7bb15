// The rows the period progress reads for the combat and dungeon views: one per session, with the
// session's start and what its combats (or its dungeon runs) earned and lasted.
import type { CombatRecord } from "./combat";
import type { DungeonRun } from "./runs";
import { localTimeMs } from "./time";
import type { Period, SessionRow } from "./sessions";

const finite = (v: number | null): number => (v !== null && Number.isFinite(v) ? v : 0);

/** The session's recorded start, else the earliest readable start among its items. */
function startOf(id: string, sessionStart: (id: string) => unknown, items: readonly { startedAt: number }[]): number {
  const recorded = localTimeMs(sessionStart(id));
  if (!Number.isNaN(recorded)) return recorded;
  const known = items.map((i) => i.startedAt).filter((t) => !Number.isNaN(t));
  return known.length ? Math.min(...known) : NaN;
}

/** Per session with combats: the kamas they brought and their summed durations. */
export function combatPeriodRows(perSession: readonly (readonly CombatRecord[])[], sessionStart: (id: string) => unknown): SessionRow[] {
  return perSession
    .filter((l) => l.length > 0)
    .map((l) => ({
      id: l[0]!.sessionId,
      started_at: startOf(l[0]!.sessionId, sessionStart, l),
      loot_value: l.reduce((s, c) => s + finite(c.kamasGained), 0),
      played_s: l.reduce((s, c) => s + Math.max(0, finite(c.durationS)), 0),
    }));
}

/** Per session with dungeon runs: their net kamas and the seconds from each run's start to its end. */
export function dungeonPeriodRows(sessions: readonly { id: string; runs: readonly DungeonRun[] }[], sessionStart: (id: string) => unknown): SessionRow[] {
  return sessions
    .filter((s) => s.runs.length > 0)
    .map((s) => ({
      id: s.id,
      started_at: startOf(s.id, sessionStart, s.runs),
      kamas_value: s.runs.reduce((sum, r) => sum + r.kamasGained - r.kamasSpent, 0),
      played_s: s.runs.reduce((sum, r) => sum + (r.endedAt > r.startedAt ? (r.endedAt - r.startedAt) / 1000 : 0), 0),
    }));
}

/** What a set view needs to draw its period progress; absent in a session's view. */
export interface PeriodContext {
  period: Period;
  now: number;
  sessionStart(id: string): unknown;
}
