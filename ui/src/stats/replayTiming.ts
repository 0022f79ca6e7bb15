// Replay timing: the interpreted beats laid out on a timeline in seconds (steps, value pops and
// facts), and the fight's state at a time t. Shared by the replay viewer and the live views.
import type { Beat, Scene, Step } from "./journal";

export const TURN_S = 0.28;
export const WALK_CELL_S = 0.17;
export const MOVE_S: Record<string, number> = { glissade: 0.3, teleport: 0.46, echange: 0.7, invisible: 0.3 };
export const CAST_S = 0.5;
export const CAST_CURSOR_S = 0.2 * CAST_S;
export const EFFECT_S = 0.62;
export const DEATH_S = 1.4;
export const POP_S = 1.3;
export const POP_GAP_S = 0.24;
export const MAX_POPS = 5;
export const GROUP_MIN_S = 0.45;
export const BEAT_MIN_S = 0.05;
export const PLACEMENT_END_S = 2;
export const PLACEMENT_FADE_S = 0.4;

export const moveSeconds = (cause: string, path: readonly number[]): number => (cause === "marche" ? WALK_CELL_S * (path.length - 1) : (MOVE_S[cause] ?? MOVE_S.teleport!));

export interface TimedStep {
  step: Step;
  /** Start, in seconds from the replay's start. */
  at: number;
  duration: number;
  /** For a counted cast: the fighter it aims at (else its cell is the aim). */
  aim?: number | null;
}
export interface TimedBeat {
  start: number;
  end: number;
  placement: boolean;
  steps: TimedStep[];
}
export interface Pop {
  who: number;
  at: number;
  tone: "loss" | "heal" | "pa" | "pm" | "shield";
  amount: number;
}
export type Fact = { kind: "ko"; at: number; camp: string | null; who: number[] } | { kind: "challenge"; at: number; success: boolean | null; bonus: number | null; challenge: number | null } | { kind: "biggestTurn"; at: number; camp: string | null; who: number; damage: number };
export interface Timeline {
  beats: TimedBeat[];
  placementEnd: number;
  end: number;
  pops: Pop[];
  facts: Fact[];
}

interface Group {
  start: number;
  moveEnds: Map<number, number>;
  end: number;
}

/** Lays out one beat's steps on a cursor starting at 0; times are relative to the beat. */
export function layoutBeat(beat: Beat, turnOf: { who: number | null }, knownAp: Map<number, number>): { steps: TimedStep[]; length: number } {
  const out: TimedStep[] = [];
  let cursor = 0;
  let group: Group | null = null;
  let gestureEnd = 0;
  let hold = 0;
  let unpairedSwap: TimedStep | null = null;
  const close = () => {
    if (!group) return;
    cursor = Math.max(cursor, group.start + GROUP_MIN_S, group.end, gestureEnd);
    group = null;
  };
  const join = (who: number, duration: number, step: Step): TimedStep => {
    group ??= { start: cursor, moveEnds: new Map(), end: cursor };
    const at = Math.max(group.start, group.moveEnds.get(who) ?? -Infinity);
    const t: TimedStep = { step, at, duration };
    out.push(t);
    return t;
  };
  const steps = beat.steps;
  steps.forEach((step, i) => {
    switch (step.kind) {
      case "ap":
        if (step.pa !== null) knownAp.set(step.who, step.pa);
        out.push({ step, at: cursor, duration: 0 });
        return;
      case "turn":
        close();
        out.push({ step, at: cursor, duration: TURN_S });
        cursor += TURN_S;
        turnOf.who = step.who;
        return;
      case "challenge":
        out.push({ step, at: cursor, duration: 0 });
        return;
      case "cast": {
        let spent = false;
        if (step.who === turnOf.who) {
          const known = knownAp.get(step.who);
          for (let k = i + 1; k < steps.length; k++) {
            const s = steps[k]!;
            if ("who" in s && s.who === step.who && (s.kind === "turn" || s.kind === "cast" || (s.kind === "move" && s.cause === "marche"))) break;
            if (s.kind === "ap" && s.who === step.who && s.pa !== null && (known === undefined || s.pa < known)) {
              spent = true;
              break;
            }
          }
        }
        if (!spent) {
          out.push({ step, at: cursor, duration: 0 });
          return;
        }
        close();
        const hitWho = steps.slice(i + 1).find((s) => s.kind === "life" && s.delta < 0) as Extract<Step, { kind: "life" }> | undefined;
        out.push({ step, at: cursor, duration: CAST_S, aim: hitWho ? hitWho.who : null });
        gestureEnd = Math.max(gestureEnd, cursor + CAST_S);
        cursor += CAST_CURSOR_S;
        group = { start: cursor, moveEnds: new Map(), end: cursor };
        return;
      }
      case "move": {
        const duration = moveSeconds(step.cause, step.path);
        if (step.cause === "marche") {
          close();
          out.push({ step, at: cursor, duration });
          cursor += duration;
          return;
        }
        let t: TimedStep;
        const pair = step.cause === "echange" && unpairedSwap && (unpairedSwap.step as Extract<Step, { kind: "move" }>).path[0] === step.path[step.path.length - 1];
        if (pair) {
          t = { step, at: unpairedSwap!.at, duration };
          out.push(t);
          unpairedSwap = null;
        } else {
          t = join(step.who, duration, step);
          if (step.cause === "echange") unpairedSwap = t;
        }
        group!.moveEnds.set(step.who, t.at + duration);
        group!.end = Math.max(group!.end, t.at + duration);
        return;
      }
      case "place": {
        if (group) join(step.who, 0, step);
        else out.push({ step, at: cursor, duration: 0 });
        return;
      }
      default: {
        const t = join(step.who, step.kind === "death" ? EFFECT_S : EFFECT_S, step);
        if (step.kind === "death") hold = Math.max(hold, t.at + DEATH_S);
        return;
      }
    }
  });
  close();
  const length = Math.max(cursor, hold, BEAT_MIN_S, ...out.map((s) => s.at + s.duration));
  return { steps: out, length };
}

