// The cloud copies of the account's sequences and circuits (`cloudSequencesSync`,
// `cloudCircuitsSync`): one design for both. A local edit schedules a push 30 s later; a push is
// a PUT of the whole document guarded by the last version tag; a 412 pulls, merges locally and
// pushes again; the first exchange pulls with If-None-Match; a poller catches edits made behind
// the copy's back. Content is compared by fingerprint: nothing is sent twice, an empty local
// library never replaces a non-empty cloud one unless the user deleted something. Every step
// re-checks the generation after each await: a `reset` (account switch) ends it silently.
import { backendApi } from "../api/backend";
import { t } from "../i18n";
import { emitJournalEvent } from "../journal/emit";
import { emptyCircuitsFingerprints, emptySequencesFingerprint, fingerprint } from "./canonical";
import { CopyTimers, waitUntil } from "./copyTimers";
import { errorMessage, isRejected, PreconditionFailedError } from "./errors";
import { writeReceivedSchedules } from "./receivedSchedules";
import { getDocument, putDocument } from "./requests";
import { marks } from "./storage";
import { cloudSyncTimings } from "./timings";

type Json = Record<string, unknown>;
type Kind = "sequences" | "circuits";

const list = (v: unknown): Json[] => (Array.isArray(v) ? (v as Json[]) : []);

/** Thrown when the generation changed under a step: the step ends without writing. */
class Superseded extends Error {}

interface KindTraits {
  name: string;
  prefix: string;
  path: string;
  idKey: string;
  journal: { overwritten: string; delayed: string; notSaved: string; updated: string };
  mtime(): Promise<number>;
  load(): Promise<Json>;
  save(doc: Json, expectedMtimeMs: number): Promise<void>;
  emptyFingerprints(): Promise<string[]>;
  entity: string;
}

const TRAITS: Record<Kind, KindTraits> = {
  sequences: {
    name: "cloudSequencesSync",
    prefix: "cloudSequences",
    path: "/user/sequences",
    idKey: "sequenceId",
    entity: "séquences user",
    journal: { overwritten: "sequenceOverwritten", delayed: "sequenceSyncDelayed", notSaved: "sequenceNotSaved", updated: "sequencesUpdatedFromOtherDevice" },
    mtime: async () => Number(await backendApi.sequencesMtimeMs()) || 0,
    load: async () => ({ sequences: list(((await backendApi.loadSequencesBlob()) as Json | null)?.sequences) }),
    save: (doc, m) => backendApi.saveSequencesBlob(doc, m, true),
    emptyFingerprints: async () => [await emptySequencesFingerprint()],
  },
  circuits: {
    name: "cloudCircuitsSync",
    prefix: "cloudCircuits",
    path: "/user/circuits",
    idKey: "circuitId",
    entity: "circuits",
    journal: { overwritten: "circuitOverwritten", delayed: "circuitSyncDelayed", notSaved: "circuitNotSaved", updated: "circuitsUpdatedFromOtherDevice" },
    mtime: async () => Number(await backendApi.circuitsMtimeMs()) || 0,
    load: async () => {
      const blob = ((await backendApi.loadCircuitsBlob()) as Json | null) ?? {};
      return { circuits: list(blob.circuits), dungeonSchedules: list(blob.dungeonSchedules) };
    },
    save: (doc, m) => backendApi.saveCircuitsBlob(doc, m),
    emptyFingerprints: emptyCircuitsFingerprints,
  },
};

export interface CanApply {
  (): Promise<boolean>;
}

export class LibrarySync {
  private readonly k: KindTraits;
  private readonly timers = new CopyTimers();
  private flushing = false;
  private flushRequestedWhileBusy = false;
  private bootstrapped = false;
  private bootstrapping = false;
  private rejectedHash: string | null = null;
  private delayReported = false;
  private overwriteReported = false;
  private generation = 0;
  /** Sequences: rejection reports already written (report key → ids). */
  private readonly reports = new Map<string, string[]>();
  /** Circuits: the last full GET answered a tag without dungeon schedules. */
  private cloudLacksDungeonSchedules = false;

