// Combat figures: the combats of `get_sessions_combats` read per session, their issue and gain,
// the combat summary, and its cuts by family, monster, group level, challenge and time of day.
// Pure: the bestiary comes in as a lookup.
import { trendRatio } from "./figures";
import { rate } from "./format";
import { localTimeMs } from "./time";

type Json = Record<string, unknown>;
const int = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);
const str = (v: unknown): string | null => (typeof v === "string" ? v : null);
const bool = (v: unknown): boolean | null => (typeof v === "boolean" ? v : null);

export interface CombatMonster {
  monsterId: number;
  grade: number | null;
  killed: boolean;
}
export interface CombatLoot {
  itemId: number;
  quantity: number;
  kamas: number | null;
  resourceType: string | null;
}
export interface CombatChallenge {
  challengeId: number;
  bonus: number | null;
  /** "drop", "xp" or any other text the bot wrote. */
  kind: string | null;
  success: boolean | null;
  played: boolean | null;
}
export interface CombatRecord {
  combatId: number;
  sessionId: string;
  /** Start in milliseconds, NaN when unreadable. */
  startedAt: number;
  durationS: number | null;
  outcome: string | null;
  abandoned: boolean;
  initiatedBy: string | null;
  kamasGained: number | null;
  experienceGained: number | null;
  turns: number | null;
  lifeStart: number | null;
  lifeEnd: number | null;
  damageDone: number | null;
  damageTaken: number | null;
  mapId: number | null;
  monsters: CombatMonster[];
  loot: CombatLoot[];
  challenge: CombatChallenge | null;
  characterWisdom: number | null;
  hasReplay: boolean;
}

const list = (v: unknown): Json[] => (Array.isArray(v) ? v.filter((x): x is Json => !!x && typeof x === "object") : []);

/** One combat of the answer, or null when it has no id or session. */
export function readCombat(o: Json): CombatRecord | null {
  const combatId = int(o.combatId);
  const sessionId = o.sessionId === undefined || o.sessionId === null ? null : String(o.sessionId);
  if (combatId === null || sessionId === null) return null;
  const ch = o.challenge && typeof o.challenge === "object" ? (o.challenge as Json) : null;
  const challengeId = ch ? int(ch.challengeId) : null;
  return {
    combatId,
    sessionId,
    startedAt: localTimeMs(o.startedAt),
    durationS: int(o.durationS),
    outcome: str(o.outcome),
    abandoned: o.abandoned === true,
    initiatedBy: str(o.initiatedBy),
    kamasGained: int(o.kamasGained),
    experienceGained: int(o.experienceGained),
    turns: int(o.turns),
    lifeStart: int(o.lifeStart),
    lifeEnd: int(o.lifeEnd),
    damageDone: int(o.damageDone),
    damageTaken: int(o.damageTaken),
    mapId: int(o.mapId),
    monsters: list(o.monsters).flatMap((m) => {
      const monsterId = int(m.monsterId);
      return monsterId === null ? [] : [{ monsterId, grade: int(m.grade), killed: m.killed === true }];
    }),
    loot: list(o.loot).flatMap((l) => {
      const itemId = int(l.itemId);
      return itemId === null ? [] : [{ itemId, quantity: int(l.quantity) ?? 0, kamas: int(l.kamas), resourceType: str(l.resourceType) }];
    }),
    challenge: ch && challengeId !== null ? { challengeId, bonus: int(ch.bonus), kind: str(ch.kind), success: bool(ch.success), played: bool(ch.played) } : null,
    characterWisdom: int(o.characterWisdom),
    hasReplay: o.hasReplay === true,
  };
}

/** The combats of an answer per session, in start order; every asked id gets a list. */
export function groupCombats(answer: unknown, ids: readonly string[]): Map<string, CombatRecord[]> {
  const out = new Map(ids.map((id) => [id, [] as CombatRecord[]]));
  for (const o of list(answer)) {
    const c = readCombat(o);
    if (c) out.get(c.sessionId)?.push(c);
  }
  for (const l of out.values()) l.sort(byStart);
  return out;
}

