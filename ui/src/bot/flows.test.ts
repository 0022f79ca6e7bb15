import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setInvoke } from "../api/backend";
import { useJournalStore } from "../journal/store";
import { journalNames, renderJournalMessage } from "../journal/emit";
import { controlModel } from "./controls";
import { installEndings, onEnded } from "./endings";
import { errorView } from "./errorView";
import { intakeHandlers } from "./intake";
import { interruptView } from "./interruptView";
import { causeCodeOf, endCodeText, hexExitCode, launcherErrorOf } from "./launchErrors";
import { onF8 } from "./shortcuts";
import { cancelStop, closeGameSignal, requestStop, stopBot, useStopDialogStore, writeChoice } from "./stop";
import { knownChests, resetBotStore, useBotStore } from "./store";
import { setRunTimings } from "./timings";
import { useSessionWrapUpStore } from "./wrapUp";

type Call = { cmd: string; args: Record<string, unknown> };
let calls: Call[];
let answers: Record<string, (args: Record<string, unknown>) => unknown>;
const s = () => useBotStore.getState();
const botCalls = () => calls.map((c) => c.cmd).filter((c) => c.startsWith("bot_"));
let restore: () => void;

beforeEach(() => {
  vi.useFakeTimers();
  calls = [];
  answers = {};
  localStorage.clear();
  setInvoke(async (cmd, args) => {
    const a = (args ?? {}) as Record<string, unknown>;
    calls.push({ cmd, args: a });
    return (answers[cmd]?.(a) ?? null) as never;
  });
  resetBotStore();
  useStopDialogStore.setState({ open: false, variant: null, pausedByFlow: false });
  useSessionWrapUpStore.getState().setRun({ saleActive: false, autoInventory: false });
  useJournalStore.getState().clear();
  restore = setRunTimings({ stopCloseGameWaitMs: 1500, stopEndWaitMs: 3000, stopPauseWaitMs: 1000, stopLaunchWaitMs: 1000 });
});
afterEach(() => {
  restore();
  vi.useRealTimers();
});

/** A fake bot behind the commands: pause, resume and stop move the store as the backend's events would. */
function fakeBot(opts: { pausable?: boolean } = {}) {
  const h = intakeHandlers({ stateSeen: false, livenessSeen: false });
  answers.bot_pause = () => {
    if (opts.pausable !== false) setTimeout(() => h["bot:state-changed"]!("paused"), 10);
    return "Bot pausing";
  };
  answers.bot_resume = () => void setTimeout(() => h["bot:state-changed"]!("running"), 10);
  answers.bot_stop = () => void setTimeout(() => h["bot:state-changed"]!("stopped"), 10);
  answers.bot_finish = () => void setTimeout(() => h["bot:state-changed"]!("running"), 10);
  s().initExecution();
  s().endLaunch();
  h["bot:state-changed"]!("running");
  return h;
}

describe("launch errors", () => {
  it.each([
    [{ category: "launcher_not_found", cause: "login_refused", causeCode: 42, launchReason: "bogus" }, { failureCause: "login_refused", failureCode: 42, launchReason: null }],
    [{ category: "launcher_not_found", cause: "login_refused", causeCode: 100000 }, { failureCode: null }],
    [{ category: "launcher_not_found", cause: "server_full", causeCode: 42 }, { failureCode: null }],
    [{ category: "network_capture", reason: "odd", errorCode: 5 }, { network: { reason: "open_failed", errorCode: 5 } }],
    [{ category: "game_window", reason: "foreground_refused", foregroundOwner: "  " }, { gameWindow: { reason: "foreground_refused", foregroundOwner: null } }],
    [{ category: "unsupported_client_language", part: "x", language: "it", supported: ["fr", 3] }, { details: { part: "game", language: "it", supported: ["fr"] } }],
    [{ category: "game_access_refused", cause: "nonsense" }, { accessRefused: { cause: null } }],
  ])("%j is read as %j", (payload, expected) => expect(launcherErrorOf(payload)).toMatchObject(expected));

  it("ignores other categories and reads codes strictly", () => {
    expect(launcherErrorOf({ category: "route_failed" })).toBeNull();
    expect([causeCodeOf(99_999), causeCodeOf(100_000), causeCodeOf(-1), causeCodeOf(1.5)]).toEqual([99_999, null, null, null]);
    expect([hexExitCode(3), hexExitCode(-1073741819)]).toEqual(["0x3", "0xC0000005"]);
    expect([endCodeText(null, "SIGSEGV"), endCodeText(null, 11), endCodeText(null, null)]).toEqual(["SIGSEGV", "SIGSEGV", null]);
  });

  it("shows the retry text of a refused login with its code, and holds the focus for refusals", () => {
    const v = errorView(launcherErrorOf({ category: "launcher_not_found", cause: "login_refused", causeCode: 42 })!);
    expect(v.description).toEqual({ key: "launcherError.launcher_not_found.retriedCause", values: { cause: { key: "accessCause.login_refused.retryWithCode", values: { code: 42 } } } });
    expect(v.retryFocus).toBe(true);
    expect(errorView(launcherErrorOf({ category: "launcher_not_found", cause: "account_banned" })!)).toMatchObject({ description: { key: "accessCause.account_banned.description" }, retryFocus: false });
    expect(errorView(launcherErrorOf({ category: "network_capture", reason: "driver_blocked" })!).buttons).toBe("restart");
    expect(errorView({ category: "bot_died", message: "", botDied: { cause: "bot_crashed", exitCode: -1073741819 } }).description).toEqual({ key: "launcherError.bot_died.crashedCode", values: { code: "0xC0000005" } });
    expect(errorView({ category: "bot_died", message: "", botDied: { cause: "bot_crashed", exitCode: null, signal: "SIGSEGV" } }).description!.values).toEqual({ code: "SIGSEGV" });
    expect(errorView({ category: "bot_died", message: "", botDied: { cause: "bot_error", message: "  " } }).description!.key).toBe("launcherError.bot_died.error");
  });
});