  constructor(readonly kind: Kind) {
    this.k = TRAITS[kind];
  }

  // -- marks
  private key(name: string): string {
    return `${this.k.prefix}.${name}`;
  }
  private get tag(): string | null {
    return marks.get(this.key("etag"));
  }
  private setTag(tag: string | null): void {
    marks.setTag(this.key("etag"), tag);
  }
  private get dungeonAgreed(): boolean {
    return this.kind === "circuits" && marks.has(this.key("dungeonAgreed"));
  }
  private agreeDungeons(): void {
    if (this.kind === "circuits") marks.set(this.key("dungeonAgreed"), "1");
  }

  private live(gen: number): void {
    if (gen !== this.generation) throw new Superseded();
  }

  private isEmpty(doc: Json): boolean {
    if (this.kind === "sequences") return list(doc.sequences).length === 0;
    return list(doc.circuits).length === 0 && list(doc.dungeonSchedules).length === 0;
  }
  private ids(doc: Json): string[] {
    return list(doc[this.kind]).map((e) => String(e[this.k.idKey]));
  }
  /** The form that travels: circuits carry their dungeon schedules only once the service agreed. */
  private sentForm(doc: Json): Json {
    if (this.kind === "sequences") return { sequences: list(doc.sequences) };
    return this.dungeonAgreed ? doc : { circuits: list(doc.circuits) };
  }
  /** A GET answer as a document: sequences, or circuits with dungeon schedules when the service carries them. */
  private received(body: Json): Json {
    if (this.kind === "sequences") return { sequences: list(body.sequences) };
    if (body.dungeonSchedulesIncluded === true && Array.isArray(body.dungeonSchedules)) return { circuits: list(body.circuits), dungeonSchedules: body.dungeonSchedules };
    return { circuits: list(body.circuits) };
  }
  private hasExtra(local: Json, cloud: Json): boolean {
    const known = new Set(this.ids(cloud));
    return this.ids(local).some((id) => !known.has(id));
  }

  isBootstrapped(): boolean {
    return this.bootstrapped;
  }
  /** Whether a push is wanted or on its way (the grouped flushes and tests read it). */
  isPending(): boolean {
    return marks.has(this.key("dirty")) || this.timers.waiting || this.flushing;
  }

  // -- scheduling
  scheduleFlush(): void {
    marks.set(this.key("dirty"), "1");
    this.timers.restart(cloudSyncTimings.libraryFlushMs, () => {
      if (this.flushing) this.flushRequestedWhileBusy = true;
      else void this.doFlush();
    });
  }

  allowEmptyPushOnce(): void {
    marks.set(this.key("emptyOk"), "1");
  }

  /** Push now: waits for the first exchange (at most 5 s) and for a running exchange. */
  async flush(): Promise<void> {
    const gen = this.generation;
    if (!(await waitUntil(() => this.bootstrapped, cloudSyncTimings.bootstrapWaitMs))) {
      console.warn(`⚠️ ${this.k.name}.flush : bootstrap pas terminé après 5s — flush abandonné (protection anti-wipe).`);
      return;
    }
    if (gen !== this.generation) return;
    this.timers.cancel();
    await waitUntil(() => !this.flushing, Number.POSITIVE_INFINITY);
    if (gen !== this.generation) return;
    await this.doFlush();
  }

  startPoller(): void {
    this.timers.startPoller(() => void this.poll());
  }
  stopPoller(): void {
    this.timers.stopPoller();
  }

  private async poll(): Promise<void> {
    try {
      if (!this.bootstrapped) return void (await this.bootstrap().catch((err: unknown) => console.warn(`⚠️ ${this.k.name}.bootstrap :`, err)));
      const m = await this.k.mtime();
      if (m > marks.number(this.key("lastSyncMtime")) || marks.has(this.key("dirty"))) this.scheduleFlush();
    } catch (err) {
      console.warn("⚠️ mtime poll failed:", err);
    }
  }

