// What the map layers show and when: the layer table, the usable-transport verdict, point names,
// sequence markers per start cell, usage tiers, cell runs of traces, the route-line kinds and the
// progress of the computing sheet. Pure rules; the layers draw what these decide.

export type LayerName =
  | "grid" | "revealExtent" | "levelCells" | "zoneVeil" | "seasonalVeil" | "doors" | "banks" | "auctionHouses"
  | "huntRooms" | "transports" | "sequenceMarkers" | "hoveredTrace" | "selectedSequence" | "circuits"
  | "hunts" | "dungeons" | "revealPoints" | "player" | "pins" | "cellHover";

export type ListMode = "sequence" | "circuit" | "hunt" | "dungeon";
export interface LayerContext {
  level: number;
  mode: ListMode;
  worldLevels: number;
  topBar: "map" | "sequence" | "sequenceBuilder" | "circuit" | "circuitBuilder" | "hunt" | "dungeon" | "other";
  revealHeld: boolean;
  hoveringZone: boolean;
  entityFocused: boolean;
  sequenceBuilder: "off" | "free" | "zone";
  circuitBuilder: boolean;
  sequenceOpen: boolean;
  /** The circuit editor is asking for a sequence: its markers are the choices, even beside an open sequence. */
  sequencePick: boolean;
  circuitOpen: boolean;
  hoveringSequence: boolean;
  zaapTour: boolean;
  placeViewOpen: boolean;
  mapSelection: boolean;
}

export const BASE_CONTEXT: LayerContext = Object.freeze({
  level: 0, mode: "sequence", worldLevels: 1, topBar: "map", revealHeld: false, hoveringZone: false, entityFocused: false,
  sequenceBuilder: "off", circuitBuilder: false, sequenceOpen: false, sequencePick: false, circuitOpen: false, hoveringSequence: false,
  zaapTour: false, placeViewOpen: false, mapSelection: false,
}) as LayerContext;

/** Layers that stay inside a level (level ≠ 0); every other layer is an exterior layer. */
export const INSIDE_LAYERS: ReadonlySet<LayerName> = new Set<LayerName>(["grid", "revealExtent", "levelCells", "doors", "banks", "auctionHouses", "huntRooms", "transports", "revealPoints", "player", "pins", "cellHover", "selectedSequence"]);

/** Whether a layer shows, given the screen's state (the world is known and its tiles are loaded). */
export function layerShown(layer: LayerName, c: LayerContext): boolean {
  const inside = c.level !== 0;
  if (inside && !INSIDE_LAYERS.has(layer)) return false;
  const noBuilder = c.sequenceBuilder === "off" && !c.circuitBuilder;
  const noEntity = !c.sequenceOpen && !c.circuitOpen && !c.placeViewOpen;
  switch (layer) {
    case "grid": case "banks": case "auctionHouses": case "huntRooms": case "transports": return true;
    case "revealExtent": case "revealPoints": return c.revealHeld;
    case "levelCells": return inside;
    case "zoneVeil": return c.hoveringZone && !c.entityFocused && (c.sequenceBuilder === "off" || c.sequenceBuilder === "zone") && !c.circuitBuilder;
    case "seasonalVeil": return !c.zaapTour;
    case "doors": return c.worldLevels > 1 && (c.topBar === "map" || c.topBar === "sequence" || c.topBar === "sequenceBuilder" || c.zaapTour);
    case "sequenceMarkers": return (c.mode === "sequence" || c.circuitBuilder) && (!c.sequenceOpen || (c.circuitBuilder && c.sequencePick));
    case "hoveredTrace": return c.hoveringSequence;
    case "selectedSequence": return c.sequenceOpen;
    case "circuits": return c.mode === "circuit" && !c.circuitOpen && !c.circuitBuilder;
    case "hunts": return c.mode === "hunt";
    case "dungeons": return c.mode === "dungeon";
    case "player": return !c.placeViewOpen;
    case "pins": return noEntity && noBuilder;
    case "cellHover": return (noEntity && noBuilder) || c.mapSelection;
  }
}