export const byStart = (a: CombatRecord, b: CombatRecord): number => {
  const na = Number.isNaN(a.startedAt);
  const nb = Number.isNaN(b.startedAt);
  if (na || nb) return na === nb ? a.combatId - b.combatId : na ? 1 : -1;
  return a.startedAt - b.startedAt || a.combatId - b.combatId;
};

// ---- the bestiary as the figures see it --------------------------------------------------------

export interface MonsterInfo {
  raceId: number;
  gradeLevels: ReadonlyMap<number, number>;
  isBoss: boolean;
  isArchmonster: boolean;
}
export interface CombatLookup {
  monster(id: number): MonsterInfo | undefined;
  /** The family whose monsters are summons, when the bestiary marks one. */
  summonsFamily: number | null;
}
export const NO_LOOKUP: CombatLookup = { monster: () => undefined, summonsFamily: null };
/** The family of monsters the bestiary does not know. */
export const MISC_FAMILY = -1;

/** The combats without the monsters of the summons family (nothing is removed while none is known). */
export function withoutSummons(combats: readonly CombatRecord[], lookup: CombatLookup): CombatRecord[] {
  const family = lookup.summonsFamily;
  if (family === null) return [...combats];
  return combats.map((c) => (c.monsters.some((m) => lookup.monster(m.monsterId)?.raceId === family) ? { ...c, monsters: c.monsters.filter((m) => lookup.monster(m.monsterId)?.raceId !== family) } : c));
}

export const familyOf = (monsterId: number, lookup: CombatLookup): number => lookup.monster(monsterId)?.raceId ?? MISC_FAMILY;
/** A monster's level from its grade; null for an unknown grade. */
export function monsterLevel(m: CombatMonster, lookup: CombatLookup): number | null {
  if (m.grade === null) return null;
  return lookup.monster(m.monsterId)?.gradeLevels.get(m.grade) ?? null;
}
/** The sum of the monsters' levels; null when one grade is unknown or there are no monsters. */
export function groupLevel(c: CombatRecord, lookup: CombatLookup): number | null {
  if (!c.monsters.length) return null;
  let sum = 0;
  for (const m of c.monsters) {
    const l = monsterLevel(m, lookup);
    if (l === null) return null;
    sum += l;
  }
  return sum;
}

// ---- issue, gain, summary ----------------------------------------------------------------------

export type Issue = "victoire" | "defaite" | "fuite" | "autre";
/** Abandoned is a surrender whatever the outcome; then victory, defeat, else other. */
export function combatIssue(c: Pick<CombatRecord, "abandoned" | "outcome">): Issue {
  if (c.abandoned) return "fuite";
  return c.outcome === "victory" ? "victoire" : c.outcome === "defeat" ? "defaite" : "autre";
}
export const lootKamas = (c: CombatRecord): number => c.loot.reduce((s, l) => s + (l.kamas ?? 0), 0);
export const combatGain = (c: CombatRecord): number => (c.kamasGained ?? 0) + lootKamas(c);
/** The share of life lost, 0..1; null without a positive starting life or an end life. */
export function lifeLostShare(c: Pick<CombatRecord, "lifeStart" | "lifeEnd">): number | null {
  if (c.lifeStart === null || c.lifeStart <= 0 || c.lifeEnd === null) return null;
  return Math.min(1, Math.max(0, (c.lifeStart - c.lifeEnd) / c.lifeStart));
}

export interface CombatSummary {
  combats: number;
  kamas: number;
  kamasLoot: number;
  kamasWon: number;
  timeS: number;
  kamasPerHour: number | null;
  kamasPerCombat: number | null;
  avgCombatS: number | null;
  experience: number;
  won: number;
  lost: number;
  surrendered: number;
  suffered: number;
  chosen: number;
  winRate: number | null;
  avgTurns: number | null;
  avgLifeLostShare: number | null;
  avgDamageDone: number | null;
  avgDamageTaken: number | null;
}

