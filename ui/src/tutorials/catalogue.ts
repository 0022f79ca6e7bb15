// The guided tutorials: their order, blockers, chaining and steps.

export type Blocker = "bot" | "session" | "sequenceView" | "circuitView" | "placeView";
export type Signals = Record<string, unknown> & {
  sidebarOpen?: boolean;
  mapMode?: string;
  view?: string;
  memberOpen?: boolean;
  tourExhausted?: boolean;
  seqEditor?: boolean;
  seqNamed?: boolean;
  seqSteps?: number;
  seqSaved?: boolean;
  filterTrimmed?: boolean;
  circuitEditor?: boolean;
  circuitNamed?: boolean;
  circuitMembers?: number;
  circuitLoop?: boolean;
  circuitSaved?: boolean;
  planningOpen?: boolean;
  circuitSlots?: number;
  sequenceSlots?: number;
  slotStretched?: boolean;
  scheduleActive?: boolean;
  watched?: boolean;
  /** The session screen is open (a blocker). */
  sessionOpen?: boolean;
  /** The kind of entity view open on the map, "sequence", "circuit" or "place" (a blocker). */
  entityView?: string | null;
};
export interface TextEntry {
  key: string;
  values?: Record<string, unknown>;
  valueKeys?: Record<string, string>;
  gameTextValues?: Record<string, number>;
}
export interface Step {
  id: string;
  kind: "do" | "see";
  target: string;
  column?: "sidebar";
  pad: number;
  padX?: number;
  title: TextEntry;
  body: TextEntry[];
  note?: TextEntry[];
  done?: (s: Signals) => boolean;
  watch?: string;
  demo?: boolean;
  requires?: { check: (s: Signals) => boolean; backTo: string };
}
export interface Tutorial {
  id: string;
  title: string;
  blockedBy: Blocker[];
  next?: string;
  steps: Step[];
}

const ALL: Blocker[] = ["bot", "session", "sequenceView", "circuitView", "placeView"];
const view = (...v: string[]) => (s: Signals) => v.includes(String(s.view));

type StepRow = Omit<Step, "title" | "body"> & Partial<Pick<Step, "title" | "body">>;
function steps(tutorial: string, rows: StepRow[]): Step[] {
  return rows.map((r) => ({
    ...r,
    title: r.title ?? { key: `tutorials.${tutorial}.${r.id}.title` },
    body: r.body ?? [{ key: `tutorials.${tutorial}.${r.id}.text` }],
  }));
}

const sidebarOpen = { check: (s: Signals) => !!s.sidebarOpen, backTo: "open" };
const seqEditor = { check: (s: Signals) => !!s.seqEditor, backTo: "create" };
const circuitEditor = { check: (s: Signals) => !!s.circuitEditor, backTo: "create" };
const planningOpen = { check: (s: Signals) => !!s.planningOpen, backTo: "open" };
const seqView = { check: view("sequence"), backTo: "tab" };
const circuitView = { check: view("circuit-settings"), backTo: "tab" };