/** Points of interest drop to this opacity (and take no pointer) while an entity marker is hovered. */
export const DIMMED_POI_OPACITY = 0.2;
export const poiDimmed = (hoveringEntity: boolean, circuitBuilding: boolean): boolean => hoveringEntity && !circuitBuilding;

// ---------- usable transports ----------
export const USABLE_TRANSPORTS_KEY = (world: number): string => `pellmora.usableTransports.v3.${world}`;
export const VERDICT_FALLBACK_MS = 8_000;
export interface Prenable { type: string; hint_id: number | string | null; coords: unknown }
export type Verdict = string[] | null;

const coordsText = (coords: unknown): string | null => {
  if (Array.isArray(coords) && coords.length >= 2) return `${Number(coords[0])},${Number(coords[1])}`;
  if (coords && typeof coords === "object") {
    const o = coords as { x?: unknown; y?: unknown };
    if (o.x !== undefined && o.y !== undefined) return `${Number(o.x)},${Number(o.y)}`;
  }
  if (typeof coords === "string" && /^-?\d+,-?\d+$/.test(coords.replace(/\s/g, ""))) return coords.replace(/\s/g, "");
  return null;
};
export const transportKey = (type: string, coords: unknown, hintId: unknown): string => `${type}|${coordsText(coords) ?? ""}|${hintId ?? ""}`;

/** The verdict from the bot's answer ({prenables: null | [...]}); anything else is not a verdict. */
export function readVerdict(answer: unknown): Verdict | undefined {
  if (!answer || typeof answer !== "object" || !("prenables" in answer)) return undefined;
  const list = (answer as { prenables: unknown }).prenables;
  if (list === null) return null;
  if (!Array.isArray(list)) return undefined;
  return list.filter((p): p is Prenable => !!p && typeof p === "object" && typeof (p as Prenable).type === "string").map((p) => transportKey(p.type, p.coords, p.hint_id));
}

/** The stored verdict: undefined when none is stored or it cannot be read. */
export function storedVerdict(storage: Pick<Storage, "getItem">, world: number): Verdict | undefined {
  const raw = storage.getItem(USABLE_TRANSPORTS_KEY(world));
  if (raw === null) return undefined;
  try {
    const v: unknown = JSON.parse(raw);
    if (v === null) return null;
    if (Array.isArray(v) && v.every((k) => typeof k === "string")) return v;
  } catch { /* unreadable: as if none */ }
  return undefined;
}

export const transportUsable = (verdict: Verdict, key: string): boolean => verdict === null || verdict.length === 0 || verdict.includes(key);

export interface TransportItem {
  id: number | string;
  nameId?: number | null;
  hintId?: number | null;
  type: string;
  coords: unknown;
  destinations?: unknown[];
  mapId?: number | null;
  transport_subtype?: string | null;
}
/**
 * The icon of a transport by its type and sub-type: a zaap, the haven-bag trip, a land transporter
 * (brigandin and the like), else a boat; a greyed look while it cannot be chosen.
 */
export type TransportIcon = { fill: string; glyph: string };
export const TRANSPORT_GREY = "#6b7280";
export function transportIcon(type: string, subtype?: string | null, offered = true): TransportIcon {
  const glyph = type === "zaap" ? "✦" : type === "havresac" ? "🎒" : subtype === "brigandin" || subtype === "land" ? "🐎" : "⛵";
  const fill = !offered ? TRANSPORT_GREY : type === "havresac" ? "#f59e0b" : "#4ecdc4";
  return { fill, glyph };
}
export const keyOfTransport = (t: TransportItem): string => transportKey(t.type, t.coords, t.hintId);

