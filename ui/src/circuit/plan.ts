// The transport plan of a circuit (derived, never stored): the legs between its members, the depot
// legs through a bank, the loop's return leg and their keys; the order gauge and the candidate
// orders the bot scores.
import { isCompleteBlock, isMember, type Block } from "../routes/shared";

export type LegEnd = { map: number } | { bank: [number, number] } | { coords: [number, number]; world: number };
export interface Leg {
  from: LegEnd;
  to: LegEnd;
}

/** Where a member is: its end for the legs, its cell and world for distances. */
export interface MemberPosition {
  end: LegEnd;
  coords: [number, number] | null;
  world: number;
}
export type PositionOf = (b: Block) => MemberPosition | null;

export interface PlannedLeg {
  leg: Leg;
  key: string;
  /** "member" legs follow the member order (the loop leg last), depot legs go through a bank. */
  kind: "member" | "loop" | "depotIn" | "depotOut";
  /** For member and loop legs, the index of the leg among them; for depot legs, the depot's block id. */
  slot: number | string;
  skipped: boolean;
  /** The block the leg leads into in the flow (null: the loop's return, shown last). */
  before: string | null;
}

export interface TransportPlan {
  legs: PlannedLeg[];
  /** The legs to compute: every leg that is not skipped. */
  active: PlannedLeg[];
  scaleSignature: string | null;
}

const endKey = (e: LegEnd): string => ("map" in e ? `m${e.map}` : "bank" in e ? `b${e.bank[0]},${e.bank[1]}` : `c${e.coords[0]},${e.coords[1]}@${e.world}`);
const sameEnd = (a: LegEnd, b: LegEnd) => endKey(a) === endKey(b);

/** FNV-1a over the text: a short, stable signature. */
export function hashText(text: string): string {
  let h = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 0x01000193) >>> 0;
  }
  return h.toString(16).padStart(8, "0");
}

/** Strategies "0" (fastest) and "6" (cheapest) cost legs alone; the others weigh the whole tour. */
export const usesScaleChains = (strategy: string): boolean => strategy !== "0" && strategy !== "6";

const bankOf = (b: Block): [number, number] | null =>
  b.type === "depot" && Array.isArray(b.bankCoords) && b.bankCoords.length === 2 ? [Number(b.bankCoords[0]), Number(b.bankCoords[1])] : null;

/** The legs of the circuit in block order; a depot with a bank between two members replaces their leg by two. */
export function transportPlan(blocks: readonly Block[], positionOf: PositionOf, strategy: string, loopClosed: boolean): TransportPlan {
  const raw: Omit<PlannedLeg, "key">[] = [];
  let previous: { block: Block; pos: MemberPosition } | null = null;
  let first: MemberPosition | null = null;
  let banks: { id: string; bank: [number, number] }[] = [];
  let memberSlot = 0;
  for (const b of blocks) {
    const bank = bankOf(b);
    if (bank) banks.push({ id: b.id, bank });
    if (!isMember(b) || !isCompleteBlock(b)) continue;
    const pos = positionOf(b);
    if (!pos) continue;
    if (!first) first = pos;
    if (previous) {
      const through = banks[0];
      raw.push({ leg: { from: previous.pos.end, to: pos.end }, kind: "member", slot: memberSlot++, skipped: !!through, before: b.id });
      if (through) {
        raw.push({ leg: { from: previous.pos.end, to: { bank: through.bank } }, kind: "depotIn", slot: through.id, skipped: false, before: through.id });
        raw.push({ leg: { from: { bank: through.bank }, to: pos.end }, kind: "depotOut", slot: through.id, skipped: false, before: b.id });
      }
    }
    banks = [];
    previous = { block: b, pos };
  }
  if (loopClosed && first && previous && !sameEnd(previous.pos.end, first.end)) {
    const through = banks[0];
    raw.push({ leg: { from: previous.pos.end, to: first.end }, kind: "loop", slot: memberSlot, skipped: !!through, before: null });
    if (through) {
      raw.push({ leg: { from: previous.pos.end, to: { bank: through.bank } }, kind: "depotIn", slot: through.id, skipped: false, before: through.id });
      raw.push({ leg: { from: { bank: through.bank }, to: first.end }, kind: "depotOut", slot: through.id, skipped: false, before: null });
    }
  }
  const activeRaw = raw.filter((l) => !l.skipped);
  const scaleSignature = usesScaleChains(strategy) ? hashText(activeRaw.map((l) => `${endKey(l.leg.from)}>${endKey(l.leg.to)}`).join(";")) : null;
  const legs = raw.map((l) => ({ ...l, key: legKey(l.leg, strategy, scaleSignature) }));
  return { legs, active: legs.filter((l) => !l.skipped), scaleSignature };
}

