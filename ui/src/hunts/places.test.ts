import { beforeEach, describe, expect, it } from "vitest";
import { resetBotStore, useBotStore } from "../bot/store";
import { useAccountStore } from "../stores/account";
import { onHuntDayDone, useHuntMark } from "./dailyMark";
import { clueLabel, HUNT_ROOMS, huntRoomPicture, huntAvailability, huntFinished, huntPlace, parseHuntState, poiPicture, shownHuntRules, stepProgress } from "./places";

const state = (over: Record<string, unknown> = {}) => ({ huntId: 1000, step: 1, stepCount: 3, clueCount: 4, clues: [{ status: "found", x: 1, y: 2, poiId: 5 }, { status: "current", x: null, y: null, poiId: 6 }], ...over });

describe("the live hunt state", () => {
  it.each([
    ["a readable payload", state(), true],
    ["a string id", state({ huntId: "1000" }), false],
    ["clues that are not a list", state({ clues: {} }), false],
    ["a clue with a text point of interest", state({ clues: [{ status: "found", x: 1, y: 1, poiId: "../../etc" }] }), false],
    ["a clue without status", state({ clues: [{ x: 1, y: 1, poiId: 1 }] }), false],
    ["step 0", state({ step: 0 }), false],
  ])("%s", (_name, payload, reads) => expect(parseHuntState(payload) !== null).toBe(reads));

  it.each([
    ["two of four announced, one found", state(), { rank: 2, announced: 4, found: 1 }],
    ["more clues than announced", state({ clueCount: 1 }), { rank: 2, announced: 2, found: 1 }],
    ["nothing announced: no parts", state({ clueCount: 0, clues: [] }), null],
  ])("progress with %s", (_name, payload, expected) => expect(stepProgress(parseHuntState(payload)!)).toEqual(expected));

  it.each([
    [{ status: "found", x: 0, y: 0, poiId: 3, unknown: true }, undefined, { key: "hunt.clue.unreadable" }],
    [{ status: "found", x: 0, y: 0, poiId: null, unknown: false }, undefined, { key: "hunt.clue.phorreur" }],
    [{ status: "found", x: 0, y: 0, poiId: 3, unknown: false }, "<b>Statue</b>", { text: "<b>Statue</b>" }],
    [{ status: "found", x: 0, y: 0, poiId: 3, unknown: false }, undefined, { key: "hunt.clue.rank", values: { rank: 2 } }],
  ])("clue %o named %s", (clue, name, expected) => expect(clueLabel(clue, 2, name)).toEqual(expected));

  it.each([
    [42, "/hunt-poi/42.webp"],
    ["42", null],
    [4.5, null],
    [-1, null],
    [null, null],
  ])("the picture of point %s is %s", (id, path) => expect(poiPicture(id)).toBe(path));

  it("a hunt is finished past its last step or when lost", () => {
    expect([state(), state({ step: 4 }), state({ outcome: "lost" })].map((s) => huntFinished(parseHuntState(s)!))).toEqual([false, true, true]);
  });
});

describe("hunt places and rules", () => {
  it("only the chest place launches; a place is found by id or by map", () => {
    expect([huntAvailability(huntPlace("treasure-chest")), huntAvailability(huntPlace("164496396")), huntAvailability(huntPlace("x"))]).toEqual(["active", "deleted", "deleted"]);
  });
  it.each([
    [false, { huntOnStuck: "ask", huntFinalFight: "manual", aggression: "manual" }],
    [true, { huntOnStuck: "retry", huntFinalFight: "fight", aggression: "fight" }],
  ] as const)("on a touch screen %s the waiting choices read as automatic", (touch, expected) => {
    expect(shownHuntRules({ huntOnStuck: "ask", huntFinalFight: "manual", aggression: "manual" }, touch)).toEqual(expected);
  });
});

describe("hunt rooms on the map", () => {
  it("are the chest pictograms of the first place's map and of its neighbour, in world 1", () =>
    expect(HUNT_ROOMS.map((r) => [r.mapId, r.coords, r.nameId, r.worldMap, huntRoomPicture(r)])).toEqual([
      [128452097, [-25, -36], 407657, 1, "/poi-picto/444.png"],
      [128453121, [-24, -36], 415258, 1, "/poi-picto/444.png"],
    ]));
});

describe("the daily mark", () => {
  beforeEach(() => {
    localStorage.clear();
    resetBotStore();
    useHuntMark.setState({ account: null, doneAt: null });
  });

  it("a win stores its time for the account and closes the live hunt; a later lost day keeps it", () => {
    useAccountStore.getState().setUser({ id: "u1", email: "", role: "user" });
    useBotStore.getState().initExecution();
    useBotStore.getState().update((e) => ({ ...e, hunt: state() }));
    const win = Date.parse("2026-01-15T08:00:00Z");
    onHuntDayDone({ won: true, at: win });
    expect(useHuntMark.getState().doneAt).toBe(win);
    expect(localStorage.getItem("pellmora.hunt.doneAt.u1")).toBe(String(win));
    expect(useBotStore.getState().execution?.hunt).toMatchObject({ step: 4, clues: [], endedAt: win });
    onHuntDayDone({ won: false, at: Date.parse("2026-01-15T20:00:00Z") });
    expect(useHuntMark.getState().doneAt).toBe(win);
  });

  it("without a signed-in account nothing is stored", () => {
    useAccountStore.getState().logout();
    onHuntDayDone({ won: true, at: 5 });
    expect(localStorage.length).toBe(0);
  });
});