function mean(values: readonly (number | null)[]): number | null {
  let n = 0;
  let s = 0;
  for (const v of values)
    if (v !== null) {
      n++;
      s += v;
    }
  return n ? s / n : null;
}
/** A ratio with a zero divisor gives no value. */
export const ratio = (a: number, b: number): number | null => (b > 0 ? a / b : null);

export function summarizeCombats(combats: readonly CombatRecord[]): CombatSummary {
  let kamasLoot = 0;
  let kamasWon = 0;
  let timeS = 0;
  let timed = 0;
  let experience = 0;
  const tally = { victoire: 0, defaite: 0, fuite: 0, autre: 0 };
  let suffered = 0;
  let chosen = 0;
  for (const c of combats) {
    kamasLoot += lootKamas(c);
    kamasWon += c.kamasGained ?? 0;
    if (c.durationS !== null && c.durationS > 0) {
      timeS += c.durationS;
      timed++;
    }
    experience += c.experienceGained ?? 0;
    tally[combatIssue(c)]++;
    if (c.initiatedBy === "agression") suffered++;
    else if (c.initiatedBy === "bot") chosen++;
  }
  const kamas = kamasLoot + kamasWon;
  const n = combats.length;
  return {
    combats: n,
    kamas,
    kamasLoot,
    kamasWon,
    timeS,
    kamasPerHour: rate(kamas, timeS),
    kamasPerCombat: ratio(kamas, n),
    avgCombatS: ratio(timeS, timed),
    experience,
    won: tally.victoire,
    lost: tally.defaite,
    surrendered: tally.fuite,
    suffered,
    chosen,
    winRate: ratio(tally.victoire, tally.victoire + tally.defaite + tally.fuite),
    avgTurns: mean(combats.map((c) => c.turns)),
    avgLifeLostShare: mean(combats.map(lifeLostShare)),
    avgDamageDone: mean(combats.map((c) => c.damageDone)),
    avgDamageTaken: mean(combats.map((c) => c.damageTaken)),
  };
}

// ---- trends, series, rhythm --------------------------------------------------------------------

export interface CombatTrends {
  kamasPerCombat: number | null;
  experiencePerCombat: number | null;
  winRate: number | null;
  avgCombatS: number | null;
}
/** The last 3 sessions with combats against all of them (sessions in start order); none for 3 or fewer. */
export function combatTrends(perSession: readonly (readonly CombatRecord[])[]): CombatTrends | null {
  const withCombats = perSession.filter((l) => l.length > 0);
  if (withCombats.length <= 3) return null;
  const all = summarizeCombats(withCombats.flat());
  const last = summarizeCombats(withCombats.slice(-3).flat());
  return {
    kamasPerCombat: trendRatio(last.kamasPerCombat, all.kamasPerCombat),
    experiencePerCombat: trendRatio(ratio(last.experience, last.combats), ratio(all.experience, all.combats)),
    winRate: trendRatio(last.winRate, all.winRate),
    avgCombatS: trendRatio(last.avgCombatS, all.avgCombatS),
  };
}

export const SERIES_COMBATS = 30;
/** The issues of the last 30 decided combats (victory, defeat, surrender) in start order, and the running streak of victories. */
export function outcomeSeries(combats: readonly CombatRecord[]): { issues: Issue[]; streak: number } {
  const issues = [...combats]
    .sort(byStart)
    .map(combatIssue)
    .filter((i) => i !== "autre");
  let streak = 0;
  for (let i = issues.length - 1; i >= 0 && issues[i] === "victoire"; i--) streak++;
  return { issues: issues.slice(-SERIES_COMBATS), streak };
}

export const DAY_SLOTS = 16;
/** Combats per 90-minute slot of the day by their local start time. */
export function daySlots(combats: readonly CombatRecord[]): number[] {
  const slots = new Array<number>(DAY_SLOTS).fill(0);
  for (const c of combats) {
    if (Number.isNaN(c.startedAt)) continue;
    const d = new Date(c.startedAt);
    slots[Math.floor((d.getHours() * 60 + d.getMinutes()) / 90)]!++;
  }
  return slots;
}

