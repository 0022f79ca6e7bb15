import { beforeEach, describe, expect, it, vi } from "vitest";
import { resetBotStore, useBotStore } from "../bot/store";
import type { JournalEntry } from "../journal/store";
import { appOriginOf, deviceIcon, labelKey, pairingLink, readPairedDevice, readPairRequest, typedAddress } from "./pairing";
import { codeFailureKey } from "./PairingDialog";
import { HttpError } from "../service/http";
import { readLimits } from "./store";
import { alertOf, buildCatalog, buildView, comparisonText, cyrb53, fitView, shouldPublish, VIEW_FIT_CHARS, viewTimings, type ViewInputs } from "./view";
import { relayAddress } from "./host";
import { t } from "../i18n";
import { scheduledSlots } from "../planning/rules";
import { useScheduleRuntime } from "../planning/runtime";
import { useScheduleStore } from "../planning/scheduleStore";
import { useRunViewStore } from "../bot/runView";
import { parseHuntState } from "../hunts/places";
import { viewSchedule, viewScheduleAlert } from "./viewSchedule";
import { LOCALES } from "../i18n";
import { flatten } from "../i18n/parity";
import { TABLES } from "../i18n/tables";
import { progressChart, SNOOZE_UNAVAILABLE_KEY, STATE_NOTICES, VIEW_ALERT_CODES } from "./view";
import { SMALL_FIGHT } from "../stats/fightFixture.test-data";
import { intakeHandlers } from "../bot/intake";
import { dispatchRead, setLiveJournalRef, type LiveJournalRef } from "./dispatcher";

beforeEach(() => resetBotStore());

const inputs = (over: Partial<ViewInputs> = {}): ViewInputs => ({
  bot: useBotStore.getState(),
  limits: readLimits(null),
  journal: [],
  computer: { computerName: "vm", os: "Debian GNU/Linux 12 (bookworm)", kind: "desktop" },
  appVersion: "1.70.0",
  channel: "development",
  owner: { name: "Joueur", image: null },
  sections: null,
  now: 1_000_000,
  ...over,
});

describe("cyrb53", () => {
  it.each([
    ["a", 7929297801672961],
    ["b", 8684336938537663],
    ["revenge", 4051478007546757],
    ["revenue", 8309097637345594],
    ["", 3338908027751811],
  ])("%j → %i", (text, hash) => expect(cyrb53(text)).toBe(hash));
});

describe("the catalog", () => {
  it("keeps the first 600 entities, sequences first, and its rev follows its content", () => {
    const seqs = Array.from({ length: 500 }, (_, i) => ({ id: `s${i}` }));
    const circuits = Array.from({ length: 200 }, (_, i) => ({ id: `c${i}` }));
    const c = buildCatalog(seqs, circuits, []);
    expect(c.entities).toHaveLength(600);
    expect(c.entities[499]).toEqual({ id: "s499" });
    expect(c.entities[599]).toEqual({ id: "c99" });
    const { v: _v, rev, ...body } = c;
    expect(rev).toBe(cyrb53(JSON.stringify(body)).toString(36));
    expect(buildCatalog(seqs, circuits, []).rev).toBe(rev);
    expect(buildCatalog(seqs.slice(1), circuits, []).rev).not.toBe(rev);
  });
});

