// The remote-control host: while remote control is on it holds the connection to the relay,
// tells the backend where to say goodbye at quit, and publishes the view and, while a phone
// watches, the catalog. The suspension watcher decides whether it runs.
import { backendApi } from "../api/backend";
import { logLine } from "../api/plugins";
import { refreshPermissions, missingPermissions } from "../bot/permissions";
import { useBotStore } from "../bot/store";
import { SERVICE, TEST_HOOKS } from "../config";
import { accepted } from "../dofus/gameFiles";
import { useJournalStore } from "../journal/store";
import { useWorldmapData } from "../routes/worldmapData";
import { ensureDeviceId, getToken, onDeviceIdChange } from "../service/http";
import { useAccountStore } from "../stores/account";
import { useAppStore } from "../stores/app";
import { createRemoteClient, type ClientOptions, type RemoteClient } from "./connection";
import { dispatchOrder, dispatchRead, setLiveJournalRef } from "./dispatcher";
import { installPlanningOrders } from "./planningOrders";
import { viewSchedule, viewScheduleAlert } from "./viewSchedule";
import { useScheduleRuntime } from "../planning/runtime";
import { useScheduleStore } from "../planning/scheduleStore";
import { useSyncedCharactersStore } from "../bot/characters";
import { useRemoteLimits, useRemoteStore, type Blocker } from "./store";
import { createZoneLookup } from "./positionZone";
import { buildCatalog, buildView, catalogEntity, comparisonText, fitView, shouldPublish, SELECTABLE_WORLDS, viewTimings, type ComputerFacts } from "./view";

/** The relay's address: the service base with "http" turned into "ws". */
export const relayAddress = (base: string = SERVICE.baseUrl): string => `${base.replace(/^http/, "ws")}/api/remote/ws/desktop`;

export const MACHINE_NAME_KEY = "pmr.machineName";
/** The computer's facts for the view: the name the user gave, else the system's. */
export async function computerFacts(): Promise<ComputerFacts> {
  let stored = "";
  try {
    stored = (localStorage.getItem(MACHINE_NAME_KEY) ?? "").replace(/\s+/g, " ").trim().slice(0, 40);
  } catch {
    stored = "";
  }
  try {
    const info = (await backendApi.computerInfo()) as { name?: unknown; os?: unknown; kind?: unknown } | null;
    const name = typeof info?.name === "string" ? info.name.slice(0, 40) : null;
    return { computerName: stored || name, os: typeof info?.os === "string" ? info.os : null, kind: info?.kind === "laptop" || info?.kind === "desktop" ? info.kind : null };
  } catch (err) {
    console.warn("[Remote] nom de l’ordinateur illisible", err);
    return { computerName: stored || null, os: null, kind: null };
  }
}

// ---- suspension
const SUSPENSION_EVERY_MS = 10_000;
let lastBlockerText: string | null = null;
/** The suspension notes go to the application log. */
const systemLog = (line: string) => {
  console.info(line);
  logLine(line);
};

/** The reasons that suspend remote control now. */
export async function computeBlockers(): Promise<Blocker[]> {
  const status = await refreshPermissions();
  const list: Blocker[] = [...missingPermissions(status)] as Blocker[];
  // the recommended configuration counts once the account has been asked about it
  const user = useAccountStore.getState().user?.id;
  if (user && (!accepted.settings() || !accepted.interface()) && recommendedKnown()) list.push("recommended");
  if (useAppStore.getState().updateAvailable?.mandatory) list.push("update");
  return list;
}
/** Whether the recommended configuration state is known for the account (the run gate records it). */
export const suspensionHooks = { recommendedKnown: (): boolean => false };
const recommendedKnown = () => suspensionHooks.recommendedKnown();

export async function refreshBlockers(): Promise<void> {
  const list = await computeBlockers().catch((): Blocker[] => []);
  useRemoteStore.getState().setBlockers(list);
  if (!useRemoteStore.getState().enabled) return;
  const text = list.join(", ");
  if (lastBlockerText !== null && text !== lastBlockerText) systemLog(text ? `télécommande suspendue : ${text}` : "télécommande rétablie : plus aucun manque");
  else if (lastBlockerText === null && text) systemLog(`télécommande suspendue : ${text}`);
  lastBlockerText = text;
}

/** Recomputes the reasons now, every 10 s, on focus and when the flag turns on. */
export function startSuspensionWatcher(): () => void {
  void refreshBlockers();
  const timer = setInterval(() => void refreshBlockers(), SUSPENSION_EVERY_MS);
  const onFocus = () => void refreshBlockers();
  window.addEventListener("focus", onFocus);
  const unsub = useRemoteStore.subscribe((s, b) => {
    if ((s.enabled && !b.enabled) || (s.loaded && !b.loaded)) void refreshBlockers();
  });
  return () => {
    clearInterval(timer);
    window.removeEventListener("focus", onFocus);
    unsub();
  };
}

/**
 * While remote control is on the computer stays awake; the planning's keep-awake rule takes this
 * over when it lands. A refusal (no logind) is logged and remote control stays on.
 */
export const keepAwakeHooks = {
  remoteOn: (on: boolean): void =>
    void backendApi.setKeepAwake(on).catch((err: unknown) => console.warn(`[Remote] ${String((err as Error)?.message ?? err)}`)),
};

// ---- the connection and what it publishes
export interface HostOptions {
  clientOptions?: Partial<ClientOptions>;
}

