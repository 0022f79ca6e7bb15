// The dungeon markers and the circuits of the world map, through a recording engine: what each
// draws, what its tooltip says (names as text), and what a click or a launch-modifier click does.
import { act, cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setInvoke } from "../api/backend";
import { useBotStore } from "../bot/store";
import { useMapFilter } from "../mapscreen/mapFilter";
import { readDungeon } from "../dungeons/catalogue";
import { resetDungeonLoot } from "../dungeons/loot";
import { resetDungeonCatalogueForTests, useDungeonCatalogue } from "../dungeons/store";
import { useScreenStore } from "../mapscreen/screenStore";
import { entityActions } from "../mapscreen/slots";
import { useWorldmapData } from "../routes/worldmapData";
import type { DrawingEngine, EngineItem, EngineLayer } from "./engine";
import { cellCorner } from "./geometry";
import { createStackStore } from "./stacks";
import { clearTooltips, mapTooltips } from "./tooltips";

const launched = vi.hoisted(() => ({ dungeons: [] as number[], starts: [] as unknown[], shown: [] as number[] }));
vi.mock("../dungeons/launch", () => ({ launchDungeon: async (d: { id: number }) => (launched.dungeons.push(d.id), true) }));
vi.mock("../bot/launch", () => ({ guardedStart: async (c: unknown) => (launched.starts.push(c), true) }));
vi.mock("../mapscreen/places", () => ({ showDungeon: (id: number) => void launched.shown.push(id) }));
vi.mock("./itemIcons", () => ({ itemIconUrl: async (name: string) => `asset://${name}` }));
vi.mock("../stores/account", () => ({ useFeatureOpen: () => true }));

import CircuitLayers from "./CircuitLayers";
import DungeonMarkers from "./DungeonMarkers";

const MARKUP = `<img src=x onerror="window.__ran=1">`;

function recordingEngine() {
  const layers = new Map<string, EngineLayer>();
  const engine = {
    register(key: string, layer: EngineLayer) {
      layers.set(key, layer);
      return () => {
        if (layers.get(key) === layer) layers.delete(key);
      };
    },
  } as unknown as DrawingEngine;
  return { engine, layers };
}
const t = (key: string, values?: Record<string, string | number>) => (values ? `${key}:${JSON.stringify(values)}` : key);
const mouse = (alt = false) => ({ altKey: alt, metaKey: false }) as MouseEvent;
const tipText = () => {
  const tip = mapTooltips.getState().shown.layer;
  if (!tip) return "";
  const body = tip.body ? render(<>{tip.body}</>).container.textContent : "";
  return [tip.badge ?? "", tip.title ?? "", ...(tip.lines ?? []), body].join("|");
};
/** How many arcs a marker's sprite paints. */
const roundParts = (item: EngineItem) => {
  let arcs = 0;
  const ctx = new Proxy({}, { get: (_, k) => (k === "arc" ? () => void arcs++ : () => {}), set: () => true });
  item.sprite.draw(ctx as CanvasRenderingContext2D, 0, 0, 1);
  return arcs;
};
const flush = () => act(async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
  await new Promise((r) => setTimeout(r, 0));
});

beforeEach(() => {
  launched.dungeons.length = launched.starts.length = launched.shown.length = 0;
  clearTooltips();
  resetDungeonLoot();
  resetDungeonCatalogueForTests();
});
afterEach(() => {
  cleanup();
  useScreenStore.setState({ mapMode: "sequence", hoveredEntity: null });
  useBotStore.setState({ botState: "stopped", currentRun: null });
  useMapFilter.getState().setVisibleIds("dungeon", null);
  vi.useRealTimers();
});

