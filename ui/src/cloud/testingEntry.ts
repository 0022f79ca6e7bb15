// Non-release builds only: the cloud copies as the page runs them, for the browser checks (they
// import this script next to the application's own and drive the same module instances).
export { cloudSyncTimings } from "./timings";
export { cloudCircuitsSync, cloudSequencesSync } from "./librarySync";
export { cloudSettingsSync } from "./settingsSync";
export { flushAllCloudSyncs } from "./grouped";