export const TUTORIALS: Tutorial[] = [
  {
    id: "menus",
    title: "tutorials.menus.title",
    blockedBy: ALL,
    next: "sequence",
    steps: steps("menus", [
      { id: "open", kind: "do", target: "railToggle", column: "sidebar", pad: 8, done: (s) => !!s.sidebarOpen },
      { id: "search", kind: "see", target: "search", column: "sidebar", pad: 4, title: { key: "toolbar.advancedSearch" }, requires: sidebarOpen },
      { id: "sequences", kind: "see", target: "sequences", column: "sidebar", pad: 0, title: { key: "sidebar.sequences" }, requires: sidebarOpen },
      { id: "circuits", kind: "see", target: "circuits", column: "sidebar", pad: 0, title: { key: "sidebar.circuits" }, requires: sidebarOpen },
      { id: "places", kind: "see", target: "places", column: "sidebar", pad: 4, body: [{ key: "tutorials.menus.places.dungeons" }, { key: "tutorials.menus.places.hunts" }], requires: sidebarOpen },
      { id: "annexes", kind: "see", target: "annexes", column: "sidebar", pad: 0, title: { key: "sidebar.annexes" }, requires: sidebarOpen },
      { id: "journal", kind: "see", target: "journal", column: "sidebar", pad: 4, title: { key: "sidebar.journal" }, requires: sidebarOpen },
      { id: "planning", kind: "see", target: "planning", column: "sidebar", pad: 4, title: { key: "sidebar.planning" }, requires: sidebarOpen },
      { id: "statistics", kind: "see", target: "statistics", column: "sidebar", pad: 4, title: { key: "sidebar.statistics" }, requires: sidebarOpen },
      { id: "help", kind: "see", target: "help", column: "sidebar", pad: 2, title: { key: "sidebar.help" }, requires: sidebarOpen },
      { id: "footer", kind: "see", target: "sidebarFooter", column: "sidebar", pad: 0, requires: sidebarOpen },
    ]),
  },
  {
    id: "sequence",
    title: "tutorials.sequence.title",
    blockedBy: ["bot", "session", "circuitView", "placeView"],
    next: "sequenceSettings",
    steps: steps("sequence", [
      { id: "mode", kind: "do", target: "modeSequences", column: "sidebar", pad: 4, done: (s) => s.mapMode === "sequence" },
      { id: "create", kind: "do", target: "newSequence", column: "sidebar", pad: 6, done: (s) => !!s.seqEditor },
      { id: "name", kind: "do", target: "sequenceName", pad: 10, done: (s) => !!s.seqNamed, demo: false, requires: seqEditor },
      { id: "guide", kind: "see", target: "sequenceGuide", pad: 4, body: [{ key: "tutorials.sequence.guide.text", values: { max: 500 } }], requires: seqEditor },
      { id: "filter", kind: "see", target: "sequenceResources", pad: 4, requires: seqEditor },
      { id: "trim", kind: "do", target: "filterExample", pad: 6, done: (s) => !!s.filterTrimmed, note: [{ key: "tutorials.sequence.trim.note" }], requires: seqEditor },
      { id: "map", kind: "see", target: "map", pad: 0, requires: seqEditor },
      { id: "modes", kind: "see", target: "sequenceViewToggle", pad: 6, requires: seqEditor },
      { id: "navigate", kind: "do", target: "map", pad: 0, done: (s) => !!s.watched, watch: "litnegCell", demo: false, title: { key: "tutorials.sequence.navigate.title", gameTextValues: { zone: 4460 } }, requires: seqEditor },
      { id: "zone", kind: "do", target: "litnegCell", pad: 4, done: (s) => (s.seqSteps ?? 0) > 0, watch: "litnegCell", demo: false, requires: { check: (s) => !!s.seqEditor && !!s.watched, backTo: "navigate" } },
      { id: "optimize", kind: "do", target: "tourOptimize", pad: 6, done: (s) => !!s.tourExhausted, requires: seqEditor },
      { id: "save", kind: "do", target: "sequenceSave", pad: 6, done: (s) => !!s.seqSaved, requires: seqEditor },
      { id: "done", kind: "see", target: "launch", pad: 6 },
    ]),
  },
  {
    id: "sequenceSettings",
    title: "tutorials.sequenceSettings.title",
    blockedBy: ["bot", "session", "circuitView", "placeView"],
    next: "circuit",
    steps: steps("sequenceSettings", [
      { id: "mode", kind: "do", target: "modeSequences", column: "sidebar", pad: 4, done: (s) => s.mapMode === "sequence" || view("sequence", "sequence-builder")(s) },
      { id: "openSeq", kind: "do", target: "map", pad: 0, done: view("sequence", "sequence-builder"), note: [{ key: "tutorials.sequenceSettings.openSeq.note" }], demo: false },
      { id: "tab", kind: "do", target: "settingsTab", pad: 4, done: view("sequence"), requires: { check: view("sequence", "sequence-builder"), backTo: "openSeq" } },
      { id: "activities", kind: "see", target: "activities", pad: 4, requires: seqView },
      { id: "travel", kind: "see", target: "sequenceTravel", pad: 4, padX: 12, requires: seqView },
      { id: "harvest", kind: "do", target: "harvestRow", pad: 4, padX: 12, done: (s) => !!s.watched, watch: "harvestDetails", requires: seqView },
      { id: "harvestDetails", kind: "see", target: "harvestDetails", pad: 4, padX: 12, requires: seqView },
      { id: "rhythm", kind: "see", target: "sequenceOptions", pad: 4, padX: 12, requires: seqView },
      { id: "inventory", kind: "see", target: "sequenceInventory", pad: 4, padX: 12, requires: seqView },
      { id: "edges", kind: "see", target: "sessionOptions", pad: 4, padX: 12, requires: seqView },
      { id: "maps", kind: "see", target: "sequenceMaps", pad: 4, padX: 12, requires: seqView },
      { id: "launch", kind: "see", target: "launch", pad: 6, requires: seqView },
    ]),
  },
  {
    id: "circuit",
    title: "tutorials.circuit.title",
    blockedBy: ["bot", "session", "sequenceView", "placeView"],
    next: "circuitSettings",
    steps: steps("circuit", [
      { id: "mode", kind: "do", target: "modeCircuits", column: "sidebar", pad: 4, done: (s) => s.mapMode === "circuit" },
      { id: "create", kind: "do", target: "newCircuit", column: "sidebar", pad: 6, done: (s) => !!s.circuitEditor },
      { id: "name", kind: "do", target: "circuitName", pad: 10, done: (s) => !!s.circuitNamed, demo: false, requires: circuitEditor },
      { id: "guide", kind: "see", target: "circuitGuide", pad: 4, requires: circuitEditor },
      { id: "first", kind: "do", target: "map", pad: 0, done: (s) => (s.circuitMembers ?? 0) >= 1, demo: false, requires: circuitEditor },
      { id: "second", kind: "do", target: "map", pad: 0, done: (s) => (s.circuitMembers ?? 0) >= 2, demo: false, requires: circuitEditor },
      { id: "third", kind: "do", target: "map", pad: 0, done: (s) => (s.circuitMembers ?? 0) >= 3, demo: false, requires: circuitEditor },
      { id: "loop", kind: "do", target: "circuitGuide", pad: 4, done: (s) => !!s.circuitLoop, demo: false, requires: circuitEditor },
      { id: "save", kind: "do", target: "circuitSave", pad: 6, done: (s) => !!s.circuitSaved, requires: circuitEditor },
      { id: "done", kind: "see", target: "launch", pad: 6 },
    ]),
  },
  {
    id: "circuitSettings",
    title: "tutorials.circuitSettings.title",
    blockedBy: ["bot", "session", "sequenceView", "placeView"],
    next: "planning",
    steps: steps("circuitSettings", [
      { id: "mode", kind: "do", target: "modeCircuits", column: "sidebar", pad: 4, done: (s) => s.mapMode === "circuit" || view("circuit-settings", "circuit")(s) },
      { id: "openCircuit", kind: "do", target: "map", pad: 0, done: view("circuit-settings", "circuit"), note: [{ key: "tutorials.circuitSettings.openCircuit.note" }], demo: false },
      { id: "tab", kind: "do", target: "settingsTab", pad: 4, done: view("circuit-settings"), requires: { check: view("circuit-settings", "circuit"), backTo: "openCircuit" } },
      { id: "same", kind: "see", target: "activities", pad: 4, requires: circuitView },
      { id: "transport", kind: "see", target: "circuitTransport", pad: 4, padX: 12, requires: circuitView },
      { id: "member", kind: "do", target: "map", pad: 0, done: (s) => !!s.memberOpen, demo: false, requires: { check: (s) => view("circuit-settings")(s) || !!s.memberOpen, backTo: "tab" } },
      { id: "repeat", kind: "see", target: "memberRepeat", pad: 4, padX: 12, requires: { check: (s) => !!s.memberOpen, backTo: "member" } },
      { id: "back", kind: "do", target: "backToCircuit", pad: 4, done: (s) => view("circuit-settings")(s) && !s.memberOpen },
      { id: "launch", kind: "see", target: "launch", pad: 6, requires: circuitView },
    ]),
  },
  {
    id: "planning",
    title: "tutorials.planning.title",
    blockedBy: ALL,
    steps: steps("planning", [
      { id: "open", kind: "do", target: "modePlanning", column: "sidebar", pad: 4, done: (s) => !!s.planningOpen },
      { id: "columns", kind: "see", target: "planner", pad: 0, requires: planningOpen },
      { id: "drag", kind: "do", target: "planner", pad: 0, done: (s) => (s.circuitSlots ?? 0) > 0, demo: false, body: [{ key: "tutorials.planning.drag.text", values: { hours: 2 } }], requires: planningOpen },
      { id: "stretch", kind: "do", target: "planningCalendar", pad: 0, done: (s) => !!s.slotStretched, demo: false, body: [{ key: "tutorials.planning.stretch.text", values: { snap: 15 } }], requires: planningOpen },
      { id: "sequence", kind: "do", target: "planner", pad: 0, done: (s) => (s.sequenceSlots ?? 0) > 0, demo: false, note: [{ key: "tutorials.planning.sequence.note" }], requires: planningOpen },
      { id: "activate", kind: "do", target: "planningSwitch", pad: 6, done: (s) => !!s.scheduleActive, requires: planningOpen },
      { id: "done", kind: "see", target: "planningCalendar", pad: 0, requires: planningOpen },
    ]),
  },
];

