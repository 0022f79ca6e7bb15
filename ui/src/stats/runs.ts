// Dungeon runs and treasure hunts of the sessions: their records read per session, a hunt resumed
// under a new record merged into the one it continues, their issues, the combats given to each,
// and the summaries of the "Donjons" and "Chasses" views. Pure.
import { rate } from "./format";
import { byStart, combatIssue, type CombatRecord } from "./combat";
import { localTimeMs } from "./time";

type Json = Record<string, unknown>;
const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);
const str = (v: unknown): string | null => (typeof v === "string" ? v : null);
const list = (v: unknown): Json[] => (Array.isArray(v) ? v.filter((x): x is Json => !!x && typeof x === "object" && !Array.isArray(x)) : []);

/** Groups an answer's rows per session; every asked id gets a list. */
function perSession<T>(answer: unknown, ids: readonly string[], read: (o: Json) => T | null): Map<string, T[]> {
  const out = new Map(ids.map((id) => [id, [] as T[]]));
  for (const o of list(answer)) {
    const r = read(o);
    if (r) out.get(String(o.sessionId))?.push(r);
  }
  return out;
}

// ---- dungeons ----------------------------------------------------------------------------------

export interface DungeonRoom {
  mapId: number | null;
  state: string | null;
  durationS: number | null;
  defeats: number;
}
export interface DungeonRun {
  sessionId: string;
  dungeonId: number;
  blockIndex: number | null;
  startedAt: number;
  endedAt: number;
  outcome: string | null;
  rooms: DungeonRoom[];
  kamasGained: number;
  kamasSpent: number;
  experience: number | null;
  fights: number;
  fightsWon: number;
  lastFight: { won: boolean | null; turns: number | null } | null;
}
export function readDungeonRun(o: Json): DungeonRun | null {
  const dungeonId = num(o.dungeonId);
  if (dungeonId === null || o.sessionId === undefined || o.sessionId === null) return null;
  const last = o.lastFight && typeof o.lastFight === "object" ? (o.lastFight as Json) : null;
  return {
    sessionId: String(o.sessionId),
    dungeonId,
    blockIndex: num(o.blockIndex),
    startedAt: localTimeMs(o.startedAt),
    endedAt: localTimeMs(o.endedAt),
    outcome: str(o.outcome),
    rooms: list(o.rooms).map((r) => ({ mapId: num(r.map_id), state: str(r.state), durationS: num(r.duration_s), defeats: num(r.defeats) ?? 0 })),
    kamasGained: num(o.kamasGained) ?? 0,
    kamasSpent: num(o.kamasSpent) ?? 0,
    experience: num(o.experience),
    fights: num(o.fights) ?? 0,
    fightsWon: num(o.fightsWon) ?? 0,
    lastFight: last ? { won: typeof last.won === "boolean" ? last.won : null, turns: num(last.turns) } : null,
  };
}
export const groupDungeonRuns = (answer: unknown, ids: readonly string[]) => perSession(answer, ids, readDungeonRun);

/** The run's seconds: end − start when both read and not negative; else none (0 in sums). */
export function runSeconds(r: Pick<DungeonRun, "startedAt" | "endedAt">): number | null {
  if (Number.isNaN(r.startedAt) || Number.isNaN(r.endedAt)) return null;
  const s = (r.endedAt - r.startedAt) / 1000;
  return s >= 0 ? s : null;
}
export const runCompleted = (r: Pick<DungeonRun, "outcome">): boolean => r.outcome === "completed" || r.outcome === "objective";
export type RunIssue = "completed" | "given_up" | "objective" | "slot_end" | "skipped" | "interrupted";
export function runIssue(r: Pick<DungeonRun, "outcome">): RunIssue {
  switch (r.outcome) {
    case "completed":
    case "given_up":
    case "objective":
    case "slot_end":
      return r.outcome;
    case "skipped_no_key":
    case "skipped_unreachable":
      return "skipped";
    default:
      return "interrupted";
  }
}

