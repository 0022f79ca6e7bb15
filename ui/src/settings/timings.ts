// Every delay of the settings model, in one value the tests scale down or drive with fake timers.
export const settingsTimings = {
  /** Sequence and member panels, dungeon panel, zaap tour. */
  panelMs: 800,
  zaapTourMs: 800,
  /** Circuit settings and the application settings screen. */
  circuitMs: 500,
  appMs: 500,
  /** The member map filter of the map screen. */
  memberMapFilterMs: 400,
  /** The hunt panel saves on every change. */
  huntMs: 0,
  /** How long "Sauvegardé" stays after a save. */
  savedBadgeMs: 2_000,
};
