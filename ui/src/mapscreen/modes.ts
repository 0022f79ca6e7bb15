// The map modes in the order of their cycle, and the top-bar rule: which bar the screen shows
// for what is open.
export const MAP_MODES = ["sequence", "circuit", "dungeon", "hunt"] as const;
export type MapMode = (typeof MAP_MODES)[number];

export const isMapMode = (v: unknown): v is MapMode => MAP_MODES.includes(v as MapMode);

/** The next (step 1) or previous (step -1) mode of the cycle, wrapping around. */
export function cycleMode(mode: MapMode, step: 1 | -1): MapMode {
  const i = MAP_MODES.indexOf(mode);
  return MAP_MODES[(i + step + MAP_MODES.length) % MAP_MODES.length]!;
}

export type TopBarState =
  | "execution"
  | "settings"
  | "journal"
  | "search"
  | "stats"
  | "planning"
  | "circuit-settings"
  | "circuit"
  | "sequence"
  | "sequence-builder"
  | "hunt"
  | "dungeon"
  | "zaapTour"
  | "map";

export interface ScreenFacts {
  executionOpen: boolean;
  overlay: string | null;
  statsTarget: boolean;
  settingsCircuit: boolean;
  circuitBuilding: boolean;
  circuitExiting: boolean;
  sequenceOpen: boolean;
  dungeonOpen: boolean;
  sequenceBuilder: boolean;
  huntOpen: boolean;
  zaapTourOpen: boolean;
}

export const NOTHING_OPEN: ScreenFacts = {
  executionOpen: false,
  overlay: null,
  statsTarget: false,
  settingsCircuit: false,
  circuitBuilding: false,
  circuitExiting: false,
  sequenceOpen: false,
  dungeonOpen: false,
  sequenceBuilder: false,
  huntOpen: false,
  zaapTourOpen: false,
};

/** The first rule that holds picks the bar. */
export function topBarState(f: ScreenFacts): TopBarState {
  if (f.executionOpen) return "execution";
  if (f.overlay === "settings" || f.overlay === "journal" || f.overlay === "search") return f.overlay;
  if (f.overlay === "stats" && f.statsTarget) return "stats";
  if (f.overlay === "planning") return "planning";
  if (f.settingsCircuit && !f.circuitBuilding && !f.sequenceOpen && !f.dungeonOpen) return "circuit-settings";
  if ((f.circuitBuilding && !f.sequenceOpen) || f.circuitExiting) return "circuit";
  if (f.sequenceOpen) return "sequence";
  if (f.sequenceBuilder) return "sequence-builder";
  if (f.huntOpen) return "hunt";
  if (f.dungeonOpen) return "dungeon";
  if (f.zaapTourOpen) return "zaapTour";
  return "map";
}

/** Bars over an occluded map: its hints are hidden. */
export const COVERING: ReadonlySet<TopBarState> = new Set(["execution", "settings", "journal", "stats", "planning"]);