export const tutorialById = (id: string) => TUTORIALS.find((t) => t.id === id);

export const REFUSAL_KEYS: Record<Blocker, string> = {
  bot: "tutorials.refused.bot",
  session: "tutorials.refused.session",
  sequenceView: "tutorials.refused.entity",
  circuitView: "tutorials.refused.entity",
  placeView: "tutorials.refused.entity",
};
const ENTITY_VIEWS: Blocker[] = ["sequenceView", "circuitView", "placeView"];

/** The refusal text key of a tutorial under the current blockers, or null when it can start. */
export function refusal(t: Tutorial, blockers: readonly Blocker[], chained = false): string | null {
  const hit = blockers.find((b) => t.blockedBy.includes(b) && !(chained && ENTITY_VIEWS.includes(b)));
  return hit ? REFUSAL_KEYS[hit] : null;
}

/** Anchors: each names one or more elements by their test id. */
export const ANCHORS: Record<string, string[]> = {
  sidebar: ["app-sidebar"],
  railToggle: ["rail-toggle"],
  search: ["ouvrir-recherche"],
  sequences: ["nav-sequences"],
  circuits: ["nav-circuits"],
  places: ["nav-mode-dungeons", "nav-mode-hunts"],
  annexes: ["nav-annex"],
  journal: ["nav-journal"],
  planning: ["nav-planning"],
  statistics: ["nav-statistics"],
  help: ["nav-help"],
  sidebarFooter: ["sidebar-footer"],
  modeSequences: ["nav-mode-sequences"],
  newSequence: ["nav-new-sequence-wide", "nav-new-sequence"],
  sequenceName: ["sequence-name-input"],
  sequenceResources: ["sequence-resources"],
  filterExample: ["filter-cell-bois_de_frene"],
  map: ["map-viewport"],
  sequenceViewToggle: ["sequence-vue-simplifiee", "sequence-vue-avancee"],
  tourOptimize: ["tour-optimize"],
  sequenceGuide: ["sequence-guide"],
  sequenceSave: ["sequence-enregistrer"],
  settingsTab: ["entity-tab-settings"],
  activities: ["activities-block"],
  harvestRow: ["activity-harvest"],
  harvestDetails: ["activity-harvest-details"],
  sequenceTravel: ["sequence-travel-priority"],
  sequenceOptions: ["sequence-options"],
  sessionOptions: ["sequence-session-options"],
  sequenceInventory: ["sequence-inventory"],
  sequenceMaps: ["sequence-maps"],
  launch: ["launch-pill"],
  circuitTransport: ["circuit-transport"],
  memberRepeat: ["member-repeat-row"],
  backToCircuit: ["back-to-circuit"],
  modeCircuits: ["nav-mode-circuits"],
  newCircuit: ["nav-new-circuit-wide", "nav-new-circuit"],
  circuitName: ["circuit-name-input"],
  circuitGuide: ["circuit-guide"],
  circuitSave: ["circuit-enregistrer"],
  modePlanning: ["nav-planning-button"],
  planningCalendar: ["planning-calendar"],
  planner: ["planning-rail", "planning-calendar"],
  planningSwitch: ["planning-master-switch"],
};