/** Transports drawn: none until a verdict exists, then those it allows (zaaps only during a zaap tour). */
export function shownTransports<T extends TransportItem>(items: readonly T[], verdict: Verdict | undefined, zaapTour = false, hiddenMapIds: ReadonlySet<number> = new Set()): T[] {
  if (verdict === undefined) return [];
  return items.filter((t) => transportUsable(verdict, keyOfTransport(t)) && (!zaapTour || (t.type === "zaap" && !(t.mapId != null && hiddenMapIds.has(t.mapId)))));
}

export const cellOf = (coords: unknown): [number, number] | null => {
  const t = coordsText(coords);
  if (!t) return null;
  const [x, y] = t.split(",").map(Number);
  return Number.isFinite(x) && Number.isFinite(y) ? [x!, y!] : null;
};

/** A text with a key and values, resolved by the caller's i18n (`exists` says whether a key has a text). */
export type TextRef = { key: string; values?: Record<string, string | number> } | { text: string };

export function transportName(t: TransportItem, gameName: string, exists: (key: string) => boolean): TextRef {
  const [x, y] = cellOf(t.coords) ?? [0, 0];
  if (t.type === "zaap") return gameName ? { key: "circuit.poi.zaapNamed", values: { name: gameName } } : { key: "circuit.poi.zaapUnnamed", values: { x, y } };
  if (t.destinations?.length === 1) {
    const d = cellOf((t.destinations[0] as { coords?: unknown } | null)?.coords ?? t.destinations[0]);
    if (d) {
      const key = `circuit.poi.routeNamed.${x}_${y}_${d[0]}_${d[1]}`;
      if (exists(key)) return { key };
    }
  }
  return gameName ? { text: gameName } : { key: "circuit.poi.unnamed", values: { x, y } };
}

export const bankName = (gameName: string, cell: [number, number]): TextRef =>
  gameName ? { key: "circuit.poi.bankNamed", values: { name: gameName } } : { key: "circuit.poi.bankUnnamed", values: { x: cell[0], y: cell[1] } };

export const AUCTION_HOUSE_PICTOS: Readonly<Record<string, number>> = Object.freeze({ resources: 226, equipment: 227, consumables: 228, runes: 220, creatures: 218, souls: 217, cosmetics: 229 });
export const auctionHousePicto = (kind: string, pictoGfx: number | null | undefined): number | null => pictoGfx ?? AUCTION_HOUSE_PICTOS[kind] ?? null;
export const SHOWN_AUCTION_KINDS: ReadonlySet<string> = new Set(["resources"]);

// ---------- sequence markers ----------
export interface MarkerSequence { id: string; start: [number, number] | null }
export interface SequenceMarker<S> { key: string; cell: [number, number]; sequences: S[] }

/** One marker per start cell (in the order sequences come); sequences without a start are left out. */
export function sequenceMarkers<S extends MarkerSequence>(sequences: readonly S[], visible: ReadonlySet<string> | null = null): SequenceMarker<S>[] {
  const byCell = new Map<string, SequenceMarker<S>>();
  for (const s of sequences) {
    if (!s.start || (visible && !visible.has(s.id))) continue;
    const key = `${s.start[0]},${s.start[1]}`;
    const m = byCell.get(key) ?? byCell.set(key, { key, cell: s.start, sequences: [] }).get(key)!;
    m.sequences.push(s);
  }
  return [...byCell.values()];
}
export const markerTitle = <S extends { name: string }>(m: SequenceMarker<S>): TextRef =>
  m.sequences.length === 1 ? { text: m.sequences[0]!.name } : { key: "sequenceMarkers.multipleSequences", values: { count: m.sequences.length } };

export type UsageTier = 1 | 2 | 3;
export function usageTier(runs: number, maxRuns: number): UsageTier {
  if (maxRuns <= 0) return 1;
  if (runs >= 0.66 * maxRuns) return 3;
  if (runs >= 0.33 * maxRuns) return 2;
  return 1;
}