  reset(): void {
    this.timers.cancel();
    this.timers.stopPoller();
    this.flushing = false;
    this.flushRequestedWhileBusy = false;
    this.bootstrapped = false;
    this.bootstrapping = false;
    this.rejectedHash = null;
    this.delayReported = false;
    this.overwriteReported = false;
    this.cloudLacksDungeonSchedules = false;
    this.reports.clear();
    this.generation++;
    for (const name of ["etag", "lastSyncedHash", "lastSyncMtime", "dirty", "emptyOk", ...(this.kind === "circuits" ? ["dungeonAgreed"] : [])]) marks.remove(this.key(name));
  }

  // -- the push
  async doFlush(): Promise<void> {
    if (!this.bootstrapped) {
      console.warn(`⚠️ ${this.k.name}.doFlush : bootstrap pas encore terminé — flush ignoré.`);
      return;
    }
    if (this.flushing) {
      this.flushRequestedWhileBusy = true;
      return;
    }
    const gen = this.generation;
    this.flushing = true;
    try {
      await this.push(gen);
    } catch (err) {
      if (!(err instanceof Superseded)) console.warn(`⚠️ ${this.k.name} flush failed:`, err);
    } finally {
      if (gen === this.generation) {
        this.flushing = false;
        if (this.flushRequestedWhileBusy) {
          this.flushRequestedWhileBusy = false;
          this.scheduleFlush();
        }
      }
    }
  }

  private async push(gen: number): Promise<void> {
    const m = await this.k.mtime();
    this.live(gen);
    const local = await this.k.load();
    this.live(gen);
    if (!this.isEmpty(local)) marks.remove(this.key("emptyOk"));
    const f = await fingerprint(local);
    this.live(gen);
    if (f === marks.get(this.key("lastSyncedHash"))) {
      marks.set(this.key("lastSyncMtime"), String(m));
      marks.remove(this.key("dirty"));
      return;
    }
    if (f === this.rejectedHash) return;
    if (this.isEmpty(local) && marks.has(this.key("lastSyncedHash")) && !marks.has(this.key("emptyOk"))) {
      console.warn(
        `⚠️ ${this.k.name}.flush : refus de push d'un blob vide. Le local est vide mais on avait déjà sync auparavant — corruption probable. Pour bypass : localStorage.removeItem('${this.key("lastSyncedHash")}') + reload.`,
      );
      return;
    }
    try {
      await this.send(gen, local, f, this.tag);
    } catch (err) {
      if (err instanceof Superseded) throw err;
      if (err instanceof PreconditionFailedError) return this.mergeAfterConflict(gen, f);
      this.reportFailure(err, f);
    }
  }

  /** PUT of the local document, then the marks of a successful push. */
  private async send(gen: number, local: Json, f: string, tag: string | null): Promise<void> {
    const form = this.sentForm(local);
    const body = this.kind === "sequences" ? { ...form, schedulesIncluded: true, acceptsPartial: true } : form;
    const answer = await putDocument(this.k.path, body, tag);
    this.live(gen);
    if (this.kind === "sequences") return this.afterSequencesPush(gen, local, f, answer);
    return this.afterCircuitsPush(gen, local, form, f, answer);
  }

  private async afterSequencesPush(gen: number, local: Json, f: string, answer: { etag: string | null; body: Json }): Promise<void> {
    const names = new Map(list(local.sequences).map((s) => [String(s.sequenceId), typeof s.name === "string" ? s.name : ""]));
    const rejected = list(answer.body.rejected)
      .filter((r) => typeof r.sequenceId === "string" && names.has(r.sequenceId))
      .map((r) => ({ id: r.sequenceId as string, reason: typeof r.reason === "string" ? r.reason : "rejected", limit: typeof r.limit === "number" ? r.limit : null }));
    const refused = new Set(rejected.map((r) => r.id));
    if (refused.size > 0) {
      try {
        await backendApi.markSequencesPending([...refused]);
      } catch (err) {
        this.live(gen);
        console.warn("⚠️ cloudSequencesSync : remarquage des séquences refusées échoué —", err);
        this.setTag(answer.etag);
        marks.set(this.key("dirty"), "1");
        return;
      }
      this.live(gen);
    }
    const synced = [...names.keys()].filter((id) => !refused.has(id));
    if (synced.length > 0) {
      await backendApi.markSequencesSynced(synced).catch((err: unknown) => console.warn("⚠️ cloudSequencesSync : marquage post-envoi échoué —", err));
      this.live(gen);
    }
    const m2 = await this.k.mtime();
    this.live(gen);
    this.recordPushed(answer.etag, f, m2, false);
    this.reportRejected(rejected.map((r) => ({ ...r, name: names.get(r.id) ?? "" })));
  }

