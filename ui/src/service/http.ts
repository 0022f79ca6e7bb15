// The maker's web service: request functions, their headers, limits and error type, and the
// bearer token with its rotation.
import { backendApi } from "../api/backend";
import { API_BASE, AUTH_BASE } from "../config";

export class HttpError extends Error {
  override name = "HttpError";
  constructor(
    message: string,
    readonly status: number,
    readonly retryAfterMs?: number,
  ) {
    super(message);
  }
}

// The token of the signed-in account: kept in memory, persisted only by the backend's credential store.
let token: string | null = null;
export const getToken = (): string | null => token;
export function setToken(value: string | null): void {
  token = value && value.length > 0 ? value : null;
}

export type FetchInit = RequestInit & { signal?: AbortSignal | null };

/** One request aborted after `timeoutMs` or with the caller's signal; the handler reads the response. */
export async function fetchWithTimeout<T>(url: string, init: FetchInit, timeoutMs: number, handler: (r: Response) => Promise<T> | T): Promise<T> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(new DOMException("The operation timed out.", "AbortError")), timeoutMs);
  const outer = init.signal;
  const onAbort = () => controller.abort(outer?.reason);
  if (outer) {
    if (outer.aborted) controller.abort(outer.reason);
    else outer.addEventListener("abort", onAbort, { once: true });
  }
  try {
    const response = await fetch(url, { ...init, signal: controller.signal });
    return await handler(response);
  } finally {
    clearTimeout(timer);
    outer?.removeEventListener("abort", onAbort);
  }
}

async function jsonBody(response: Response): Promise<Record<string, unknown>> {
  try {
    const body: unknown = await response.json();
    return body && typeof body === "object" ? (body as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

export type ApiOptions = FetchInit & { timeoutMs?: number };

/** A request to the API base: JSON, bearer when a token is held, 30 s by default. */
export function apiRequest<T = unknown>(path: string, options: ApiOptions = {}): Promise<T> {
  const { timeoutMs = 30_000, headers, ...init } = options;
  const h: Record<string, string> = { "Content-Type": "application/json", ...(headers as Record<string, string> | undefined) };
  if (token) h.Authorization = `Bearer ${token}`;
  return fetchWithTimeout(`${API_BASE}${path}`, { ...init, headers: h }, timeoutMs, async (response) => {
    if (!response.ok) {
      const body = await jsonBody(response);
      const message = typeof body.error === "string" ? body.error : `HTTP ${response.status}`;
      const retry = typeof body.retryAfterMs === "number" && Number.isFinite(body.retryAfterMs) && body.retryAfterMs > 0 ? body.retryAfterMs : undefined;
      throw new HttpError(message, response.status, retry);
    }
    if (response.status === 204) return undefined as T;
    return (await response.json()) as T;
  });
}

/** A request to the auth base; a "set-auth-token" header rotates the token before the status counts. */
export async function authRequest<T = unknown>(path: string, options: FetchInit = {}): Promise<T> {
  const { headers, ...init } = options;
  const h: Record<string, string> = { ...(headers as Record<string, string> | undefined) };
  if (init.body !== undefined && init.body !== null) h["Content-Type"] = "application/json";
  if (token) h.Authorization = `Bearer ${token}`;
  const response = await fetch(`${AUTH_BASE}${path}`, { ...init, headers: h });
  const rotated = response.headers.get("set-auth-token");
  if (rotated) {
    setToken(rotated);
    await backendApi.storeAuthToken(rotated).catch((err: unknown) => console.warn("Failed to persist auth token:", err));
  }
  if (!response.ok) {
    const body = await jsonBody(response);
    throw new HttpError(typeof body.message === "string" ? body.message : `HTTP ${response.status}`, response.status);
  }
  return (await response.json()) as T;
}

/** Network failures, unreadable bodies, 429, 5xx and aborts: the session may still be valid. */
export function isTransient(err: unknown): boolean {
  if (err instanceof HttpError) return err.status === 429 || err.status >= 500;
  if (err instanceof SyntaxError) return true;
  if (err instanceof TypeError) return true; // fetch's network failure
  return (err as { name?: string } | null)?.name === "AbortError";
}

let knownDeviceId: string | null = null;
const deviceIdListeners = new Set<(id: string) => void>();
/** Follows changes of the device identifier (seen by `ensureDeviceId`); answers the unfollowing function. */
export function onDeviceIdChange(listener: (id: string) => void): () => void {
  deviceIdListeners.add(listener);
  return () => void deviceIdListeners.delete(listener);
}
function seen(id: string): string {
  const before = knownDeviceId;
  knownDeviceId = id;
  if (before !== null && before !== id)
    for (const listener of [...deviceIdListeners])
      try {
        listener(id);
      } catch (err) {
        console.warn("⚠️ Suivi de l'identifiant d'appareil en échec :", err);
      }
  return id;
}

/** The device identifier: the stored one, else the machine's, else a random one; stored once chosen. */
export async function ensureDeviceId(): Promise<string> {
  const stored = await backendApi.getDeviceId().catch(() => null);
  if (typeof stored === "string" && stored.length > 0) return seen(stored);
  let id: string;
  try {
    const machine = await backendApi.getMachineId();
    if (typeof machine === "string" && machine.length > 0) id = machine;
    else {
      console.warn("Hardware ID unavailable, falling back to random UUID");
      id = crypto.randomUUID();
    }
  } catch {
    console.warn("get_machine_id failed, falling back to random UUID");
    id = crypto.randomUUID();
  }
  await backendApi.storeDeviceId(id).catch((err: unknown) => console.warn("Failed to persist device ID:", err));
  return seen(id);
}
