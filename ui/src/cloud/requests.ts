// The copies' requests to the service: the library documents with their version tags, and the
// settings entries. Each request has its own limit and reads the token at call time.
import { API_BASE } from "../config";
import { fetchWithTimeout, getToken } from "../service/http";
import { PreconditionFailedError, safeTag, SyncRejectedError } from "./errors";
import { cloudSyncTimings } from "./timings";

type Json = Record<string, unknown>;

/** Answers are read within a bound: an answer larger than this is unreadable. */
const MAX_ANSWER_BYTES = 16 * 1024 * 1024;

async function readJson(response: Response): Promise<Json> {
  try {
    const text = await response.text();
    if (text.length > MAX_ANSWER_BYTES) return {};
    const body: unknown = text ? JSON.parse(text) : {};
    return body && typeof body === "object" && !Array.isArray(body) ? (body as Json) : {};
  } catch {
    return {};
  }
}

function headers(tokenError: string, extra: Record<string, string> = {}): Record<string, string> {
  const token = getToken();
  if (!token) throw new Error(tokenError);
  return { Authorization: `Bearer ${token}`, ...extra };
}

const quoted = (tag: string | null): string | null => {
  const safe = safeTag(tag);
  return safe ? `"${safe}"` : null;
};

function rejection(status: number, body: Json): SyncRejectedError {
  const code = typeof body.error === "string" ? body.error.slice(0, 64) : null;
  const limit = typeof body.limit === "number" && Number.isFinite(body.limit) ? body.limit : null;
  return new SyncRejectedError(status, code, limit);
}

export type GetAnswer = { status: "unchanged" } | { status: "ok"; etag: string | null; body: Json };

/** GET of a library document, with If-None-Match when a tag is given. */
export async function getDocument(path: string, tag: string | null): Promise<GetAnswer> {
  const h = headers("not_authenticated");
  const inm = quoted(tag);
  if (inm) h["If-None-Match"] = inm;
  return fetchWithTimeout(`${API_BASE}${path}`, { method: "GET", headers: h }, cloudSyncTimings.requestMs, async (r) => {
    if (r.status === 304) return { status: "unchanged" as const };
    if (r.status !== 200) throw new Error(`GET failed: ${r.status}`);
    const body = await readJson(r);
    return { status: "ok" as const, etag: safeTag(body.etag), body };
  });
}

/** PUT of a library document, with If-Match when a tag is known; 412 and other refusals throw. */
export async function putDocument(path: string, document: unknown, tag: string | null): Promise<{ etag: string | null; body: Json }> {
  const h = headers("not_authenticated", { "Content-Type": "application/json" });
  const im = quoted(tag);
  if (im) h["If-Match"] = im;
  return fetchWithTimeout(`${API_BASE}${path}`, { method: "PUT", headers: h, body: JSON.stringify(document) }, cloudSyncTimings.requestMs, async (r) => {
    const body = await readJson(r);
    if (r.status === 412) throw new PreconditionFailedError(safeTag(body.currentEtag));
    if (!r.ok) throw rejection(r.status, body);
    return { etag: safeTag(body.etag), body };
  });
}

export type SettingsPull = { status: "unchanged" } | { status: "notFound" } | { status: "ok"; data: Json; etag: string | null };

export async function getSettings(tag: string | null): Promise<SettingsPull> {
  const h = headers("no_jwt", { "Content-Type": "application/json" });
  const inm = quoted(tag);
  if (inm) h["If-None-Match"] = inm;
  return fetchWithTimeout(`${API_BASE}/user/settings`, { method: "GET", headers: h }, cloudSyncTimings.requestMs, async (r) => {
    if (r.status === 304) return { status: "unchanged" as const };
    if (r.status === 404) return { status: "notFound" as const };
    if (r.status !== 200) throw new Error(`pull_failed_${r.status}`);
    const body = await readJson(r);
    const data = body.data && typeof body.data === "object" && !Array.isArray(body.data) ? (body.data as Json) : {};
    return { status: "ok" as const, data, etag: safeTag(body.etag) };
  });
}

export interface Refusal {
  key: string;
  reason: string;
  limit: number | null;
}

export async function putSettingsEntries(batch: { entries: unknown[]; deletions: string[] }): Promise<Refusal[]> {
  const h = headers("no_jwt", { "Content-Type": "application/json" });
  return fetchWithTimeout(`${API_BASE}/user/settings/entries`, { method: "PUT", headers: h, body: JSON.stringify(batch) }, cloudSyncTimings.requestMs, async (r) => {
    const body = await readJson(r);
    if (!r.ok) throw rejection(r.status, body);
    const list = Array.isArray(body.rejected) ? (body.rejected as Json[]) : [];
    return list
      .filter((e) => e && typeof e.key === "string")
      .map((e) => ({ key: e.key as string, reason: typeof e.reason === "string" ? e.reason : "rejected", limit: typeof e.limit === "number" ? e.limit : null }));
  });
}
