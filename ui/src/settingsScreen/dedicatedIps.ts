// The user's dedicated IP addresses as the maker's service describes them, read strictly (the
// answer is outside data: hosts, ports and dates are checked, credentials are kept out of every
// log), and the alert the map screen shows while one of them is down.
import { create } from "zustand";
import { apiRequest, getToken } from "../service/http";

export interface DedicatedIp {
  id: string;
  country: string | null;
  host: string;
  port: number;
  protocol: "socks5" | "http";
  username: string;
  password: string;
  status: "active" | "down" | "pending" | "unknown";
  check: { ok: boolean; at: number } | null;
  addedAt: number | null;
  orderedAt: number | null;
  replacing: boolean;
  cutsAt: number | null;
}

export type DedicatedIpState =
  | { status: "none" }
  | { status: "pending"; orderedAt: number | null; quantity: number }
  | { status: "active" | "down"; ips: DedicatedIp[]; incident: boolean; waiting: number; waitingSince: number | null; main: DedicatedIp };

const obj = (v: unknown): Record<string, unknown> | null => (v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : null);
const text = (v: unknown, max: number): string => (typeof v === "string" && v.length <= max ? v : "");
/** A date of the answer as milliseconds, or null for anything unreadable. */
export function dateOf(v: unknown): number | null {
  if (typeof v !== "string" || v.length > 64) return null;
  const ms = Date.parse(v);
  return Number.isFinite(ms) ? ms : null;
}
const count = (v: unknown, fallback: number): number => (typeof v === "number" && Number.isInteger(v) && v >= 0 && v <= 1000 ? v : fallback);

function parseIp(v: unknown): DedicatedIp | null {
  const o = obj(v);
  if (!o) return null;
  const host = text(o.host, 253);
  const port = o.port;
  if (!host || typeof port !== "number" || !Number.isInteger(port) || port < 1 || port > 65535) return null;
  const exit = obj(o.exitCheck);
  const at = exit ? dateOf(exit.at) : null;
  const status = o.status === "active" || o.status === "down" || o.status === "pending" ? o.status : "unknown";
  return {
    id: text(o.id, 128) || `${host}:${port}`,
    country: text(o.country, 64) || null,
    host,
    port,
    protocol: o.protocol === "http" ? "http" : "socks5",
    username: text(o.username, 256),
    password: text(o.password, 256),
    status,
    check: exit && typeof exit.ok === "boolean" && at !== null ? { ok: exit.ok, at } : null,
    addedAt: dateOf(o.deliveredAt),
    orderedAt: dateOf(o.orderedAt),
    replacing: o.replacing === true,
    cutsAt: dateOf(o.cutsAt),
  };
}

export function parseDedicatedIps(answer: unknown): DedicatedIpState {
  const a = obj(answer);
  if (!a) return { status: "none" };
  if (a.status === "pending") return { status: "pending", orderedAt: dateOf(a.orderedAt), quantity: Math.max(1, count(a.quantity, 1)) };
  if (a.status !== "active" && a.status !== "down") return { status: "none" };
  const ips = (Array.isArray(a.ips) ? a.ips.slice(0, 50) : []).map(parseIp).filter((ip): ip is DedicatedIp => ip !== null);
  if (!ips.length) return { status: "none" };
  const current = ips.filter((ip) => !ip.replacing);
  const main = (a.status === "down" ? current.find((ip) => ip.status === "down") : undefined) ?? current[0] ?? ips[0]!;
  return { status: a.status, ips, incident: a.incident === true, waiting: count(a.waiting, 0), waitingSince: dateOf(a.waitingSince), main };
}

export type DedicatedIpAlert = { kind: "incident" } | { kind: "down"; down: number; total: number } | null;

export function alertOf(state: DedicatedIpState): DedicatedIpAlert {
  if (state.status !== "active" && state.status !== "down") return null;
  if (state.incident) return { kind: "incident" };
  if (state.status !== "down") return null;
  const current = state.ips.filter((ip) => !ip.replacing);
  return { kind: "down", down: Math.max(1, current.filter((ip) => ip.status === "down").length), total: Math.max(1, current.length) };
}

export const useDedicatedIpAlertStore = create<{ alert: DedicatedIpAlert; readAt: number | null }>(() => ({ alert: null, readAt: null }));

/** Reads the addresses (none without a token) and publishes the alert; a failure only notes the time. */
export async function readDedicatedIps(now = Date.now): Promise<DedicatedIpState> {
  if (!getToken()) return { status: "none" };
  try {
    const state = parseDedicatedIps(await apiRequest("/user/dedicated-ips", { timeoutMs: 15_000 }));
    useDedicatedIpAlertStore.setState({ alert: alertOf(state), readAt: now() });
    return state;
  } catch (err) {
    useDedicatedIpAlertStore.setState({ readAt: now() });
    // the error text only: an answer body may carry credentials
    throw new Error(err instanceof Error ? err.message.slice(0, 200) : "read failed");
  }
}

/** Which row the game's proxy uses: the address of the same host (letter case aside) and port. */
export function matchingIp(ips: readonly DedicatedIp[], endpoint: { host: string; port: number } | null): DedicatedIp | null {
  if (!endpoint) return null;
  const host = endpoint.host.toLowerCase();
  return ips.find((ip) => ip.host.toLowerCase() === host && ip.port === endpoint.port) ?? null;
}

/** The manual refresh: two presses, then none for five minutes. */
export class RefreshLimit {
  private presses: number[] = [];
  constructor(private readonly windowMs = 5 * 60_000, private readonly max = 2) {}
  take(now: number): boolean {
    this.presses = this.presses.filter((t) => now - t < this.windowMs);
    if (this.presses.length >= this.max) return false;
    this.presses.push(now);
    return true;
  }
}

export const alertTimings = { focusMs: 10 * 60_000 };

/** Reads the addresses when the map screen starts, and on window focus when the last read is 10 minutes old. */
export function startDedicatedIpAlerts(now = Date.now): () => void {
  const read = () => void readDedicatedIps(now).catch(() => undefined);
  read();
  const onFocus = () => {
    const at = useDedicatedIpAlertStore.getState().readAt;
    if (at === null || now() - at >= alertTimings.focusMs) read();
  };
  window.addEventListener("focus", onFocus);
  return () => window.removeEventListener("focus", onFocus);
}