/**
 * The timeline of a scene. `floors` (live fights) gives the earliest start of each beat already
 * laid out, plus one for the next: a beat starts at the later of the previous end and its floor.
 */
export function layout(scene: Scene, floors: readonly number[] = []): Timeline {
  const turnOf = { who: null as number | null };
  const knownAp = new Map<number, number>();
  for (const f of scene.fighters) if (f.start.pa !== null) knownAp.set(f.rank, f.start.pa);
  const laid = scene.beats.map((b) => ({ beat: b, ...layoutBeat(b, turnOf, knownAp) }));
  const placementLength = laid.filter((x) => x.beat.placement).reduce((s, x) => s + x.length, 0);
  let t = !scene.partial && scene.hasTurns ? Math.max(0, PLACEMENT_END_S - placementLength) : 0;
  const beats: TimedBeat[] = laid.map((x, i) => {
    const start = Math.max(t, floors[i] ?? 0);
    t = start + x.length;
    return { start, end: t, placement: x.beat.placement, steps: x.steps.map((s) => ({ ...s, at: start + s.at })) };
  });
  const firstTurn = beats.flatMap((b) => b.steps).find((s) => s.step.kind === "turn");
  const placementEnd = firstTurn ? firstTurn.at : 0;
  const pops = valuePops(beats);
  const end = Math.max(beats.length ? beats[beats.length - 1]!.end : 0, scene.hasTurns ? placementEnd + PLACEMENT_FADE_S : 0, ...pops.map((p) => p.at + POP_S));
  return { beats, placementEnd, end, pops, facts: facts(scene, beats) };
}

/** Pops of values: lost or healed life, AP and MP, shield changes; 0.24 s apart per fighter. */
export function valuePops(beats: readonly TimedBeat[]): Pop[] {
  const last = new Map<number, number>();
  const out: Pop[] = [];
  for (const b of beats)
    for (const s of b.steps) {
      const st = s.step;
      let pop: Omit<Pop, "at"> | null = null;
      if (st.kind === "life" && st.delta !== 0) pop = { who: st.who, tone: st.delta < 0 ? "loss" : "heal", amount: st.delta };
      else if (st.kind === "points") pop = { who: st.who, tone: st.stat, amount: st.amount };
      else if (st.kind === "shield" && st.delta !== 0) pop = { who: st.who, tone: "shield", amount: st.delta };
      if (!pop) continue;
      const prev = last.get(pop.who);
      const at = prev === undefined ? s.at : Math.max(s.at, prev + POP_GAP_S);
      last.set(pop.who, at);
      out.push({ ...pop, at });
    }
  return out;
}

/** Knock-outs per beat and camp, followed challenges, and each camp's biggest turn. */
export function facts(scene: Scene, beats: readonly TimedBeat[]): Fact[] {
  const out: Fact[] = [];
  const campOf = (who: number) => scene.fighters[who]?.camp ?? null;
  const best = new Map<string | null, { who: number; damage: number; at: number }>();
  let turn: { who: number; at: number; damage: number } | null = null;
  const closeTurn = () => {
    if (!turn || turn.damage <= 0) return;
    const camp = campOf(turn.who);
    const b = best.get(camp);
    if (!b || turn.damage > b.damage) best.set(camp, { who: turn.who, damage: turn.damage, at: turn.at });
  };
  for (const b of beats) {
    const deaths = new Map<string | null, number[]>();
    for (const s of b.steps) {
      const st = s.step;
      if (st.kind === "turn") {
        closeTurn();
        turn = { who: st.who, at: s.at, damage: 0 };
      } else if (st.kind === "life" && st.delta < 0 && turn && campOf(st.who) !== campOf(turn.who)) turn.damage -= st.delta;
      else if (st.kind === "death" && !scene.fighters[st.who]?.summon) {
        const camp = campOf(st.who);
        deaths.set(camp, [...(deaths.get(camp) ?? []), st.who]);
      } else if (st.kind === "challenge" && st.followed) out.push({ kind: "challenge", at: s.at, success: st.success, bonus: st.bonus, challenge: st.challenge });
    }
    for (const [camp, who] of deaths) out.push({ kind: "ko", at: b.start, camp, who });
  }
  closeTurn();
  for (const [camp, b] of best) out.push({ kind: "biggestTurn", at: b.at, camp, who: b.who, damage: b.damage });
  return out.sort((a, b) => a.at - b.at);
}