describe("the view", () => {
  it("a stopped bot: version 3, no pill, the computer's facts and the limits", () => {
    const v = buildView(inputs());
    expect(v).toMatchObject({ v: 3, botState: "stopped", pill: null, running: null, source: { computerName: "vm", kind: "desktop", channel: "development" }, limits: readLimits(null) });
    expect(v.actions).toEqual({ pause: null, resume: null, stop: null });
  });

  it("with the gains limit off, no figures go out", () => {
    useBotStore.getState().initExecution();
    useBotStore.getState().setBotState("running");
    const v = buildView(inputs({ bot: useBotStore.getState(), limits: { ...readLimits(null), gains: false }, sections: { shares: {} } }));
    expect([v.progress, v.kamasPerHour, v.mapsPerHour, v.xpPerHour, v.resourcesPerHour, v.priceMeta, v.sections, v.competition]).toEqual([null, null, null, null, null, null, null, null]);
    expect([v.kamasValue, v.saleFees, v.combats, v.combatsWon]).toEqual([0, 0, 0, 0]);
  });

  it("an elapsed-only change compares equal; a new state does not", () => {
    useBotStore.getState().initExecution();
    useBotStore.getState().setBotState("running");
    const a = comparisonText(buildView(inputs({ bot: useBotStore.getState(), now: 1_000_000 })));
    const b = comparisonText(buildView(inputs({ bot: useBotStore.getState(), now: 1_004_000 })));
    expect(b).toBe(a);
    useBotStore.getState().setBotState("paused");
    expect(comparisonText(buildView(inputs({ bot: useBotStore.getState() })))).not.toBe(a);
  });

  it.each([
    ["nothing published yet", null, "x", 0, false, true],
    ["same text 59 s later", { text: "x", at: 0 }, "x", 59_999, false, false],
    ["same text 60 s later", { text: "x", at: 0 }, "x", viewTimings.republishMs, false, true],
    ["a new text", { text: "x", at: 0 }, "y", 1, false, true],
    ["fresh sections", { text: "x", at: 0 }, "x", 1, true, true],
  ])("publishing: %s → %s", (_name, last, text, now, sections, want) => {
    expect(shouldPublish(last, text, now, sections)).toBe(want);
  });

  it("an oversized view goes without its sections, then without its schedule, each drop logged", () => {
    const log = vi.fn();
    const small = { v: 3, sections: { a: 1 }, schedule: { b: 2 } };
    expect(fitView(small, log)).toBe(small);
    const big = "x".repeat(VIEW_FIT_CHARS);
    expect(fitView({ v: 3, sections: big, schedule: { b: 2 } }, log)).toEqual({ v: 3, sections: null, schedule: { b: 2 } });
    expect(log.mock.calls.map((c) => c[0])).toEqual(["[Remote] vue trop grosse, envoyée sans ses sections"]);
    log.mockClear();
    expect(fitView({ v: 3, sections: big, schedule: big }, log)).toEqual({ v: 3, sections: null });
    expect(log).toHaveBeenCalledTimes(2);
  });

  it("the alert is the newest live coded entry, unless older than 2 minutes", () => {
    const entry = (id: number, code: string, timestamp: number, persisted = false): JournalEntry =>
      ({ id, timestamp, category: "execution", severity: "error", message: "m", eventCode: code, persisted }) as JournalEntry;
    expect(alertOf([entry(1, "botDied", 990_000), entry(2, "harvestCount", 999_000)], 1_000_000)).toMatchObject({ id: "990000:1", code: "botDied", tone: "error" });
    expect(alertOf([entry(1, "botDied", 870_000)], 1_000_000)).toBeNull();
    expect(alertOf([entry(1, "botDied", 999_000, true)], 1_000_000)).toBeNull();
  });
});

describe("pairing data from the service", () => {
  it.each([
    ["https://app.pellmora.app/", "https://app.pellmora.app"],
    ["http://127.0.0.1:3001/remote-app", "http://127.0.0.1:3001/remote-app"],
    ["javascript:alert(1)", null],
    ["file:///etc/passwd", null],
    [42, null],
  ])("app origin %j → %j", (v, want) => expect(appOriginOf(v)).toBe(want));

  it("the QR link and the typed address", () => {
    const c = { code: "123 456", secret: "s&k", expiresAt: 0, appOrigin: "https://app.pellmora.app" };
    expect(pairingLink(c)).toBe("https://app.pellmora.app/#pair=123%20456&k=s%26k");
    expect(typedAddress("https://app.pellmora.app/")).toBe("app.pellmora.app");
  });

  it("requests and devices keep only what reads right", () => {
    expect(readPairRequest({ id: "r1", label: "<b>iPhone</b>", client: "netscape", city: "  Lyon ", country: "fr", expiresAt: "2030-01-01T00:00:00Z" })).toEqual({
      id: "r1",
      label: "<b>iPhone</b>",
      client: null,
      city: "Lyon",
      country: null,
      expiresAt: Date.parse("2030-01-01T00:00:00Z"),
    });
    expect(readPairRequest({ id: "r1", city: "x".repeat(101), expiresAt: 1 })?.city).toBeNull();
    expect(readPairRequest({ id: 4, expiresAt: 1 })).toBeNull();
    expect(readPairedDevice({ id: "p1", label: "iPad", client: "app", online: "true", createdAt: "2026-01-01" })).toMatchObject({ online: false, client: "app", lastUsedAt: null });
  });

  it.each([
    ["iPhone", "settings.remote.devices.iphone.name", "phone"],
    ["Tablette Android", "settings.remote.devices.androidTablet.name", "tablet"],
    ["PC Windows", "settings.remote.devices.windowsPc.name", "computer"],
    ["Mon téléphone", null, "phone"],
  ])("label %s → %s, %s", (label, key, icon) => {
    expect(labelKey(label)).toBe(key);
    expect(deviceIcon(label)).toBe(icon);
  });

  it.each([
    [new HttpError("too_many_pairings", 409), "settings.remote.pairing.tooMany"],
    [new HttpError("unknown_device", 404), "settings.remote.pairing.unknownDevice"],
    [new HttpError("too_many_pairings", 500), "settings.remote.pairing.failed"],
    [new TypeError("Failed to fetch"), "settings.remote.pairing.failed"],
  ])("code failure %s → %s", (err, key) => expect(codeFailureKey(err)).toBe(key));

  it("the relay's address follows the service base", () => {
    expect(relayAddress("https://api.pellmora.app")).toBe("wss://api.pellmora.app/api/remote/ws/desktop");
    expect(relayAddress("http://127.0.0.1:3001")).toBe("ws://127.0.0.1:3001/api/remote/ws/desktop");
  });
});