/** The dungeon sums of `get_dungeon_figures`, per dungeon. */
export interface DungeonSums {
  dungeonId: number;
  started: number;
  completed: number;
  seconds: number;
  kamasGained: number;
  kamasSpent: number;
  experience: number | null;
  fights: number;
  fightsWon: number;
}
export function readDungeonSums(answer: unknown): DungeonSums[] {
  return list(answer).flatMap((r) => {
    const dungeonId = num(r.dungeon_id);
    if (dungeonId === null) return [];
    return [{ dungeonId, started: num(r.started) ?? 0, completed: num(r.completed) ?? 0, seconds: num(r.seconds) ?? 0, kamasGained: num(r.kamas_gained) ?? 0, kamasSpent: num(r.kamas_spent) ?? 0, experience: num(r.experience), fights: num(r.fights) ?? 0, fightsWon: num(r.fights_won) ?? 0 }];
  });
}
/** The sums of runs, as `get_dungeon_figures` makes them (experience none as soon as one run lacks it). */
export function sumRuns(runs: readonly DungeonRun[]): DungeonSums[] {
  const by = new Map<number, DungeonSums>();
  for (const r of runs) {
    let s = by.get(r.dungeonId);
    if (!s) by.set(r.dungeonId, (s = { dungeonId: r.dungeonId, started: 0, completed: 0, seconds: 0, kamasGained: 0, kamasSpent: 0, experience: 0, fights: 0, fightsWon: 0 }));
    s.started++;
    if (runCompleted(r)) s.completed++;
    s.seconds += runSeconds(r) ?? 0;
    s.kamasGained += r.kamasGained;
    s.kamasSpent += r.kamasSpent;
    s.experience = s.experience === null || r.experience === null ? null : s.experience + r.experience;
    s.fights += r.fights;
    s.fightsWon += r.fightsWon;
  }
  return [...by.values()].sort((a, b) => a.dungeonId - b.dungeonId);
}

export interface DungeonSummary {
  started: number;
  completed: number;
  seconds: number;
  kamasGained: number;
  kamasSpent: number;
  kamasPerHour: number | null;
  secondsPerDungeon: number | null;
  xpPerHour: number | null;
  fights: number;
  fightsWon: number;
  winRate: number | null;
}
export function dungeonSummary(sums: readonly DungeonSums[]): DungeonSummary {
  const t = (f: (s: DungeonSums) => number) => sums.reduce((a, s) => a + f(s), 0);
  const seconds = t((s) => s.seconds);
  const completed = t((s) => s.completed);
  const xp = sums.some((s) => s.experience === null) ? null : t((s) => s.experience ?? 0);
  const fights = t((s) => s.fights);
  const fightsWon = t((s) => s.fightsWon);
  return {
    started: t((s) => s.started),
    completed,
    seconds,
    kamasGained: t((s) => s.kamasGained),
    kamasSpent: t((s) => s.kamasSpent),
    kamasPerHour: rate(t((s) => s.kamasGained - s.kamasSpent), seconds),
    secondsPerDungeon: completed > 0 && seconds > 0 ? seconds / completed : null,
    xpPerHour: xp === null ? null : rate(xp, seconds),
    fights,
    fightsWon,
    winRate: fights > 0 ? fightsWon / fights : null,
  };
}

/** The runs of a session holding a combat's map; among several, the one whose time encloses the combat. */
export function runOfCombat(c: CombatRecord, runs: readonly DungeonRun[]): DungeonRun | null {
  const holding = runs.filter((r) => r.sessionId === c.sessionId && c.mapId !== null && r.rooms.some((room) => room.mapId === c.mapId));
  if (holding.length <= 1) return holding[0] ?? null;
  return holding.find((r) => !Number.isNaN(c.startedAt) && r.startedAt <= c.startedAt && (Number.isNaN(r.endedAt) || c.startedAt <= r.endedAt)) ?? null;
}

