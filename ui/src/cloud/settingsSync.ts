// The cloud copy of the account's settings (`cloudSettingsSync`): entry by entry, last writer
// wins, deletions as a list of keys. A save schedules a push 2 s later; a push sends every
// entry in batches (200 items, 1 MiB); refusals are remembered by content so the same refused
// content is never sent again; the cloud copy is pulled only when this computer has no settings
// file for the account yet, and then each received entry is read before it is saved.
import { backendApi } from "../api/backend";
import { t } from "../i18n";
import { emitJournalEvent } from "../journal/emit";
import { canonicalJson, jsonBytes } from "./canonical";
import { CopyTimers, waitUntil } from "./copyTimers";
import { errorMessage, isRejected } from "./errors";
import { getSettings, putSettingsEntries, type Refusal } from "./requests";
import { unreadableAppEntry, unreadableBotOption } from "./settingsReader";
import { marks } from "./storage";
import { cloudSyncTimings } from "./timings";

type Json = Record<string, unknown>;
export interface Entry {
  key: string;
  data: Json;
}

/** Entity scopes in their order, with the section of the settings document each one reads. */
const SCOPES: readonly (readonly [string, string])[] = [
  ["circuit_sequence", "circuit_sequences"],
  ["sequence", "sequences"],
  ["circuit", "circuits"],
  ["hunt", "hunts"],
  ["dungeon", "dungeons"],
  ["zaap_tour", "zaap_tours"],
];
export const MAX_ENTRY_BYTES = 65_536;
export const MAX_BATCH_ITEMS = 200;
export const MAX_BATCH_BYTES = 1_048_576;
/** `{"entries":[],"deletions":[]}` */
export const EMPTY_BATCH_BYTES = 29;

const ETAG = "cloudSettings.etag";
const LAST_SYNC = "cloudSettings.lastSyncMtime";

const isObject = (v: unknown): v is Json => !!v && typeof v === "object" && !Array.isArray(v);

/** The application part that travels: the language and the Discord choice; null when neither is set. */
export function appEntryData(app: unknown): Json | null {
  if (!isObject(app)) return null;
  const out: Json = {};
  if (app.locale !== undefined && app.locale !== null) out.locale = app.locale;
  if (app.discord !== undefined && app.discord !== null) out.discord = app.discord;
  return Object.keys(out).length > 0 ? out : null;
}

/** The settings document as entries: "global", "app", then each entity section in the table's order. */
export function flattenSettings(doc: unknown): Entry[] {
  if (!isObject(doc)) return [];
  const entries: Entry[] = [];
  if (isObject(doc.global)) entries.push({ key: "global", data: doc.global });
  const app = appEntryData(doc.app);
  if (app) entries.push({ key: "app", data: app });
  for (const [scope, section] of SCOPES) {
    const map = doc[section];
    if (!isObject(map)) continue;
    for (const [id, data] of Object.entries(map)) if (id.length > 0 && isObject(data)) entries.push({ key: `${scope}:${id}`, data });
  }
  return entries;
}

/** A key read back by its prefix: null when it is not a key. */
export function parseKey(key: string): { scope: string; id: string } | null {
  if (key === "global" || key === "app") return { scope: key, id: "" };
  const at = key.indexOf(":");
  if (at <= 0) return null;
  const scope = key.slice(0, at);
  const id = key.slice(at + 1);
  return id.length > 0 && SCOPES.some(([s]) => s === scope) ? { scope, id } : null;
}

type Item = { kind: "deletion"; key: string } | { kind: "entry"; entry: Entry };

/** Deletions first, then entries; a batch closes before it would pass 200 items or 1 MiB. */
export function makeBatches(deletions: string[], entries: Entry[]): { entries: Entry[]; deletions: string[] }[] {
  const items: Item[] = [...[...new Set(deletions)].map((key) => ({ kind: "deletion" as const, key })), ...entries.map((entry) => ({ kind: "entry" as const, entry }))];
  const batches: { entries: Entry[]; deletions: string[] }[] = [];
  let current = { entries: [] as Entry[], deletions: [] as string[] };
  let size = EMPTY_BATCH_BYTES;
  let count = 0;
  for (const item of items) {
    const weight = (item.kind === "deletion" ? jsonBytes(item.key) : jsonBytes(item.entry)) + 1;
    if (count > 0 && (count + 1 > MAX_BATCH_ITEMS || size + weight > MAX_BATCH_BYTES)) {
      batches.push(current);
      current = { entries: [], deletions: [] };
      size = EMPTY_BATCH_BYTES;
      count = 0;
    }
    if (item.kind === "deletion") current.deletions.push(item.key);
    else current.entries.push(item.entry);
    size += weight;
    count++;
  }
  if (count > 0) batches.push(current);
  return batches;
}