describe("the planning in the view", () => {
  // Monday 28 December 2026, 10:00 local time
  const now = new Date(2026, 11, 28, 10, 0);
  const slot = (day: number, start: string, end: string) => ({ id: `${day}${start}`, day, start_time: start, end_time: end });
  const schedules = {
    c1: { id: "a", circuit_id: "c1", enabled: true, entity_type: "circuit" as const, slots: [slot(2, "14:00", "16:00"), slot(0, "12:00", "13:00")] },
    s1: { id: "b", circuit_id: "s1", enabled: true, entity_type: "sequence" as const, slots: [slot(0, "09:00", "11:00")] },
    off: { id: "c", circuit_id: "off", enabled: false, entity_type: "sequence" as const, slots: [slot(1, "09:00", "11:00")] },
  };
  beforeEach(() => {
    useScheduleStore.setState({ schedules, entityNames: { c1: "Tour des bois", s1: "Frênes" }, allSchedulesLoaded: true, masterEnabled: true });
    useScheduleRuntime.setState({ currentEntity: null, pendingAlert: null, mutedSlot: null });
  });
  const run = () => useScheduleRuntime.getState();

  it("is absent until every schedule is loaded", () => {
    useScheduleStore.setState({ allSchedulesLoaded: false });
    expect(viewSchedule(useScheduleStore.getState(), run(), now)).toBeUndefined();
    expect("schedule" in buildView(inputs({ schedule: undefined }))).toBe(false);
  });

  it("lists the enabled schedules' slots by day then start, with the next start and the running slot", () => {
    useScheduleRuntime.setState({ currentEntity: { id: "s1", name: "Frênes", type: "sequence", startTime: "09:00", endTime: "11:00", slotKey: "s1|0|09:00|11:00", launchedAtIso: now.toISOString() } });
    const s = viewSchedule(useScheduleStore.getState(), run(), now, "fr")!;
    expect(s.slots.map((x) => [x.name, x.day, x.start, x.end, x.durationMinutes, x.kind])).toEqual([
      ["Frênes", 0, "09:00", "11:00", 120, "sequence"],
      ["Tour des bois", 0, "12:00", "13:00", 60, "circuit"],
      ["Tour des bois", 2, "14:00", "16:00", 120, "circuit"],
    ]);
    expect(s).toMatchObject({ enabled: true, today: 0, runningKey: "s1|0|09:00|11:00", lidSleepMissing: false });
    expect(s.next).toEqual({ name: "Tour des bois", label: t("circuit.scheduledToday", { time: "12:00" }) });
    expect(s.timeZone).toBe(Intl.DateTimeFormat().resolvedOptions().timeZone);
  });

  it("names no next start with the master switch off, and skips a muted slot", () => {
    useScheduleRuntime.setState({ mutedSlot: { slotKey: "c1|0|12:00|13:00", untilIso: new Date(2026, 11, 28, 13, 0).toISOString(), snoozeCount: 0 } });
    expect(viewSchedule(useScheduleStore.getState(), run(), now, "fr")!.next).toEqual({ name: "Tour des bois", label: t("circuit.scheduledDay", { day: "mercredi", time: "14:00" }) });
    useScheduleStore.setState({ masterEnabled: false });
    expect(viewSchedule(useScheduleStore.getState(), run(), now)).toMatchObject({ enabled: false, next: null });
  });

  const alert = (kind: "upcoming" | "resume", preempts: boolean) => {
    const slots = scheduledSlots(Object.values(schedules), (id) => id);
    useScheduleRuntime.setState({ pendingAlert: { kind, slot: slots.find((x) => x.entityId === "c1" && x.day === 0)!, firesAtIso: new Date(now.getTime() + 42_500).toISOString(), preemptsManualRun: preempts } });
    return viewScheduleAlert(run(), now);
  };

  it.each([
    ["upcoming", false, "scheduleAlert.upcomingTitle", "scheduleAlert.upcomingDesc", 60],
    ["upcoming", true, "scheduleAlert.upcomingTitle", "scheduleAlert.upcomingPreemptDesc", 60],
    ["resume", false, "scheduleAlert.resumeTitle", "scheduleAlert.resumeDesc", 30],
    ["resume", true, "scheduleAlert.resumeTitle", "scheduleAlert.resumePreemptDesc", 30],
  ] as const)("a pending %s alert (preempting %s) is the notice, with its countdown and actions", (kind, preempts, title, body, totalS) => {
    const view = buildView(inputs({ scheduleAlert: alert(kind, preempts), now: now.getTime() }));
    expect(view.notice).toEqual({
      id: `schedule:${kind}:c1|0|12:00|13:00`,
      tone: "info",
      title: { key: title },
      body: { key: body, params: { name: "c1" } },
      lasting: true,
      countdown: { remainingS: 43, totalS },
      // three hours to the slot's end and no postponement yet: 15 minutes are offered
      actions: { slotKey: "c1|0|12:00|13:00", snoozeMinutes: 15 },
    });
  });

  it("the alert's actions are left out with the schedule limit off, and its countdown is not a change", () => {
    const a = alert("upcoming", false)!;
    expect(buildView(inputs({ scheduleAlert: a, limits: { ...readLimits(null), schedule: false } })).notice).not.toHaveProperty("actions");
    const first = buildView(inputs({ scheduleAlert: a }));
    const later = buildView(inputs({ scheduleAlert: { ...a, remainingS: 3 } }));
    expect(comparisonText(later)).toBe(comparisonText(first));
  });

  it("a held interruption outranks the schedule alert", () => {
    useBotStore.setState({ stopReason: "interrupted", interruptReason: "combat" } as never);
    const view = buildView(inputs({ bot: useBotStore.getState(), scheduleAlert: alert("upcoming", false) }));
    expect(view.notice?.id).toBe("interrupt:combat");
  });

  it.each([
    [{ status: "maintenance", title: "Mise à jour <b>1.71</b>", message: "Retour vers 11 h" }, { text: "Mise à jour <b>1.71</b>" }, { text: "Retour vers 11 h" }],
    [{ status: "maintenance", title: null, message: null }, { key: "maintenance.countdownTitle" }, { key: "maintenance.countdownSubtitle" }],
  ])("an announced maintenance %j outranks every other notice", (maintenance, title, body) => {
    useBotStore.setState({ stopReason: "interrupted", interruptReason: "combat" } as never);
    const view = buildView(inputs({ bot: useBotStore.getState(), maintenance, scheduleAlert: alert("upcoming", false) }));
    expect(view.notice).toEqual({ id: "maintenance", tone: "warning", title, body, lasting: true });
  });

  it("a service that is only offline is no maintenance notice", () => {
    expect(buildView(inputs({ maintenance: { status: "offline", title: null, message: null } })).notice).toBeNull();
  });

  it("the schedule sits between the source and the limits, and a failed sync is told", () => {
    const schedule = viewSchedule(useScheduleStore.getState(), run(), now)!;
    const view = buildView(inputs({ schedule, syncOutcome: "failed" }));
    const keys = Object.keys(view);
    expect(keys.indexOf("schedule")).toBe(keys.indexOf("source") + 1);
    expect(keys.indexOf("limits")).toBe(keys.indexOf("schedule") + 1);
    expect(view).toMatchObject({ syncOutcome: "failed" });
    expect("syncOutcome" in buildView(inputs({ syncOutcome: "stored" }))).toBe(false);
  });
});

