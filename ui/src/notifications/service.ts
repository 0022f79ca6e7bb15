// Session notifications while an account is signed in: the recap of every ended route session
// when a run stops, and a run waiting for the player; delivered by the Notifier.
import { backendApi } from "../api/backend";
import { apiRequest, ensureDeviceId, HttpError } from "../service/http";
import { registerAccountService } from "../auth/services";
import { t } from "../i18n";
import { emitJournalEvent, journalComposers } from "../journal/emit";
import { useAccountStore } from "../stores/account";
import { interruptView } from "../bot/interruptView";
import { autoPauseKind, isInterruptionHeld, useBotStore } from "../bot/store";
import { channelFor, type ChannelFacts } from "./channels";
import { Notifier, PATH, type Kind, type Notification } from "./delivery";
import { recapMessage, waitingMessage, type RecapFacts } from "./messages";

type Row = Record<string, unknown>;

// ---- the stop-history signal: the sessions read when a run stops (the uploads reuse it)
type StoppedHistory = { runStartedAt: number; sessions: Row[] };
const stoppedListeners = new Set<(h: StoppedHistory) => void>();
export function onStoppedHistory(listener: (h: StoppedHistory) => void): () => void {
  stoppedListeners.add(listener);
  return () => stoppedListeners.delete(listener);
}

/** ISO or "YYYY-MM-DD HH:MM:SS" times of the sessions database as epoch ms (NaN when unreadable). */
export const timeOf = (v: unknown): number => (typeof v === "string" ? Date.parse(v.includes("T") ? v : `${v.replace(" ", "T")}Z`) : typeof v === "number" ? v : NaN);

/** The route sessions of a run: sequence and circuit sessions ended at or after the run's start. */
export function endedRouteSessions(rows: Row[], runStartedAt: number): Row[] {
  return rows.filter((r) => (r.type === "sequence" || r.type === "circuit") && timeOf(r.ended_at) >= runStartedAt);
}

export function recapFacts(r: Row): RecapFacts {
  const n = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);
  return {
    sessionId: String(r.id),
    type: r.type === "circuit" ? "circuit" : "sequence",
    name: typeof r.name === "string" ? r.name : "",
    status: typeof r.status === "string" ? r.status : "",
    endedAt: timeOf(r.ended_at),
    playedS: n(r.played_s ?? r.duration_s),
    kamasObtained: n(r.kamas_value) + n(r.loot_value) + n(r.combat_kamas_won),
    kamasSpent: n(r.kamas_spent),
    experience: n(r.experience_gained),
    combats: n(r.combat_count),
  };
}

export const notifications = { facts: (): ChannelFacts => ({ choices: (useAccountStore.getState().notificationChoices ?? {}) as ChannelFacts["choices"], discordLinked: useAccountStore.getState().discordLinked, saleFeatureOn: false, phoneOpen: false, phoneRelayLoaded: false }) };

let notifier: Notifier | null = null;
let stopWatch: (() => void) | null = null;

function send(kind: Kind, key: string, write: Notification["write"], extra: Partial<Notification> = {}): void {
  const route = channelFor(kind, notifications.facts());
  if (!route || !notifier) return;
  notifier.send({ kind, key, channel: route.channel, noPhone: route.noPhone, write, ...extra });
}

function watchRuns(): () => void {
  let runStartedAt = 0;
  let heldSince = 0;
  return useBotStore.subscribe((s, prev) => {
    if (prev.botState === "stopped" && s.botState !== "stopped") runStartedAt = Date.now();
    if (prev.botState !== "stopped" && s.botState === "stopped") {
      const started = runStartedAt;
      void backendApi
        .getSessionHistory(null, null, null, 20, null)
        .then((rows: unknown) => {
          const sessions = Array.isArray(rows) ? (rows as Row[]) : [];
          for (const l of stoppedListeners) l({ runStartedAt: started, sessions });
          for (const r of endedRouteSessions(sessions, started - 1000)) {
            const facts = recapFacts(r);
            send("sessionRecap", `recap:${facts.sessionId}:${facts.endedAt}`, async () => recapMessage(facts), { sessionId: facts.sessionId, open: { view: "session", sessionId: facts.sessionId } });
          }
        })
        .catch((err: unknown) => console.warn("[sessionNotifications] sessions non lues :", err));
    }
    const held = isInterruptionHeld(s) || autoPauseKind(s) === "session_locked";
    const wasHeld = isInterruptionHeld(prev) || autoPauseKind(prev) === "session_locked";
    if (held && !wasHeld) {
      heldSince = Date.now();
      const v = interruptView(s);
      const position = s.playerPosition ? ([s.playerPosition.x, s.playerPosition.y] as [number, number]) : null;
      const session = s.interruptSessionId ?? "none";
      send("sessionWaiting", `waiting:${session}:${heldSince}`, async () =>
        waitingMessage({ titleKey: v.title.key, findingKey: v.finding.key, findingValues: v.finding.values, stepKeys: v.steps.map((x) => x.key), at: heldSince, coords: position }),
      );
    }
  });
}

export function startSessionNotifications(): void {
  notifier?.stop();
  notifier = new Notifier({
    post: (body, headers) =>
      apiRequest(PATH, { method: "POST", body: JSON.stringify(body), headers }).then(
        () => 200,
        (err: unknown) => (err instanceof HttpError ? err.status : null),
      ),
    deviceId: () => ensureDeviceId().catch(() => null),
    dialect: () => {
      const d = useAccountStore.getState().notificationDialect;
      return typeof d === "number" && Number.isFinite(d) ? d : 1;
    },
    userId: () => useAccountStore.getState().user?.id ?? null,
    notSent: (kind) => emitJournalEvent("sessionNotificationNotSent", { kind }),
    log: (m) => console.warn(m),
  });
  stopWatch?.();
  stopWatch = watchRuns();
}

export function stopSessionNotifications(): void {
  notifier?.stop();
  notifier = null;
  stopWatch?.();
  stopWatch = null;
}

// the journal names the kind by its label
journalComposers.sessionNotificationNotSent = (p) => t("journal.sessionNotificationNotSent", { kind: typeof p.kind === "string" ? t(`sessionNotifications.kinds.${p.kind}`) : "" });

registerAccountService({ name: "sessionNotifications", start: startSessionNotifications, stop: stopSessionNotifications, reset: stopSessionNotifications });