/** Starts the host: the client, the farewell address, the view and the catalog. Answers its teardown. */
export function startRemoteHost(options: HostOptions = {}): () => void {
  installPlanningOrders();
  let watchers = 0;
  let computer: ComputerFacts = { computerName: null, os: null, kind: null };
  let sections: { value: unknown; at: number } | null = null;
  let lastPublished: { text: string; at: number } | null = null;
  let catalogTimer: ReturnType<typeof setTimeout> | undefined;
  // the bot's position names no zone: it is read once per map, then the view goes out again
  const zones = createZoneLookup(() => publish());

  const client: RemoteClient = createRemoteClient({
    url: relayAddress(),
    getToken,
    getDeviceId: ensureDeviceId,
    onCommand: dispatchOrder,
    onRead: dispatchRead,
    onStatus: (status) => useRemoteStore.getState().setStatus(status),
    onWatchers: (count) => {
      const started = watchers === 0 && count > 0;
      watchers = count;
      if (started) {
        // the world-map lists are loaded once when watching starts
        const lists = useWorldmapData.getState();
        void lists.loadSequences().then(() => lists.loadCircuits());
        scheduleCatalog();
      }
      publish(true);
    },
    onPairingsChanged: () => useRemoteStore.getState().notePairingsChanged(),
    ...options.clientOptions,
  });

  function publish(force = false) {
    const now = Date.now();
    let sectionsTaken = false;
    if (watchers === 0) sections = null;
    else if (!sections || now - sections.at >= viewTimings.sectionsMs) {
      sections = { value: takeSections(), at: now };
      sectionsTaken = true;
    }
    const user = useAccountStore.getState().user;
    const bot = useBotStore.getState();
    const mapId = bot.playerPosition?.mapId ?? null;
    const journal = useJournalStore.getState();
    const view = buildView({
      bot,
      limits: useRemoteLimits.getState().limits,
      journal: journal.entries,
      journalSeenId: journal.lastSeenId,
      positionZone: mapId === null ? null : (zones.zoneOf(mapId, useAppStore.getState().locale) ?? null),
      computer,
      appVersion: useAppStore.getState().currentVersion ?? "",
      channel: TEST_HOOKS ? "development" : "production",
      owner: { name: user?.name ?? null, image: user?.image ?? null },
      sections: sections?.value ?? null,
      now,
      schedule: viewSchedule(useScheduleStore.getState(), useScheduleRuntime.getState(), new Date(now)),
      scheduleAlert: viewScheduleAlert(useScheduleRuntime.getState(), new Date(now)),
      syncOutcome: useSyncedCharactersStore.getState().outcome,
      maintenance: useAppStore.getState().maintenanceShutdown,
    });
    const text = comparisonText(view);
    if (!force && !shouldPublish(lastPublished, text, now, sectionsTaken)) return;
    lastPublished = { text, at: now };
    setLiveJournalRef(view.place && "journal" in view.place ? view.place.journal : null);
    client.publishView(fitView(view));
  }

  function takeSections() {
    const e = useBotStore.getState().execution;
    if (!e) return null;
    const pressure = Object.values(e.mapPressure);
    const kept = pressure.length > 20 ? [...pressure.slice(0, 10), ...pressure.slice(-10)] : pressure;
    return { shares: e.harvestTotals, timeline: null, pressure: { maps: kept, mapsTotal: pressure.length }, time: e.timeSplit };
  }

  function scheduleCatalog() {
    if (watchers === 0) return;
    clearTimeout(catalogTimer);
    catalogTimer = setTimeout(publishCatalog, viewTimings.catalogSettleMs);
  }
  function publishCatalog() {
    const lists = useWorldmapData.getState();
    if (watchers === 0 || !lists.sequencesLoaded) return;
    const gains = useRemoteLimits.getState().limits.gains;
    const rows = (l: readonly unknown[]) => l.filter((r): r is Record<string, unknown> => !!r && typeof r === "object");
    const worlds = SELECTABLE_WORLDS.map((id) => ({ id }));
    const sequences = rows(lists.sequences).map((r) => catalogEntity("sequence", r, gains));
    client.publishCatalog(buildCatalog(sequences, rows(lists.circuits).map((r) => catalogEntity("circuit", r, gains)), worlds));
  }

  void computerFacts().then((facts) => {
    computer = facts;
    publish();
  });
  void backendApi.setRemoteFarewellApi(SERVICE.baseUrl).catch(() => undefined);
  keepAwakeHooks.remoteOn(true);
  client.start();
  publish();
  const tick = setInterval(() => publish(), viewTimings.tickMs);
  const unsubs = [
    // another device identifier means another computer for the relay: connect again under it
    onDeviceIdChange(() => {
      client.stop();
      client.start();
    }),
    useBotStore.subscribe(() => publish()),
    useRemoteLimits.subscribe(() => {
      publish();
      scheduleCatalog();
    }),
    useJournalStore.subscribe(() => publish()),
    useScheduleStore.subscribe(() => publish()),
    useScheduleRuntime.subscribe(() => publish()),
    useSyncedCharactersStore.subscribe((s, b) => s.outcome !== b.outcome && publish()),
    useAppStore.subscribe((s, b) => (s.maintenanceShutdown !== b.maintenanceShutdown || s.locale !== b.locale) && publish()),
    useWorldmapData.subscribe(scheduleCatalog),
  ];
  return () => {
    clearInterval(tick);
    clearTimeout(catalogTimer);
    for (const u of unsubs) u();
    void backendApi.setRemoteFarewellApi(null).catch(() => undefined);
    keepAwakeHooks.remoteOn(false);
    client.stop();
    setLiveJournalRef(null);
    useRemoteStore.getState().setStatus("disabled");
  };
}