/**
 * A received document made safe to store: the app part reduced, every entry read as the
 * settings file reader will; the keys that do not read are dropped and named.
 */
export function readableSettings(doc: Json): { blob: Json; dropped: string[] } {
  const blob: Json = {};
  const dropped: string[] = [];
  if (doc.global !== undefined && doc.global !== null) {
    if (unreadableBotOption(doc.global) === null) blob.global = doc.global;
    else dropped.push("global");
  }
  const app = appEntryData(doc.app);
  if (app) {
    if (unreadableAppEntry(app) === null) blob.app = app;
    else dropped.push("app");
  }
  for (const [scope, section] of SCOPES) {
    const map = doc[section];
    if (!isObject(map)) continue;
    const kept: Json = {};
    for (const [id, data] of Object.entries(map)) {
      if (id.length > 0 && unreadableBotOption(data) === null) kept[id] = data;
      else dropped.push(`${scope}:${id}`);
    }
    blob[section] = kept;
  }
  return { blob, dropped };
}

interface RefusedRecord {
  canonical: string;
  reason: string;
  limit: number | null;
}

export class SettingsSync {
  private readonly timers = new CopyTimers();
  private running: Promise<void> | null = null;
  private rerunRequested = false;
  private bootstrapped = false;
  private bootstrapping = false;
  private refusedBatchKey: string | null = null;
  private refusedEntries = new Map<string, RefusedRecord>();
  /** Refusal reports already written: report key → the keys it names. */
  private readonly reports = new Map<string, string[]>();
  private delayReported = false;
  private generation = 0;

  isBootstrapped(): boolean {
    return this.bootstrapped;
  }
  isPending(): boolean {
    return this.timers.waiting || this.running !== null;
  }

  scheduleFlush(): void {
    if (this.running) {
      this.rerunRequested = true;
      return;
    }
    this.timers.restart(cloudSyncTimings.settingsFlushMs, () => void this.runFlush());
  }

  private runFlush(): Promise<void> {
    if (this.running) return this.running;
    const gen = this.generation;
    const run = this.doFlush(gen)
      .catch((err: unknown) => console.warn("⚠️ Cloud settings flush :", err))
      .finally(() => {
        if (gen !== this.generation) return;
        this.running = null;
        if (this.rerunRequested) {
          this.rerunRequested = false;
          this.scheduleFlush();
        }
      });
    this.running = run;
    return run;
  }

  async flush(): Promise<void> {
    const gen = this.generation;
    if (!(await waitUntil(() => this.bootstrapped, cloudSyncTimings.bootstrapWaitMs))) {
      console.warn("⚠️ cloudSettingsSync.flush : bootstrap pas terminé après 5s — flush abandonné (protection anti-wipe).");
      return;
    }
    if (gen !== this.generation) return;
    this.timers.cancel();
    if (this.running) await this.running;
    if (gen !== this.generation) return;
    this.timers.cancel();
    await this.runFlush();
  }

  startPoller(): void {
    this.timers.startPoller(() => void this.poll());
  }
  stopPoller(): void {
    this.timers.stopPoller();
  }
  private async poll(): Promise<void> {
    try {
      if (!this.bootstrapped) return void (await this.bootstrap());
      const m = await backendApi.getUserSettingsMtime();
      const last = marks.get(LAST_SYNC);
      if (typeof m === "number" && (last === null || Number(last) < m)) this.scheduleFlush();
    } catch {
      // the next poll tries again
    }
  }

  reset(): void {
    this.timers.stopPoller();
    marks.remove(ETAG);
    marks.remove(LAST_SYNC);
    this.timers.cancel();
    this.running = null;
    this.rerunRequested = false;
    this.bootstrapped = false;
    this.bootstrapping = false;
    this.refusedBatchKey = null;
    this.refusedEntries = new Map();
    this.reports.clear();
    this.delayReported = false;
    this.generation++;
  }

  private stale(gen: number): boolean {
    return gen !== this.generation;
  }

