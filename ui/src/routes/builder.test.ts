import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useJournalStore } from "../journal/store";
import {
  builderEnv,
  directionBetween,
  loadedLoopIsClosed,
  MAX_STEPS,
  previewWalk,
  resetJudgeOutageForTests,
  saveBlocked,
  signatureOf,
  useSequenceBuilderStore,
  type BuilderState,
  type BuilderStep,
} from "./builderStore";
import { useNavigationGuard } from "./navigationGuard";
import { journalCodes, journalTexts, setBot, testBackend, type TestBackend } from "./testBackend";
import type { LevelDoor, PlaceGroup } from "../world/sources";
import { walkGraph } from "./walk";
import { mapAt, RECORDED_GRAPH } from "./walkGraph.fixture";
import { useWorldmapData } from "./worldmapData";

let backend: TestBackend;
const judged: { steps: { map: number; direction: string | null }[]; closed: boolean }[] = [];
/** The worker's verdict: breaks at the given step indexes, zones 1 everywhere. */
let breaksAt: number[] = [];

beforeEach(() => {
  useJournalStore.getState().clear();
  useSequenceBuilderStore.getState().reset();
  useWorldmapData.getState().resetForAccountSwitch();
  resetJudgeOutageForTests();
  setBot("stopped");
  judged.length = 0;
  breaksAt = [];
  backend = testBackend({
    sequence_editor_request: ({ request }: Record<string, unknown>) => {
      const r = request as { op: string; steps: { map: number; direction: string | null }[]; closed: boolean };
      if (r.op === "judge_chain") {
        judged.push({ steps: r.steps, closed: r.closed });
        // the worker's own keys (id, done) come along and are ignored
        return { id: 7, done: true, zones: r.steps.map(() => [1]), breaks: breaksAt.map((i) => ({ from_step: i - 1, to_step: i, from_map: 0, to_map: 0, direction: "right" })), detail: breaksAt.length ? "mur" : null };
      }
      return { path: null };
    },
  });
  const graph = walkGraph(RECORDED_GRAPH);
  builderEnv.graph = async () => graph;
  builderEnv.shownLevel = () => 0;
  builderEnv.placeResolved = () => true;
  builderEnv.levelPassages = () => new Set();
});
afterEach(() => vi.restoreAllMocks());

const step = (x: number, y: number, extra: Partial<BuilderStep> = {}): BuilderStep => ({ map_id: mapAt(x, y), pos_x: x, pos_y: y, harvest: true, direction: null, zones: null, level: 0, ...extra });
const line = (n: number): BuilderStep[] => Array.from({ length: n }, (_, i) => ({ ...step(0, 0), map_id: 5000 + i, pos_x: i }));
const store = () => useSequenceBuilderStore.getState();
const route = () => store().steps.map((s) => [s.pos_x, s.pos_y, s.direction]);

