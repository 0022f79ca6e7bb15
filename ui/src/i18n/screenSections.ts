// The sections of the text tables that only the screens after sign-in show. They are loaded
// with those screens (loadScreenTexts), so the first screen carries only the other sections.
export const SCREEN_SECTIONS: readonly string[] = [
  "availability",
  "circuit",
  "circuitGuide",
  "combat",
  "dungeon",
  "hunt",
  "map",
  "mapLevels",
  "planningGuide",
  "routes",
  "saveBlocked",
  "sequence",
  "sequenceGuide",
  "sessionTips",
  "stats",
  "tutorials",
  "welcomeDialog",
  "worldSelector",
  "worldSheet",
];
