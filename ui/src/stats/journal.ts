// The fight journal (a recorded replay, or the bot's live stream): reading it strictly, then
// interpreting it into fighters and beats of steps. Pure. A journal comes from the bot: an
// unknown event, a fighter index outside `fighters` or a path under two cells makes it
// unreadable (null), never half-used.

type Json = Record<string, unknown>;
const isObj = (v: unknown): v is Json => !!v && typeof v === "object" && !Array.isArray(v);
const int = (v: unknown): number | null => (typeof v === "number" && Number.isInteger(v) ? v : null);
const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);

export type Camp = "ally" | "enemy" | null;
export interface JournalFighter {
  rank: number;
  us: boolean;
  summon: boolean;
  camp: Camp;
  monster: [number, number | null] | null;
  master: number | null;
  level: number | null;
  breed: number | null;
  companion: number | null;
  name: string | null;
}
export type JournalEvent = { kind: "birth"; who: number; cell: number | null } | { kind: "values"; who: number; cell: number | null; life: number | null; maxLife: number | null; shield: number | null; pa: number | null; pm: number | null } | { kind: "move"; who: number; path: number[]; cause: string } | { kind: "hit" | "heal"; target: number; amount: number } | { kind: "shield" | "held" | "returned"; target: number } | { kind: "turn"; who: number; round: number | null } | { kind: "cast"; who: number; spell: number | null; cell: number | null; target: number | null } | { kind: "points"; who: number; stat: "pa" | "pm"; amount: number } | { kind: "invisibility"; who: number; level: number } | { kind: "telefrag" | "death" | "left" | "reused"; who: number } | { kind: "challenge"; challenge: number | null; success: boolean | null; followed: boolean; bonus: number | null };
export interface Journal {
  format: number;
  mapId: number | null;
  partial: boolean;
  truncated: boolean;
  fighters: JournalFighter[];
  moments: { ms: number; events: JournalEvent[] }[];
}

const WHO_EVENTS = new Set(["turn", "cast", "points", "invisibility", "telefrag", "death", "left", "reused", "move"]);

function readFighter(v: unknown, i: number): JournalFighter | null {
  if (!isObj(v)) return null;
  const camp = v.camp === "ally" || v.camp === "enemy" ? v.camp : null;
  let monster: JournalFighter["monster"] = null;
  if (Array.isArray(v.monster) && int(v.monster[0]) !== null) monster = [v.monster[0] as number, int(v.monster[1])];
  return { rank: int(v.rank) ?? i, us: v.us === true, summon: v.summon === true, camp, monster, master: int(v.master), level: int(v.level), breed: int(v.breed), companion: int(v.companion), name: typeof v.name === "string" ? v.name : null };
}

/** One event, or null when it is not one this journal knows or names a fighter outside `count`. */
export function readEvent(v: unknown, count: number): JournalEvent | null {
  if (!Array.isArray(v) || typeof v[0] !== "string") return null;
  const kind = v[0];
  const fighter = (x: unknown): number | null => {
    const n = int(x);
    return n !== null && n >= 0 && n < count ? n : null;
  };
  if (kind === "birth" || kind === "values") {
    const who = fighter(v[1]);
    const o = isObj(v[2]) ? v[2] : null;
    if (who === null || !o) return null;
    if (kind === "birth") return { kind, who, cell: int(o.cell) };
    return { kind, who, cell: int(o.cell), life: num(o.life), maxLife: num(o.max_life), shield: num(o.shield), pa: num(o.pa), pm: num(o.pm) };
  }
  const o = isObj(v[1]) ? v[1] : null;
  if (!o) return null;
  if (kind === "challenge") return { kind, challenge: int(o.challenge), success: typeof o.success === "boolean" ? o.success : null, followed: o.followed === true, bonus: num(o.bonus) };
  if (kind === "hit" || kind === "heal" || kind === "shield" || kind === "held" || kind === "returned") {
    const target = fighter(o.target);
    if (target === null) return null;
    if (kind === "hit" || kind === "heal") return { kind, target, amount: num(o.amount) ?? 0 };
    return { kind, target };
  }
  if (!WHO_EVENTS.has(kind)) return null;
  const who = fighter(o.who);
  if (who === null) return null;
  switch (kind) {
    case "move": {
      if (!Array.isArray(o.path) || o.path.length < 2 || !o.path.every((c) => int(c) !== null)) return null;
      return { kind, who, path: o.path as number[], cause: typeof o.cause === "string" ? o.cause : "" };
    }
    case "turn":
      return { kind, who, round: int(o.round) };
    case "cast": {
      const target = o.target === null || o.target === undefined ? null : fighter(o.target);
      if (o.target !== null && o.target !== undefined && target === null) return null;
      return { kind, who, spell: int(o.spell), cell: int(o.cell), target };
    }
    case "points":
      if (o.stat !== "pa" && o.stat !== "pm") return null;
      return { kind, who, stat: o.stat, amount: num(o.amount) ?? 0 };
    case "invisibility":
      return { kind, who, level: int(o.level) ?? 2 };
    default:
      return { kind: kind as "telefrag" | "death" | "left" | "reused", who };
  }
}

