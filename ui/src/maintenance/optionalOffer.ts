// The optional update offer: a non-mandatory, confirmed update that waited 24 hours in this page
// opens the launch dialog once the application is idle and the user has not touched it for two
// minutes (at once when the bot has just stopped). Dismissing it snoozes it for 30 minutes.
import { useSyncExternalStore } from "react";
import { useAppStore, type UpdateOffer } from "../stores/app";
import { lastActivityAt } from "./activity";
import { useBusyStore, isAppBusy, type BotState } from "./busy";
import { isConfirmed } from "./update";

export const offerTimings = { eligibleAfterMs: 86_400_000, evaluateMs: 15_000, idleMs: 120_000, snoozeMs: 1_800_000 };

export interface OfferWorld {
  offer: UpdateOffer | null;
  busy: boolean;
  lastActivity: number;
  now: number;
}

export class OptionalOffer {
  private readonly firstSeen = new Map<string, number>();
  private botJustStopped = false;
  private snoozeUntil = 0;
  private active = false;
  private readonly listeners = new Set<() => void>();

  isActive = (): boolean => this.active;
  subscribe = (f: () => void): (() => void) => (this.listeners.add(f), () => void this.listeners.delete(f));

  /** Eligible: not mandatory, seen 24 h ago in this page, and confirmed by the store or the updater. */
  eligible(offer: UpdateOffer | null, now: number): boolean {
    if (!offer || offer.mandatory) return false;
    if (!this.firstSeen.has(offer.targetVersion)) this.firstSeen.set(offer.targetVersion, now);
    if (now - this.firstSeen.get(offer.targetVersion)! < offerTimings.eligibleAfterMs) return false;
    return offer.confirmed || isConfirmed(offer.targetVersion);
  }

  evaluate(w: OfferWorld): void {
    if (this.active) {
      if (!w.offer) this.dismiss(w.now);
      return;
    }
    if (w.now < this.snoozeUntil) return;
    if (!this.eligible(w.offer, w.now)) {
      this.botJustStopped = false;
      return;
    }
    if (w.busy) return;
    if (w.now - w.lastActivity < offerTimings.idleMs && !this.botJustStopped) return;
    this.botJustStopped = false;
    this.setActive(true);
  }

  /** The bot reached "stopped": the next evaluation need not wait for the user to be idle. */
  botChanged(previous: BotState, next: BotState, offer: UpdateOffer | null, now: number): void {
    if (next === "stopped" && previous !== "stopped" && this.eligible(offer, now)) this.botJustStopped = true;
  }

  dismiss(now: number): void {
    if (!this.active) return;
    this.setActive(false);
    this.snoozeUntil = now + offerTimings.snoozeMs;
  }

  private setActive(v: boolean): void {
    this.active = v;
    for (const f of this.listeners) f();
  }
}

export const optionalOffer = new OptionalOffer();
let started = false;

/** Started once by the root: a timer, the application store and the bot's state drive it. */
export function startOptionalOffer(clock: () => number = Date.now): void {
  if (started) return;
  started = true;
  const world = (): OfferWorld => {
    const app = useAppStore.getState();
    return { offer: app.updateAvailable, busy: isAppBusy() || !!app.maintenanceShutdown, lastActivity: lastActivityAt(), now: clock() };
  };
  const run = () => optionalOffer.evaluate(world());
  setInterval(run, offerTimings.evaluateMs);
  useAppStore.subscribe(run);
  useBusyStore.subscribe((s, prev) => {
    if (s.botState === prev.botState) return run();
    optionalOffer.botChanged(prev.botState, s.botState, useAppStore.getState().updateAvailable, clock());
    run();
  });
}

export const useOptionalOfferActive = (): boolean => useSyncExternalStore(optionalOffer.subscribe, optionalOffer.isActive);