describe("the unread journal in the view", () => {
  const entry = (id: number, category: string, severity: string, over: Partial<JournalEntry> = {}): JournalEntry =>
    ({ id, timestamp: 1_000 + id, category, severity, message: `m${id}`, ...over }) as JournalEntry;
  const journal = [
    entry(1, "execution", "error", { persisted: true }),
    entry(2, "execution", "info"),
    entry(3, "system", "error"),
    entry(4, "schedule", "warning"),
    entry(5, "execution", "success"),
    entry(6, "execution", "info", { isSeparator: true }),
  ];
  it.each([
    ["nothing seen: the gravest outside system, the newest's id", 0, { id: "1005:5", tone: "error" }],
    ["the stored error seen", 1, { id: "1005:5", tone: "warning" }],
    ["only a success and a system error left", 4, { id: "1005:5", tone: "success" }],
    ["everything seen", 5, null],
    ["an id past every entry (cleared journal)", 9, null],
  ])("%s", (_case, seen, unread) => {
    expect(buildView(inputs({ journal, journalSeenId: seen })).journalUnread).toEqual(unread);
  });
  it("a system entry alone is never unread, and a new entry is a change to publish", () => {
    expect(buildView(inputs({ journal: [entry(1, "system", "error")] })).journalUnread).toBeNull();
    const before = buildView(inputs({ journal: journal.slice(0, 2), journalSeenId: 2 }));
    const after = buildView(inputs({ journal: journal.slice(0, 4), journalSeenId: 2 }));
    expect(comparisonText(after)).not.toBe(comparisonText(before));
  });
});