/** The journal of a replay answer or a live part; null when anything in it is unreadable. */
export function readJournal(v: unknown): Journal | null {
  if (!isObj(v) || int(v.format) === null || !Array.isArray(v.fighters) || !Array.isArray(v.moments)) return null;
  const fighters: JournalFighter[] = [];
  for (const [i, f] of v.fighters.entries()) {
    const r = readFighter(f, i);
    if (!r) return null;
    fighters.push(r);
  }
  const moments: Journal["moments"] = [];
  for (const m of v.moments) {
    if (!Array.isArray(m) || num(m[0]) === null || !Array.isArray(m[1])) return null;
    const events: JournalEvent[] = [];
    for (const e of m[1]) {
      const r = readEvent(e, fighters.length);
      if (!r) return null;
      events.push(r);
    }
    moments.push({ ms: m[0] as number, events });
  }
  return { format: v.format as number, mapId: int(v.combat_map_id), partial: v.partial === true, truncated: v.truncated === true, fighters, moments };
}

/** The journal of a `get_combat_replay` answer {format, journal}, or null. */
export const replayJournal = (answer: unknown): Journal | null => (isObj(answer) && int(answer.format) !== null && (answer.format as number) <= 1 ? readJournal(answer.journal) : null);

// ---- interpretation ----------------------------------------------------------------------------

export const BEAT_GAP_MS = 20;
export const INITIAL_MS = 2000;
export const DRAWN_MOVES = new Set(["marche", "glissade", "teleport", "echange", "invisible"]);

export interface FighterState {
  cell: number | null;
  life: number | null;
  maxLife: number | null;
  shield: number | null;
  pa: number | null;
  pm: number | null;
}
export type Role = "character" | "boss" | "summon" | "monster" | "companion" | "player" | "unknown";
export interface SceneFighter extends JournalFighter {
  role: Role;
  initial: boolean;
  /** Left during placement: not drawn, not counted. */
  ignored: boolean;
  start: FighterState;
}
export type Step =
  | { kind: "fighter"; who: number; state: FighterState }
  | { kind: "place"; who: number; cell: number }
  | { kind: "life"; who: number; delta: number; life: number | null; maxLife: number | null }
  | { kind: "shield"; who: number; shield: number; delta: number }
  | { kind: "ap"; who: number; pa: number | null; pm: number | null }
  | { kind: "move"; who: number; path: number[]; cause: string }
  | { kind: "turn"; who: number; round: number | null }
  | { kind: "cast"; who: number; spell: number | null; cell: number | null; target: number | null }
  | { kind: "points"; who: number; stat: "pa" | "pm"; amount: number }
  | { kind: "invis"; who: number; level: number }
  | { kind: "telefrag" | "death" | "left"; who: number }
  | { kind: "challenge"; challenge: number | null; success: boolean | null; followed: boolean; bonus: number | null };
export interface Beat {
  ms: number;
  placement: boolean;
  steps: Step[];
}
export interface Scene {
  fighters: SceneFighter[];
  beats: Beat[];
  durationS: number;
  hasTurns: boolean;
  truncated: boolean;
  partial: boolean;
  mapId: number | null;
}

export function roleOf(f: JournalFighter, bosses: ReadonlySet<number> = new Set()): Role {
  if (f.us) return "character";
  if (f.summon) return "summon";
  if (f.monster) return bosses.has(f.monster[0]) ? "boss" : "monster";
  if (f.companion !== null) return "companion";
  if (f.breed !== null || f.name !== null) return "player";
  return "unknown";
}

const blank = (): FighterState => ({ cell: null, life: null, maxLife: null, shield: null, pa: null, pm: null });
const clamp = (v: number, max: number | null) => Math.max(0, max === null ? v : Math.min(max, v));

