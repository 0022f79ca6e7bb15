// Which boot screen shows, from the root's inputs; the "enabled" switches are latched.

export type BootScreen = "preflight" | "restore" | "components" | "blocked" | "app";

export interface BootInputs {
  preflightDone: boolean;
  maintenance: boolean;
  updateBlocking: boolean;
  restoring: boolean;
  mapRequested: boolean;
  componentsReady: boolean;
}
export interface BootDecision {
  screen: BootScreen;
  restoreEnabled: boolean;
  componentsEnabled: boolean;
}

export function decideBoot(i: BootInputs): BootDecision {
  if (!i.preflightDone) return { screen: "preflight", restoreEnabled: false, componentsEnabled: false };
  if (i.restoring && (i.maintenance || i.updateBlocking)) return { screen: "blocked", restoreEnabled: false, componentsEnabled: false };
  if (i.restoring) return { screen: "restore", restoreEnabled: true, componentsEnabled: false };
  if (i.mapRequested && !i.componentsReady) return { screen: "components", restoreEnabled: true, componentsEnabled: true };
  return { screen: "app", restoreEnabled: true, componentsEnabled: i.mapRequested };
}

/** Latches: once a switch has been on it stays on for the life of the page. */
export class BootLatches {
  restore = false;
  components = false;
  blockedByMaintenance = false;

  update(i: BootInputs): BootDecision & { restoreOn: boolean; componentsOn: boolean } {
    const real = decideBoot(i);
    // the restore switch ignores the components' readiness
    const forRestore = decideBoot({ ...i, componentsReady: false });
    this.restore ||= forRestore.restoreEnabled;
    this.components ||= real.componentsEnabled;
    if (real.screen === "blocked" && i.maintenance) this.blockedByMaintenance = true;
    return { ...real, restoreOn: this.restore, componentsOn: this.components };
  }
}