describe("the notices' texts", () => {
  const fr = flatten(TABLES.fr);
  const resolves = (part: { key?: string; text?: string; params?: Record<string, unknown> }) => {
    expect(typeof fr.get(part.key!), part.key).toBe("string");
    const wanted = [...String(fr.get(part.key!)).matchAll(/{{\s*(\w+)\s*}}/g)].map((m) => m[1]).sort();
    expect(Object.keys(part.params ?? {}).sort(), part.key).toEqual(wanted);
  };

  it.each([
    ["combat", "error", "bot.combatDetected", "bot.combatInterruptedBody"],
    ["inventaire_plein", "error", "bot.inventoryFull", "bot.inventoryFullBody"],
    ["session_expired", "info", "bot.sessionExpiredTitle", "interrupt.findings.session_expired"],
    ["error", "error", "interrupt.errorNotifTitle", "interrupt.errorNotifBody"],
    ["depot_rate", "warning", "bot.depotRateTitle", "bot.depotRateBody"],
    ["memoire_insuffisante", "error", "bot.memoryTitle", "bot.memoryBody"],
    ["hunt_stuck", "warning", "bot.huntStuckTitle", "bot.huntStuckBody"],
    ["dungeon_unreachable", "warning", "bot.dungeonUnreachableTitle", "bot.dungeonUnreachableBody"],
    ["dungeon_stuck", "warning", "bot.dungeonStuckTitle", "bot.dungeonStuckBody"],
    ["dungeon_defeat", "error", "bot.dungeonDefeatTitle", "bot.dungeonDefeatBody"],
    ["fight_unplayable", "warning", "bot.fightUnplayableTitle", "bot.fightUnplayableBody"],
    ["no_dungeon_key", "warning", "bot.noDungeonKeyTitle", "bot.noDungeonKeyBody"],
    ["heals_dry", "warning", "bot.healsDryTitle", "bot.healsDryBody"],
    ["a_new_code", "warning", "bot.interruptedTitle", "bot.interruptedBody"],
  ])("a held %s interruption names its notification's texts", (reason, tone, title, body) => {
    useBotStore.setState({ botState: "paused", stopReason: "interrupted", interruptReason: reason } as never);
    const notice = buildView(inputs({ bot: useBotStore.getState() })).notice!;
    expect(notice).toEqual({ id: `interrupt:${reason}`, tone, title: { key: title }, body: { key: body }, lasting: true });
    resolves(notice.title);
    resolves(notice.body);
  });

  it.each([
    ["focus", { pauseSource: "auto_focus" }, { key: "autoPause.focusDesc" }],
    ["covered", { pauseSource: "auto_focus", pauseCoveredBy: "Bloc-notes <1>" }, { key: "autoPause.coveredDesc", params: { window: "Bloc-notes <1>" } }],
    ["session_locked", { pauseSource: "user", lockPauseHeld: true }, { key: "autoPause.sessionLockedDesc" }],
  ])("an automatic pause (%s) names the pause banner's texts", (kind, state, body) => {
    useBotStore.setState({ botState: "paused", ...state } as never);
    const notice = buildView(inputs({ bot: useBotStore.getState() })).notice!;
    expect(notice).toEqual({ id: `pause:${kind}`, tone: "info", title: { key: "autoPause.title" }, body, lasting: true });
    resolves(notice.title);
    resolves(notice.body);
  });

  it("a pause asked for, or a planned one, is no notice", () => {
    for (const pauseSource of ["user", "periodic"]) {
      useBotStore.setState({ botState: "paused", pauseSource } as never);
      expect(buildView(inputs({ bot: useBotStore.getState() })).notice).toBeNull();
    }
  });
});

describe("the companion's notice texts", () => {
  it("every alert code of the view has its title and description in all five languages", () => {
    // the notifications' 50 codes, the slot's start, and the "coming soon" skip named for the phone
    expect(VIEW_ALERT_CODES.size).toBe(52);
    for (const lang of LOCALES) {
      const flat = flatten(TABLES[lang]);
      const missing = [...VIEW_ALERT_CODES].flatMap((c) => [`remote.notices.${c}.title`, `remote.notices.${c}.desc`]).filter((k) => typeof flat.get(k) !== "string");
      expect(missing, lang).toEqual([]);
    }
  });

  it("the banners of the view's states have their texts in all five languages", () => {
    const prefixes = [...Object.values(STATE_NOTICES.syncOutcome), STATE_NOTICES.launch, STATE_NOTICES.botUnresponsive, STATE_NOTICES.journalUnread];
    for (const lang of LOCALES) {
      const flat = flatten(TABLES[lang]);
      const missing = [...prefixes.flatMap((p) => [`${p}.title`, `${p}.desc`]), SNOOZE_UNAVAILABLE_KEY].filter((k) => typeof flat.get(k) !== "string");
      expect(missing, lang).toEqual([]);
    }
  });
});