describe("dungeon markers", () => {
  const dungeon = (id: number, over: Record<string, unknown> = {}) => readDungeon({ id, nameId: 500 + id, level: 40, worldMap: 1, coords: [id, -id], rooms: [], bosses: [], keys: [], monsterIds: [70], ...over })!;
  beforeEach(() => {
    const answer = (cmd: string, args: { textIds?: number[] } | undefined): unknown => {
      if (cmd === "list_monster_drops") return [{ monster_id: 70, item_id: 1, rate_min: 1, rate_max: 3 }, { monster_id: 70, item_id: 2, rate_min: 5, rate_max: 5 }, { monster_id: 70, item_id: 3, rate_min: 1, rate_max: 1 }];
      if (cmd === "list_items_refdata") return [{ itemId: 1, categoryId: 2, typeId: 15, nameId: 901, icon: "1-aaaaaaaaaaaa.webp" }, { itemId: 2, categoryId: 2, typeId: 15, nameId: 902, icon: "2-bbbbbbbbbbbb.webp" }, { itemId: 3, categoryId: 3, typeId: 12, nameId: 903 }];
      if (cmd === "get_latest_market_prices") return [{ itemId: 2, observedAt: 1, averagePrice: 300 }];
      if (cmd === "list_game_texts") return (args?.textIds ?? []).map((id) => ({ textId: id, fr: id === 503 ? MARKUP : `Texte ${id}` }));
      return [];
    };
    setInvoke(async (cmd, args) => answer(cmd, args as { textIds?: number[] } | undefined) as never);
  });

  it("draws the world's dungeons in mode dungeon only, names and loot as text, priced loot first", async () => {
    useDungeonCatalogue.setState({ playable: [dungeon(3), dungeon(4, { worldMap: 2 }), dungeon(5, { coords: null })] });
    const { engine, layers } = recordingEngine();
    const stacks = createStackStore();
    const view = render(<DungeonMarkers engine={engine} world={1} level={0} locale="fr" stacks={stacks} t={t} />);
    expect(layers.has("dungeons")).toBe(false);
    act(() => useScreenStore.setState({ mapMode: "dungeon" }));
    await flush();
    const layer = layers.get("dungeons")!;
    expect(layer.items.map((i) => i.key)).toEqual(["dungeon-3"]);
    act(() => layer.onEnter!(layer.items[0]!));
    await flush();
    const text = tipText();
    expect(text).toContain(MARKUP);
    expect(text).toContain("dungeon.tooltip.loot");
    // item 2 has a price, 1 has none, 3 is a consumable
    expect(text.indexOf("Texte 902")).toBeLessThan(text.indexOf("Texte 901"));
    expect(text).not.toContain("Texte 903");
    expect((window as unknown as { __ran?: number }).__ran).toBeUndefined();
    act(() => useScreenStore.setState({ mapMode: "circuit" }));
    expect(layers.has("dungeons")).toBe(false);
    view.unmount();
  });

  it.each([
    ["a click opens the dungeon", dungeon(3), false, { shown: [3], dungeons: [] }],
    ["a launch-modifier click starts an open dungeon", dungeon(3), true, { shown: [], dungeons: [3] }],
    ["a launch-modifier click on a locked dungeon does nothing", dungeon(3, { locked: true }), true, { shown: [], dungeons: [] }],
  ])("%s", async (_, d, alt, expected) => {
    useScreenStore.setState({ mapMode: "dungeon" });
    useDungeonCatalogue.setState({ playable: [d] });
    const { engine, layers } = recordingEngine();
    render(<DungeonMarkers engine={engine} world={1} level={0} locale="fr" stacks={createStackStore()} t={t} />);
    await flush();
    const layer = layers.get("dungeons")!;
    layer.onClick!(layer.items[0]!, mouse(alt));
    await flush();
    expect({ shown: launched.shown, dungeons: launched.dungeons }).toEqual(expected);
  });

  it.each([
    ["at rest", "stopped", null, null, { alphas: [1, 1], runningSprite: false, badge: false }],
    ["the bot runs dungeon 3", "running", "3", null, { alphas: [1, 1], runningSprite: true, badge: true }],
    ["a stopped bot marks nothing", "stopped", "3", null, { alphas: [1, 1], runningSprite: false, badge: false }],
    ["the search keeps only dungeon 4", "stopped", null, ["4"], { alphas: [0.3, 1], runningSprite: false, badge: false }],
  ])("%s", async (_, botState, runningId, visible, expected) => {
    useScreenStore.setState({ mapMode: "dungeon" });
    useDungeonCatalogue.setState({ playable: [dungeon(3), dungeon(4)] });
    useBotStore.setState({ botState: botState as never, currentRun: runningId ? { kind: "dungeon", entityId: runningId } : null });
    useMapFilter.getState().setVisibleIds("dungeon", visible);
    const { engine, layers } = recordingEngine();
    render(<DungeonMarkers engine={engine} world={1} level={0} locale="fr" stacks={createStackStore()} t={t} />);
    await flush();
    const layer = layers.get("dungeons")!;
    expect(layer.items.map((i) => i.alpha)).toEqual(expected.alphas);
    // the running mark is the only round part a dungeon tile paints
    expect(layer.items.map((i) => roundParts(i)).map((n) => n > 0)).toEqual([expected.runningSprite, false]);
    act(() => layer.onEnter!(layer.items[0]!));
    expect(useScreenStore.getState().hoveredEntity).toEqual({ kind: "dungeon", id: "3" });
    expect(tipText().includes("catalogue.running")).toBe(expected.badge);
    act(() => layer.onLeave!(layer.items[0]!));
    expect(useScreenStore.getState().hoveredEntity).toBeNull();
  });

  it.each([
    ["the browsed dungeon of the shown world", 3, 0, [3, -3]],
    ["a browsed dungeon of another world", 4, 0, null],
    ["inside a level", 3, -1, null],
    ["nothing browsed", null, 0, null],
  ] as const)("edge indicator: %s", async (_, openId, level, cell) => {
    const { useDungeonsView } = await import("../dungeons/open");
    const { edgeTargets } = await import("./EdgeIndicators");
    useDungeonCatalogue.setState({ playable: [dungeon(3), dungeon(4, { worldMap: 2 })] });
    useDungeonsView.setState({ open: openId !== null, dungeonId: openId });
    const { engine } = recordingEngine();
    const view = render(<DungeonMarkers engine={engine} world={1} level={level} locale="fr" stacks={createStackStore()} t={t} />);
    await flush();
    expect(edgeTargets.getState().targets.place?.cell ?? null).toEqual(cell);
    view.unmount();
    expect(edgeTargets.getState().targets.place).toBeUndefined();
    useDungeonsView.setState({ open: false, dungeonId: null });
  });

  it("inside a level no dungeon is drawn", async () => {
    useScreenStore.setState({ mapMode: "dungeon" });
    useDungeonCatalogue.setState({ playable: [dungeon(3)] });
    const { engine, layers } = recordingEngine();
    render(<DungeonMarkers engine={engine} world={1} level={-1} locale="fr" stacks={createStackStore()} t={t} />);
    await flush();
    expect(layers.has("dungeons")).toBe(false);
  });
});

