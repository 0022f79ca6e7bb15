// The web service's pairing requests: a short-lived code, the phones' requests to pair, the
// decisions, the paired devices and their removal. Every answer is read as outside data.
import { apiRequest, ensureDeviceId } from "../service/http";

export const CLIENTS = ["app", "safari", "chrome", "firefox", "edge", "samsung", "browser"] as const;
export type Client = (typeof CLIENTS)[number];

export interface PairingCode {
  code: string;
  secret: string;
  expiresAt: number;
  appOrigin: string | null;
}
export interface PairRequest {
  id: string;
  label: string;
  client: Client | null;
  city: string | null;
  country: string | null;
  expiresAt: number;
}
export interface PairedDevice {
  id: string;
  label: string;
  client: Client | null;
  city: string | null;
  country: string | null;
  createdAt: string;
  lastUsedAt: string | null;
  online: boolean;
}

type Row = Record<string, unknown>;
const text = (v: unknown, max = 200): string => (typeof v === "string" ? v.slice(0, max) : "");
const clientOf = (v: unknown): Client | null => ((CLIENTS as readonly unknown[]).includes(v) ? (v as Client) : null);
const cityOf = (v: unknown): string | null => {
  if (typeof v !== "string") return null;
  const t = v.trim();
  return t && t.length <= 100 ? t : null;
};
const countryOf = (v: unknown): string | null => (typeof v === "string" && /^[A-Z]{2}$/.test(v) ? v : null);
const timeOf = (v: unknown): number => (typeof v === "number" ? v : typeof v === "string" ? Date.parse(v) : NaN);
const rows = (v: unknown): Row[] => (Array.isArray(v) ? v.filter((r): r is Row => !!r && typeof r === "object" && !Array.isArray(r)) : []);

/** The companion app's address, only when it is an http or https one. */
export function appOriginOf(v: unknown): string | null {
  if (typeof v !== "string" || v.length > 2048) return null;
  try {
    const url = new URL(v);
    return url.protocol === "https:" || url.protocol === "http:" ? v.replace(/\/+$/, "") : null;
  } catch {
    return null;
  }
}

export function readPairingCode(v: unknown): PairingCode | null {
  const o = (v && typeof v === "object" ? v : {}) as Row;
  const expiresAt = timeOf(o.expiresAt);
  if (typeof o.code !== "string" || typeof o.secret !== "string" || !Number.isFinite(expiresAt)) return null;
  return { code: text(o.code, 64), secret: text(o.secret, 256), expiresAt, appOrigin: appOriginOf(o.appOrigin) };
}

export function readPairRequest(r: Row): PairRequest | null {
  const expiresAt = timeOf(r.expiresAt);
  if (typeof r.id !== "string" || !r.id || !Number.isFinite(expiresAt)) return null;
  return { id: text(r.id, 128), label: text(r.label, 100), client: clientOf(r.client), city: cityOf(r.city), country: countryOf(r.country), expiresAt };
}

export function readPairedDevice(r: Row): PairedDevice | null {
  if (typeof r.id !== "string" || !r.id) return null;
  return {
    id: text(r.id, 128),
    label: text(r.label, 100),
    client: clientOf(r.client),
    city: cityOf(r.city),
    country: countryOf(r.country),
    createdAt: text(r.createdAt, 64),
    lastUsedAt: typeof r.lastUsedAt === "string" ? text(r.lastUsedAt, 64) : null,
    online: r.online === true,
  };
}

/** The QR code's content: the app's address with the code and its secret. */
export const pairingLink = (c: PairingCode & { appOrigin: string }): string => `${c.appOrigin}/#pair=${encodeURIComponent(c.code)}&k=${encodeURIComponent(c.secret)}`;
/** The address the user types on the phone: without its scheme nor trailing "/". */
export const typedAddress = (origin: string): string => origin.replace(/^https?:\/\//, "").replace(/\/+$/, "");

const q = encodeURIComponent;
export const pairingApi = {
  async requestCode(): Promise<PairingCode> {
    const deviceId = await ensureDeviceId();
    const code = readPairingCode(await apiRequest("/remote/pairing-code", { method: "POST", body: JSON.stringify({ deviceId }) }));
    if (!code) throw new Error("code illisible");
    return code;
  },
  async requests(): Promise<PairRequest[]> {
    const deviceId = await ensureDeviceId();
    const body = (await apiRequest<Row>(`/remote/pair-requests?deviceId=${q(deviceId)}`)) ?? {};
    return rows(body.requests).map(readPairRequest).filter((r): r is PairRequest => !!r);
  },
  decide: (id: string, approve: boolean): Promise<unknown> => apiRequest(`/remote/pair-requests/${q(id)}/decision`, { method: "POST", body: JSON.stringify({ approve }) }),
  async devices(): Promise<PairedDevice[]> {
    const deviceId = await ensureDeviceId();
    const body = (await apiRequest<Row>(`/remote/pairings?deviceId=${q(deviceId)}`)) ?? {};
    return rows(body.pairings).map(readPairedDevice).filter((d): d is PairedDevice => !!d);
  },
  remove: (id: string): Promise<unknown> => apiRequest(`/remote/pairings/${q(id)}`, { method: "DELETE" }),
};

const LABEL_NAMES: Record<string, string> = {
  iPhone: "iphone",
  iPad: "ipad",
  Android: "android",
  "Tablette Android": "androidTablet",
  Téléphone: "phone",
  Mac: "mac",
  "PC Windows": "windowsPc",
  Navigateur: "browser",
};
/** The text key of a known device label (null: the label is shown as it is). */
export const labelKey = (label: string): string | null => (Object.hasOwn(LABEL_NAMES, label) ? `settings.remote.devices.${LABEL_NAMES[label]}.name` : null);
export const deviceIcon = (label: string): "tablet" | "phone" | "computer" =>
  /ipad|tablette/i.test(label) ? "tablet" : /iphone|android|téléphone/i.test(label) ? "phone" : "computer";
