// The service status: read at start, polled every 15 s while signed in.
import { API_BASE } from "../config";
import { fetchWithTimeout } from "../service/http";
import { computeUpdateOffer, type Offer } from "./update";

export interface ServiceStatus {
  status: "online" | "maintenance" | "offline";
  message?: string;
  estimatedReturnAt?: string;
  reason?: string;
  gameVersion?: string;
  min_version?: string;
  latest_version?: string;
}
const STATUSES = ["online", "maintenance", "offline"];
export const statusTimings = { requestMs: 3_000, pollMs: 15_000 };

export async function readServiceStatus(): Promise<ServiceStatus | null> {
  try {
    return await fetchWithTimeout(`${API_BASE}/status`, {}, statusTimings.requestMs, async (r) => {
      if (!r.ok) return null;
      const body = (await r.json()) as ServiceStatus;
      return body && STATUSES.includes(body.status) ? body : null;
    });
  } catch {
    return null;
  }
}

/** At start: a network failure is probed once more without CORS; any answer means "reachable but broken". */
export async function readBootStatus(): Promise<ServiceStatus | null> {
  try {
    return await fetchWithTimeout(`${API_BASE}/status`, {}, statusTimings.requestMs, async (r) => {
      if (!r.ok) return null;
      try {
        const body = (await r.json()) as ServiceStatus;
        return body && STATUSES.includes(body.status) ? body : null;
      } catch {
        return null;
      }
    });
  } catch (err) {
    if (!(err instanceof TypeError)) return null;
    try {
      await fetchWithTimeout(`${API_BASE}/status`, { mode: "no-cors" }, statusTimings.requestMs, () => null);
      return { status: "offline" };
    } catch {
      return null;
    }
  }
}

export async function checkMaintenanceStatus(): Promise<ServiceStatus> {
  return (await readServiceStatus()) ?? { status: "online" };
}

let poller: ReturnType<typeof setInterval> | null = null;

export function startStatusPolling(onDown: (s: ServiceStatus) => void, onUpdate: (offer: Offer) => void, currentVersion: () => string | null): void {
  stopStatusPolling();
  poller = setInterval(async () => {
    const status = await checkMaintenanceStatus();
    if (!poller) return;
    if (status.status !== "online") {
      stopStatusPolling();
      onDown(status);
      return;
    }
    const version = currentVersion();
    const offer = version ? computeUpdateOffer(version, status) : null;
    if (offer) onUpdate(offer);
  }, statusTimings.pollMs);
}

export function stopStatusPolling(): void {
  if (poller) clearInterval(poller);
  poller = null;
}