describe("circuits of the world", () => {
  const fakeMap = () => ({ on() {}, off() {}, getZoom: () => 0, latLngToContainerPoint: () => ({ x: 0, y: 0 }), getContainer: () => document.createElement("div") }) as never;
  const circuit = (id: string, world = 1) => ({ id, name: id === "c1" ? MARKUP : id, world_map: world, resources: [], sequenceIds: ["s1", "s2"], sequencePositions: [{ id: "s1", name: "Forêt", coords: [0, 0] }, { id: "s2", name: "Mine", coords: [3, 2] }], start_coords: [0, 0], allCoords: [] });
  beforeEach(() => {
    setInvoke(async () => [] as never);
    useWorldmapData.setState({ circuits: [circuit("c1"), circuit("c2", 2)] as never, circuitsLoaded: true, usageCounts: { s1: 2, s2: 3 }, seasonalCircuitIds: new Set() });
  });

  it("a node per member in mode circuit, the tooltip naming the members as text", async () => {
    const { engine, layers } = recordingEngine();
    render(<CircuitLayers map={fakeMap()} engine={engine} world={1} level={0} stacks={createStackStore()} t={t} />);
    expect(layers.has("circuits")).toBe(false);
    act(() => useScreenStore.setState({ mapMode: "circuit" }));
    await flush();
    const nodes = layers.get("circuits")!;
    expect(nodes.items.map((i: EngineItem) => i.key)).toEqual(["c1#0", "c1#1"]);
    expect(layers.get("circuit-lines")).toBeDefined();
    act(() => nodes.onEnter!(nodes.items[1]!));
    const text = tipText();
    expect(text).toContain(MARKUP);
    expect(text).toContain('circuit.sequenceCount:{"count":2}');
    expect(text).toContain('sequenceMarkers.runCount:{"count":5}');
    expect(text).toContain("circuit.sequencesExecuted");
    expect(text).toMatch(/Forêt.*Mine/);
  });

  it.each([
    ["a click opens the circuit", false, new Set<string>(), { configured: ["c1"], starts: 0 }],
    ["a launch-modifier click starts it", true, new Set<string>(), { configured: [], starts: 1 }],
    ["a locked circuit does not start", true, new Set(["c1"]), { configured: [], starts: 0 }],
  ])("%s", async (_, alt, locked, expected) => {
    useWorldmapData.setState({ seasonalCircuitIds: locked });
    const configured: string[] = [];
    const before = entityActions.configure;
    entityActions.configure = (_kind, id) => void configured.push(id);
    useScreenStore.setState({ mapMode: "circuit" });
    const { engine, layers } = recordingEngine();
    render(<CircuitLayers map={fakeMap()} engine={engine} world={1} level={0} stacks={createStackStore()} t={t} />);
    await flush();
    const nodes = layers.get("circuits")!;
    nodes.onClick!(nodes.items[0]!, mouse(alt));
    await flush();
    entityActions.configure = before;
    expect({ configured, starts: launched.starts.length }).toEqual(expected);
  });
});