export interface HardMonster {
  monsterId: number;
  fights: number;
  defeats: number;
  wins: number;
  avgSeconds: number | null;
  dungeons: number[];
}
/** The monsters of the combats matched to runs, by defeats (then the shortest mean duration, then id). */
export function hardestMonsters(combats: readonly CombatRecord[], runs: readonly DungeonRun[], count = 5): HardMonster[] {
  const by = new Map<number, { fights: number; defeats: number; wins: number; seconds: number; timed: number; dungeons: Set<number> }>();
  for (const c of combats) {
    const run = runOfCombat(c, runs);
    if (!run) continue;
    const issue = combatIssue(c);
    for (const id of new Set(c.monsters.map((m) => m.monsterId))) {
      let m = by.get(id);
      if (!m) by.set(id, (m = { fights: 0, defeats: 0, wins: 0, seconds: 0, timed: 0, dungeons: new Set() }));
      m.fights++;
      if (issue === "defaite") m.defeats++;
      if (issue === "victoire") m.wins++;
      if (c.durationS !== null && c.durationS > 0) {
        m.seconds += c.durationS;
        m.timed++;
      }
      m.dungeons.add(run.dungeonId);
    }
  }
  return [...by]
    .map(([monsterId, m]) => ({ monsterId, fights: m.fights, defeats: m.defeats, wins: m.wins, avgSeconds: m.timed ? m.seconds / m.timed : null, dungeons: [...m.dungeons].sort((a, b) => a - b) }))
    .sort((a, b) => b.defeats - a.defeats || (a.avgSeconds ?? Infinity) - (b.avgSeconds ?? Infinity) || a.monsterId - b.monsterId)
    .slice(0, count);
}

// ---- hunts -------------------------------------------------------------------------------------

export interface HuntStep {
  step: number | null;
  outcome: string | null;
  reason: string | null;
}
export interface HuntClue {
  step: number | null;
  x: number | null;
  y: number | null;
  nameId: number | null;
  poiId: number | null;
  unknown: boolean;
  direction: string | null;
}
export interface Hunt {
  sessionId: string;
  startedAt: number;
  endedAt: number;
  won: boolean | null;
  step: number | null;
  stepCount: number | null;
  retries: number;
  steps: HuntStep[];
  clues: HuntClue[];
  walked: { mapId: number | null; x: number | null; y: number | null }[];
  bonusExperience: number;
  chestItemId: number | null;
  chestOpened: boolean;
  /** the items the chest gave */
  reward: RewardItem[];
}
export interface RewardItem {
  itemId: number;
  quantity: number;
}
/**
 * The chest's items from the bot's reward record: a list of items, or an object holding one under
 * `items`; an item is {itemId (or id), quantity (or qty, 1 when absent)}. Anything else gives none.
 */
export function readReward(v: unknown): RewardItem[] {
  const items = Array.isArray(v) ? v : v && typeof v === "object" && Array.isArray((v as Json).items) ? ((v as Json).items as unknown[]) : [];
  return items.flatMap((x) => {
    if (!x || typeof x !== "object") return [];
    const o = x as Json;
    const itemId = num(o.itemId) ?? num(o.id);
    const quantity = num(o.quantity) ?? num(o.qty) ?? 1;
    return itemId === null || !Number.isSafeInteger(itemId) || !(quantity > 0) ? [] : [{ itemId, quantity }];
  });
}
export function readHunt(o: Json): Hunt | null {
  if (o.sessionId === undefined || o.sessionId === null) return null;
  return {
    sessionId: String(o.sessionId),
    startedAt: localTimeMs(o.startedAt),
    endedAt: localTimeMs(o.endedAt),
    won: typeof o.won === "boolean" ? o.won : null,
    step: num(o.step),
    stepCount: num(o.stepCount),
    retries: num(o.retries) ?? 0,
    steps: list(o.steps).map((s) => ({ step: num(s.step), outcome: str(s.outcome), reason: str(s.reason) })),
    clues: list(o.clues).map((c) => ({ step: num(c.step), x: num(c.x), y: num(c.y), nameId: num(c.nameId), poiId: num(c.poiId), unknown: c.unknown === true, direction: str(c.direction) })),
    walked: list(o.walked).map((w) => ({ mapId: num(w.mapId), x: num(w.x), y: num(w.y) })),
    bonusExperience: num(o.bonusExperience) ?? 0,
    chestItemId: num(o.chestItemId),
    chestOpened: o.chestOpened === true,
    reward: readReward(o.reward),
  };
}