/** A leg's cache key: its ends and the strategy, and the tour's signature when the strategy weighs the tour. */
export function legKey(leg: Leg, strategy: string, scaleSignature: string | null): string {
  const base = `${endKey(leg.from)}>${endKey(leg.to)}|${strategy}`;
  return scaleSignature ? `${base}|${scaleSignature}` : base;
}
/** The key without its strategy part: the last known connection of a leg is shown while it is computed again. */
export const legKeyWithoutStrategy = (key: string): string => key.split("|")[0]!;

/** A cache that forgets its oldest entries beyond a bound. */
export class BoundedCache<V> {
  private readonly map = new Map<string, V>();
  constructor(readonly limit: number) {}
  get(key: string): V | undefined {
    return this.map.get(key);
  }
  has(key: string): boolean {
    return this.map.has(key);
  }
  set(key: string, value: V): void {
    this.map.delete(key);
    this.map.set(key, value);
    while (this.map.size > this.limit) this.map.delete(this.map.keys().next().value!);
  }
  /** The value of a key whose strategy-free part matches, the newest first. */
  findLoose(key: string): V | undefined {
    const base = legKeyWithoutStrategy(key);
    return [...this.map.entries()].reverse().find(([k]) => legKeyWithoutStrategy(k) === base)?.[1];
  }
  get size(): number {
    return this.map.size;
  }
  clear(): void {
    this.map.clear();
  }
}
export const legCache = new BoundedCache<Connection>(1000);
export const cursorCache = new BoundedCache<unknown>(200);

export interface Connection {
  from?: unknown;
  to?: unknown;
  steps: { type: string; world_name?: string | null; gate_name?: string | null; cost_kamas?: number }[];
  total_time_s: number;
  total_kamas: number;
  unreachable?: boolean;
}

/** Reads one streamed connection; null when it is not one. */
export function readConnection(v: unknown): Connection | null {
  if (typeof v !== "object" || v === null) return null;
  const o = v as Record<string, unknown>;
  if (!Array.isArray(o.steps) || typeof o.total_time_s !== "number") return null;
  return { ...(o as object), steps: o.steps as Connection["steps"], total_time_s: o.total_time_s, total_kamas: Number(o.total_kamas ?? 0), unreachable: o.unreachable === true };
}

// --- the order gauge ---

export interface MemberCost {
  mapCount?: number;
  /** A dungeon's measured duration in seconds, else its room count. */
  measuredS?: number;
  rooms?: number;
}

/** The time one tour spends in a member, in seconds. */
export function memberSeconds(b: Block, cost: MemberCost): number {
  const repeat = Math.max(1, Number(b.repeat ?? 1));
  if (b.type === "sequence") return Math.max(30, 12 * (cost.mapCount ?? 0) * repeat);
  return Math.max(30, (cost.measuredS ?? 120 * (cost.rooms ?? 0)) * repeat);
}

/** The share of a tour spent in members, in percent; null when the trips are not known. */
export function gaugePercent(blocks: readonly Block[], costOf: (b: Block) => MemberCost, trips: readonly (Connection | null | undefined)[]): number {
  const members = blocks.filter((b) => isMember(b) && isCompleteBlock(b)).reduce((s, b) => s + memberSeconds(b, costOf(b)), 0);
  const travel = trips.reduce((s, c) => s + (c && !c.unreachable ? c.total_time_s : 0), 0);
  return members + travel === 0 ? 0 : Math.round((members / (members + travel)) * 100);
}

// --- the candidate orders ---