describe("a dungeon run in the view", () => {
  const payload = {
    dungeon_id: 12, index: 2, total: 3, block_index: null, outcome: null, room_entered_at: 5_000,
    rooms: [{ map_id: 7, state: "current", duration_s: null, group: [{ monster_id: 3, gfx_id: null, level: 40 }] }],
    history: [{ index: 1, dungeon_id: 12, outcome: "completed", started_at: 1_000, ended_at: 4_000 }],
  };
  beforeEach(() => {
    useBotStore.getState().initExecution();
    useBotStore.getState().setBotState("running");
    useBotStore.setState((s) => ({ execution: { ...s.execution!, dungeon: payload, totalExperienceGained: 900 } as never }));
    useRunViewStore.setState({ context: { name: "Bouftous", mode: "dungeon", id: "12" } });
  });

  it("carries where the run is, the live state without its history, and the outcomes so far", () => {
    const v = buildView(inputs({ bot: useBotStore.getState() }));
    expect(v.thread).toMatchObject({ dungeon: { index: 2, total: 3 } });
    expect(v.place).toEqual({
      kind: "dungeon",
      state: expect.objectContaining({ dungeonId: 12, index: 2, total: 3, history: [], rooms: [expect.objectContaining({ mapId: 7, state: "current" })] }),
      fight: null,
      experience: 900,
      outcomes: [{ index: 1, dungeonId: 12, outcome: "completed" }],
      journal: null,
    });
  });

  it("with the gains limit off it has no experience and no outcomes; an unreadable state gives no place", () => {
    const v = buildView(inputs({ bot: useBotStore.getState(), limits: { ...readLimits(null), gains: false } }));
    expect(v.place).toMatchObject({ experience: 0, outcomes: [] });
    useBotStore.setState((s) => ({ execution: { ...s.execution!, dungeon: { ...payload, index: "2" } } as never }));
    expect(buildView(inputs({ bot: useBotStore.getState() }))).toMatchObject({ place: null, thread: { dungeon: null } });
  });
});

describe("a hunt in the view", () => {
  const state = { huntId: 5, step: 1, stepCount: 3, clues: [], clueCount: 0, final: false, outcome: null };
  beforeEach(() => {
    useBotStore.getState().initExecution();
    useBotStore.getState().setBotState("running");
    useRunViewStore.setState({ context: { name: "Chasse", mode: "hunt", id: "treasure-chest" } });
  });
  const withHunt = (hunt: unknown) => useBotStore.setState((s) => ({ execution: { ...s.execution!, hunt, totalExperienceGained: 300 } as never }));

  it("carries the hunt's state, open until it ends, with its figures only with gains", () => {
    withHunt(state);
    const place = buildView(inputs({ bot: useBotStore.getState() })).place as Record<string, unknown> | null;
    expect(parseHuntState(state)).not.toBeNull();
    expect(place).toMatchObject({ kind: "hunt", view: { huntId: 5, step: 1 }, open: true, experience: 300, combats: 0, fight: null, journal: null });
    const bare = buildView(inputs({ bot: useBotStore.getState(), limits: { ...readLimits(null), gains: false } })).place as Record<string, unknown>;
    expect(bare).not.toHaveProperty("experience");
    expect(bare).not.toHaveProperty("combats");
    withHunt({ ...state, outcome: "lost" });
    expect(buildView(inputs({ bot: useBotStore.getState() })).place).toMatchObject({ open: false });
  });

  it("a hunt's running time is not a change", () => {
    withHunt(state);
    const a = comparisonText(buildView(inputs({ bot: useBotStore.getState(), now: 1_000_000 })));
    expect(comparisonText(buildView(inputs({ bot: useBotStore.getState(), now: 1_004_000 })))).toBe(a);
  });
});