  // -- the push
  private async doFlush(gen: number): Promise<void> {
    if (!this.bootstrapped) {
      console.warn("⚠️ cloudSettingsSync.doFlush : bootstrap pas encore terminé — flush ignoré.");
      return;
    }
    await this.push(gen);
  }

  private async push(gen: number): Promise<void> {
    const m = await backendApi.getUserSettingsMtime();
    if (this.stale(gen) || m === null || m === undefined) return;
    const pendingAnswer: unknown = await backendApi.loadPendingSettingsDeletions().catch(() => []);
    if (this.stale(gen)) return;
    const pending = Array.isArray(pendingAnswer) ? pendingAnswer.filter((k): k is string => typeof k === "string") : [];
    const entries = flattenSettings(await backendApi.loadUserSettingsBlob());
    if (this.stale(gen)) return;
    const entryKeys = new Set(entries.map((e) => e.key));
    const deletions = pending.filter((k) => !entryKeys.has(k));
    const recreated = pending.filter((k) => entryKeys.has(k));
    const oversized = entries.filter((e) => jsonBytes(e.data) > MAX_ENTRY_BYTES);
    const heldBack: [string, RefusedRecord][] = [];
    const sendable: Entry[] = [];
    for (const e of entries) {
      if (oversized.includes(e)) continue;
      const refused = this.refusedEntries.get(e.key);
      if (refused && refused.canonical === canonicalJson(e.data)) heldBack.push([e.key, refused]);
      else sendable.push(e);
    }
    const batchKey = canonicalJson({ entries: sendable, deletions });
    if (batchKey === this.refusedBatchKey) return;
    const refusals: Refusal[] = [];
    for (const batch of makeBatches(deletions, sendable)) {
      try {
        refusals.push(...(await putSettingsEntries(batch)));
      } catch (err) {
        if (this.stale(gen)) return;
        if (isRejected(err)) {
          this.refusedBatchKey = batchKey;
          emitJournalEvent("settingsNotSaved", undefined, { detail: err.message });
          console.warn("⚠️ cloudSettingsSync : envoi refusé par le serveur —", err.message);
        } else {
          if (!this.delayReported) {
            this.delayReported = true;
            emitJournalEvent("settingsSyncDelayed", undefined, { detail: errorMessage(err) });
          }
          console.warn("⚠️ cloudSettingsSync : envoi non abouti, nouvelle tentative plus tard —", err);
        }
        return;
      }
      if (this.stale(gen)) return;
    }
    const acks = [...deletions, ...recreated];
    if (acks.length > 0) {
      await backendApi.ackSettingsDeletions(acks).catch((err: unknown) => console.warn("⚠️ cloudSettingsSync : acquittement des suppressions échoué —", err));
      if (this.stale(gen)) return;
    }
    marks.set(LAST_SYNC, String(m));
    this.refusedBatchKey = null;
    this.delayReported = false;

    const sent = new Map(sendable.map((e) => [e.key, e]));
    const next = new Map<string, RefusedRecord>(heldBack);
    for (const e of oversized) next.set(e.key, { canonical: canonicalJson(e.data), reason: "too_large", limit: MAX_ENTRY_BYTES });
    for (const r of refusals) {
      const e = sent.get(r.key);
      if (e) next.set(r.key, { canonical: canonicalJson(e.data), reason: r.reason, limit: r.limit });
    }
    this.refusedEntries = next;

    const listed: { key: string; reason: string }[] = [...oversized.map((e) => ({ key: e.key, reason: "too_large" })), ...refusals.map((r) => ({ key: r.key, reason: r.reason }))];
    for (const [key, record] of heldBack) if (!listed.some((l) => l.key === key)) listed.push({ key, reason: record.reason });
    await this.reportRefusals(gen, listed);
  }

  /** One journal entry per distinct set of refused (or unreadable) entries. */
  private async reportRefusals(gen: number, listed: { key: string; reason: string }[]): Promise<void> {
    const keys = new Set(listed.map((l) => l.key));
    for (const [reportKey, named] of [...this.reports]) if (!named.some((k) => keys.has(k))) this.reports.delete(reportKey);
    if (listed.length === 0) return;
    const reportKey = listed.map((l) => `${l.key}:${l.reason}`).sort().join(",");
    if (this.reports.has(reportKey)) return;
    this.reports.set(reportKey, [...keys]);
    const names = await nameKeys(listed.map((l) => l.key));
    if (this.stale(gen)) return;
    emitJournalEvent("settingsEntryNotSaved", { names: names.join(", "), count: listed.length }, { detail: [...new Set(listed.map((l) => l.reason))].sort().join(", ") });
    console.warn("⚠️ cloudSettingsSync : réglages refusés —", reportKey);
  }