  private async afterCircuitsPush(gen: number, local: Json, sent: Json, f: string, answer: { etag: string | null; body: Json }): Promise<void> {
    const ids = this.ids(local);
    if (ids.length > 0) {
      await backendApi.markCircuitsSynced(ids).catch((err: unknown) => console.warn("⚠️ cloudCircuitsSync : marquage post-envoi échoué —", err));
      this.live(gen);
    }
    const m2 = await this.k.mtime();
    this.live(gen);
    const included = answer.body.dungeonSchedulesIncluded === true;
    if (included) this.agreeDungeons();
    const partial = list(sent.dungeonSchedules).length > 0 && !included;
    const hash = partial ? await fingerprint({ circuits: list(local.circuits) }) : f;
    this.live(gen);
    this.recordPushed(answer.etag, hash, m2, partial);
  }

  private recordPushed(etag: string | null, hash: string, mtime: number, keepDirty: boolean): void {
    this.setTag(etag);
    marks.set(this.key("lastSyncedHash"), hash);
    marks.set(this.key("lastSyncMtime"), String(mtime));
    this.rejectedHash = null;
    this.delayReported = false;
    this.overwriteReported = false;
    if (keepDirty) marks.set(this.key("dirty"), "1");
    else marks.remove(this.key("dirty"));
    marks.remove(this.key("emptyOk"));
  }

  /** Someone else pushed first: pull the cloud's document, merge it here, push the extras later. */
  private async mergeAfterConflict(gen: number, f: string): Promise<void> {
    const m3 = await this.k.mtime();
    this.live(gen);
    const answer = await getDocument(this.k.path, null);
    this.live(gen);
    let cloud: Json | null = null;
    if (answer.status === "ok") {
      cloud = this.received(answer.body);
      await this.saveReceived(gen, cloud, m3);
    }
    const after = await this.k.load();
    this.live(gen);
    const fAfter = await fingerprint(after);
    const s = this.hasExtra(after, cloud ?? {}) ? await fingerprint(cloud ?? this.emptyDoc()) : fAfter;
    const m = await this.k.mtime();
    this.live(gen);
    this.setTag(answer.status === "ok" ? answer.etag : null);
    marks.set(this.key("lastSyncedHash"), s);
    marks.set(this.key("lastSyncMtime"), String(m));
    if (fAfter !== f && !this.overwriteReported) {
      this.overwriteReported = true;
      emitJournalEvent(this.k.journal.overwritten);
    }
    this.scheduleFlush();
  }

  private emptyDoc(): Json {
    return this.kind === "sequences" ? { sequences: [] } : { circuits: [] };
  }

  /** Saves a received document, then its schedules (the blob save leaves them out). */
  private async saveReceived(gen: number, cloud: Json, expectedMtimeMs: number): Promise<void> {
    if (this.kind === "circuits" && Array.isArray(cloud.dungeonSchedules)) this.agreeDungeons();
    await this.k.save(cloud, expectedMtimeMs);
    this.live(gen);
    const reloaded = await this.k.load();
    this.live(gen);
    await writeReceivedSchedules(this.kind, cloud, reloaded, this.dungeonAgreed);
    this.live(gen);
  }

  private reportFailure(err: unknown, f: string): void {
    if (isRejected(err)) {
      this.rejectedHash = f;
      this.delayReported = false;
      const code = this.kind === "circuits" && err.code === "invalid_dungeon_schedules" ? "dungeonScheduleNotSaved" : this.k.journal.notSaved;
      emitJournalEvent(code, undefined, { detail: err.message });
      console.warn(`⚠️ ${this.k.name} : envoi refusé par le serveur —`, err.message);
      return;
    }
    if (!this.delayReported) {
      this.delayReported = true;
      emitJournalEvent(this.k.journal.delayed, undefined, { detail: errorMessage(err) });
    }
    console.warn(`⚠️ ${this.k.name} flush failed:`, err);
  }