describe("route edits", () => {
  it("a 499-step route accepts a click that adds one step and refuses one that adds two", () => {
    store().startCreate();
    expect(store().appendPath(line(MAX_STEPS - 1))).toBe(true);
    const two = [{ ...step(MAX_STEPS - 1, 0), map_id: 9001 }, { ...step(MAX_STEPS, 0), map_id: 9002 }];
    expect(store().appendPath(two)).toBe(false);
    expect(store().appendPath(two.slice(0, 1))).toBe(true);
    expect(store().steps).toHaveLength(MAX_STEPS);
    expect(store().steps.at(-2)!.direction).not.toBeNull();
    expect(store().steps.at(-1)!.direction).toBeNull();
  });

  it("right-clicking a cell the route passes twice truncates from the later pass", () => {
    store().startCreate();
    // the route passes [0, 0] again on its fifth step
    useSequenceBuilderStore.setState({ steps: [step(0, 0), step(1, 0), step(1, 1), step(0, 1), step(0, 0, { map_id: 7777 }), step(0, 2)] });
    store().rightClickCell(0, 0);
    expect(store().steps.map((s) => s.map_id)).toEqual([mapAt(0, 0), mapAt(1, 0), mapAt(1, 1), mapAt(0, 1)]);
    expect(store().steps.at(-1)!.direction).toBeNull();
    expect(store().loopClosed).toBe(false);
  });

  it.each([
    ["same level, one cell right", step(0, 0), step(1, 0), new Set<string>(), "right"],
    ["same level, one cell up", step(0, 1), step(0, 0), new Set<string>(), "top"],
    ["same level, two cells apart", step(0, 0), step(2, 0), new Set<string>(), null],
    ["another level, larger offset in x", step(0, 0), step(-3, 1, { level: 1 }), new Set<string>(), "left"],
    ["a listed level passage on the same level", step(0, 0), step(0, 2), new Set([`${mapAt(0, 0)}-${mapAt(0, 2)}`]), "bottom"],
    ["a level passage with no offset", step(0, 0), step(0, 0, { map_id: 1, level: -1 }), new Set<string>(), "bottom"],
    ["another level, larger offset up", step(0, 2), step(1, 0, { level: 1 }), new Set<string>(), "top"],
  ] as const)("direction: %s", (_, a, b, passages, expected) => {
    expect(directionBetween(a, b, passages)).toBe(expected);
  });

  it("removes a middle step only when its neighbours can step to each other", () => {
    store().startCreate();
    store().appendPath([step(0, 0), step(1, 0), step(2, 0)]);
    expect(store().removeStep(1)).toBe(false);
    store().appendPath([step(2, 1)]);
    useSequenceBuilderStore.setState({ steps: [step(0, 0, { direction: "right" }), step(1, 0, { direction: "right" }), step(1, 1, { direction: "bottom" }), step(1, 2, { direction: null })] });
    expect(store().removeStep(2)).toBe(false);
    useSequenceBuilderStore.setState({ steps: [step(0, 0, { zones: [1] }), step(1, 0, { zones: [1] }), step(2, 0, { zones: [1] }), step(2, 0, { map_id: 4242, zones: [1] })] });
    expect(store().removeStep(2)).toBe(true);
    expect(store().steps.map((s) => s.zones)).toEqual([[1], [1], null]);
  });
});