describe("a hovered circuit", () => {
  const fakeMap = () => ({ on() {}, off() {}, getZoom: () => 0, latLngToContainerPoint: () => ({ x: 0, y: 0 }), getContainer: () => document.createElement("div") }) as never;
  beforeEach(() => {
    setInvoke(async () => [] as never);
    const circuit = (id: string) => ({ id, name: id, world_map: 1, resources: [], sequencePositions: [{ id: "s1", name: "Forêt", coords: [-1, 0] }, { id: "s2", name: "Mine", coords: [3, 2] }] });
    useWorldmapData.setState({ circuits: [circuit("c1"), circuit("c2")] as never, circuitsLoaded: true, usageCounts: {}, seasonalCircuitIds: new Set() });
    useScreenStore.setState({ mapMode: "circuit" });
  });

  it.each([
    ["the bot runs it", { kind: "circuit", entityId: "c1" }, "running", true],
    ["the bot runs another circuit", { kind: "circuit", entityId: "c2" }, "running", false],
    ["the bot is stopped", { kind: "circuit", entityId: "c1" }, "stopped", false],
  ] as const)("is reported to the screen after its delay, its tooltip off its box; running badge when %s", async (_, run, botState, badge) => {
    vi.useFakeTimers();
    useBotStore.setState({ botState, currentRun: run });
    const { engine, layers } = recordingEngine();
    render(<CircuitLayers map={fakeMap()} engine={engine} world={1} level={0} stacks={createStackStore()} t={t} />);
    await act(async () => void (await vi.advanceTimersByTimeAsync(0)));
    const nodes = layers.get("circuits")!;
    act(() => nodes.onEnter!(nodes.items[0]!));
    expect(useScreenStore.getState().hoveredEntity).toBeNull();
    expect(mapTooltips.getState().shown.layer?.avoidBounds).toEqual([cellCorner(-1, 0), cellCorner(4, 3)]);
    expect(tipText().includes("catalogue.running")).toBe(badge);
    // the running circuit's nodes carry the running mark (a dark ring and its green dot)
    expect(nodes.items.map(roundParts)).toEqual(badge ? [2, 2] : [0, 0]);
    await act(async () => void (await vi.advanceTimersByTimeAsync(75)));
    expect(useScreenStore.getState().hoveredEntity).toEqual({ kind: "circuit", id: "c1" });
    // a dungeon hovered meanwhile is not cleared by the circuit's leave
    act(() => useScreenStore.getState().reportHover({ kind: "dungeon", id: "9" }));
    act(() => layers.get("circuits")!.onLeave!(nodes.items[0]!));
    expect(useScreenStore.getState().hoveredEntity).toEqual({ kind: "dungeon", id: "9" });
  });

  it("a link that changes world takes the transport colour and dash; another world's member has no node", async () => {
    useWorldmapData.setState({
      circuits: [{ id: "c3", name: "c3", world_map: 1, resources: [], sequencePositions: [{ id: "s1", name: "Forêt", coords: [0, 0], world: 1 }, { id: "s2", name: "Mine", coords: [2, 0], world: 1 }, { id: "s3", name: "Île", coords: [5, 5], world: 2 }] }] as never,
    });
    const { engine, layers } = recordingEngine();
    const stacks = createStackStore();
    render(<CircuitLayers map={fakeMap()} engine={engine} world={1} level={0} stacks={stacks} t={t} />);
    await flush();
    expect(layers.get("circuits")!.items.map((i) => i.key)).toEqual(["c3#0", "c3#1"]);
    expect(stacks.store.getState().points.get("circuits")!.map((p) => p.key)).toEqual(["c3#0", "c3#1"]);
    // what each dash stroke is drawn with
    const strokes: { colour: string; dash: number[] }[] = [];
    let style = "", dash: number[] = [];
    const ctx = new Proxy({} as Record<string, unknown>, {
      get: (_, k) => (k === "setLineDash" ? (d: number[]) => void (dash = d) : k === "stroke" ? () => void (dash.length && strokes.push({ colour: style, dash })) : () => {}),
      set: (_, k, v) => ((k === "strokeStyle" ? (style = v) : 0), true),
    });
    layers.get("circuit-lines")!.draw!(ctx as never, (ll) => ({ x: (ll as number[])[1]!, y: (ll as number[])[0]! }) as never, { now: 0 } as never);
    expect(strokes).toEqual([{ colour: "#0ea5e9", dash: [3, 6] }, { colour: "#4ecdc4", dash: [12, 18] }]);
  });

  it("a leave clears the circuit it reported", async () => {
    vi.useFakeTimers();
    const { engine, layers } = recordingEngine();
    render(<CircuitLayers map={fakeMap()} engine={engine} world={1} level={0} stacks={createStackStore()} t={t} />);
    await act(async () => void (await vi.advanceTimersByTimeAsync(0)));
    act(() => layers.get("circuits")!.onEnter!(layers.get("circuits")!.items[0]!));
    await act(async () => void (await vi.advanceTimersByTimeAsync(75)));
    expect(useScreenStore.getState().hoveredEntity).toEqual({ kind: "circuit", id: "c1" });
    act(() => layers.get("circuits")!.onLeave!(layers.get("circuits")!.items[0]!));
    expect(useScreenStore.getState().hoveredEntity).toBeNull();
  });
});