describe("where the run is in its route", () => {
  beforeEach(() => {
    useBotStore.getState().initExecution();
    useBotStore.getState().setBotState("running");
  });
  const at = (over: Record<string, unknown>) => useBotStore.setState((s) => ({ execution: { ...s.execution!, ...over } as never }));

  it.each([
    ["a sequence halfway through its steps", { name: "Frênes", mode: "sequence", id: "s1" }, { currentBlock: { blockType: "sequence", blockIndex: 1, blockName: "Frênes" }, currentStep: { index: 5, count: 10 } }, 0.5, null, 1],
    ["a circuit in its second of four blocks", { name: "Tour", mode: "circuit", id: "c1", blocks: [1, 2, 3, 4].map((n) => ({ name: `B${n}`, mapCount: 3, kind: "sequence" })) }, { currentBlock: { blockType: "sequence", blockIndex: 2, blockName: "B2" }, currentStep: { index: 1, count: 2 } }, 0.125, { index: 2, total: 4 }, 4],
    ["a circuit whose blocks the launcher does not know", { name: "Tour", mode: "circuit", id: "c1" }, { currentStep: { index: 1, count: 2 } }, null, null, null],
  ])("%s", (_, context, execution, share, sequenceOf, tiles) => {
    useRunViewStore.setState({ context: context as never });
    at(execution);
    const thread = buildView(inputs({ bot: useBotStore.getState() })).thread!;
    expect(thread.routeShare).toBe(share);
    expect(thread.sequenceOf).toEqual(sequenceOf);
    expect(thread.tiles?.length ?? null).toBe(tiles);
    if (tiles) expect(thread.tiles!.map((x) => x.state)).toContain("current");
  });

  it("a step forward is a change the phone is sent", () => {
    useRunViewStore.setState({ context: { name: "Frênes", mode: "sequence", id: "s1" } });
    at({ currentBlock: { blockType: "sequence", blockIndex: 1, blockName: "Frênes" }, currentStep: { index: 5, count: 10 } });
    const a = comparisonText(buildView(inputs({ bot: useBotStore.getState() })));
    at({ currentStep: { index: 6, count: 10 } });
    expect(comparisonText(buildView(inputs({ bot: useBotStore.getState() })))).not.toBe(a);
  });
});

describe("a zaap tour in the view", () => {
  it("carries the touring character, the bot's live state, the maps walked and the plan; no mode, no route tiles", () => {
    useBotStore.getState().initExecution();
    useBotStore.getState().setBotState("running");
    const live = { targets: [{ map: 11, state: "reached" }, { map: 12, state: "current" }], discovered: [11], active: [12] };
    const plan = { stops: [{ map: 11, name: "Zaap d'Astrub" }] };
    useBotStore.setState((s) => ({ execution: { ...s.execution!, zaapTour: live, mapsVisited: 17 }, zaapTourPlan: plan }));
    useRunViewStore.setState({ context: { name: "Tour des zaaps", mode: "zaapTour", id: "4242" } });
    const v = buildView(inputs({ bot: useBotStore.getState() }));
    expect(v.place).toEqual({ kind: "zaapTour", characterId: "4242", live, mapsWalked: 17, plan });
    expect(v).toMatchObject({ mode: null, thread: { routeShare: null, sequenceOf: null, tiles: null } });
    useBotStore.getState().setBotState("stopped");
    expect(buildView(inputs({ bot: useBotStore.getState() })).place).toBeNull();
  });
});

describe("the fight under way in a place", () => {
  const moments = SMALL_FIGHT.moments;
  const part = (over: Record<string, unknown>) => ({ ...SMALL_FIGHT, run: "r1", generation: 1, start: 0, room_map_id: 9, moments: moments.slice(0, 3), ...over });
  beforeEach(() => {
    useBotStore.getState().initExecution();
    useBotStore.getState().setBotState("running");
    useBotStore.setState((s) => ({ execution: { ...s.execution!, hunt: { huntId: 5, step: 1, stepCount: 3, clues: [], clueCount: 0, final: false, outcome: null } } as never }));
    useRunViewStore.setState({ context: { name: "Chasse", mode: "hunt", id: "treasure-chest" } });
  });
  const place = () => buildView(inputs({ bot: useBotStore.getState() })).place as { fight: unknown; journal: unknown };

  it("sums up the held journal and names it for the journal reads; a finished fight keeps only its journal", () => {
    expect(place()).toMatchObject({ fight: null, journal: null });
    useBotStore.getState().feedFight(part({}));
    expect(place().fight).toMatchObject({ mapId: 9, turn: 1, monstersAlive: 1 });
    expect(place().journal).toEqual({ run: "r1", generation: 1, roomMapId: 9, moments: 3 });
    useBotStore.getState().feedFight(part({ start: 3, moments: moments.slice(3) }));
    expect(place()).toMatchObject({ fight: { monstersAlive: 0 }, journal: { moments: 5 } });
    useBotStore.getState().feedFight({ run: "r1", generation: 1, done: true });
    expect(place()).toMatchObject({ fight: null, journal: { generation: 1, moments: 5 } });
  });

  it("the bot's fight journal parts reach the view through the event intake", () => {
    vi.useFakeTimers();
    try {
      const h = intakeHandlers({ stateSeen: false, livenessSeen: false });
      h["bot:fight_journal"]!(part({}));
      h["bot:fight_journal"]!(part({ start: 3, moments: moments.slice(3) }));
      vi.advanceTimersByTime(50);
      expect(place().journal).toEqual({ run: "r1", generation: 1, roomMapId: 9, moments: 5 });
    } finally {
      vi.useRealTimers();
    }
  });

  it("a new fight moment is no change until eight have gathered; a new run starts without the last run's fight", () => {
    useBotStore.getState().feedFight(part({ moments: moments.slice(0, 1) }));
    const a = comparisonText(buildView(inputs({ bot: useBotStore.getState() })));
    useBotStore.getState().feedFight(part({ start: 1, moments: moments.slice(1, 2) }));
    expect(comparisonText(buildView(inputs({ bot: useBotStore.getState() })))).toBe(a);
    useBotStore.getState().initExecution();
    expect(useBotStore.getState().liveFeed.held).toBeNull();
  });

  it("the journal the view names is the one the phone reads back, from a moment on", async () => {
    useBotStore.getState().feedFight(part({}));
    const ref = place().journal as LiveJournalRef;
    setLiveJournalRef(ref);
    try {
      const got = await dispatchRead("read_live_journal", { run: "r1", generation: 1, from: 2 });
      expect(got.ok).toBe(true);
      expect(JSON.parse((got as { json: string }).json)).toMatchObject({ run: "r1", generation: 1, start: 2, room_map_id: 9, moments: moments.slice(2, 3) });
      setLiveJournalRef(null);
      expect(await dispatchRead("read_live_journal", { run: "r1", generation: 1, from: 0 })).toMatchObject({ ok: false });
    } finally {
      setLiveJournalRef(null);
    }
  });
});