export type InitiativeTab = "all" | "chosen" | "suffered";
export function byInitiative(combats: readonly CombatRecord[], tab: InitiativeTab): CombatRecord[] {
  if (tab === "all") return [...combats];
  const want = tab === "chosen" ? "bot" : "agression";
  return combats.filter((c) => c.initiatedBy === want);
}

// ---- families and monsters ---------------------------------------------------------------------

export interface MonsterLine {
  monsterId: number;
  levelMin: number | null;
  levelMax: number | null;
  summary: CombatSummary;
}
export interface FamilyLine {
  raceId: number;
  summary: CombatSummary;
  monsters: MonsterLine[];
  /** The family's lowest-level monster (its icon). */
  iconMonster: number;
}
const byGains = (a: { summary: CombatSummary }, b: { summary: CombatSummary }) => b.summary.kamas - a.summary.kamas || b.summary.combats - a.summary.combats;

function monsterLines(combats: readonly CombatRecord[], lookup: CombatLookup, keep: (m: CombatMonster) => boolean): MonsterLine[] {
  const groups = new Map<number, { combats: CombatRecord[]; levels: number[] }>();
  for (const c of combats) {
    const seen = new Set<number>();
    for (const m of c.monsters) {
      if (!keep(m)) continue;
      let g = groups.get(m.monsterId);
      if (!g) groups.set(m.monsterId, (g = { combats: [], levels: [] }));
      const level = monsterLevel(m, lookup);
      if (level !== null) g.levels.push(level);
      if (!seen.has(m.monsterId)) {
        seen.add(m.monsterId);
        g.combats.push(c);
      }
    }
  }
  return [...groups].map(([monsterId, g]) => ({ monsterId, levelMin: g.levels.length ? Math.min(...g.levels) : null, levelMax: g.levels.length ? Math.max(...g.levels) : null, summary: summarizeCombats(g.combats) })).sort(byGains);
}

/** Combats by monster family (a combat counts once per family), sorted by kamas then combats. */
export function familyLines(combats: readonly CombatRecord[], lookup: CombatLookup): FamilyLine[] {
  const families = new Map<number, CombatRecord[]>();
  for (const c of combats)
    for (const race of new Set(c.monsters.map((m) => familyOf(m.monsterId, lookup)))) {
      const l = families.get(race);
      if (l) l.push(c);
      else families.set(race, [c]);
    }
  return [...families]
    .map(([raceId, list]) => {
      const monsters = monsterLines(list, lookup, (m) => familyOf(m.monsterId, lookup) === raceId);
      const lowest = [...monsters].sort((a, b) => (a.levelMin ?? Infinity) - (b.levelMin ?? Infinity) || a.monsterId - b.monsterId)[0]!;
      return { raceId, summary: summarizeCombats(list), monsters, iconMonster: lowest.monsterId };
    })
    .sort(byGains);
}

export const TOP_MONSTERS = 10;
/** The monsters with the most kamas (then combats) across families. */
export const monsterTop = (combats: readonly CombatRecord[], lookup: CombatLookup, count = TOP_MONSTERS): MonsterLine[] => monsterLines(combats, lookup, () => true).slice(0, count);
/** The monsters with the most combats (then kamas). */
export const mostFought = (combats: readonly CombatRecord[], lookup: CombatLookup, count = 5): MonsterLine[] =>
  monsterLines(combats, lookup, () => true)
    .sort((a, b) => b.summary.combats - a.summary.combats || b.summary.kamas - a.summary.kamas)
    .slice(0, count);