describe("the open circuit's overlay", () => {
  it("draws members, bank, transport ends and pause dials; a click selects the block", async () => {
    const { useCircuitView } = await import("../circuit/view");
    const { useCircuitStore } = await import("../routes/circuitStore");
    const { useFlowStore } = await import("../circuit/flowStore");
    setInvoke(async () => [] as never);
    useScreenStore.setState({ mapMode: "circuit" });
    useCircuitStore.setState({
      sequences: [{ id: "s1", name: "Forêt", start_coords: [0, 0], world_map: 1 }, { id: "s2", name: MARKUP, start_coords: [4, 0], world_map: 1 }] as never,
      selectedCircuit: {
        type: "circuit", id: "c9", name: "Tour", bank: "nearest", loopClosed: true,
        blocks: [
          { id: "a", type: "sequence", source: "s1" },
          { id: "p", type: "pause", durationRange: [5, 90], behavior: "closed" },
          { id: "b", type: "sequence", source: "s2" },
          { id: "k", type: "depot", bank: "manual", bankCoords: "2,3" },
          { id: "t", type: "transport", isManual: true, poiType: "zaap", poiCoords: [6, 6], destCoords: [9, 9], destCost: 120 },
        ],
      },
    });
    useCircuitView.setState({ open: true });
    const { engine, layers } = recordingEngine();
    const stacks = createStackStore();
    render(<CircuitLayers map={{ on() {}, off() {}, getZoom: () => 0, getContainer: () => document.createElement("div") } as never} engine={engine} world={1} level={0} stacks={stacks} t={t} />);
    await flush();
    expect(layers.has("circuits")).toBe(false);
    const overlay = layers.get("circuit-overlay")!;
    expect(overlay.items.map((i) => i.key)).toEqual(["cm-a", "cm-b", "cp-p", "cb-k", "ct-t", "ct-t-to"]);
    expect(stacks.store.getState().points.get("circuit-trace:c9")?.length).toBe(6);
    act(() => overlay.onEnter!(overlay.items[1]!));
    expect(tipText()).toContain(`2. ${MARKUP}`);
    act(() => overlay.onEnter!(overlay.items[4]!));
    expect(tipText()).toContain('circuit.kamas:{"count":120}');
    act(() => overlay.onEnter!(overlay.items[2]!));
    expect(tipText()).toContain('circuit.pauseSummary:{"min":5,"max":90}');
    expect(tipText()).toContain("settingsBlocks.pauseBehaviorClosed");
    overlay.onClick!(overlay.items[2]!, mouse());
    expect(useFlowStore.getState().selectedBlockId).toBe("p");
    act(() => useCircuitView.setState({ open: false }));
    expect(layers.has("circuit-overlay")).toBe(false);
    expect(stacks.store.getState().points.get("circuit-trace:c9") ?? []).toEqual([]);
  });
});

