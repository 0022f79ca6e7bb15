// The public game-database service: plain GETs, each address answered at most once per five
// minutes from memory; answers are {data: list, total}, anything else counts as empty.
import { GAME_DATABASE_BASE } from "../config";
import { fetchWithTimeout } from "../service/http";

export const PUBLIC_ANSWER_TTL_MS = 5 * 60_000;
const TIMEOUT_MS = 20_000;
/** Bound on one answer's text. */
const MAX_ANSWER_BYTES = 16 * 1024 * 1024;

export interface ListAnswer<T = Record<string, unknown>> {
  data: T[];
  total: number;
}

type Clock = () => number;
let now: Clock = () => Date.now();
/** Tests move time here. */
export function setPublicClock(clock: Clock): void {
  now = clock;
}

const answers = new Map<string, { at: number; answer: Promise<ListAnswer> }>();
export function clearPublicAnswers(): void {
  answers.clear();
}

/** {data, total} when the body has that shape, else the empty answer. */
export function readListAnswer(body: unknown): ListAnswer {
  if (!body || typeof body !== "object") return { data: [], total: 0 };
  const b = body as { data?: unknown; total?: unknown };
  if (!Array.isArray(b.data)) return { data: [], total: 0 };
  const data = b.data.filter((r): r is Record<string, unknown> => !!r && typeof r === "object");
  return { data, total: typeof b.total === "number" && Number.isFinite(b.total) ? b.total : data.length };
}

async function load(url: string): Promise<ListAnswer> {
  return fetchWithTimeout(url, {}, TIMEOUT_MS, async (r) => {
    if (!r.ok) throw new Error(`API Error: ${r.status} ${r.statusText}`);
    const text = await r.text();
    if (text.length > MAX_ANSWER_BYTES) return { data: [], total: 0 };
    try {
      return readListAnswer(JSON.parse(text));
    } catch {
      return { data: [], total: 0 };
    }
  });
}

/** GET `path` (with its query) of the public service; failures are not kept. */
export function publicList(path: string): Promise<ListAnswer> {
  const url = `${GAME_DATABASE_BASE}${path}`;
  const known = answers.get(url);
  if (known && now() - known.at < PUBLIC_ANSWER_TTL_MS) return known.answer;
  const answer = load(url);
  const entry = { at: now(), answer };
  answers.set(url, entry);
  answer.catch(() => {
    if (answers.get(url) === entry) answers.delete(url);
  });
  return answer;
}

/** Address of a world tile on the public service. */
export const publicTileUrl = (world: number, scale: number, n: number): string => `${GAME_DATABASE_BASE}/img/worlds/${world}/${scale}/${n}.jpg`;