const startMap = (h: Hunt) => h.walked[0]?.mapId ?? null;
/** Whether `later` resumes `earlier`: not won before, the same step, step count and start map, the step not lost. */
export function resumes(earlier: Hunt, later: Hunt): boolean {
  const last = earlier.steps[earlier.steps.length - 1];
  const first = later.steps[0];
  if (earlier.won === true || !last || !first) return false;
  return first.step === last.step && later.stepCount === earlier.stepCount && startMap(later) === startMap(earlier) && last.outcome !== "lost";
}
/** The hunts of one session in start order, a resumed hunt merged into the one it continues. */
export function mergeHunts(hunts: readonly Hunt[]): Hunt[] {
  const ordered = [...hunts].sort((a, b) => (Number.isNaN(a.startedAt) ? 1 : Number.isNaN(b.startedAt) ? -1 : a.startedAt - b.startedAt));
  const out: Hunt[] = [];
  for (const h of ordered) {
    const prev = out[out.length - 1];
    if (prev && resumes(prev, h)) {
      const from = h.steps[0]!.step;
      out[out.length - 1] = {
        ...h,
        startedAt: prev.startedAt,
        steps: [...prev.steps.filter((s) => s.step === null || from === null || s.step < from), ...h.steps],
        clues: [...prev.clues.filter((c) => c.step === null || from === null || c.step < from), ...h.clues],
        walked: [...prev.walked, ...h.walked],
        bonusExperience: prev.bonusExperience + h.bonusExperience,
        retries: prev.retries + h.retries,
      };
    } else out.push(h);
  }
  return out;
}
export const groupHunts = (answer: unknown, ids: readonly string[]): Map<string, Hunt[]> => {
  const raw = perSession(answer, ids, readHunt);
  return new Map([...raw].map(([id, l]) => [id, mergeHunts(l)]));
};

export type HuntIssue = "won" | "lost" | "interrupted";
/** Won when `won` is true; lost when its last step was lost; else undecided (interrupted). */
export function huntIssue(h: { won: boolean | null; steps: readonly HuntStep[] }): HuntIssue {
  if (h.won === true) return "won";
  return h.steps[h.steps.length - 1]?.outcome === "lost" ? "lost" : "interrupted";
}
export const huntSeconds = (h: Pick<Hunt, "startedAt" | "endedAt">): number | null => (Number.isNaN(h.startedAt) || Number.isNaN(h.endedAt) ? null : Math.max(0, (h.endedAt - h.startedAt) / 1000));

/** The combats of a session given to its hunts: each to the hunt started last at or before it and not ended before it. */
export function combatsOfHunts(hunts: readonly Hunt[], combats: readonly CombatRecord[]): CombatRecord[][] {
  const out = hunts.map(() => [] as CombatRecord[]);
  for (const c of [...combats].sort(byStart)) {
    if (Number.isNaN(c.startedAt)) {
      if (hunts.length === 1) out[0]!.push(c);
      continue;
    }
    let best = -1;
    hunts.forEach((h, i) => {
      if (Number.isNaN(h.startedAt) || h.startedAt > c.startedAt) return;
      if (!Number.isNaN(h.endedAt) && h.endedAt < c.startedAt) return;
      if (best < 0 || h.startedAt >= hunts[best]!.startedAt) best = i;
    });
    if (best >= 0) out[best]!.push(c);
  }
  return out;
}

