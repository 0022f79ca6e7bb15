// When the cloud copies of sequences and circuits start: once per account, when the account is
// current, its session start has begun and the components are ready. The copies themselves
// register their parts here.
import { withLimit } from "../boot/gauge";
import { isCurrentAccount } from "../stores/account";

interface CopyPart {
  bootstrap(): Promise<void>;
  startPoller(): void;
}
export interface CloudCopyParts {
  sequences: CopyPart;
  circuits: CopyPart;
  pruning: { start(): void; requestPass(): void };
  /** Flushes every pending cloud copy (sign-out, quit). */
  flushAll(): Promise<void>;
}
export const cloudCopies: { parts: Partial<CloudCopyParts> } = { parts: {} };
export const cloudTimings = { flushMs: 2_000 };

export class CloudCopiesGate {
  private began: string | null = null;
  private ready = false;
  private startedFor: string | null = null;

  constructor(
    private readonly parts: () => Partial<CloudCopyParts> = () => cloudCopies.parts,
    private readonly current: (id: string) => boolean = isCurrentAccount,
  ) {}

  /** The account's session start has begun. */
  sessionBegan(accountId: string): void {
    this.began = accountId;
    this.check();
  }
  /** The root passes the component bootstrap's "ready" whenever it changes. */
  setComponentsReady(ready: boolean): void {
    this.ready = ready;
    this.check();
  }
  /** Account state reset: forget which account the copies were started for. */
  reset(): void {
    this.began = null;
    this.startedFor = null;
  }
  startedForAccount(): string | null {
    return this.startedFor;
  }
  /** The parts registered after the copies were due: they start now for the current account. */
  partsRegistered(): void {
    if (this.startedFor === null) return;
    this.startedFor = null;
    this.check();
  }

  private check(): void {
    const id = this.began;
    if (!id || !this.ready || this.startedFor === id || !this.current(id)) return;
    this.startedFor = id;
    const p = this.parts();
    const circuitsBoot = p.circuits?.bootstrap().catch((err: unknown) => console.warn("⚠️ cloudCircuitsSync.bootstrap :", err));
    void p.sequences?.bootstrap().catch((err: unknown) => console.warn("⚠️ cloudSequencesSync.bootstrap :", err));
    p.sequences?.startPoller();
    p.circuits?.startPoller();
    p.pruning?.start();
    void Promise.resolve(circuitsBoot).then(() => p.pruning?.requestPass());
  }
}

export const cloudGate = new CloudCopiesGate();

/** Flushes every cloud copy, at most 2 s; errors are ignored. */
export async function flushAllCloudSyncs(): Promise<void> {
  const flush = cloudCopies.parts.flushAll;
  if (!flush) return;
  await withLimit(flush().catch(() => {}), cloudTimings.flushMs);
}