/** Bestiary order of families: archmonster and boss families first, then by combats and kamas. */
export function bestiaryFamilies(combats: readonly CombatRecord[], lookup: CombatLookup, fixed: readonly number[]): FamilyLine[] {
  const rank = (id: number) => {
    const i = fixed.indexOf(id);
    return i < 0 ? fixed.length : i;
  };
  return familyLines(combats, lookup).sort((a, b) => rank(a.raceId) - rank(b.raceId) || b.summary.combats - a.summary.combats || b.summary.kamas - a.summary.kamas);
}

// ---- group levels ------------------------------------------------------------------------------

export const BAND_WIDTHS = [10, 20, 50, 100, 200, 500, 1000];
export const MAX_BANDS = 8;
export interface LevelBand {
  from: number;
  to: number;
  summary: CombatSummary;
}
/** Bands of group level: the first width that keeps the lowest to highest level in 8 bands or fewer. */
export function levelBands(combats: readonly CombatRecord[], lookup: CombatLookup): LevelBand[] {
  const leveled = combats.flatMap((c) => {
    const l = groupLevel(c, lookup);
    return l === null ? [] : [{ c, l }];
  });
  if (!leveled.length) return [];
  const lo = Math.min(...leveled.map((x) => x.l));
  const hi = Math.max(...leveled.map((x) => x.l));
  const band = (l: number, w: number) => Math.floor((l - 1) / w);
  const width = BAND_WIDTHS.find((w) => band(hi, w) - band(lo, w) + 1 <= MAX_BANDS) ?? BAND_WIDTHS[BAND_WIDTHS.length - 1]!;
  const out: LevelBand[] = [];
  for (let n = band(lo, width); n <= band(hi, width); n++) {
    const inBand = leveled.filter((x) => band(x.l, width) === n).map((x) => x.c);
    out.push({ from: n * width + 1, to: (n + 1) * width, summary: summarizeCombats(inBand) });
  }
  return out;
}

// ---- challenges --------------------------------------------------------------------------------

export type ChallengeTab = "drop" | "xp" | "all";
/** A challenge counts when it was played (unknown counts as played) and its success is known. */
export const countedChallenge = (c: CombatRecord): CombatChallenge | null => (c.challenge && c.challenge.played !== false && c.challenge.success !== null ? c.challenge : null);

export interface ChallengeRow {
  challengeId: number;
  tried: number;
  won: number;
  rate: number | null;
  meanBonus: number | null;
}
export interface ChallengeFigures {
  tried: number;
  won: number;
  rate: number | null;
  last: boolean[];
  streak: number;
  rows: ChallengeRow[];
  /** Experience owed to won experience challenges, estimated. */
  xpEstimated: number;
  xpShare: number | null;
  xpMissing: number;
  meanXpBonus: number | null;
  meanDropBonus: number | null;
  bonusCombats: number;
  bonusShare: number | null;
}
export const TOP_CHALLENGES = 10;

/** The experience a won experience challenge brought to a combat; null when it cannot be estimated. */
export function challengeXp(c: CombatRecord): number | null {
  const ch = c.challenge;
  if (!ch || ch.kind !== "xp" || ch.success !== true || !ch.bonus || ch.bonus <= 0) return 0;
  if (c.characterWisdom === null || c.experienceGained === null) return null;
  return (c.experienceGained * ch.bonus) / (100 + c.characterWisdom + ch.bonus);
}