/** Launch modifier: Command on macOS, Alt elsewhere. */
export const launchModifierHeld = (e: { altKey: boolean; metaKey: boolean }, platform: string): boolean => (/mac/i.test(platform) ? e.metaKey : e.altKey);

export type SequenceMarkerLook = { glyph: "🔒" | "▶" | "↻"; launch: boolean; cursor: "pointer" | "not-allowed" };
/**
 * A sequence marker's look. With the launch modifier held outside the circuit builder, a marker
 * whose first sequence (the one a click starts) can be launched shows the play glyph and, hovered,
 * the launch halo; one that cannot shows no launch. A marker whose sequences are all locked
 * keeps its lock.
 */
export function sequenceMarkerLook(m: { held: boolean; circuitBuilder: boolean; firstLocked: boolean; allLocked: boolean }): SequenceMarkerLook {
  const asked = m.held && !m.circuitBuilder;
  const launch = asked && !m.firstLocked;
  return { glyph: m.allLocked ? "🔒" : launch ? "▶" : "↻", launch, cursor: asked && !launch ? "not-allowed" : "pointer" };
}

// ---------- route lines ----------
/** A path of cells as horizontal and vertical runs: a corner is put in where both coordinates change. */
export function cellRuns(cells: readonly [number, number][]): [number, number][] {
  const out: [number, number][] = [];
  for (const c of cells) {
    const prev = out[out.length - 1];
    if (prev && prev[0] === c[0] && prev[1] === c[1]) continue;
    if (prev && prev[0] !== c[0] && prev[1] !== c[1]) out.push([c[0], prev[1]]);
    out.push([c[0], c[1]]);
  }
  // Merge the points inside a straight run; a point where the path turns back along its line stays.
  const between = (u: number, v: number, w: number) => (u - v) * (v - w) >= 0;
  return out.filter((p, i) => {
    const a = out[i - 1], b = out[i + 1];
    if (!a || !b) return true;
    const alongY = a[0] === p[0] && p[0] === b[0] && between(a[1], p[1], b[1]);
    const alongX = a[1] === p[1] && p[1] === b[1] && between(a[0], p[0], b[0]);
    return !(alongX || alongY);
  });
}

export const recededOpacity = (opacity: number, tone: number): number => opacity * (1 - 0.62 * Math.min(1, Math.max(0, tone)));
export const GROW_STEP_MS = 16;

/** How long the open sequence's marker takes to grow from half size, its green halo fading meanwhile. */
export const MARKER_MORPH_MS = 500;
/** The marker's scale (0.5 to 1, easing out) and its halo's strength (1 to 0) at a time since the sequence opened. */
export function markerMorph(elapsedMs: number): { scale: number; halo: number } {
  const p = Math.min(1, Math.max(0, elapsedMs / MARKER_MORPH_MS));
  return { scale: 0.5 + 0.5 * (1 - (1 - p) ** 3), halo: 1 - p };
}
/** Segments of a growing line revealed `elapsed` ms after its start. */
export const grownSegments = (segments: number, elapsedMs: number): number => Math.min(segments, Math.max(0, Math.floor(elapsedMs / GROW_STEP_MS) + 1));