describe("the end of a run", () => {
  beforeEach(() => installEndings());

  it("shows an unexpected end once, journals it, and acknowledges an end a launch error explains", () => {
    const end = { kind: "died", cause: "bot_crashed", exitCode: 3, signal: null, message: "", sessionId: "s1", atMs: 77, replayed: false, visible: true };
    onEnded(end);
    onEnded(end);
    expect(s().launcherError).toMatchObject({ category: "bot_died", botDied: { cause: "bot_crashed", exitCode: 3, atMs: 77 } });
    const entries = useJournalStore.getState().entries;
    expect(entries.map((e) => [e.eventCode, e.detail, e.sessionId])).toEqual([["botDied", "0x3", "s1"]]);
    expect(renderJournalMessage(entries[0]!)).toBe("Arrêt inattendu du bot : le bot a planté");
    onEnded({ ...end, visible: false, atMs: 78 });
    expect(s().launcherError!.botDied).toMatchObject({ atMs: 77 });

    s().setLauncherError({ category: "game_not_running", message: "" });
    onEnded({ ...end, atMs: 90 });
    expect(s().launcherError!.category).toBe("game_not_running");
    expect(calls.filter((c) => c.cmd === "bot_ack_end")).toEqual([{ cmd: "bot_ack_end", args: { atMs: 90 } }]);
  });
});

describe("interruptions", () => {
  it("a dungeon interruption names the dungeon in the journal by its game text, else by its number", async () => {
    installEndings();
    answers.list_dungeons = () => [{ id: 12, nameId: 1200 }];
    const gameText = journalNames.gameText;
    journalNames.gameText = (id) => (id === 1200 ? "Donjon des Bworks" : undefined);
    try {
      const h = intakeHandlers({ stateSeen: false, livenessSeen: false });
      h["bot:interrupted"]!({ reason: "dungeon_stuck", dungeonId: 12, sessionId: "s1" });
      h["bot:interrupted"]!({ reason: "dungeon_stuck", dungeonId: 99, sessionId: "s1" });
      await vi.waitFor(() => expect(useJournalStore.getState().entries).toHaveLength(2));
      const entries = useJournalStore.getState().entries;
      expect(entries.map((e) => (e.params as { dungeon: unknown }).dungeon)).toEqual(expect.arrayContaining([{ id: 12, nameId: 1200, text: "n°12" }, { id: 99, text: "n°99" }]));
      expect(entries.map((e) => renderJournalMessage(e)).some((m) => m.includes("Donjon des Bworks"))).toBe(true);
    } finally {
      journalNames.gameText = gameText;
    }
  });

  it.each([
    ["bogus", [], "interrupt.titles.unknown", ["interrupt.steps.takeOver", "interrupt.steps.continue"]],
    ["inventaire_plein", [{ chest: "safe", state: "full" }], "interrupt.titles.inventaire_plein", ["interrupt.steps.depositAtBank", "interrupt.steps.leaveBank", "interrupt.steps.continue"]],
    ["inventaire_plein", [{ chest: "bank", state: "unreachable" }], "interrupt.titles.noChest", ["interrupt.remedies.emptyYourself", "interrupt.steps.continue"]],
    ["inventaire_plein", [{ chest: "bank", state: "refused" }, { chest: "havenbag", state: "disabled" }], "interrupt.titles.noChest", ["interrupt.steps.makeRoom", "interrupt.steps.continue"]],
  ])("%s with chests %j reads %s", (reason, chests, title, steps) => {
    const v = interruptView({ ...s(), interruptReason: reason, interruptChests: knownChests(chests) });
    expect(v.title.key).toBe(title);
    expect(v.steps.map((x) => x.key)).toEqual(steps);
  });

  it("lists the remedies of failed chests in order", () => {
    const v = interruptView({ ...s(), interruptReason: "inventaire_plein", interruptChests: knownChests([{ chest: "bank", state: "refused" }, { chest: "havenbag", state: "disabled" }, { chest: "guild", state: "refused" }, { chest: "havenbag", state: "level" }]) });
    expect(v.choices.map((c) => c.key)).toEqual(["interrupt.remedies.emptyYourself", "interrupt.remedies.otherChests", "interrupt.remedies.level", "interrupt.remedies.bankQuest", "interrupt.remedies.guildRight"]);
    expect(v.facts.filter((f) => f.muted).map((f) => f.chest)).toEqual(["havenbag"]);
  });
});