export function challengeFigures(combats: readonly CombatRecord[], tab: ChallengeTab): ChallengeFigures {
  const ordered = [...combats].sort(byStart);
  const counted = ordered.flatMap((c) => {
    const ch = countedChallenge(c);
    return ch ? [{ c, ch }] : [];
  });
  const results = counted.map((x) => x.ch.success === true);
  let streak = 0;
  for (let i = results.length - 1; i >= 0 && results[i]; i--) streak++;
  const rows = new Map<number, { tried: number; won: number; bonuses: number[] }>();
  for (const { ch } of counted) {
    if (tab !== "all" && ch.kind !== tab) continue;
    let r = rows.get(ch.challengeId);
    if (!r) rows.set(ch.challengeId, (r = { tried: 0, won: 0, bonuses: [] }));
    r.tried++;
    if (ch.success) r.won++;
    if (ch.bonus !== null) r.bonuses.push(ch.bonus);
  }
  let xpEstimated = 0;
  let xpMissing = 0;
  let xpBase = 0;
  const xpBonuses: number[] = [];
  const dropBonuses: number[] = [];
  let bonusCombats = 0;
  for (const c of ordered) {
    const ch = c.challenge;
    const wonNotPlayed = ch?.kind === "xp" && ch.success === true && ch.played === false;
    const counts = countedChallenge(c);
    const est = counts ? challengeXp(c) : 0;
    if (est === null) xpMissing++;
    else if (!wonNotPlayed) {
      xpEstimated += est;
      xpBase += c.experienceGained ?? 0;
    }
    if (counts && counts.success && counts.bonus !== null && counts.bonus > 0) {
      bonusCombats++;
      if (counts.kind === "xp") xpBonuses.push(counts.bonus);
      if (counts.kind === "drop") dropBonuses.push(counts.bonus);
    }
  }
  const won = results.filter(Boolean).length;
  return {
    tried: counted.length,
    won,
    rate: ratio(won, counted.length),
    last: results.slice(-10),
    streak,
    rows: [...rows]
      .map(([challengeId, r]) => ({ challengeId, tried: r.tried, won: r.won, rate: ratio(r.won, r.tried), meanBonus: r.bonuses.length ? Math.round(mean(r.bonuses)!) : null }))
      .sort((a, b) => b.won - a.won || b.tried - a.tried || a.challengeId - b.challengeId)
      .slice(0, TOP_CHALLENGES),
    xpEstimated,
    xpShare: ratio(xpEstimated, xpBase),
    xpMissing,
    meanXpBonus: mean(xpBonuses),
    meanDropBonus: mean(dropBonuses),
    bonusCombats,
    bonusShare: ratio(bonusCombats, combats.length),
  };
}

// ---- the list of combats -----------------------------------------------------------------------

export type ListFilter = "all" | "victoire" | "defaite" | "fuite";
export const LIST_FILTERS: readonly ListFilter[] = ["all", "victoire", "defaite", "fuite"];
export type ListColumn = "combat" | "kamas" | "experience" | "duration" | "lifeLost";

export function filterCounts(combats: readonly CombatRecord[]): Record<ListFilter, number> {
  const out: Record<ListFilter, number> = { all: combats.length, victoire: 0, defaite: 0, fuite: 0 };
  for (const c of combats) {
    const i = combatIssue(c);
    if (i !== "autre") out[i]++;
  }
  return out;
}
export const filterCombats = (combats: readonly CombatRecord[], f: ListFilter): CombatRecord[] => (f === "all" ? [...combats] : combats.filter((c) => combatIssue(c) === f));

const columnValue: Record<ListColumn, (c: CombatRecord) => number | null> = {
  combat: (c) => (Number.isNaN(c.startedAt) ? null : c.startedAt),
  kamas: combatGain,
  experience: (c) => c.experienceGained,
  duration: (c) => c.durationS,
  lifeLost: lifeLostShare,
};
/** Sorted by a column; missing values go last in both directions. */
export function sortCombats(combats: readonly CombatRecord[], column: ListColumn, descending: boolean): CombatRecord[] {
  const value = columnValue[column];
  return [...combats].sort((a, b) => {
    const va = value(a);
    const vb = value(b);
    if (va === null || vb === null) return va === vb ? a.combatId - b.combatId : va === null ? 1 : -1;
    return (descending ? vb - va : va - vb) || a.combatId - b.combatId;
  });
}

/** The outcome label's key: abandoned first, then the stored outcome. */
export function outcomeKey(c: Pick<CombatRecord, "abandoned" | "outcome">): string {
  if (c.abandoned) return "abandoned";
  const known = ["victory", "defeat", "draw", "tax", "defender_group"];
  return c.outcome !== null && known.includes(c.outcome) ? c.outcome : "unknown";
}
