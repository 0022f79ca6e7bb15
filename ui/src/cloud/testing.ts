// Doubles for the cloud copies' tests: a backend that keeps the local library in memory the way
// the blob commands do (received entries replace synced ones, pending ones stay, a stale write
// is refused), and a service behind `fetch` with version tags, 412 and scripted refusals.
import { vi } from "vitest";
import { setInvoke } from "../api/backend";
import { setToken } from "../service/http";
import { testBackend, type TestBackend } from "../routes/testBackend";

type Json = Record<string, unknown>;

export interface LocalLibrary {
  sequences: Json[];
  circuits: Json[];
  dungeonSchedules: Json[];
  /** Ids edited here and not sent yet. */
  pending: Set<string>;
  seqMtime: number;
  cirMtime: number;
  schedules: Json[];
  settings: Json | null;
  settingsMtime: number | null;
  settingsDeletions: string[];
  failSave: string | null;
}

export function localLibrary(init: Partial<LocalLibrary> = {}): LocalLibrary {
  return { sequences: [], circuits: [], dungeonSchedules: [], pending: new Set(), seqMtime: 0, cirMtime: 0, schedules: [], settings: null, settingsMtime: null, settingsDeletions: [], failSave: null, ...init };
}

export const seq = (id: string, name = id, extra: Json = {}): Json => ({ sequenceId: id, name, description: null, isDefault: false, steps: [], schedules: [], ...extra });
export const cir = (id: string, name = id, extra: Json = {}): Json => ({ circuitId: id, name, items: [], schedules: [], ...extra });

/** Merges a received list: entries pending here stay, the others take the cloud's version. */
function merge(local: Json[], received: Json[], idKey: string, pending: Set<string>): Json[] {
  const out = received.map((r) => {
    const id = String(r[idKey]);
    return pending.has(id) ? local.find((l) => l[idKey] === id) ?? r : { schedules: [], ...r };
  });
  for (const l of local) if (pending.has(String(l[idKey])) && !out.some((o) => o[idKey] === l[idKey])) out.push(l);
  return out;
}

const scheduleOfRow = (s: Json): Json => ({
  id: s.id,
  entityType: s.entity_type,
  enabled: s.enabled,
  slots: ((s.slots as Json[]) ?? []).map((x) => ({ id: x.id, startTime: x.start_time, endTime: x.end_time, day: x.day })),
});

export function libraryBackend(lib: LocalLibrary): TestBackend {
  const withSchedules = (list: Json[], idKey: string) => list.map((e) => ({ ...e, schedules: lib.schedules.filter((s) => s.circuit_id === e[idKey]).map(scheduleOfRow) }));
  return testBackend({
    sequences_mtime_ms: () => lib.seqMtime,
    circuits_mtime_ms: () => lib.cirMtime,
    load_sequences_blob: () => ({ sequences: withSchedules(lib.sequences, "sequenceId") }),
    load_circuits_blob: () => ({ circuits: withSchedules(lib.circuits, "circuitId"), dungeonSchedules: lib.dungeonSchedules }),
    save_sequences_blob: (a: Json) => {
      if (lib.failSave) throw new Error(lib.failSave);
      if (a.expectedMtimeMs !== lib.seqMtime) throw new Error(`stale_write: local mtime ${lib.seqMtime} > expected ${String(a.expectedMtimeMs)}`);
      lib.sequences = merge(lib.sequences, ((a.blob as Json).sequences as Json[]) ?? [], "sequenceId", lib.pending).map(({ schedules: _s, ...e }) => e);
      return null;
    },
    save_circuits_blob: (a: Json) => {
      if (a.expectedMtimeMs !== lib.cirMtime) throw new Error("anti_race_mtime_changed");
      lib.circuits = merge(lib.circuits, ((a.blob as Json).circuits as Json[]) ?? [], "circuitId", lib.pending).map(({ schedules: _s, ...e }) => e);
      return null;
    },
    mark_sequences_synced: (a: Json) => void (a.sequenceIds as string[]).forEach((id) => lib.pending.delete(id)),
    mark_sequences_pending: (a: Json) => void (a.sequenceIds as string[]).forEach((id) => lib.pending.add(id)),
    mark_circuits_synced: (a: Json) => void (a.circuitIds as string[]).forEach((id) => lib.pending.delete(id)),
    save_circuit_schedule: (a: Json) => {
      const s = a.schedule as Json;
      lib.schedules = [...lib.schedules.filter((x) => x.id !== s.id), s];
      lib.seqMtime += 1000;
      return s;
    },
    delete_circuit_schedule: (a: Json) => void (lib.schedules = lib.schedules.filter((x) => x.id !== a.id)),
    get_user_settings_mtime: () => lib.settingsMtime,
    load_user_settings_blob: () => lib.settings,
    save_user_settings_blob: (a: Json) => {
      lib.settings = a.blob as Json;
      lib.settingsMtime = (lib.settingsMtime ?? 1_000) + 1;
      return null;
    },
    load_pending_settings_deletions: () => lib.settingsDeletions,
    ack_settings_deletions: (a: Json) => void (lib.settingsDeletions = lib.settingsDeletions.filter((k) => !(a.keys as string[]).includes(k))),
    list_sequences: () => lib.sequences.map((s) => ({ id: s.sequenceId, name: s.name })),
    list_circuits: () => lib.circuits.map((c) => ({ id: c.circuitId, name: c.name })),
    bot_close_live_session: () => null,
  });
}