describe("controls", () => {
  it("shows only the stop control during a character sync, and none while the game closes", () => {
    fakeBot();
    s().set({ currentRun: { kind: "sync", entityId: "character" } });
    expect(controlModel(s())).toMatchObject({ pause: null, resume: null, stop: { labelKey: "common.stop" } });
    s().setIsDisconnecting(true);
    expect(controlModel(s()).stop).toBeNull();
  });
});

describe("stop flow", () => {
  it("F8 twice while running stops without waiting for the countdown; the game is closed when the bot paused", async () => {
    writeChoice("closeGame", true);
    fakeBot();
    onF8();
    expect(useStopDialogStore.getState()).toMatchObject({ open: true, variant: "countdown", pausedByFlow: true });
    await vi.advanceTimersByTimeAsync(20); // the flow's pause took effect
    onF8();
    expect(useStopDialogStore.getState().open).toBe(false);
    await vi.advanceTimersByTimeAsync(50);
    closeGameSignal.done();
    await vi.advanceTimersByTimeAsync(50);
    expect(botCalls()).toEqual(["bot_pause", "bot_close_game", "bot_stop"]);
    expect(s()).toMatchObject({ botState: "stopped", stopRequested: false });
  });

  it("a silent game close waits its bound, then stops", async () => {
    writeChoice("closeGame", true);
    fakeBot();
    s().setBotState("paused");
    const done = stopBot({ closeGame: true });
    await vi.advanceTimersByTimeAsync(1400);
    expect(botCalls()).toEqual(["bot_close_game"]);
    await vi.advanceTimersByTimeAsync(200);
    expect(botCalls()).toEqual(["bot_close_game", "bot_stop"]);
    await vi.advanceTimersByTimeAsync(20);
    expect(await done).toBe(true);
  });

  it("closing the countdown resumes the bot the dialog paused, not one that was already paused", async () => {
    fakeBot();
    requestStop();
    await vi.advanceTimersByTimeAsync(20);
    await cancelStop();
    await vi.advanceTimersByTimeAsync(20);
    expect(botCalls()).toEqual(["bot_pause", "bot_resume"]);
    expect(s().botState).toBe("running");
    s().setBotState("paused");
    calls = [];
    requestStop();
    expect(useStopDialogStore.getState().variant).toBe("paused");
    await cancelStop();
    expect(botCalls()).toEqual([]);
  });

  it("sends only the gestures the run allows, and stops a bot that would not pause", async () => {
    writeChoice("sellFirst", true);
    writeChoice("depositFirst", true);
    useSessionWrapUpStore.getState().setRun({ saleActive: false, autoInventory: true });
    fakeBot();
    const done = stopBot({ closeGame: true, wrapUp: true });
    await vi.advanceTimersByTimeAsync(20);
    expect(calls.find((c) => c.cmd === "bot_finish")!.args).toEqual({ sell: false, deposit: true, closeGame: false });
    await vi.advanceTimersByTimeAsync(20);
    s().setBotState("stopped");
    expect(await done).toBe(true);

    resetBotStore();
    calls = [];
    fakeBot({ pausable: false });
    const plain = stopBot({ closeGame: true, wrapUp: true });
    await vi.advanceTimersByTimeAsync(1100);
    await vi.advanceTimersByTimeAsync(20);
    expect(botCalls()).toEqual(["bot_pause", "bot_stop"]);
    expect(await plain).toBe(true);
  });

  it("a stop during the launch runs at once; F8 does nothing while a stop is underway", async () => {
    const h = fakeBot();
    resetBotStore();
    s().initExecution();
    h["bot:state-changed"]!("starting");
    requestStop();
    expect(useStopDialogStore.getState().open).toBe(false);
    expect(s().stopRequested).toBe(true);
    onF8();
    expect(useStopDialogStore.getState().open).toBe(false);
  });
});