export interface LegStyle { main: string; light: string; dash: number[] | null; march: { offset: number; periodMs: number } | null; glow: { blur: number; color: string }[] }
const CIRCUIT_GLOW = [{ blur: 8, color: "rgba(56, 189, 248, 0.35)" }, { blur: 4, color: "rgba(56, 189, 248, 0.35)" }];
export const LEG_STYLES: Readonly<Record<"circuitWalk" | "circuitPath" | "transport" | "bank" | "passage" | "builder", LegStyle>> = Object.freeze({
  circuitWalk: { main: "#0ea5e9", light: "#38bdf8", dash: [3, 6], march: { offset: -9, periodMs: 1000 }, glow: CIRCUIT_GLOW },
  circuitPath: { main: "#0ea5e9", light: "#0ea5e9", dash: null, march: { offset: -18, periodMs: 600 }, glow: CIRCUIT_GLOW },
  transport: { main: "#4ecdc4", light: "#4ecdc4", dash: [12, 18], march: { offset: -30, periodMs: 350 }, glow: [{ blur: 12, color: "rgba(78,205,196,0.25)" }, { blur: 6, color: "rgba(78,205,196,0.4)" }] },
  bank: { main: "#a78bfa", light: "#c4b5fd", dash: [8, 12], march: { offset: -20, periodMs: 500 }, glow: [{ blur: 10, color: "rgba(167,139,250,0.25)" }, { blur: 5, color: "rgba(167,139,250,0.4)" }] },
  passage: { main: "#ec4899", light: "#f472b6", dash: null, march: { offset: -30, periodMs: 350 }, glow: [{ blur: 12, color: "rgba(236,72,153,0.25)" }, { blur: 6, color: "rgba(236,72,153,0.4)" }] },
  builder: { main: "hsl(142 71% 45%)", light: "#4ade80", dash: null, march: null, glow: [{ blur: 8, color: "rgba(74, 222, 128, 0.22)" }, { blur: 4, color: "rgba(74, 222, 128, 0.35)" }] },
});
export const legKindOfStep = (stepType: string): "transport" | null => (stepType === "zaap" || stepType === "transporter" || stepType === "havresac" ? "transport" : null);
/** The dash offset of a marching line at time t. */
export const marchOffset = (style: LegStyle, tMs: number): number => (style.march ? style.march.offset * Math.floor(tMs / style.march.periodMs) : 0);

// ---------- computing sheet ----------
export const SHEET = Object.freeze({ tickMs: 100, cap: 96, creep: 0.055, minCreep: 0.25, finish: 0.45, minFinish: 4, stayMs: 650, slideMs: 350, priority: 20 });
/** The sheet's next shown percentage, one tick on; `done === null` once the computation has ended. */
export function sheetProgress(shown: number, done: number | null, total: number): number {
  if (done === null) return Math.min(100, shown + Math.max(SHEET.minFinish, (100 - shown) * SHEET.finish));
  if (total <= 0) return shown;
  const floor = Math.min((100 * done) / total, SHEET.cap);
  const target = Math.min((100 * (done + 0.9)) / total, SHEET.cap);
  let next = Math.max(shown, floor);
  if (next < target) next = Math.min(target, next + Math.max(SHEET.minCreep, (target - next) * SHEET.creep));
  return next;
}

// ---------- doors ----------
export type DoorKind = "entrance" | "exit" | "conditioned";
export const doorKind = (d: { targetLevel: number; conditioned: boolean }): DoorKind => (d.conditioned ? "conditioned" : d.targetLevel === 0 ? "exit" : "entrance");
export const DOOR_TEXTS: Readonly<Record<DoorKind, { badge: string; action: string }>> = Object.freeze({
  entrance: { badge: "mapLevels.doorEntrance", action: "mapLevels.doorShowLevel" },
  exit: { badge: "mapLevels.doorExit", action: "mapLevels.doorLeaveLevel" },
  conditioned: { badge: "mapLevels.doorConditioned", action: "mapLevels.doorConditionedHint" },
});
/** Doors of the shown level; inside, a door must lead out of one of the shown groups (null: every group). */
export function shownDoors<D extends { level: number; fromGroup: string | null }>(doors: readonly D[], level: number, shownGroups: ReadonlySet<string> | null): D[] {
  return doors.filter((d) => d.level === level && (level === 0 || !shownGroups || d.fromGroup === null || shownGroups.has(d.fromGroup)));
}

// ---------- door looks ----------
export type DoorLook = DoorKind | "traversed" | "traced";
/**
 * A door's look: the builder's traced look once its route went through the door; a simpler
 * traversed look on a cell where one of the world's sequences starts (inside-level sequences start
 * at their door); else its kind. A conditioned door stays greyed whatever crossed it.
 */