export interface Scripted {
  status: number;
  body?: Json;
}

export interface CloudDouble {
  docs: Record<"sequences" | "circuits", { etag: string | null; body: Json }>;
  settings: { data: Json; etag: string } | null;
  /** Carries dungeon schedules (a newer service). */
  dungeons: boolean;
  /** Answers to the next PUTs of a path, in turn. */
  script: Record<string, Scripted[]>;
  requests: { method: string; path: string; headers: Record<string, string>; body: Json | null }[];
  /** Another computer replaces a document: it gets a new tag. */
  replace(kind: "sequences" | "circuits", body: Json): void;
  puts(path: string): { headers: Record<string, string>; body: Json | null }[];
}

let tagCounter = 0;
const newTag = () => `v${++tagCounter}`;

export function cloudDouble(init: { sequences?: Json[]; circuits?: Json[]; dungeonSchedules?: Json[] } = {}): CloudDouble {
  const cloud: CloudDouble = {
    docs: {
      sequences: init.sequences ? { etag: newTag(), body: { sequences: init.sequences } } : { etag: null, body: { sequences: [] } },
      circuits: init.circuits ? { etag: newTag(), body: { circuits: init.circuits, dungeonSchedules: init.dungeonSchedules ?? [] } } : { etag: null, body: { circuits: [] } },
    },
    settings: null,
    dungeons: true,
    script: {},
    requests: [],
    replace(kind, body) {
      cloud.docs[kind] = { etag: newTag(), body };
    },
    puts: (path) => cloud.requests.filter((r) => r.method === "PUT" && r.path === path),
  };
  // a plain answer: no stream behind it, so fake timers drive every step
  const answer = (status: number, body?: Json) => {
    const text = status === 304 ? "" : JSON.stringify(body ?? {});
    return { status, ok: status >= 200 && status < 300, text: async () => text, json: async () => JSON.parse(text) as unknown } as unknown as Response;
  };
  vi.stubGlobal("fetch", async (url: string, init: RequestInit = {}) => {
    const path = new URL(url).pathname.replace(/^\/api/, "");
    const method = init.method ?? "GET";
    const headers = { ...(init.headers as Record<string, string>) };
    const body = typeof init.body === "string" ? (JSON.parse(init.body) as Json) : null;
    cloud.requests.push({ method, path, headers, body });
    const scripted = method === "PUT" ? cloud.script[path]?.shift() : undefined;
    if (scripted) return answer(scripted.status, scripted.body);
    const kind = path === "/user/sequences" ? "sequences" : path === "/user/circuits" ? "circuits" : null;
    if (kind) {
      const doc = cloud.docs[kind];
      const quoted = doc.etag ? `"${doc.etag}"` : null;
      if (method === "GET") {
        if (quoted && headers["If-None-Match"] === quoted) return answer(304);
        const { dungeonSchedules, ...rest } = doc.body;
        return answer(200, { etag: doc.etag, ...rest, ...(kind === "circuits" && cloud.dungeons ? { dungeonSchedulesIncluded: true, dungeonSchedules: dungeonSchedules ?? [] } : {}) });
      }
      if (headers["If-Match"] !== undefined && headers["If-Match"] !== quoted) return answer(412, { currentEtag: doc.etag });
      const { schedulesIncluded: _s, acceptsPartial: _a, ...stored } = body ?? {};
      const keep = kind === "circuits" && !cloud.dungeons ? { circuits: stored.circuits } : stored;
      cloud.docs[kind] = { etag: newTag(), body: keep };
      return answer(200, { etag: cloud.docs[kind].etag, count: 1, rejected: [], ...(kind === "circuits" ? { dungeonSchedulesIncluded: cloud.dungeons && Array.isArray(stored.dungeonSchedules) } : {}) });
    }
    if (path === "/user/settings" && method === "GET") return cloud.settings ? answer(200, { data: cloud.settings.data, etag: cloud.settings.etag }) : answer(404, { error: "not_found" });
    if (path === "/user/settings/entries") return answer(200, { rejected: [] });
    return answer(404, { error: "not found" });
  });
  setToken("tok");
  return cloud;
}

/** Timers and the clock are faked; the stream reading of answers keeps its own immediates. */
export const fakeTimers = (): void => void vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });

export function restoreDoubles(): void {
  vi.unstubAllGlobals();
  setToken(null);
  setInvoke(async () => null as never);
}
