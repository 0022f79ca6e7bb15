// The remote-control wire: frame limits, the checks every phone request passes, reply chunking
// and compression. Everything that arrives from the relay is outside input and is read here.

export const WIRE = Object.freeze({
  maxFrameChars: 262_144,
  chunkBytes: 262_144 - 4_096,
  maxParts: 64,
  compressFromChars: 4_096,
  compressedMaxBytes: 67_108_864,
});

export const ID_PATTERN = /^[A-Za-z0-9_.:-]{1,128}$/;
export const SLOT_KEY_PATTERN = /^[A-Za-z0-9_.:|+-]{1,512}$/;

export const ORDER_NAMES = ["pause", "resume", "stop", "launch", "read", "settings", "schedule"] as const;
export type OrderName = (typeof ORDER_NAMES)[number];
export const TARGET_KINDS = ["sequence", "circuit", "dungeon", "hunt", "sync", "zaapTour"] as const;
export type TargetKind = (typeof TARGET_KINDS)[number];
export const SETTINGS_SCOPES = ["sequence", "circuit", "circuit_sequence", "dungeon", "hunt", "zaap_tour"] as const;
export type SettingsScope = (typeof SETTINGS_SCOPES)[number];

export interface Target {
  kind: TargetKind;
  id: string;
}
export interface RemoteSettings {
  scope: SettingsScope;
  id: string;
  patch: Record<string, unknown>;
}
export type ScheduleOp = { op: "master"; enabled: boolean } | { op: "cancel_slot" | "snooze_slot"; slotKey: string };
export interface StopChoices {
  closeGame: boolean;
  sell: boolean;
  deposit: boolean;
}

export const isPlainObject = (v: unknown): v is Record<string, unknown> => {
  if (!v || typeof v !== "object" || Array.isArray(v)) return false;
  const proto = Object.getPrototypeOf(v);
  return proto === Object.prototype || proto === null;
};
const oneOf = <T extends string>(list: readonly T[], v: unknown): v is T => typeof v === "string" && (list as readonly string[]).includes(v);

/** A frame id the desktop may echo; anything else is not answered at all. */
export const readFrameId = (v: unknown): string | null => (typeof v === "string" && ID_PATTERN.test(v) ? v : null);

export function readTarget(v: unknown): Target | null {
  if (!isPlainObject(v) || !oneOf(TARGET_KINDS, v.kind) || typeof v.id !== "string" || !ID_PATTERN.test(v.id)) return null;
  return { kind: v.kind, id: v.id };
}

export function readSettings(v: unknown): RemoteSettings | null {
  if (!isPlainObject(v) || !oneOf(SETTINGS_SCOPES, v.scope) || typeof v.id !== "string" || !ID_PATTERN.test(v.id) || !isPlainObject(v.patch)) return null;
  return { scope: v.scope, id: v.id, patch: v.patch };
}

export function readSchedule(v: unknown): ScheduleOp | null {
  if (!isPlainObject(v)) return null;
  if (v.op === "master") return typeof v.enabled === "boolean" ? { op: "master", enabled: v.enabled } : null;
  if ((v.op === "cancel_slot" || v.op === "snooze_slot") && typeof v.slotKey === "string" && SLOT_KEY_PATTERN.test(v.slotKey)) return { op: v.op, slotKey: v.slotKey };
  return null;
}

export function readStopChoices(v: unknown): StopChoices | null {
  if (!isPlainObject(v) || typeof v.closeGame !== "boolean" || typeof v.sell !== "boolean" || typeof v.deposit !== "boolean") return null;
  return { closeGame: v.closeGame, sell: v.sell, deposit: v.deposit };
}

/** A read request {cmd, args, gzip}; null when malformed. */
export function readReadRequest(v: unknown): { cmd: string; args: Record<string, unknown>; gzip: boolean } | null {
  if (!isPlainObject(v) || typeof v.cmd !== "string") return null;
  if (v.args !== undefined && !isPlainObject(v.args)) return null;
  return { cmd: v.cmd, args: (v.args as Record<string, unknown> | undefined) ?? {}, gzip: v.gzip === true };
}

export type Order =
  | { name: "pause" | "resume" }
  | { name: "stop"; stop: StopChoices | null }
  | { name: "launch"; target: Target }
  | { name: "settings"; settings: RemoteSettings }
  | { name: "schedule"; schedule: ScheduleOp };

/** An order frame checked whole: the order, or null for "unknown_command". */
export function readOrder(frame: Record<string, unknown>): Order | null {
  const name = frame.name;
  switch (name) {
    case "pause":
    case "resume":
      return { name };
    case "stop": {
      if (frame.stop === undefined || frame.stop === null) return { name, stop: null };
      const stop = readStopChoices(frame.stop);
      return stop ? { name, stop } : null;
    }
    case "launch": {
      const target = readTarget(frame.target);
      return target ? { name, target } : null;
    }
    case "settings": {
      const settings = readSettings(frame.settings);
      return settings ? { name, settings } : null;
    }
    case "schedule": {
      const schedule = readSchedule(frame.schedule);
      return schedule ? { name, schedule } : null;
    }
    default:
      return null;
  }
}

const encoder = new TextEncoder();
/** The UTF-8 size of a text's JSON string form, quotes and escapes included. */
export const jsonBytes = (text: string): number => encoder.encode(JSON.stringify(text)).length;

const isHighSurrogate = (code: number) => code >= 0xd800 && code <= 0xdbff;

/** Cuts a reply into pieces whose JSON string form stays within `limit` UTF-8 bytes. */
export function chunkText(text: string, limit: number = WIRE.chunkBytes): string[] {
  if (text.length === 0) return [""];
  const chunks: string[] = [];
  let at = 0;
  while (at < text.length) {
    const remaining = text.length - at;
    let length = Math.min(remaining, limit);
    for (;;) {
      if (length <= 0) length = Math.min(2, remaining);
      // never between the two halves of a surrogate pair
      if (length > 1 && at + length < text.length && isHighSurrogate(text.charCodeAt(at + length - 1))) length -= 1;
      const piece = text.slice(at, at + length);
      const size = jsonBytes(piece);
      if (size <= limit || length <= 2) break;
      length = Math.max(1, Math.floor((limit / size) * length * 0.98));
    }
    chunks.push(text.slice(at, at + length));
    at += length;
  }
  return chunks;
}

function toBase64(bytes: Uint8Array): string {
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

/** gzip + base64 behind "gzip:", for long replies; the text itself when it is short, when the page has no compressor, or past the output bound. */
export async function compressReply(text: string, maxBytes: number = WIRE.compressedMaxBytes): Promise<string> {
  if (text.length < WIRE.compressFromChars || typeof CompressionStream === "undefined") return text;
  try {
    const stream = new Blob([text]).stream().pipeThrough(new CompressionStream("gzip"));
    const reader = stream.getReader();
    const parts: Uint8Array[] = [];
    let size = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      size += value.length;
      if (size > maxBytes) {
        await reader.cancel().catch(() => undefined);
        throw new Error("réponse trop grosse");
      }
      parts.push(value);
    }
    const all = new Uint8Array(size);
    let offset = 0;
    for (const p of parts) {
      all.set(p, offset);
      offset += p.length;
    }
    return `gzip:${toBase64(all)}`;
  } catch {
    return text;
  }
}