/** The runs of consecutive sequence blocks that may be reordered: the first block and every other kind stay in place. */
export function movableRuns(blocks: readonly Block[]): number[][] {
  const runs: number[][] = [];
  let run: number[] = [];
  blocks.forEach((b, i) => {
    if (i > 0 && b.type === "sequence") run.push(i);
    else {
      if (run.length) runs.push(run);
      run = [];
    }
  });
  if (run.length) runs.push(run);
  return runs.filter((r) => r.length >= 2);
}

const orderSig = (blocks: readonly Block[]) => blocks.map((b) => `${b.id}:${String(b.source ?? b.dungeonId ?? "")}`).join("|");

/** The current order, then every swap of two blocks of a run and every move of one block inside its run, without repeats. */
export function neighbourOrders(blocks: readonly Block[]): Block[][] {
  const out: Block[][] = [[...blocks]];
  const seen = new Set([orderSig(blocks)]);
  const push = (next: Block[]) => {
    const sig = orderSig(next);
    if (!seen.has(sig)) (seen.add(sig), out.push(next));
  };
  for (const run of movableRuns(blocks)) {
    for (let a = 0; a < run.length; a++)
      for (let b = a + 1; b < run.length; b++) {
        const next = [...blocks];
        [next[run[a]!], next[run[b]!]] = [next[run[b]!]!, next[run[a]!]!];
        push(next);
      }
    for (const from of run)
      for (const to of run) {
        if (from === to) continue;
        const next = [...blocks];
        const [moved] = next.splice(from, 1);
        next.splice(to, 0, moved!);
        push(next);
      }
  }
  return out;
}

export const EXHAUSTIVE_LIMIT = 720;

function permutations<T>(items: readonly T[], limit: number): T[][] {
  const out: T[][] = [];
  const walk = (rest: T[], acc: T[]) => {
    if (out.length >= limit) return;
    if (rest.length === 0) return void out.push(acc);
    rest.forEach((x, i) => walk([...rest.slice(0, i), ...rest.slice(i + 1)], [...acc, x]));
  };
  walk([...items], []);
  return out;
}

/** Every permutation of every run, combined run by run, cut at 720 orders. */
export function exhaustiveOrders(blocks: readonly Block[], limit = EXHAUSTIVE_LIMIT): Block[][] {
  let orders: Block[][] = [[...blocks]];
  for (const run of movableRuns(blocks)) {
    const perms = permutations(run.map((i) => blocks[i]!), limit);
    const next: Block[][] = [];
    for (const o of orders)
      for (const p of perms) {
        if (next.length >= limit) break;
        const copy = [...o];
        run.forEach((idx, k) => (copy[idx] = p[k]!));
        next.push(copy);
      }
    orders = next;
  }
  return orders.slice(0, limit);
}

/** The request of one pass: identical legs sent once, each candidate the list of its leg indexes. */
export function orderRequest(candidates: readonly Block[][], plan: (blocks: readonly Block[]) => TransportPlan): { chains: Leg[]; candidates: number[][] } {
  const chains: Leg[] = [];
  const index = new Map<string, number>();
  const lists = candidates.map((c) =>
    plan(c).active.map((l) => {
      const k = `${endKey(l.leg.from)}>${endKey(l.leg.to)}`;
      if (!index.has(k)) (index.set(k, chains.length), chains.push(l.leg));
      return index.get(k)!;
    }),
  );
  return { chains, candidates: lists };
}

export interface OrderTotals {
  totals: ({ score: number; time_s: number; kamas: number } | null)[];
  best: number | null;
}

/** Reads the bot's answer to a pass; throws on a malformed one. */
export function readOrderAnswer(v: unknown, count: number): OrderTotals {
  const o = (v ?? {}) as Record<string, unknown>;
  if (!Array.isArray(o.totals) || (o.best !== null && (typeof o.best !== "number" || o.best < 0 || o.best >= count))) throw new Error("ordre du circuit illisible");
  return { totals: o.totals as OrderTotals["totals"], best: o.best as number | null };
}

/** The seconds a pass saved: the current order's time minus the best one's, at least 0. */
export function passGain(a: OrderTotals): number {
  if (a.best === null) return 0;
  const now = a.totals[0]?.time_s;
  const best = a.totals[a.best]?.time_s;
  return now === undefined || best === undefined ? 0 : Math.max(0, Math.round(now - best));
}
export const orderSignature = orderSig;