  /** One journal entry per distinct set of refused sequences. */
  private reportRejected(rejected: { id: string; reason: string; limit: number | null; name: string }[]): void {
    const refused = new Set(rejected.map((r) => r.id));
    for (const [key, ids] of [...this.reports]) if (!ids.some((id) => refused.has(id))) this.reports.delete(key);
    const tooLong = rejected.filter((r) => r.reason === "too_many_steps" && r.limit !== null);
    const other = rejected.filter((r) => !tooLong.includes(r));
    for (const [group, entries] of [["tooLong", tooLong], ["other", other]] as const) {
      if (entries.length === 0) continue;
      const key = `${group}|${entries.map((e) => `${e.id}:${e.reason}`).sort().join(",")}`;
      if (this.reports.has(key)) continue;
      this.reports.set(key, entries.map((e) => e.id));
      const names = entries.map((e) => (e.name ? t("journal.sequenceNameQuoted", { name: e.name }) : t("journal.entityNameless"))).join(", ");
      if (group === "tooLong") emitJournalEvent("sequenceRejectedTooLong", { names, max: entries[0].limit, count: entries.length });
      else emitJournalEvent("sequenceRejected", { names, count: entries.length }, { detail: [...new Set(entries.map((e) => e.reason))].sort().join(", ") });
      console.warn("⚠️ cloudSequencesSync : séquences refusées par le serveur —", key);
    }
  }

  // -- the first exchange
  async bootstrap(): Promise<void> {
    if (this.bootstrapped || this.bootstrapping) return;
    const gen = this.generation;
    this.bootstrapping = true;
    try {
      await this.firstExchange(gen);
    } catch (err) {
      if (!(err instanceof Superseded)) {
        console.warn(`⚠️ ${this.k.name} bootstrap failed:`, err);
        throw err;
      }
    } finally {
      if (gen === this.generation) this.bootstrapping = false;
    }
  }

  private async firstExchange(gen: number): Promise<void> {
    const m0 = await this.k.mtime();
    this.live(gen);
    const sendsTag = this.kind === "sequences" || this.dungeonAgreed;
    let answer = await getDocument(this.k.path, sendsTag ? this.tag : null);
    this.live(gen);
    if (answer.status === "unchanged") {
      const local = await this.k.load();
      this.live(gen);
      const synced = marks.get(this.key("lastSyncedHash"));
      const empties = await this.k.emptyFingerprints();
      if (!(this.isEmpty(local) && synced !== null && !empties.includes(synced) && !marks.has(this.key("emptyOk")))) {
        this.bootstrapped = true;
        if (marks.has(this.key("dirty"))) this.scheduleFlush();
        return;
      }
      console.warn(`⚠️ ${this.k.name}.bootstrap : base locale vide alors qu'une bibliothèque non vide était déjà synchronisée sur ce poste — restauration depuis le cloud au lieu du 304.`);
      answer = await getDocument(this.k.path, null);
      this.live(gen);
    }
    let pushFailed = false;
    const cloud = answer.status === "ok" ? this.received(answer.body) : null;
    if (this.kind === "circuits" && answer.status === "ok") this.cloudLacksDungeonSchedules = answer.etag !== null && cloud !== null && !Array.isArray(cloud.dungeonSchedules);
    if (answer.status === "ok" && cloud && (answer.etag !== null || !this.isEmpty(cloud))) {
      const dirty = marks.has(this.key("dirty"));
      if (dirty) {
        const local = await this.k.load();
        this.live(gen);
        const [fl, fc] = await Promise.all([fingerprint(this.sentForm(local)), fingerprint(this.sentForm(cloud))]);
        this.live(gen);
        if (fl !== fc) {
          this.bootstrapped = true;
          this.scheduleFlush();
          return;
        }
      }
      await this.saveReceived(gen, cloud, m0);
      // the document as stored here (schedules written back, fields in the backend's form) is
      // what the next push compares, unless entries of this computer remain to be sent
      const local = await this.k.load();
      this.live(gen);
      const extra = this.hasExtra(local, cloud);
      const hash = await fingerprint(extra ? cloud : local);
      this.live(gen);
      this.setTag(answer.etag);
      marks.set(this.key("lastSyncedHash"), hash);
      if (extra || dirty) this.scheduleFlush();
    } else {
      if (this.kind === "circuits") this.agreeDungeons();
      const local = await this.k.load();
      this.live(gen);
      if (this.isEmpty(local)) {
        console.warn(
          `⚠️ ${this.k.name}.bootstrap : cloud et local vides — pas de push (anti-wipe). Si tu as des ${this.k.entity} sur une autre machine, ne lance pas l'app ici sans push depuis l'autre poste.`,
        );
        marks.set(this.key("lastSyncedHash"), await fingerprint(local));
        this.bootstrapped = true;
        return;
      }
      const f = await fingerprint(local);
      this.live(gen);
      try {
        await this.send(gen, local, f, null);
        if (this.kind === "circuits" && marks.has(this.key("dirty"))) this.scheduleFlush();
      } catch (err) {
        if (err instanceof Superseded) throw err;
        pushFailed = true;
        this.reportFailure(err, f);
        marks.set(this.key("lastSyncedHash"), this.kind === "sequences" ? (await this.k.emptyFingerprints())[0] : await fingerprint({ circuits: [] }));
      }
    }
    if (!pushFailed) {
      const m = await this.k.mtime();
      this.live(gen);
      marks.set(this.key("lastSyncMtime"), String(m));
    }
    this.bootstrapped = true;
  }

