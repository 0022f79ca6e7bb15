// What the UI records of a hunt while it runs, beside the bot's latest state: per step the clues
// found and announced, the start map, the last state and the start time; the walked maps; the
// highest retry count; the chest's reward. A hunt the bot restarts under a new id at the same
// step is the same hunt: its records and baseline carry on.
import { parseHuntState, type HuntBaseline, type HuntState } from "./places";

export interface WalkedMap {
  mapId: number;
  x: number | null;
  y: number | null;
}
export interface HuntMapping {
  /** The id the bot restarted the hunt under. */
  from: number;
  /** The id of the hunt it continues. */
  to: number;
  baseline: HuntBaseline | null;
  walked: WalkedMap[];
}
export interface HuntBook {
  held: HuntState | null;
  mapping: HuntMapping | null;
  found: Record<number, number>;
  announced: Record<number, number>;
  starts: Record<number, number>;
  history: Record<number, HuntState>;
  stepAt: Record<number, number>;
  walked: WalkedMap[];
  retriesMax: number | null;
  viewed: number | null;
  reward: { opened: boolean; items: { itemId: number; quantity: number }[] } | null;
}

export const EMPTY_BOOK: HuntBook = { held: null, mapping: null, found: {}, announced: {}, starts: {}, history: {}, stepAt: {}, walked: [], retriesMax: null, viewed: null, reward: null };

const continues = (held: HuntState, next: HuntState) => held.outcome !== "lost" && held.step === next.step && held.stepCount === next.stepCount && held.startMapId === next.startMapId;

/** The book after a `bot:hunt_state` payload; an unreadable one changes nothing. */
export function onHuntState(book: HuntBook, payload: unknown, now: number): HuntBook {
  let next = parseHuntState(payload);
  if (!next) return book;
  let mapping = book.mapping;
  const held = book.held;
  if (held && next.huntId !== held.huntId && next.huntId !== mapping?.from && continues(held, next)) {
    mapping = { from: next.huntId, to: held.huntId, baseline: held.baseline, walked: book.walked };
  }
  if (mapping && next.huntId === mapping.from) next = { ...next, huntId: mapping.to, baseline: mapping.baseline };
  if (held && JSON.stringify(held) === JSON.stringify(next) && mapping === book.mapping) return book;
  let out: HuntBook = { ...book, mapping };
  if (held && held.huntId !== next.huntId) out = { ...EMPTY_BOOK };
  const step = next.step;
  const startedAt = out.stepAt[step] ?? next.stepStartedAt ?? (step === 1 ? next.huntId : now);
  return {
    ...out,
    held: next,
    stepAt: { ...out.stepAt, [step]: startedAt },
    found: { ...out.found, [step]: next.clues.filter((c) => c.status === "found").length },
    announced: { ...out.announced, [step]: Math.max(next.clueCount, next.clues.length) },
    starts: next.startMapId !== null ? { ...out.starts, [step]: next.startMapId } : out.starts,
    history: { ...out.history, [step]: next },
    retriesMax: next.retries === null ? out.retriesMax : Math.max(out.retriesMax ?? 0, next.retries),
  };
}

const readWalked = (v: unknown): WalkedMap[] | null => {
  if (!Array.isArray(v)) return null;
  const out: WalkedMap[] = [];
  for (const w of v) {
    if (!w || typeof w !== "object") return null;
    const m = w as Record<string, unknown>;
    if (!Number.isSafeInteger(m.mapId)) return null;
    out.push({ mapId: m.mapId as number, x: Number.isSafeInteger(m.x) ? (m.x as number) : null, y: Number.isSafeInteger(m.y) ? (m.y as number) : null });
  }
  return out;
};
const merged = (base: WalkedMap[], more: WalkedMap[]) => {
  const seen = new Set(base.map((w) => w.mapId));
  return [...base, ...more.filter((w) => !seen.has(w.mapId) && seen.add(w.mapId))];
};