export function interpret(j: Journal, bosses: ReadonlySet<number> = new Set()): Scene {
  const firstTurn = j.moments.findIndex((m) => m.events.some((e) => e.kind === "turn"));
  const placementEnd = firstTurn < 0 ? j.moments.length : firstTurn;
  // fighters that leave during placement take no part at all
  const gone = new Set<number>();
  j.moments.slice(0, placementEnd).forEach((m) => m.events.forEach((e) => e.kind === "left" && gone.add(e.who)));
  const fighters: SceneFighter[] = j.fighters.map((f, i) => ({ ...f, role: roleOf(f, bosses), initial: false, ignored: gone.has(i), start: blank() }));
  const state = new Map<number, FighterState>();
  const beats: Beat[] = [];
  let lastMs = -Infinity;
  j.moments.forEach((m, index) => {
    const placement = index < placementEnd;
    const onlyValues = m.events.length > 0 && m.events.every((e) => e.kind === "values");
    let beat = beats[beats.length - 1];
    if (!beat || !(m.ms - lastMs <= BEAT_GAP_MS || onlyValues)) beats.push((beat = { ms: m.ms, placement, steps: [] }));
    lastMs = m.ms;
    const early = m.ms <= INITIAL_MS;
    const appear = (who: number, cell: number): FighterState => {
      const s = { ...blank(), cell };
      state.set(who, s);
      if (early) {
        fighters[who]!.initial = true;
        fighters[who]!.start = { ...s };
      }
      return s;
    };
    for (const e of m.events) {
      const who = "who" in e ? e.who : "target" in e ? e.target : null;
      if (who !== null && gone.has(who)) continue;
      if (e.kind === "birth") {
        if (e.cell === null || state.has(e.who)) continue;
        const s = appear(e.who, e.cell);
        if (!early) beat.steps.push({ kind: "fighter", who: e.who, state: { ...s } });
        continue;
      }
      if (e.kind === "values") {
        let s = state.get(e.who);
        const first = !s;
        if (!s) {
          if (e.cell === null) continue;
          s = appear(e.who, e.cell);
        }
        if (first || (early && fighters[e.who]!.initial)) {
          Object.assign(s, { cell: e.cell ?? s.cell, life: e.life ?? s.life, maxLife: e.maxLife ?? s.maxLife, shield: e.shield ?? s.shield, pa: e.pa ?? s.pa, pm: e.pm ?? s.pm });
          if (fighters[e.who]!.initial) fighters[e.who]!.start = { ...s };
          if (first && !early) beat.steps.push({ kind: "fighter", who: e.who, state: { ...s } });
          continue;
        }
        if (e.cell !== null && e.cell !== s.cell) {
          s.cell = e.cell;
          beat.steps.push({ kind: "place", who: e.who, cell: e.cell });
        }
        if ((e.life !== null && e.life !== s.life) || (e.maxLife !== null && e.maxLife !== s.maxLife)) {
          const delta = e.life !== null && s.life !== null ? e.life - s.life : 0;
          s.life = e.life ?? s.life;
          s.maxLife = e.maxLife ?? s.maxLife;
          beat.steps.push({ kind: "life", who: e.who, delta, life: s.life, maxLife: s.maxLife });
        }
        if (e.shield !== null && e.shield !== s.shield) {
          beat.steps.push({ kind: "shield", who: e.who, shield: e.shield, delta: e.shield - (s.shield ?? 0) });
          s.shield = e.shield;
        }
        if ((e.pa !== null && e.pa !== s.pa) || (e.pm !== null && e.pm !== s.pm)) {
          s.pa = e.pa ?? s.pa;
          s.pm = e.pm ?? s.pm;
          beat.steps.push({ kind: "ap", who: e.who, pa: s.pa, pm: s.pm });
        }
        continue;
      }
      if (e.kind === "challenge") {
        beat.steps.push({ kind: "challenge", challenge: e.challenge, success: e.success, followed: e.followed, bonus: e.bonus });
        continue;
      }
      const s = who === null ? undefined : state.get(who);
      if (!s) continue; // a fighter that does not exist yet
      switch (e.kind) {
        case "hit":
        case "heal": {
          if (e.amount === 0) break;
          const delta = e.kind === "hit" ? -e.amount : e.amount;
          if (s.life !== null) {
            const life = clamp(s.life + delta, s.maxLife);
            beat.steps.push({ kind: "life", who: e.target, delta: life - s.life, life, maxLife: s.maxLife });
            s.life = life;
          } else beat.steps.push({ kind: "life", who: e.target, delta, life: null, maxLife: s.maxLife });
          break;
        }
        case "move":
          if (!DRAWN_MOVES.has(e.cause)) break;
          s.cell = e.path[e.path.length - 1]!;
          if (placement && !j.partial) beat.steps.push({ kind: "place", who: e.who, cell: s.cell });
          else beat.steps.push({ kind: "move", who: e.who, path: e.path, cause: e.cause });
          break;
        case "turn":
          beat.steps.push({ kind: "turn", who: e.who, round: e.round });
          break;
        case "cast":
          beat.steps.push({ kind: "cast", who: e.who, spell: e.spell, cell: e.cell, target: e.target });
          break;
        case "points":
          beat.steps.push({ kind: "points", who: e.who, stat: e.stat, amount: e.amount });
          break;
        case "invisibility":
          beat.steps.push({ kind: "invis", who: e.who, level: e.level });
          break;
        case "telefrag":
        case "death":
          beat.steps.push({ kind: e.kind, who: e.who });
          break;
        case "left":
        case "reused":
          beat.steps.push({ kind: "left", who: e.who });
          state.delete(e.who);
          break;
        default:
          break;
      }
    }
  });
  const last = j.moments[j.moments.length - 1];
  return {
    fighters,
    beats: beats.filter((b) => b.steps.length > 0),
    durationS: last ? last.ms / 1000 : 0,
    hasTurns: firstTurn >= 0,
    truncated: j.truncated,
    partial: j.partial,
    mapId: j.mapId,
  };
}