describe("the save", () => {
  const base = (over: Partial<BuilderState>): BuilderState => ({ ...useSequenceBuilderStore.getState(), mode: "create", name: "Ma route", steps: [step(0, 0), step(1, 0)], loopClosed: true, pristineSig: "x", ...over });
  it.each([
    ["noSteps", { steps: [], loopClosed: false, name: "x".repeat(200) }],
    ["overLimit", { steps: line(MAX_STEPS + 1), loopClosed: false }],
    ["loopOpen", { loopClosed: false, name: "Forêt" }],
    ["nameDuplicate", { name: "  FORÊT ", pristineSig: signatureOf("  FORÊT ", [step(0, 0), step(1, 0)]) }],
    ["nameTooLong", { name: "n".repeat(101), pristineSig: signatureOf("n".repeat(101), [step(0, 0), step(1, 0)]) }],
    ["unchanged", { pristineSig: signatureOf("Ma route", [step(0, 0), step(1, 0)]) }],
  ] as const)("blocked first by %s", (reason, over) => {
    expect(saveBlocked(base(over as Partial<BuilderState>), [{ id: "user_f", name: "forêt" }])?.reason).toBe(reason);
  });

  it("a duplicate name does not block the sequence being edited; a route back on its first map counts as closed", () => {
    const steps = [step(0, 0, { direction: "right" }), step(1, 0, { direction: "left" }), step(0, 0)];
    expect(loadedLoopIsClosed(steps)).toBe(true);
    expect(saveBlocked(base({ steps, loopClosed: false, editingSequenceId: "user_f", name: "Forêt" }), [{ id: "user_f", name: "forêt" }])).toBeNull();
  });

  it("writes transit steps with harvest off, keeps the other entries, and becomes an edit of the saved id", async () => {
    backend.answers.validate_outdoor_map_ids = [];
    backend.answers.sequences_mtime_ms = 1714557600000;
    backend.answers.load_sequences_blob = { sequences: [{ sequenceId: "user_old", name: "Ancienne", steps: [] }] };
    backend.answers.save_sequences_blob = null;
    backend.answers.list_sequences = [];
    backend.answers.save_settings = null;
    store().startCreate("minerais");
    useSequenceBuilderStore.setState({ name: "  Mine  ", steps: [step(0, 0, { direction: "right" }), step(1, 0, { harvest: false, direction: "left" })], loopClosed: true });
    expect(await store().save()).toBe(true);
    const saved = backend.of("save_sequences_blob")[0]!;
    expect(saved.expectedMtimeMs).toBe(1714557600000);
    expect(backend.of("sequences_mtime_ms")[0]).toEqual({ includeSchedules: false });
    const blob = saved.blob as { sequences: Record<string, unknown>[] };
    expect(blob.sequences.map((e) => e.sequenceId)[0]).toBe("user_old");
    const entry = blob.sequences[1]!;
    expect(entry).toMatchObject({ name: "Mine", description: "minerais", isDefault: false });
    expect(entry.sequenceId).toMatch(/^user_[0-9a-f-]{36}$/);
    expect(entry.steps).toEqual([
      { mapId: mapAt(0, 0), stepOrder: 1, direction: "right", actions: null },
      { mapId: mapAt(1, 0), stepOrder: 2, direction: "left", actions: '[{"name":"harvest","enabled":false}]' },
    ]);
    expect(store()).toMatchObject({ mode: "edit", editingSequenceId: entry.sequenceId });
    expect(saveBlocked(store())?.reason).toBe("unchanged");
    expect(journalTexts()).toEqual(["Séquence enregistrée : « Mine »"]);
    expect(judged.at(-1)!.closed).toBe(true);
  });

  it("a stale write, refused maps, breaks or an unavailable judge each stop the save with their journal entry", async () => {
    const err = vi.spyOn(console, "error").mockImplementation(() => {});
    backend.answers.sequences_mtime_ms = 0;
    backend.answers.load_sequences_blob = { sequences: [] };
    backend.answers.save_sequences_blob = () => {
      throw new Error("stale_write: local mtime 5 > expected 0");
    };
    store().startCreate();
    useSequenceBuilderStore.setState({ steps: [step(0, 0, { direction: "right" }), step(1, 0, { direction: "left" })], loopClosed: true });
    backend.answers.validate_outdoor_map_ids = [mapAt(1, 0)];
    await store().save();
    backend.answers.validate_outdoor_map_ids = [];
    breaksAt = [1];
    await store().save();
    breaksAt = [];
    await store().save();
    setBot("running");
    await store().save();
    setBot("stopped");
    // a malformed verdict is no judgement: the save does not go on unchecked
    vi.spyOn(console, "warn").mockImplementation(() => {});
    backend.answers.sequence_editor_request = { zones: "toutes", breaks: [] };
    await store().save();
    expect(journalCodes()).toEqual(["sequenceSaveInvalidMaps", "sequenceSaveImpossibleCrossings", "sequenceSaveError", "sequenceJudgeUnavailable", "sequenceJudgeUnavailable"]);
    expect(backend.of("save_sequences_blob")).toHaveLength(1);
    expect(journalTexts()[0]).toBe("Enregistrement impossible : 1 carte(s) invalide(s)");
    expect(useJournalStore.getState().entries[1]!.detail).toBe("mur");
    expect(store().mode).toBe("create");
    err.mockRestore();
  });

  it("holds the exits while it saves: a move asked meanwhile is ignored", async () => {
    let finish: (v: unknown) => void = () => {};
    backend.answers.validate_outdoor_map_ids = () => new Promise((r) => (finish = r));
    store().startCreate();
    useSequenceBuilderStore.setState({ steps: [step(0, 0, { direction: "right" }), step(1, 0, { direction: "left" })], loopClosed: true });
    const saving = store().save();
    const moved = vi.fn();
    await useNavigationGuard.getState().guardedNavigate(moved);
    expect(await store().save()).toBe(false);
    finish([mapAt(0, 0)]);
    await saving;
    expect(moved).not.toHaveBeenCalled();
    await useNavigationGuard.getState().guardedNavigate(moved);
    expect(moved).toHaveBeenCalledOnce();
  });
});