// ---- the state at a time -----------------------------------------------------------------------

export interface FighterFrame {
  cell: number | null;
  /** The cell drawn (between two cells while walking: the fraction is in `progress`). */
  life: number | null;
  maxLife: number | null;
  shield: number | null;
  pa: number | null;
  pm: number | null;
  present: boolean;
  dead: boolean;
  invisible: boolean;
}
export interface Frame {
  fighters: FighterFrame[];
  round: number | null;
  placement: boolean;
  monstersAlive: number;
  monstersTotal: number;
  life: number | null;
  maxLife: number | null;
}

/** Where every fighter stands and how it is at time t (a life loss shows after 45 % of its effect). */
export function frameAt(scene: Scene, tl: Timeline, t: number): Frame {
  const fighters: FighterFrame[] = scene.fighters.map((f) => ({ ...f.start, present: f.initial && !f.ignored, dead: false, invisible: false }));
  let round: number | null = null;
  for (const b of tl.beats) {
    if (b.start > t) break;
    for (const s of b.steps) {
      const st = s.step;
      if (st.kind === "challenge") continue;
      const f = fighters[st.who];
      if (!f) continue;
      const done = s.at + s.duration <= t;
      switch (st.kind) {
        case "fighter":
          if (s.at <= t) Object.assign(f, st.state, { present: true });
          break;
        case "place":
          if (s.at <= t) f.cell = st.cell;
          break;
        case "move":
          if (s.at > t) break;
          if (done) f.cell = st.path[st.path.length - 1]!;
          else if (st.cause === "marche") f.cell = st.path[Math.min(st.path.length - 1, Math.floor(((t - s.at) / s.duration) * (st.path.length - 1)))]!;
          break;
        case "life":
          if (s.at + 0.45 * s.duration <= t) {
            f.life = st.life;
            f.maxLife = st.maxLife ?? f.maxLife;
          }
          break;
        case "shield":
          if (s.at <= t) f.shield = st.shield;
          break;
        case "ap":
          if (s.at <= t) {
            f.pa = st.pa;
            f.pm = st.pm;
          }
          break;
        case "turn":
          if (s.at <= t && st.round !== null) round = st.round;
          break;
        case "invis":
          if (s.at <= t) f.invisible = st.level !== 0;
          break;
        case "death":
        case "telefrag":
          if (st.kind === "death" && s.at <= t) f.dead = true;
          break;
        case "left":
          if (s.at <= t) f.present = false;
          break;
        default:
          break;
      }
    }
  }
  const enemies = scene.fighters.flatMap((f, i) => (f.camp === "enemy" && !f.summon && !f.ignored && (fighters[i]!.present || fighters[i]!.dead) ? [i] : []));
  const us = scene.fighters.findIndex((f) => f.us);
  return {
    fighters,
    round,
    placement: scene.hasTurns ? t < tl.placementEnd : true,
    monstersAlive: enemies.filter((i) => !fighters[i]!.dead).length,
    monstersTotal: enemies.length,
    life: us >= 0 ? fighters[us]!.life : null,
    maxLife: us >= 0 ? fighters[us]!.maxLife : null,
  };
}

/** The pops drawn at t: started, not yet faded, at most 5 per fighter (the newest). */
export function popsAt(tl: Timeline, t: number): Pop[] {
  const live = tl.pops.filter((p) => p.at <= t && t < p.at + POP_S);
  const per = new Map<number, Pop[]>();
  for (const p of live) per.set(p.who, [...(per.get(p.who) ?? []), p]);
  return [...per.values()].flatMap((l) => l.slice(-MAX_POPS));
}

/** The clock after `dtMs` of display time: it stops at the end. */
export function advance(t: number, dtMs: number, speed: number, end: number): { t: number; playing: boolean } {
  const next = t + (Math.max(0, dtMs) / 1000) * speed;
  return next >= end ? { t: end, playing: false } : { t: next, playing: true };
}