/** The book after `bot:hunt_walked`: a resumed or a lost hunt adds to its maps, else the list is replaced. */
export function onHuntWalked(book: HuntBook, payload: unknown): HuntBook {
  const maps = readWalked((payload as { walked?: unknown } | null)?.walked);
  if (!maps) return book;
  const h = book.held;
  const ended = h !== null && (h.endedAt !== null || h.outcome === "lost");
  const won = h !== null && h.outcome !== "lost" && h.step > h.stepCount;
  const walked = book.mapping ? merged(book.mapping.walked, maps) : ended && !won ? merged(book.walked, maps) : maps;
  return JSON.stringify(walked) === JSON.stringify(book.walked) ? book : { ...book, walked };
}

/** The book when the bot stops: a hunt still open ends now. */
export const onBotStopped = (book: HuntBook, now: number): HuntBook => (book.held && book.held.endedAt === null ? { ...book, held: { ...book.held, endedAt: now } } : book);

export interface StepTile {
  rank: number;
  final: boolean;
  state: "done" | "current" | "upcoming" | "failed";
  /** The step's duration in ms, for a done step whose end is known. */
  durationMs: number | null;
  found: number;
  announced: number;
  selectable: boolean;
}

/** One tile per step: done ones with their duration, the current one, and those still to come. */
export function stepTiles(book: HuntBook): StepTile[] {
  const h = book.held;
  if (!h) return [];
  const lost = h.outcome === "lost";
  return Array.from({ length: h.stepCount }, (_, i) => {
    const rank = i + 1;
    const state = rank < h.step ? "done" : rank === h.step ? (lost ? "failed" : "current") : "upcoming";
    const start = book.stepAt[rank];
    const end = rank === h.stepCount ? h.endedAt : (book.stepAt[rank + 1] ?? null);
    return {
      rank,
      final: rank === h.stepCount,
      state,
      durationMs: state === "done" && start !== undefined && end !== null ? Math.max(0, end - start) : null,
      found: book.found[rank] ?? 0,
      announced: book.announced[rank] ?? 0,
      selectable: state === "done" && book.history[rank] !== undefined,
    };
  });
}

export interface HuntSummary {
  found: number;
  announced: number;
  retries: { left: number; used: number } | null;
  /** ms per clue found, or null without any. */
  perClueMs: number | null;
  durationMs: number;
  walked: number;
}

export function huntSummary(book: HuntBook, now: number): HuntSummary | null {
  const h = book.held;
  if (!h) return null;
  const sum = (r: Record<number, number>) => Object.values(r).reduce((a, b) => a + b, 0);
  const found = sum(book.found);
  const durationMs = Math.max(0, (h.endedAt ?? now) - h.huntId);
  return {
    found,
    announced: sum(book.announced),
    retries: h.retries !== null && book.retriesMax !== null ? { left: h.retries, used: Math.max(0, book.retriesMax - h.retries) } : null,
    perClueMs: found > 0 ? durationMs / found : null,
    durationMs,
    walked: book.walked.length,
  };
}

const readReward = (v: unknown): HuntBook["reward"] => {
  if (!v || typeof v !== "object") return null;
  const r = v as Record<string, unknown>;
  if (typeof r.opened !== "boolean" || !Array.isArray(r.items)) return null;
  const items = r.items.flatMap((i) => {
    const o = (i ?? {}) as Record<string, unknown>;
    return Number.isSafeInteger(o.itemId) && Number.isSafeInteger(o.quantity) ? [{ itemId: o.itemId as number, quantity: o.quantity as number }] : [];
  });
  return { opened: r.opened, items };
};
/** The book after `bot:hunt_reward`; an unreadable payload changes nothing. */
export const onHuntReward = (book: HuntBook, payload: unknown): HuntBook => {
  const reward = readReward(payload);
  return reward ? { ...book, reward } : book;
};