describe("judgement", () => {
  it("a verdict is applied only to the steps it judged", async () => {
    store().startCreate();
    store().appendPath([step(0, 0), step(1, 0)]);
    const before = store().steps;
    store().applyChainVerdict(before, { kind: "breaks", breaks: [1], detail: null }, [[1], [2]]);
    expect(store().breaks).toEqual([1]);
    expect(store().steps.map((s) => s.zones)).toEqual([[1], [2]]);
    const judgedSteps = store().steps;
    store().appendPath([step(2, 0)]);
    store().applyChainVerdict(judgedSteps, { kind: "ok" }, [[3], [3]]);
    expect(store().steps.map((s) => s.zones)).toEqual([[1], [2], null]);
    expect(store().breaks).toEqual([1]);
    // a zone list of the wrong length is ignored too
    store().applyChainVerdict(store().steps, { kind: "ok" }, [[3]]);
    expect(store().breaks).toEqual([1]);
  });
});

describe("free mode over the recorded walk graph", () => {
  it("walks around the wall, refuses a step the worker breaks, and ignores clicks during a run", async () => {
    store().startCreate();
    store().setBuilderMode("free");
    await store().clickCell(0, 0);
    await store().clickCell(1, 0);
    await store().clickCell(2, 0);
    expect(route()).toEqual([
      [0, 0, "right"],
      [1, 0, "bottom"],
      [1, 1, "bottom"],
      [1, 2, "right"],
      [2, 2, "top"],
      [2, 1, "top"],
      [2, 0, null],
    ]);
    // the new maps carry the zones the worker judged
    expect(store().steps.slice(1).every((s) => JSON.stringify(s.zones) === "[1]")).toBe(true);
    breaksAt = [7];
    await store().clickCell(3, 0);
    expect(store().steps).toHaveLength(7);
    expect(journalTexts()).toEqual(["Étape ignorée — le bot ne peut pas rejoindre la case [3, 0] depuis la précédente."]);
    expect(useJournalStore.getState().entries[0]!.detail).toBe("mur");
    breaksAt = [];
    setBot("running");
    const sent = backend.calls.length;
    await store().clickCell(3, 0);
    expect(backend.calls.length).toBe(sent);
  });

  it("keeps to the zones the route is in: the map entered only into another zone is reached through it", async () => {
    store().startCreate();
    await store().clickCell(3, 0);
    await store().clickCell(4, 0);
    expect(route().map(([x, y]) => `${x},${y}`)).toEqual(["3,0", "3,1", "4,1", "4,0"]);
  });

  it("closes the loop automatically with the walk back to the first step, judged as a closed chain", async () => {
    store().startCreate();
    for (const [x, y] of [[0, 0], [0, 2], [2, 2]] as const) await store().clickCell(x, y);
    await store().closeLoopAuto();
    expect(store().loopClosed).toBe(true);
    const [first, last] = [store().steps[0]!, store().steps.at(-1)!];
    expect(Math.abs(last.pos_x - first.pos_x) + Math.abs(last.pos_y - first.pos_y)).toBe(1);
    expect(last.direction).toBe(directionBetween(last, first));
    expect(store().steps).toHaveLength(8);
    expect(judged.at(-1)!.closed).toBe(true);
    expect(saveBlocked(store())).toBeNull();
    // a click on the first step of a closed loop opens it
    await store().clickCell(0, 0);
    expect(store().loopClosed).toBe(false);
  });

  it("writes the judge's outage once until a judgement succeeds again", async () => {
    store().startCreate();
    await store().clickCell(0, 0);
    backend.answers.sequence_editor_request = () => {
      throw new Error("worker gone");
    };
    vi.spyOn(console, "warn").mockImplementation(() => {});
    await store().clickCell(1, 0);
    await store().clickCell(0, 1);
    expect(journalCodes()).toEqual(["sequenceJudgeUnavailable"]);
    expect(journalTexts()[0]).toMatch(/^Vérification impossible — une session est en cours/);
    expect(store().steps).toHaveLength(1);
  });

  it.each([
    ["a path", { id: 3, done: true, path: [{ id: String(mapAt(0, 0)), transit: false, direction: "right", x: 0, y: 0, extra: 1 }, { id: String(mapAt(1, 0)), transit: true, direction: "left", x: 1, y: 0 }] }, true, "idle"],
    ["an exhausted route", { id: 3, done: true, path: null }, false, "done"],
    ["an unavailable worker", { id: 3, done: true, path: null, unavailable: true }, false, "unavailable"],
  ] as const)("an optimisation answer carrying the worker's own keys is read: %s", async (_, answer, applied, state) => {
    backend.answers.sequence_editor_request = ({ request }: Record<string, unknown>) =>
      (request as { op: string }).op === "optimize_tour" ? answer : { id: 3, done: true, zones: [[1], [1]], breaks: [], detail: null };
    store().startCreate();
    useSequenceBuilderStore.setState({ steps: [step(0, 0, { direction: "right" }), step(1, 0), step(2, 0)], loopClosed: true });
    expect(await store().optimizePass()).toBe(applied);
    expect(store().optimizeState).toBe(state);
    if (applied) expect(store().steps.map((s) => [s.map_id, s.harvest])).toEqual([[mapAt(0, 0), true], [mapAt(1, 0), false]]);
  });

  it("during a run the optimisation says it is unavailable and nothing reaches the worker", async () => {
    store().startCreate();
    useSequenceBuilderStore.setState({ steps: [step(0, 0, { direction: "right" }), step(1, 0)] });
    setBot("running");
    expect(await store().optimizePass()).toBe(false);
    expect(store().optimizeState).toBe("unavailable");
    expect(backend.of("sequence_editor_request")).toEqual([]);
  });
});