  // -- the first exchange
  async bootstrap(): Promise<void> {
    if (this.bootstrapped || this.bootstrapping) return;
    const gen = this.generation;
    this.bootstrapping = true;
    try {
      const m = await backendApi.getUserSettingsMtime();
      if (this.stale(gen)) return;
      if (m !== null && m !== undefined) {
        // this computer already has the account's settings: they win
        this.bootstrapped = true;
        await this.push(gen).catch((err: unknown) => console.warn("⚠️ Cloud settings bootstrap (envoi) :", errorMessage(err)));
        return;
      }
      const tag = marks.get(ETAG);
      let answer = await getSettings(tag);
      if (this.stale(gen)) return;
      if (answer.status === "unchanged" && tag !== null) {
        console.warn("⚠️ cloudSettingsSync.bootstrap : aucun réglage local alors qu'une version était déjà synchronisée sur ce poste — restauration depuis le cloud au lieu du 304.");
        answer = await getSettings(null);
        if (this.stale(gen)) return;
      }
      if (answer.status === "ok") {
        marks.setTag(ETAG, answer.etag);
        const { blob, dropped } = readableSettings(answer.data);
        for (const key of dropped) console.warn("⚠️ cloudSettingsSync.bootstrap : réglage reçu illisible, non enregistré —", key);
        await backendApi.saveUserSettingsBlob(blob);
        if (this.stale(gen)) return;
        const saved = await backendApi.getUserSettingsMtime();
        if (this.stale(gen)) return;
        if (saved !== null && saved !== undefined) marks.set(LAST_SYNC, String(saved));
        if (dropped.length > 0) await this.reportRefusals(gen, dropped.map((key) => ({ key, reason: "unreadable" })));
      }
      if (this.stale(gen)) return;
      this.bootstrapped = true;
    } catch (err) {
      if (!this.stale(gen)) console.warn("⚠️ Cloud settings bootstrap :", errorMessage(err));
    } finally {
      if (!this.stale(gen)) this.bootstrapping = false;
    }
  }
}

/** Names of refused keys for the journal, each in its scope's label. */
async function nameKeys(keys: string[]): Promise<string[]> {
  let sequences: Map<string, string> | null = null;
  let circuits: Map<string, string> | null = null;
  const names = async (which: "sequences" | "circuits"): Promise<Map<string, string>> => {
    const read = async () => {
      try {
        const rows = (which === "sequences" ? await backendApi.listSequences() : await backendApi.listCircuits()) as unknown;
        return new Map(
          (Array.isArray(rows) ? (rows as Json[]) : []).map((r) => [String(r.id ?? r.sequenceId ?? r.circuitId ?? ""), typeof r.name === "string" ? r.name : ""] as [string, string]),
        );
      } catch {
        return new Map<string, string>();
      }
    };
    if (which === "sequences") return (sequences ??= await read());
    return (circuits ??= await read());
  };
  const out: string[] = [];
  for (const key of keys) {
    const parsed = parseKey(key);
    if (!parsed) {
      out.push(key);
      continue;
    }
    const { scope, id } = parsed;
    if (scope === "global") out.push(t("journal.scopeGlobal"));
    else if (scope === "app") out.push(t("journal.scopeApp"));
    else if (scope === "hunt") out.push(t("journal.scopeHunt"));
    else if (scope === "sequence") out.push(t("journal.scopeSequence", { name: (await names("sequences")).get(id) || id }));
    else if (scope === "circuit_sequence") {
      const seq = id.slice(id.lastIndexOf("_") + 1);
      out.push(t("journal.scopeSequence", { name: (await names("sequences")).get(seq) || id }));
    } else if (scope === "circuit") out.push(t("journal.scopeCircuit", { name: (await names("circuits")).get(id) || id }));
    else if (scope === "dungeon") out.push(t("journal.scopeDungeon", { name: id }));
    else out.push(t("journal.scopeZaapTour", { name: id }));
  }
  return out;
}

export const cloudSettingsSync = new SettingsSync();
