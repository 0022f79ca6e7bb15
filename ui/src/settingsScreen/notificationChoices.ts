// The user's notification channels: what the tab shows for each row, and the saves to the maker's
// service, one after another, each confirmed by the service's answer before it becomes the
// reference the tab falls back to.
import { emitJournalEvent } from "../journal/emit";
import { effectiveChoice, type ChoosableKind } from "../notifications/channels";
import { apiRequest } from "../service/http";
import { useAccountStore } from "../stores/account";

export type Channel = "none" | "email" | "discord";
export type PrivateMode = "none" | "auto" | "discord";
export interface NotificationChoices {
  sessionRecap?: Channel;
  sessionWaiting?: Channel;
  auctionSales?: Channel;
  privateMessages?: { mode: PrivateMode; copyToDiscord: boolean };
}
export type ChoiceKey = keyof NotificationChoices;

export const CHANNEL_ROWS: readonly ChoosableKind[] = ["sessionRecap", "sessionWaiting", "auctionSales"];
export const CHOICES_STORAGE_PREFIX = "pellmora.notificationChoices.";
export const choiceTimings = { quietMs: 30_000, requestMs: 30_000 };

const CHANNELS: readonly string[] = ["none", "email", "discord"];
const MODES: readonly string[] = ["none", "auto", "discord"];

/** Known keys and values only. */
export function cleanChoices(v: unknown): NotificationChoices {
  const out: NotificationChoices = {};
  if (!v || typeof v !== "object") return out;
  const o = v as Record<string, unknown>;
  for (const k of CHANNEL_ROWS) if (typeof o[k] === "string" && CHANNELS.includes(o[k] as string)) out[k] = o[k] as Channel;
  const pm = o.privateMessages as Record<string, unknown> | undefined;
  if (pm && typeof pm === "object" && typeof pm.mode === "string" && MODES.includes(pm.mode)) out.privateMessages = { mode: pm.mode as PrivateMode, copyToDiscord: pm.copyToDiscord === true };
  return out;
}

export const shownChannel = (kind: ChoosableKind, choices: NotificationChoices, discordLinked: boolean | null): Channel => effectiveChoice(kind, choices[kind], discordLinked);

/** The private-messages row: its mode and the copy switch (shown with "auto" only). */
export function shownPrivate(choices: NotificationChoices, discordLinked: boolean | null): { mode: PrivateMode; copyToDiscord: boolean } {
  const fallback: PrivateMode = discordLinked ? "discord" : "auto";
  const stored = choices.privateMessages;
  if (!stored) return { mode: fallback, copyToDiscord: false };
  if (stored.mode === "discord" && discordLinked === false) return { mode: fallback, copyToDiscord: false };
  return { mode: stored.mode, copyToDiscord: stored.mode === "auto" && stored.copyToDiscord };
}

// ---------------------------------------------------------------------------------------------
// Saving

let reference: NotificationChoices | null = null;
let pending = 0;
let lastChangeAt = -Infinity;
let queue: Promise<unknown> = Promise.resolve();

const storageKey = (account: string) => `${CHOICES_STORAGE_PREFIX}${account}`;
const account = () => useAccountStore.getState().user?.id ?? null;

function storeLocally(id: string, choices: NotificationChoices): void {
  try {
    localStorage.setItem(storageKey(id), JSON.stringify(choices));
  } catch {
    // the local copy only fills the rows before the service answers
  }
}

/** At start, the copy of this account kept on this computer, until the service answers. */
export function loadLocalChoices(): void {
  const id = account();
  if (!id) return;
  try {
    const raw = localStorage.getItem(storageKey(id));
    if (raw === null) return;
    reference = cleanChoices(JSON.parse(raw));
    useAccountStore.getState().setNotificationChoices(reference);
  } catch {
    // an unreadable copy is ignored
  }
}

/** Choices from the service's account data: ignored while a save runs and 30 s after the last change. */
export function acceptServiceChoices(v: unknown, now = Date.now()): boolean {
  if (pending > 0 || now - lastChangeAt < choiceTimings.quietMs) return false;
  reference = cleanChoices(v);
  useAccountStore.getState().setNotificationChoices(reference);
  const id = account();
  if (id) storeLocally(id, reference);
  return true;
}

const LABEL_KEYS: Record<ChoiceKey, string> = {
  sessionRecap: "settings.notifications.sessionRecap.title",
  sessionWaiting: "settings.notifications.sessionWaiting.title",
  auctionSales: "settings.notifications.auctionSales.title",
  privateMessages: "settings.notifications.privateMessages.title",
};

/**
 * Shows the choice at once and saves it after the saves before it. Resolves true when the service
 * took it; false when it failed (the reference comes back when nothing else is pending).
 */
export function saveNotificationChoice<K extends ChoiceKey>(key: K, value: NonNullable<NotificationChoices[K]>, now = Date.now): Promise<boolean> {
  const id = account();
  const shown = useAccountStore.getState().notificationChoices;
  if (!id || !shown) return Promise.resolve(false);
  lastChangeAt = now();
  pending += 1;
  useAccountStore.getState().setNotificationChoices({ ...cleanChoices(shown), [key]: value });
  const run = queue.then(async () => {
    try {
      const answer = await apiRequest<{ choices?: unknown }>("/user/notifications", { method: "PUT", body: JSON.stringify({ patch: { [key]: value } }), timeoutMs: choiceTimings.requestMs });
      pending -= 1;
      if (account() !== id) return true;
      const before = reference;
      reference = cleanChoices(answer?.choices);
      storeLocally(id, reference);
      if (JSON.stringify(before?.[key]) !== JSON.stringify(reference[key])) emitJournalEvent("appSettingsChanged", { sections: [LABEL_KEYS[key]] });
      if (pending === 0) useAccountStore.getState().setNotificationChoices(reference);
      return true;
    } catch (err) {
      pending -= 1;
      console.warn("⚠️ Choix de notification non enregistré :", err);
      if (pending === 0 && account() === id) useAccountStore.getState().setNotificationChoices(reference ?? {});
      return false;
    }
  });
  queue = run.catch(() => undefined);
  return run;
}

export function resetNotificationChoicesForTests(): void {
  reference = null;
  pending = 0;
  lastChangeAt = -Infinity;
  queue = Promise.resolve();
}