describe("the walk preview", () => {
  const graph = walkGraph(RECORDED_GRAPH);
  const loop = [step(0, 0, { direction: "right" }), step(1, 0, { direction: "bottom" }), step(1, 1, { direction: "left" }), step(0, 1, { direction: "top" })];
  const long = [...line(MAX_STEPS - 2).map((s) => ({ ...s, pos_y: 9 })), step(0, 0)];
  it.each([
    { name: "around the wall from the last step", steps: [step(0, 0)], at: [2, 0], want: { kind: "ok", cells: [[1, 0], [1, 1], [1, 2], [2, 2], [2, 1], [2, 0]] } },
    { name: "a cell without a map has no walk", steps: [step(0, 0)], at: [9, 9], want: { kind: "none", cells: [[9, 9]] } },
    { name: "up to the limit", steps: long, at: [1, 0], want: { kind: "ok", cells: [[1, 0]] } },
    { name: "past the limit", steps: long, at: [1, 1], want: { kind: "over", cells: [[1, 0], [1, 1]] } },
    { name: "a closed loop walks on from its step nearest the cell", steps: loop, closed: true, at: [2, 1], want: { kind: "ok", cells: [[1, 2], [2, 2], [2, 1]] } },
    { name: "nothing over a step", steps: [step(0, 0), step(1, 0)], at: [0, 0], want: null },
    { name: "nothing when the open route's last step already leaves", steps: [step(0, 0, { direction: "right" })], at: [0, 1], want: null },
    { name: "nothing in zone mode", steps: [step(0, 0)], mode: "zone" as const, at: [0, 1], want: null },
  ])("$name", ({ steps, closed, mode, at, want }) => {
    const s = { mode: "create" as const, builderMode: mode ?? ("free" as const), steps, loopClosed: closed ?? false };
    expect(previewWalk(s, graph, at[0]!, at[1]!, 0)).toEqual(want);
  });
});

