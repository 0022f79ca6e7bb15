import { beforeEach, describe, expect, it } from "vitest";
import { setInvoke } from "../api/backend";
import { createI18n, setI18n } from "../i18n";
import { launcherFailureParams } from "../bot/journalFeed";
import { emitJournalEvent, renderJournalMessage } from "./emit";
import { EVENT_DEFS } from "./events";
import { startJournalPersistence } from "./persistence";
import { MAX_ENTRIES, unseenLevel, useJournalStore } from "./store";

let inserted: unknown[];
let failInsert: boolean;
beforeEach(() => {
  setI18n(createI18n("fr"));
  useJournalStore.getState().clear();
  inserted = [];
  failInsert = false;
  setInvoke(async (cmd, args) => {
    if (cmd === "get_journal_entries") return [{ id: 7, timestamp: 5, category: "config", severity: "warning", message: "vieux", eventCode: null, params: null }] as never;
    if (cmd === "insert_journal_entry") {
      if (failInsert) throw new Error("db locked");
      inserted.push(args);
    }
    return null as never;
  });
});

describe("journal", () => {
  it("knows every code with its category, severity and key", () => {
    expect(Object.keys(EVENT_DEFS)).toHaveLength(231);
    expect(EVENT_DEFS.blockCompleted).toEqual({ category: "execution", severity: "success", key: "journal.blockCompletedTitle" });
    expect(EVENT_DEFS.signedIn).toEqual({ category: "account", severity: "success", key: "journal.signedIn" });
  });

  it("re-renders an entry with a code in the current language, a raw message stays", async () => {
    const entry = emitJournalEvent("signedIn", { provider: "Google" })!;
    expect(entry.message).toBe("Connexion réussie via Google");
    const i18n = createI18n("en");
    setI18n(i18n);
    expect(renderJournalMessage(entry)).toBe("Signed in with Google");
    expect(renderJournalMessage({ message: "brut du bot" })).toBe("brut du bot");
  });

  it.each([
    { code: "dungeonCompleted", params: { dungeon: "Bouftou", index: 2, total: 5 }, fr: "Bouftou terminé · 2 sur 5", en: "Bouftou finished · 2 of 5" },
    { code: "dungeonCompleted", params: { dungeon: "Bouftou" }, fr: "Bouftou terminé", en: "Bouftou finished" },
    { code: "dungeonSkippedNoKey", params: { dungeon: "Bouftou" }, fr: "Bouftou passé : pas de clé", en: "Bouftou skipped: no key" },
    { code: "scheduleSlotMissed", params: { name: "Tournée", start: "08:00", end: "10:00" }, fr: "Créneau planifié manqué : « Tournée » (08:00–10:00)", en: "Planned slot missed: “Tournée” (08:00–10:00)" },
    { code: "scheduleSlotSnoozed", params: { name: "Tournée", minutes: 15 }, fr: "Créneau planifié reporté de 15 min : « Tournée »", en: "Planned slot postponed by 15 min: “Tournée”" },
    { code: "scheduleLaunchFailed", params: { name: "Tournée", seconds: 30 }, fr: "Lancement planifié impossible : « Tournée », nouvel essai dans 30 s", en: "Planned launch failed: “Tournée”, next try in 30 s" },
    { code: "scheduleSlotAbandonedOnStop", params: { name: "Tournée", until: "10:00" }, fr: "Créneau abandonné à l'arrêt : « Tournée », en pause jusqu'à 10:00", en: "Slot abandoned on stop: “Tournée”, muted until 10:00" },
    { code: "zoneCoordsMissing", params: { context: "exit" }, fr: "Coordonnées de la zone de sortie manquantes", en: "Exit zone coordinates missing" },
    { code: "zoneActionImpossible", params: { context: "entry" }, fr: "Action impossible dans la zone d'entrée", en: "Action impossible in the entry zone" },
    { code: "sequenceInvalid", params: { count: 3 }, fr: "Séquence invalide : 3 étapes à corriger", en: "Invalid sequence: 3 steps to fix" },
    { code: "sequenceInvalid", params: { count: 1 }, fr: "Séquence invalide : 1 étape à corriger", en: "Invalid sequence: 1 step to fix" },
    { code: "keyUnsendable", params: { key: "h", action: "havresac" }, fr: "Touche h impossible à envoyer au jeu (Havre-sac)", en: "Key h could not be sent to the game (Havenbag)" },
    { code: "keyUnsendable", params: { key: "z", action: "jump" }, fr: "Touche z impossible à envoyer au jeu", en: "Key z could not be sent to the game" },
    { code: "sessionNotificationNotSent", params: { kind: "auctionSales" }, fr: "Notification non envoyée : Ventes à l'hôtel des ventes", en: "Notification not sent: Auction house sales" },
    { code: "startupGameAccessRefused", params: { cause: "account_banned" }, fr: "Entrée en jeu refusée : Ce compte Ankama est banni : le jeu refuse la connexion.", en: "Entry into the game refused: This Ankama account is banned: the game refuses the connection." },
    { code: "startupGameAccessRefused", params: { cause: "nonsense" }, fr: "Entrée en jeu refusée", en: "Entry into the game refused" },
    { code: "gameEntryRetryCause", params: { cause: "login_refused", code: 42 }, fr: "Nouvel essai d'entrée en jeu : Le serveur d'Ankama refuse la connexion (code 42)", en: "Trying to enter the game again: Ankama's server refuses the connection (code 42)" },
    { code: "gameEntryRetryCause", params: { cause: "server_full", code: 100000 }, fr: "Nouvel essai d'entrée en jeu : Le serveur est complet", en: "Trying to enter the game again: The server is full" },
    { code: "gameEntryRetryCause", params: { cause: "account_banned" }, fr: "Nouvel essai d'entrée en jeu", en: "Trying to enter the game again" },
    { code: "startupLauncherNotFound", params: { cause: "server_full", code: null, reason: null }, fr: "Le serveur est complet. Le bot a réessayé sans succès. Cliquez sur Relancer pour réessayer.", en: "The server is full. The bot tried again without success. Click Relaunch to try again." },
    { code: "startupLauncherNotFound", params: { cause: "account_banned" }, fr: "Ce compte Ankama est banni : le jeu refuse la connexion.", en: "This Ankama account is banned: the game refuses the connection." },
    { code: "startupLauncherNotFound", params: { reason: "lobby_empty" }, fr: "Aucun personnage n'apparaît dans l'écran de sélection.", en: "No character shows in the selection screen." },
    { code: "startupLauncherNotFound", params: {}, fr: "Le bot n'a pas réussi à ouvrir le launcher Ankama ni à entrer en jeu.", en: "The bot could not open the Ankama launcher nor enter the game." },
  ])("composes $code from its params in each language", ({ code, params, fr, en }) => {
    setI18n(createI18n("fr"));
    const entry = emitJournalEvent(code, params)!;
    expect(entry.message).toBe(fr);
    setI18n(createI18n("en"));
    expect(renderJournalMessage(entry)).toBe(en);
    setI18n(createI18n("fr"));
  });

  it("reads a launcher failure's cause, code and reason from the bot's payload strictly", () => {
    expect(launcherFailureParams({ cause: "login_refused", causeCode: 42, launchReason: "lobby_empty" })).toEqual({ cause: "login_refused", code: 42, reason: "lobby_empty" });
    expect(launcherFailureParams({ cause: "made_up", causeCode: 100000, launchReason: "nope" }, { detail: "x" })).toEqual({ detail: "x", cause: null, code: null, reason: null });
    expect(launcherFailureParams({}, { cause: "server_full", code: 7, reason: "no_answer" })).toEqual({ cause: "server_full", code: 7, reason: "no_answer" });
  });

  it("keeps 500 entries and grades the unseen ones", () => {
    for (let i = 0; i < MAX_ENTRIES + 5; i++) emitJournalEvent("botPaused");
    expect(useJournalStore.getState().entries).toHaveLength(MAX_ENTRIES);
    const { entries } = useJournalStore.getState();
    expect(unseenLevel(entries, 0)).toBeNull();
    emitJournalEvent("updateCheckFailed");
    expect(unseenLevel(useJournalStore.getState().entries, 0)).toBe("warning");
    emitJournalEvent("componentsFailed");
    expect(unseenLevel(useJournalStore.getState().entries, 0)).toBe("error");
    expect(unseenLevel(useJournalStore.getState().entries, 0, ["system"])).toBeNull();
  });

  it("loads the stored week, then sends new entries; a failed insert marks the entry unsaved", async () => {
    emitJournalEvent("botStopped");
    const stop = startJournalPersistence(() => 1_000_000_000);
    await new Promise((r) => setTimeout(r, 10));
    const entries = useJournalStore.getState().entries;
    expect(entries.map((e) => [e.id, e.category, !!e.persisted])).toEqual([
      [1, "library", true],
      [2, "execution", false],
    ]);
    expect(useJournalStore.getState().lastSeenId).toBe(1);
    expect(inserted).toHaveLength(1);
    failInsert = true;
    const e = emitJournalEvent("botPaused")!;
    await new Promise((r) => setTimeout(r, 10));
    expect(useJournalStore.getState().entries.find((x) => x.id === e.id)?.unsaved).toBe(true);
    stop();
    expect(useJournalStore.getState().entries).toEqual([]);
  });

  it("an entry written after the overlay cleared the journal is still stored", async () => {
    const stop = startJournalPersistence(() => 1_000_000_000);
    await new Promise((r) => setTimeout(r, 10));
    for (let i = 0; i < 3; i++) emitJournalEvent("botStopped");
    await new Promise((r) => setTimeout(r, 10));
    expect(inserted).toHaveLength(3);
    useJournalStore.getState().clear();
    emitJournalEvent("botPaused");
    await new Promise((r) => setTimeout(r, 10));
    expect(inserted).toHaveLength(4);
    stop();
  });
});