export interface HuntEntry {
  hunt: Hunt;
  rank: number;
  issue: HuntIssue;
  experience: number | null;
  seconds: number | null;
  combats: CombatRecord[];
  /** the last combat, when the hunt ended on its fight (won, or its last step's reason is "fight") */
  finalCombat: CombatRecord | null;
}
export function huntEntries(perSession: readonly { hunts: readonly Hunt[]; combats: readonly CombatRecord[] }[]): HuntEntry[] {
  const out: HuntEntry[] = [];
  for (const s of perSession) {
    const given = combatsOfHunts(s.hunts, s.combats);
    s.hunts.forEach((hunt, i) => {
      const combats = given[i]!;
      const withXp = combats.filter((c) => c.experienceGained !== null);
      const experience = withXp.length ? withXp.reduce((a, c) => a + (c.experienceGained ?? 0), 0) + hunt.bonusExperience : hunt.bonusExperience > 0 ? hunt.bonusExperience : null;
      const final = hunt.won === true || hunt.steps[hunt.steps.length - 1]?.reason === "fight";
      out.push({ hunt, rank: i + 1, issue: huntIssue(hunt), experience, seconds: huntSeconds(hunt), combats, finalCombat: final ? (combats[combats.length - 1] ?? null) : null });
    });
  }
  return out.sort((a, b) => (Number.isNaN(b.hunt.startedAt) ? -1 : Number.isNaN(a.hunt.startedAt) ? 1 : b.hunt.startedAt - a.hunt.startedAt));
}

export interface HuntSummary {
  hunts: number;
  won: number;
  lost: number;
  interrupted: number;
  experience: number;
  xpPerHunt: number | null;
  avgSeconds: number | null;
  chestsOpened: { itemId: number; count: number }[];
  /** the hunts' final combats: how many, won, and decided (won or lost) */
  finalCombats: { count: number; won: number; decided: number };
}
export function huntSummary(entries: readonly HuntEntry[]): HuntSummary {
  const withXp = entries.filter((e) => (e.experience ?? 0) > 0);
  const decided = entries.filter((e) => e.issue !== "interrupted" && e.seconds !== null);
  const chests = new Map<number, number>();
  for (const e of entries) if (e.hunt.chestOpened && e.hunt.chestItemId !== null) chests.set(e.hunt.chestItemId, (chests.get(e.hunt.chestItemId) ?? 0) + 1);
  const experience = entries.reduce((a, e) => a + (e.experience ?? 0), 0);
  const finals = entries.flatMap((e) => (e.finalCombat ? [combatIssue(e.finalCombat)] : []));
  return {
    hunts: entries.length,
    won: entries.filter((e) => e.issue === "won").length,
    lost: entries.filter((e) => e.issue === "lost").length,
    interrupted: entries.filter((e) => e.issue === "interrupted").length,
    experience,
    xpPerHunt: withXp.length ? experience / withXp.length : null,
    avgSeconds: decided.length ? decided.reduce((a, e) => a + e.seconds!, 0) / decided.length : null,
    chestsOpened: [...chests].map(([itemId, count]) => ({ itemId, count })).sort((a, b) => b.count - a.count || a.itemId - b.itemId),
    finalCombats: {
      count: finals.length,
      won: finals.filter((i) => i === "victoire").length,
      decided: finals.filter((i) => i === "victoire" || i === "defaite").length,
    },
  };
}

export interface LootLine {
  itemId: number;
  name: string | null;
  dropped: number;
  kamas: number;
  droppers: number[];
  fights: number;
  won: number;
  defeated: number;
  /** Dropped over defeated droppers; none without a defeated dropper. */
  dropRate: number | null;
  avgSeconds: number | null;
  kamasPerHour: number | null;
}
/**
 * The loot of the combats matched to runs, per item: its droppers (the monsters met that can drop
 * it), the fights against them, the droppers killed in won fights, the drop rate and the kamas per
 * fight hour; the ten best by kamas per hour (then item id).
 */