describe("the open circuit's legs", () => {
  const container = document.createElement("div");
  const map = { on() {}, off() {}, getZoom: () => 0, getContainer: () => container } as never;
  const sequences = [
    { id: "s1", name: "Forêt", start_coords: [0, 0], world_map: 1, first_map_id: 10 },
    { id: "s2", name: "Mine", start_coords: [6, 4], world_map: 1, first_map_id: 11 },
    { id: "s3", name: "Île", start_coords: [2, 2], world_map: 2, first_map_id: 12 },
  ];
  const open = async (blocks: unknown[], flow: Record<string, unknown>) => {
    const { useCircuitView } = await import("../circuit/view");
    const { useCircuitStore } = await import("../routes/circuitStore");
    const { useFlowStore, currentPlan } = await import("../circuit/flowStore");
    setInvoke(async () => [] as never);
    useScreenStore.setState({ mapMode: "circuit" });
    useCircuitStore.setState({ sequences: sequences as never, selectedCircuit: { type: "circuit", id: "c7", name: "Tour", bank: "nearest", loopClosed: true, blocks: blocks as never } });
    useFlowStore.setState({ strategy: "3", optimizedPath: true, legs: {}, ...flow });
    useCircuitView.setState({ open: true });
    return { plan: currentPlan(), setLegs: (legs: Record<string, unknown>) => act(() => useFlowStore.setState({ legs: legs as never })) };
  };
  afterEach(async () => {
    const { useCircuitView } = await import("../circuit/view");
    useCircuitView.setState({ open: false });
  });
  const drawnOverlay = () => JSON.parse(container.dataset.circuitOverlay ?? "null");
  const members = [{ id: "a", type: "sequence", source: "s1" }, { id: "b", type: "sequence", source: "s2" }, { id: "c", type: "sequence", source: "s3" }];

  it("computed legs: walked and transport parts, an unreachable leg draws nothing, the loop dimmed; automatic transports once per cell with their chips", async () => {
    const { plan, setLegs } = await open(members, {});
    const { engine, layers } = recordingEngine();
    const view = render(<CircuitLayers map={map} engine={engine} world={1} level={0} stacks={createStackStore()} t={t} />);
    await flush();
    // nothing answered yet: the sheet counts before the first answer; the member link of the shown world is a straight walk
    expect(view.getByTestId("computing-sheet").textContent).toContain("circuit.computingLegsAnalysis");
    expect(drawnOverlay()).toEqual({
      badges: [1, 2],
      legs: [{ loop: false, answer: "pending", parts: ["walk"] }, { loop: false, answer: "pending", parts: [] }, { loop: true, answer: "pending", parts: [] }],
      ways: [],
    });
    const [ab, bc, ca] = plan.active.map((l) => l.key);
    const walkZaapWalk = { from: [0, 0], to: [6, 4], total_time_s: 300, total_kamas: 120, steps: [
      { type: "walk", from: [0, 0], to: [1, 0], world_map: 1, to_world_map: 1 },
      { type: "zaap", from: [1, 0], to: [6, 3], world_map: 1, to_world_map: 1, cost_kamas: 120 },
      { type: "walk", from: [6, 3], to: [6, 4], world_map: 1, to_world_map: 1 },
    ] };
    setLegs({ [ab!]: { status: "done", connection: walkZaapWalk }, [bc!]: { status: "computing" } });
    await flush();
    expect(view.getByTestId("computing-sheet").textContent).toContain("circuit.computingLegsTransports");
    const crossing = { from: [6, 4], to: [0, 0], total_time_s: 90, total_kamas: 0, steps: [
      { type: "world_crossing", from: [6, 4], to: [1, 1], world_map: 2, to_world_map: 1, gate_name: "Portail", world_name: "Astrub" },
      { type: "walk", from: [1, 1], to: [0, 0], world_map: 1, to_world_map: 1 },
    ] };
    setLegs({ [ab!]: { status: "done", connection: walkZaapWalk }, [bc!]: { status: "notFound" }, [ca!]: { status: "done", connection: crossing } });
    await flush();
    expect(drawnOverlay()).toEqual({
      badges: [1, 2],
      legs: [{ loop: false, answer: "steps", parts: ["walk", "transport", "walk"] }, { loop: false, answer: "notFound", parts: [] }, { loop: true, answer: "steps", parts: ["walk"] }],
      ways: ["zaap@1,0", "zaap@6,3", "crossing@1,1"],
    });
    expect(layers.get("circuit-overlay-order")!.items.map((i) => i.key)).toEqual(["co-a", "co-b"]);
    const overlay = layers.get("circuit-overlay")!;
    const zaap = overlay.items.find((i) => i.key === "cw-1,0")!;
    act(() => overlay.onEnter!(zaap));
    expect(tipText()).toContain("circuit.transportTypeZaap");
    expect(tipText()).toContain("common.auto");
    expect(tipText()).toContain('circuit.kamas:{"count":120}');
    act(() => overlay.onEnter!(overlay.items.find((i) => i.key === "cw-1,1")!));
    expect(tipText()).toContain("circuit.block.worldCrossing|Portail → Astrub");
  });

  it("in the builder the diagram and the map share the hovered node: an automatic transport reports its leg, the leg's node rings both its ends, a click selects it", async () => {
    const { useCircuitStore } = await import("../routes/circuitStore");
    const { useFlowStore, legNodeId } = await import("../circuit/flowStore");
    const { plan, setLegs } = await open(members.slice(0, 2), {});
    useCircuitStore.setState({ draftMode: true });
    const { engine, layers } = recordingEngine();
    render(<CircuitLayers map={map} engine={engine} world={1} level={0} stacks={createStackStore()} t={t} />);
    await flush();
    const ab = plan.active[0]!.key;
    setLegs({ [ab]: { status: "done", connection: { total_time_s: 60, total_kamas: 0, steps: [{ type: "walk", from: [0, 0], to: [1, 0] }, { type: "zaap", from: [1, 0], to: [6, 3] }, { type: "walk", from: [6, 3], to: [6, 4] }] } } });
    await flush();
    const overlay = layers.get("circuit-overlay")!;
    const zaap = overlay.items.find((i) => i.key === "cw-1,0")!;
    act(() => overlay.onEnter!(zaap));
    expect(useFlowStore.getState().hoveredNodeId).toBe(legNodeId(ab));
    expect(tipText()).toContain("circuit.configureTransport");
    // the map rings every point of the hovered node
    expect(JSON.parse(container.dataset.circuitHighlight ?? "[]")).toEqual(["cw-1,0", "cw-6,3"]);
    act(() => overlay.onLeave!(zaap));
    expect(useFlowStore.getState().hoveredNodeId).toBeNull();
    expect(layers.has("circuit-overlay-highlight")).toBe(false);
    // the diagram's hovered block is ringed on the map
    act(() => useFlowStore.setState({ hoveredNodeId: "b" }));
    expect(layers.get("circuit-overlay-highlight")!.items.map((i) => i.key)).toEqual(["hl-cm-b"]);
    act(() => useFlowStore.setState({ hoveredNodeId: null }));
    overlay.onClick!(zaap, mouse());
    expect(useFlowStore.getState().selectedBlockId).toBe(legNodeId(ab));
    useCircuitStore.setState({ draftMode: false });
  });

  it.each([
    ["the builder", true, ["circuit.configureBank", "circuit.configureTransport", "circuit.configurePause"]],
    ["an open circuit", false, []],
  ] as const)("shortcut lines of the blocks in %s", async (_, draft, lines) => {
    const { useCircuitStore } = await import("../routes/circuitStore");
    await open([members[0], { id: "k", type: "depot", bank: "2,3", bankCoords: [2, 3] }, { id: "t", type: "transport", isManual: true, poiType: "zaap", poiCoords: [6, 6], destCoords: [9, 9] }, { id: "p", type: "pause", durationRange: [5, 20], behavior: "still" }, members[1]], { optimizedPath: false });
    useCircuitStore.setState({ draftMode: draft });
    const { engine, layers } = recordingEngine();
    render(<CircuitLayers map={map} engine={engine} world={1} level={0} stacks={createStackStore()} t={t} />);
    await flush();
    const overlay = layers.get("circuit-overlay")!;
    const said = ["cb-k", "ct-t", "cp-p"].flatMap((key) => {
      act(() => overlay.onEnter!(overlay.items.find((i) => i.key === key)!));
      return ["circuit.configureBank", "circuit.configureTransport", "circuit.configurePause"].filter((l) => tipText().includes(l));
    });
    expect(said).toEqual(lines);
    useCircuitStore.setState({ draftMode: false });
  });

  it("an open circuit's dungeon member: hovering reports it to the diagram, a click opens its member view", async () => {
    const { useFlowStore } = await import("../circuit/flowStore");
    await open([members[0], { id: "d", type: "dungeon", dungeonId: 5, repeat: 1 }], { optimizedPath: false, dungeons: [{ id: 5, nameId: null, entranceMapId: 50, worldMap: 1, coords: [3, 3], rooms: 4 }] });
    const { engine, layers } = recordingEngine();
    render(<CircuitLayers map={map} engine={engine} world={1} level={0} stacks={createStackStore()} t={t} />);
    await flush();
    const overlay = layers.get("circuit-overlay")!;
    const dungeon = overlay.items.find((i) => i.key === "cm-d")!;
    expect(dungeon.clickable).toBe(true);
    act(() => overlay.onEnter!(dungeon));
    expect(useFlowStore.getState().hoveredNodeId).toBe("d");
    expect(tipText()).toContain("circuit.configureDungeon");
    overlay.onClick!(dungeon, mouse());
    expect(useFlowStore.getState().selectedBlockId).toBe("d");
    act(() => overlay.onLeave!(dungeon));
    expect(useFlowStore.getState().hoveredNodeId).toBeNull();
  });

  it.each([
    ["a member run once", undefined, false],
    ["a member with a repeat of 1", 1, false],
    ["a member repeated three times", 3, true],
  ])("%s: the loop count line in its tooltip", async (_name, repeat, shown) => {
    await open([{ ...members[0]!, ...(repeat === undefined ? {} : { repeat }) }, members[1]!], {});
    const { engine, layers } = recordingEngine();
    render(<CircuitLayers map={map} engine={engine} world={1} level={0} stacks={createStackStore()} t={t} />);
    await flush();
    const overlay = layers.get("circuit-overlay")!;
    act(() => overlay.onEnter!(overlay.items.find((i) => i.key === "cm-a")!));
    expect(tipText().includes("3 sequence.loops")).toBe(shown);
    expect(tipText()).not.toContain("1 sequence.loops");
    act(() => overlay.onLeave!(overlay.items.find((i) => i.key === "cm-a")!));
  });

  it("an automatic transport on a member's cell is left to that cell's stack", async () => {
    const { plan, setLegs } = await open(members.slice(0, 2), {});
    const { engine, layers } = recordingEngine();
    const stacks = createStackStore();
    render(<CircuitLayers map={map} engine={engine} world={1} level={0} stacks={stacks} t={t} />);
    await flush();
    setLegs({ [plan.active[0]!.key]: { status: "done", connection: { total_time_s: 60, total_kamas: 0, steps: [{ type: "zaap", from: [0, 0], to: [6, 4] }] } } });
    await flush();
    expect(stacks.store.getState().points.get("circuit-trace:c7")!.map((p) => p.key)).toEqual(expect.arrayContaining(["cm-a", "cm-b", "cw-0,0", "cw-6,4"]));
    expect(layers.get("circuit-overlay")!.items.map((i) => i.key)).toEqual(["cm-a", "cm-b"]);
  });

  it("draws the member sequences' traces; a member on the cell of the open marker stack recedes", async () => {
    const { useSequenceDetailStore } = await import("../routes/sequenceDetail");
    const steps = (x: number, y: number) => ({ status: "steps", steps: [{ map_id: 10 + x, pos_x: x, pos_y: y, harvest: true, direction: null, zones: null, level: 0 }, { map_id: 20 + x, pos_x: x + 1, pos_y: y, harvest: false, direction: null, zones: null, level: 0 }], items: [], dbResources: null, monsters: null, generation: useSequenceDetailStore.getState().generation });
    useSequenceDetailStore.setState({ entries: { s1: steps(0, 0), s2: steps(6, 4) } as never });
    await open(members.slice(0, 2), { optimizedPath: false });
    const { engine, layers } = recordingEngine();
    const stacks = createStackStore();
    render(<CircuitLayers map={map} engine={engine} world={1} level={0} stacks={stacks} t={t} />);
    await flush();
    expect(layers.get("circuit-member-trace-cells")?.alpha).toBe(1);
    expect(layers.has("circuit-member-trace-receded")).toBe(false);
    act(() => stacks.store.setState({ open: "6,4" }));
    await flush();
    expect(layers.get("circuit-member-trace")?.alpha).toBe(1);
    expect(layers.get("circuit-member-trace-receded")?.alpha).toBeCloseTo(0.38);
    expect(layers.get("circuit-member-trace-receded-cells")?.alpha).toBeCloseTo(0.38);
  });

  it("without a strategy: plain segments between the centres, a jump between worlds not drawn, no sheet", async () => {
    await open(members, { optimizedPath: false });
    const { engine } = recordingEngine();
    const view = render(<CircuitLayers map={map} engine={engine} world={1} level={0} stacks={createStackStore()} t={t} />);
    await flush();
    expect(view.queryByTestId("computing-sheet")).toBeNull();
    expect(drawnOverlay().legs).toEqual([
      { loop: false, answer: "noStrategy", parts: ["walk"] },
      { loop: false, answer: "noStrategy", parts: [] },
      { loop: true, answer: "noStrategy", parts: [] },
    ]);
  });

  it("the running circuit's member nodes carry the running mark", async () => {
    await open(members.slice(0, 2), {});
    useBotStore.setState({ botState: "running", currentRun: { kind: "circuit", entityId: "c7" } as never });
    const { engine, layers } = recordingEngine();
    render(<CircuitLayers map={map} engine={engine} world={1} level={0} stacks={createStackStore()} t={t} />);
    await flush();
    const nodes = layers.get("circuit-overlay")!.items.filter((i) => i.key.startsWith("cm-"));
    expect(nodes.map(roundParts)).toEqual([2, 2]);
  });
});