export function doorLook(d: { x: number; y: number; targetLevel: number; conditioned: boolean }, sequenceStarts: ReadonlySet<string>, builderPassed: boolean): DoorLook {
  if (d.conditioned) return "conditioned";
  if (builderPassed) return "traced";
  if (sequenceStarts.has(`${d.x},${d.y}`)) return "traversed";
  return doorKind(d);
}
/** Whether the builder's route goes through a door: a step on the door's map next to a step on the door's target level. */
export function builderPassedDoor(d: { mapId: number; level: number; targetLevel: number }, steps: readonly { map_id: number; level?: number | null }[]): boolean {
  const lv = (s: { level?: number | null } | undefined) => s?.level ?? 0;
  return steps.some((s, i) => s.map_id === d.mapId && lv(s) === d.level && ((i + 1 < steps.length && lv(steps[i + 1]) === d.targetLevel) || (i > 0 && lv(steps[i - 1]) === d.targetLevel)));
}

// ---------- zone veil ----------
export type ZoneVeilLook = "shade" | "add" | "partial";
export interface ZoneVeilInput {
  /** The hovered zone's cells. */
  cells: readonly (readonly [number, number])[];
  /** "off" outside the builder; the builder's drawing mode otherwise. */
  builder: "off" | "free" | "zone";
  /** The zone is already in the builder's selection (a click there would only take it out). */
  selected: boolean;
  /** The zone is closed for the season: a click is ignored. */
  closed: boolean;
  /** Cells of the builder's trace on the shown level, as "x,y". */
  traced: ReadonlySet<string>;
  steps: number;
  maxSteps: number;
}
/**
 * What the zone veil paints over the hovered zone: the plain shade outside the builder; in zone
 * mode the cells a click would add, in the "add" look, or in the partial look when the route
 * cannot take them all; nothing for a zone the click would not add. Cells of the trace are left out.
 */
export function zoneVeil(z: ZoneVeilInput): { look: ZoneVeilLook; cells: [number, number][] } | null {
  if (z.builder === "free") return null;
  if (z.builder === "off") return z.cells.length ? { look: "shade", cells: z.cells.map(([x, y]) => [x, y]) } : null;
  if (z.selected || z.closed) return null;
  const cells = z.cells.filter(([x, y]) => !z.traced.has(`${x},${y}`)).map(([x, y]) => [x, y] as [number, number]);
  if (!cells.length) return null;
  return { look: z.steps + cells.length > z.maxSteps ? "partial" : "add", cells };
}

/** The four status icons of a sequence's tooltip, each bright or dim, with the label it carries. */
export interface SequenceStatus {
  env: { bright: boolean; interior: boolean; label: string };
  own: { bright: boolean; label: string };
  scheduled: { bright: boolean; label: string };
  frequent: { bright: boolean; label: string };
}
/**
 * `footprint`: the sequence's footprint when one is known (`interior` when its steps lie inside a
 * level or it cannot be placed); `own`: the user's sequence rather than a reference one.
 */
export function sequenceStatus(s: { footprint: { interior: boolean } | null; own: boolean; slots: number; runs: number; maxRuns: number }): SequenceStatus {
  const interior = s.footprint?.interior === true;
  const frequent = usageTier(s.runs, s.maxRuns) >= 2;
  return {
    env: { bright: s.footprint !== null, interior, label: s.footprint === null ? "catalogue.status.envUnknown" : interior ? "catalogue.status.envInterior" : "catalogue.status.envExterior" },
    own: { bright: s.own, label: s.own ? "catalogue.status.personal" : "catalogue.status.pellmora" },
    scheduled: { bright: s.slots > 0, label: s.slots > 0 ? "catalogue.status.scheduled" : "catalogue.status.notScheduled" },
    frequent: { bright: frequent, label: frequent ? "catalogue.status.frequent" : "catalogue.status.rare" },
  };
}