  // -- another device's version
  async noteCloudVersion(version: string | null, canApply: CanApply): Promise<void> {
    const meaningfulTag = this.kind === "sequences" || this.dungeonAgreed || this.cloudLacksDungeonSchedules;
    if (!this.bootstrapped || this.flushing || this.timers.waiting || this.flushRequestedWhileBusy || marks.has(this.key("dirty")) || version === null) return;
    if (meaningfulTag && version === this.tag) return;
    const gen = this.generation;
    this.flushing = true;
    try {
      const m = await this.k.mtime();
      this.live(gen);
      if (m > marks.number(this.key("lastSyncMtime")) || !(await canApply())) return;
      this.live(gen);
      const before = await this.k.load();
      this.live(gen);
      const fBefore = await fingerprint(before);
      const answer = await getDocument(this.k.path, meaningfulTag ? this.tag : null);
      this.live(gen);
      if (answer.status !== "ok" || !this.bootstrapped || this.timers.waiting || this.flushRequestedWhileBusy || marks.has(this.key("dirty")) || !(await canApply())) return;
      this.live(gen);
      const now = await this.k.load();
      this.live(gen);
      const present = new Set(this.ids(now));
      if (this.ids(before).some((id) => !present.has(id))) return;
      const cloud = this.received(answer.body);
      await this.saveReceived(gen, cloud, m);
      const after = await this.k.load();
      this.live(gen);
      const fAfter = await fingerprint(after);
      const extra = this.hasExtra(after, cloud);
      marks.set(this.key("lastSyncedHash"), extra ? await fingerprint(cloud) : fAfter);
      marks.set(this.key("lastSyncMtime"), String(await this.k.mtime()));
      this.live(gen);
      this.setTag(answer.etag);
      if (extra) this.scheduleFlush();
      if (fAfter !== fBefore) emitJournalEvent(this.k.journal.updated);
    } catch (err) {
      if (!(err instanceof Superseded)) console.warn(`⚠️ ${this.k.name}.noteCloudVersion :`, err);
    } finally {
      if (gen === this.generation) {
        this.flushing = false;
        if (this.flushRequestedWhileBusy) {
          this.flushRequestedWhileBusy = false;
          this.scheduleFlush();
        }
      }
    }
  }
}

export const cloudSequencesSync = new LibrarySync("sequences");
export const cloudCircuitsSync = new LibrarySync("circuits");