describe("doors and levels", () => {
  // Below the recorded block, place "p1" at level −1: cells [2, 2] (map 2001), [3, 2] (2002) and
  // [3, 3] (2003). Its entrance stands on [2, 2] outside; its exit on [3, 3] leads out to [4, 2].
  // A conditioned door on [0, 2] and a door on [4, 1] the worker's graph has no passage for.
  const inner = walkGraph({
    cells: [[2, 2, 2001], [3, 2, 2002], [3, 3, 2003]],
    passages: [[2001, 2002, []], [2002, 2001, []], [2002, 2003, []], [2003, 2002, []]],
    doors: [[2003, mapAt(4, 2), []]],
  });
  const outer = walkGraph({ ...RECORDED_GRAPH, doors: [[mapAt(2, 2), 2001, []]] });
  const door = (d: Partial<LevelDoor>): LevelDoor => ({ level: 0, fromGroup: null, x: 2, y: 2, mapId: mapAt(2, 2), targetLevel: -1, toGroups: ["p1"], arrival: [2, 2], conditioned: false, ...d });
  const entrance = door({});
  const exit = door({ level: -1, fromGroup: "p1", x: 3, y: 3, mapId: 2003, targetLevel: 0, toGroups: null, arrival: [4, 2] });
  const conditioned = door({ x: 0, y: 2, mapId: mapAt(0, 2), conditioned: true });
  const noPassage = door({ x: 4, y: 1, mapId: mapAt(4, 1), arrival: [3, 2] });
  const groups: PlaceGroup[] = [{ id: "p1", level: -1, cells: [[2, 2], [3, 2], [3, 3]], useful: true, mapCount: 3, monsterIds: [], resources: [] }];
  let view: { level: number; places: string[] | null };
  let crossed: LevelDoor[];
  beforeEach(() => {
    view = { level: 0, places: null };
    crossed = [];
    const graphAt = async (level: number, place: string | null) => (level === 0 ? outer : place === "p1" ? inner : null);
    builderEnv.graphAt = graphAt;
    builderEnv.graph = () => graphAt(view.level, view.places?.[0] ?? null);
    builderEnv.shownLevel = () => view.level;
    builderEnv.shownPlaces = () => view.places;
    builderEnv.doors = async () => ({ doors: [conditioned, entrance, exit, noPassage], groups });
    builderEnv.crossDoor = (d) => void crossed.push(d);
  });
  const cells = () => store().steps.map((s) => [s.pos_x, s.pos_y, s.level, s.direction]);
  const from = (steps: BuilderStep[]) => {
    store().startCreate();
    store().setBuilderMode("free");
    useSequenceBuilderStore.setState({ steps, manualSteps: steps });
  };

  it.each([
    {
      name: "the route walks to the entrance and through it; the view follows",
      route: [step(0, 2)],
      click: entrance,
      steps: [[0, 2, 0, "right"], [1, 2, 0, "right"], [2, 2, 0, "bottom"], [2, 2, -1, null]],
      crossed: true,
      journal: [],
    },
    {
      name: "a route already inside the place only moves the view",
      route: [step(2, 2, { map_id: 2001, level: -1 }), step(3, 2, { map_id: 2002, level: -1 })],
      click: entrance,
      steps: null,
      crossed: true,
      journal: [],
    },
    {
      name: "a door the worker's graph has no passage for is refused with its cell",
      route: [step(4, 2)],
      click: noPassage,
      steps: null,
      crossed: false,
      journal: ["Porte ignorée — le bot ne sait pas prendre la porte en [4, 1]."],
    },
    {
      name: "a crossing the worker breaks is a door the bot cannot take",
      route: [step(2, 2)],
      breaks: [1],
      click: entrance,
      steps: null,
      crossed: false,
      journal: ["Porte ignorée — le bot ne sait pas prendre la porte en [2, 2]."],
    },
    {
      name: "an empty route only moves the view",
      route: [],
      click: entrance,
      steps: null,
      crossed: true,
      journal: [],
    },
  ])("door click: $name", async (c) => {
    from(c.route);
    const before = cells();
    breaksAt = c.breaks ?? [];
    await store().clickDoor(c.click);
    expect(cells()).toEqual(c.steps ?? before);
    expect(crossed).toEqual(c.crossed ? [c.click] : []);
    expect(journalTexts()).toEqual(c.journal);
  });

  it("a door clicked with the route left inside another place takes it out through that place's exit first", async () => {
    const second = walkGraph({ cells: [[0, 0, 2101]], passages: [] });
    const intoSecond = door({ x: 0, y: 0, mapId: mapAt(0, 0), toGroups: ["p2"], arrival: [0, 0] });
    const outerBoth = walkGraph({ ...RECORDED_GRAPH, doors: [[mapAt(2, 2), 2001, []], [mapAt(0, 0), 2101, []]] });
    builderEnv.graphAt = async (level, place) => (level === 0 ? outerBoth : place === "p1" ? inner : place === "p2" ? second : null);
    builderEnv.doors = async () => ({ doors: [entrance, exit, intoSecond], groups: [...groups, { ...groups[0]!, id: "p2", cells: [[0, 0]] }] });
    from([step(3, 3, { map_id: 2003, level: -1 })]);
    await store().clickDoor(intoSecond);
    const route = cells();
    expect(route[1]).toEqual([4, 2, 0, expect.any(String)]);
    expect(route.at(-2)).toEqual([0, 0, 0, "bottom"]);
    expect(route.at(-1)).toEqual([0, 0, -1, null]);
    expect(store().steps.at(-1)!.map_id).toBe(2101);
    expect(crossed).toEqual([intoSecond]);
  });

  it.each([
    {
      name: "a click inside the place brings the outside route in through the nearest open door, not the conditioned one",
      route: [step(0, 2)],
      view: { level: -1, places: ["p1"] },
      click: [3, 3],
      steps: [[0, 2, 0, "right"], [1, 2, 0, "right"], [2, 2, 0, "bottom"], [2, 2, -1, "right"], [3, 2, -1, "bottom"], [3, 3, -1, null]],
    },
    {
      name: "a click outside takes a route left inside out through the exit",
      route: [step(2, 2, { map_id: 2001, level: -1, direction: "right" }), step(3, 2, { map_id: 2002, level: -1, direction: "bottom" }), step(3, 3, { map_id: 2003, level: -1 })],
      view: { level: 0, places: null },
      click: [4, 1],
      steps: [[2, 2, -1, "right"], [3, 2, -1, "bottom"], [3, 3, -1, "right"], [4, 2, 0, "top"], [4, 1, 0, null]],
    },
    {
      name: "with no open door to the shown level nothing is added",
      route: [step(0, 2)],
      view: { level: -2, places: null },
      click: [3, 3],
      steps: [[0, 2, 0, null]],
    },
  ])("level bridge: $name", async (c) => {
    from(c.route);
    view = c.view;
    if (c.view.level === -2) builderEnv.graph = async () => inner;
    await store().clickCell(c.click[0]!, c.click[1]!);
    expect(cells()).toEqual(c.steps);
    // the view stays where the user clicked
    expect(crossed).toEqual([]);
  });
});