export function lootTop(combats: readonly CombatRecord[], runs: readonly DungeonRun[], drops: ReadonlyMap<number, ReadonlySet<number>>, count = 10): LootLine[] {
  const matched = combats.filter((c) => runOfCombat(c, runs));
  const items = new Map<number, { dropped: number; kamas: number; name: string | null }>();
  for (const c of matched)
    for (const l of c.loot) {
      const e = items.get(l.itemId) ?? { dropped: 0, kamas: 0, name: l.resourceType };
      e.dropped += l.quantity;
      e.kamas += l.kamas ?? 0;
      items.set(l.itemId, e);
    }
  const met = new Set(matched.flatMap((c) => c.monsters.map((m) => m.monsterId)));
  return [...items]
    .map(([itemId, e]) => {
      const droppers = [...met].filter((m) => drops.get(m)?.has(itemId)).sort((a, b) => a - b);
      const against = matched.filter((c) => c.monsters.some((m) => droppers.includes(m.monsterId)));
      const won = against.filter((c) => combatIssue(c) === "victoire");
      const defeated = won.reduce((a, c) => a + c.monsters.filter((m) => m.killed && droppers.includes(m.monsterId)).length, 0);
      const timed = against.filter((c) => c.durationS !== null && c.durationS > 0);
      const seconds = timed.reduce((a, c) => a + c.durationS!, 0);
      return { itemId, name: e.name, dropped: e.dropped, kamas: e.kamas, droppers, fights: against.length, won: won.length, defeated, dropRate: defeated > 0 ? e.dropped / defeated : null, avgSeconds: timed.length ? seconds / timed.length : null, kamasPerHour: rate(e.kamas, seconds) };
    })
    .sort((a, b) => (b.kamasPerHour ?? -Infinity) - (a.kamasPerHour ?? -Infinity) || a.itemId - b.itemId)
    .slice(0, count);
}

/** `list_monster_drops` rows {monster_id, item_id} as the items each monster can drop. */
export function readDrops(answer: unknown): Map<number, Set<number>> {
  const out = new Map<number, Set<number>>();
  for (const r of list(answer)) {
    const m = num(r.monster_id);
    const i = num(r.item_id);
    if (m === null || i === null) continue;
    const s = out.get(m) ?? new Set<number>();
    s.add(i);
    out.set(m, s);
  }
  return out;
}

/** "Au global": the dungeons with completed runs, the most completed first (then by id). */
export function dungeonDonut(sums: readonly DungeonSums[]): { dungeonId: number; completed: number }[] {
  return sums
    .filter((s) => s.completed > 0)
    .map((s) => ({ dungeonId: s.dungeonId, completed: s.completed }))
    .sort((a, b) => b.completed - a.completed || a.dungeonId - b.dungeonId);
}

export const DUNGEON_TOP = 10;
export type DungeonTopTab = "kamas" | "experience";
export interface DungeonTopLine {
  dungeonId: number;
  started: number;
  completed: number;
  kamasPerHour: number | null;
  xpPerHour: number | null;
  /** net kamas and experience per completed run; null when none was completed (or the experience is unknown) */
  kamasPerRun: number | null;
  xpPerRun: number | null;
}
/** The ten started dungeons with the best kamas (or experience) per hour; unknown rates last, then by id. */
export function dungeonTop(sums: readonly DungeonSums[], tab: DungeonTopTab = "kamas"): DungeonTopLine[] {
  const lines = sums
    .filter((s) => s.started > 0)
    .map((s) => {
      const one = dungeonSummary([s]);
      const net = s.kamasGained - s.kamasSpent;
      return {
        dungeonId: s.dungeonId,
        started: s.started,
        completed: s.completed,
        kamasPerHour: one.kamasPerHour,
        xpPerHour: one.xpPerHour,
        kamasPerRun: s.completed > 0 ? net / s.completed : null,
        xpPerRun: s.completed > 0 && s.experience !== null ? s.experience / s.completed : null,
      };
    });
  const key = (l: DungeonTopLine) => (tab === "kamas" ? l.kamasPerHour : l.xpPerHour);
  lines.sort((a, b) => {
    const x = key(a);
    const y = key(b);
    if (x === null || y === null) return x === y ? a.dungeonId - b.dungeonId : x === null ? 1 : -1;
    return y - x || a.dungeonId - b.dungeonId;
  });
  return lines.slice(0, DUNGEON_TOP);
}
