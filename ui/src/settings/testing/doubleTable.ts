// Calls of the six settings commands whose answers the double must give as the backend does:
// scope defaults, the pause group, the legacy combat mode, answer forms, refusals.
export interface TableCall {
  cmd: string;
  args: Record<string, unknown>;
}

export const SETTINGS_DOUBLE_TABLE: TableCall[] = [
  { cmd: "load_settings", args: { resourceType: "sequence", resourceId: "s1" } },
  { cmd: "save_settings", args: { resourceType: "global", resourceId: "", options: { loopMode: true, loopCount: 5, sessionDurationEnabled: true, sessionDurationMinutes: 90, aggression: "surrender", pauseDuration: 10, harvestEnabled: false, unknownKey: 1 } } },
  { cmd: "load_settings", args: { resourceType: "sequence", resourceId: "s1" } },
  { cmd: "load_settings", args: { resourceType: "dungeon", resourceId: "4" } },
  { cmd: "load_settings", args: { resourceType: "zaap_tour", resourceId: "77" } },
  { cmd: "load_settings", args: { resourceType: "hunt", resourceId: "h" } },
  { cmd: "save_settings", args: { resourceType: "sequence", resourceId: "s1", options: { pauseInterval: 3, loopMode: null } } },
  { cmd: "load_settings", args: { resourceType: "sequence", resourceId: "s1" } },
  { cmd: "save_settings", args: { resourceType: "circuit_sequence", resourceId: "c1_s1", options: { combatMode: "manual" } } },
  { cmd: "load_settings", args: { resourceType: "circuit_sequence", resourceId: "c1_s1" } },
  { cmd: "save_settings", args: { resourceType: "circuit", resourceId: "c1", options: { disabledMapIds: ["1", "2"], manualDisabledMapIds: ["1"], campingMapId: "5", zaapTourOrder: [3, -1], combat: { enabled: true, x: [1] }, sale: { enabled: true } } } },
  { cmd: "load_settings", args: { resourceType: "circuit", resourceId: "c1" } },
  { cmd: "save_settings", args: { resourceType: "dungeon", resourceId: "4", options: { loopMode: false, loopCount: 1, dungeonLastRoom: -12 } } },
  { cmd: "load_scope_settings", args: { resourceType: "dungeon" } },
  { cmd: "load_scope_settings", args: { resourceType: "sequence" } },
  { cmd: "save_settings", args: { resourceType: "hunt", resourceId: "h", options: { loopCount: 12.5 } } },
  { cmd: "save_settings", args: { resourceType: "hunt", resourceId: "h", options: { loopCount: -1 } } },
  { cmd: "save_settings", args: { resourceType: "hunt", resourceId: "h", options: { loopMode: "yes" } } },
  { cmd: "save_settings", args: { resourceType: "hunt", resourceId: "h", options: { disabledMapIds: [1] } } },
  { cmd: "save_settings", args: { resourceType: "planet", resourceId: "p", options: {} } },
  { cmd: "delete_settings", args: { resourceType: "planet", resourceId: "p" } },
  { cmd: "delete_settings", args: { resourceType: "sequence", resourceId: "s1" } },
  { cmd: "load_settings", args: { resourceType: "sequence", resourceId: "s1" } },
  { cmd: "load_app_settings", args: {} },
  { cmd: "save_app_settings", args: { settings: { schedule: { masterEnabled: true }, display: null, locale: "es", extra: 1 } } },
  { cmd: "load_app_settings", args: {} },
  { cmd: "save_app_settings", args: { settings: { navigation: { mode: "keyboard", highlightKey: { modifiers: [], code: "KeyY", displayKey: "y" }, keys: { top: { modifiers: [], code: "KeyW", displayKey: "z" } } }, discord: { presenceEnabled: false } } } },
  { cmd: "load_app_settings", args: {} },
];