describe("zone mode over recorded answers", () => {
  it("a zone click resolves the start, builds the worker's tour, marks transits, and removing the zone restores the hand-placed start", async () => {
    backend.answers.resolve_outdoor_map_ids_from_coords = { "0,0": mapAt(0, 0) };
    backend.answers.list_subarea_resource_maps = [
      { id: String(mapAt(2, 2)), x: 2, y: 2, resourceTypes: ["fer"] },
      { id: String(mapAt(2, 0)), x: 2, y: 0, resourceTypes: ["fer"] },
    ];
    // the worker's tour: ids as texts, a transit step, a step without its cell
    backend.answers.compute_zone_tour = [
      { id: String(mapAt(0, 0)), direction: "bottom", transit: false, x: 0, y: 0 },
      { id: String(mapAt(0, 1)), direction: "bottom", transit: true },
      { id: String(mapAt(0, 2)), direction: "right", transit: true, x: 0, y: 2 },
      { id: String(mapAt(1, 2)), direction: "right", transit: true, x: 1, y: 2 },
      { id: String(mapAt(2, 2)), direction: "top", transit: false, x: 2, y: 2 },
      { id: String(mapAt(2, 1)), direction: "top", transit: true, x: 2, y: 1 },
      { id: String(mapAt(2, 0)), direction: "left", transit: false, x: 2, y: 0 },
    ];
    useWorldmapData.setState({ closedSubareaIds: new Set([99]) });
    store().startCreate();
    await store().clickZone(99, 4, 4);
    expect(store().selectedZones).toEqual([]);
    await store().clickZone(7, 0, 0);
    expect(backend.of("compute_zone_tour")[0]).toEqual({ request: { mapIds: [String(mapAt(2, 2)), String(mapAt(2, 0)), String(mapAt(0, 0))], startMapId: String(mapAt(0, 0)) } });
    expect(store().steps.map((s) => [s.pos_x, s.pos_y, s.harvest])).toEqual([
      [0, 0, true],
      [0, 1, false],
      [0, 2, false],
      [1, 2, false],
      [2, 2, true],
      [2, 1, false],
      [2, 0, true],
    ]);
    expect(store()).toMatchObject({ loopClosed: true, zonesActive: true });
    await store().rightClickZone(7);
    expect(store().steps.map((s) => s.map_id)).toEqual([mapAt(0, 0)]);
    expect(store().loopClosed).toBe(false);
  });
});