describe("the progress chart", () => {
  const MIN = 60_000;
  it("the run's ten-minute slices relative to now, when the next begins, and closed once stopped", () => {
    const now = 1_000_000_000;
    useBotStore.getState().initExecution();
    useBotStore.getState().setBotState("running");
    const start = now - 25 * MIN;
    const gainSamples = [
      { at: start + 5 * MIN, harvest: 1_000, loot: 0, won: 0 },
      { at: start + 15 * MIN, harvest: 3_000, loot: 500, won: 500 },
    ];
    useBotStore.setState((s) => ({ execution: { ...s.execution!, startTime: start, gainSamples } }));
    const chart = progressChart(useBotStore.getState().execution, now, false)!;
    expect(chart).toMatchObject({ grain: 10 * MIN, upcoming: 5 * MIN, now: 0, closed: false });
    expect(chart.points.map((p) => [p.start, p.end, p.gain])).toEqual([
      [-25 * MIN, -15 * MIN, 1_000],
      [-15 * MIN, -5 * MIN, 3_000],
      [-5 * MIN, 0, 0],
    ]);
    expect(buildView(inputs({ bot: useBotStore.getState(), now })).progress).toEqual(chart);
    // the chart moves with the clock, which is no change for the phone
    const a = comparisonText(buildView(inputs({ bot: useBotStore.getState(), now })));
    expect(comparisonText(buildView(inputs({ bot: useBotStore.getState(), now: now + 4_000 })))).toBe(a);
    useBotStore.getState().setBotState("stopped");
    expect(progressChart(useBotStore.getState().execution, now, true)).toMatchObject({ closed: true });
    expect(progressChart(null, now, false)).toBeNull();
  });
});

describe("the competition on the run's maps", () => {
  it("the share found exhausted, the totals, and the most contested maps first; none before a harvest or without gains", () => {
    useBotStore.getState().initExecution();
    useBotStore.getState().setBotState("running");
    const view = (gains = true) => buildView(inputs({ bot: useBotStore.getState(), limits: { ...readLimits(null), gains } }));
    expect(view().competition).toBeNull();
    const mapPressure = {
      "1": { mapId: 1, coords: [4, -18] as [number, number], harvested: 9, exhausted: 1 },
      "2": { mapId: 2, coords: [5, -18] as [number, number], harvested: 2, exhausted: 8 },
      "-1,3": { mapId: null, coords: null, harvested: 0, exhausted: 0 },
    };
    useBotStore.setState((s) => ({ execution: { ...s.execution!, mapPressure, ignoredCount: 3 } }));
    expect(view().competition).toEqual({
      share: 0.45,
      total: { harvested: 11, exhausted: 9, ignored: 3 },
      maps: [
        { label: "5, -18", harvested: 2, exhausted: 8, share: 0.8 },
        { label: "4, -18", harvested: 9, exhausted: 1, share: 0.1 },
      ],
      more: 0,
    });
    expect(view(false).competition).toBeNull();
  });
});