describe("starting an edit", () => {
  it.each([
    ["a failed read", () => Promise.reject(new Error("db")), "Échec du chargement de la séquence pour l'édition."],
    ["an empty sequence", () => [], "Édition impossible — cette séquence ne contient aucune map."],
  ] as const)("%s writes its journal entry and stays idle", async (_, answer, text) => {
    backend.answers.get_sequence_builder_steps = answer;
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const { useSequenceDetailStore } = await import("./sequenceDetail");
    useSequenceDetailStore.getState().resetForAccountSwitch();
    expect(await store().startEdit("user_a", null)).toBe(false);
    expect(journalTexts()).toEqual([text]);
    expect(store().mode).toBe("idle");
  });

  it("reads the steps and the name of the sequences document, a loop back on its first map is closed, and a reference sequence is refused", async () => {
    backend.answers.get_sequence_builder_steps = [
      { mapId: mapAt(0, 0), posX: 0, posY: 0, harvest: true, direction: "right", level: 0 },
      { mapId: mapAt(1, 0), posX: 1, posY: 0, harvest: false, direction: "left", level: 0 },
      { mapId: mapAt(0, 0), posX: 0, posY: 0, harvest: true, level: 0 },
    ];
    backend.answers.load_sequences_blob = { sequences: [{ sequenceId: "user_b", name: "Nom du document" }] };
    const { useSequenceDetailStore } = await import("./sequenceDetail");
    useSequenceDetailStore.getState().resetForAccountSwitch();
    expect(await store().startEdit("user_b", "bois")).toBe(true);
    expect(store()).toMatchObject({ mode: "edit", builderMode: "free", name: "Nom du document", editingSequenceId: "user_b", draftKey: "user_b", loopClosed: true, category: "bois" });
    expect(store().steps[2]!.direction).toBeNull();
    expect(saveBlocked(store())?.reason).toBe("unchanged");
    useWorldmapData.setState({ sequences: [{ id: "ref", name: "Réf", is_default: true }] });
    expect(await store().startEdit("ref", null)).toBe(false);
  });
});
