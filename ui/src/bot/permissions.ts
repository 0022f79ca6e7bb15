// The permission store: what the system lets the bot do. The launch is held back only by a
// required permission that reads false (unknown never blocks).
import { create } from "zustand";
import { backendApi } from "../api/backend";

export type Permission = "screenRecording" | "accessibility" | "notifications" | "networkCapture" | "lidSleep";
export const REQUIRED_PERMISSIONS: readonly Permission[] = ["screenRecording", "accessibility", "networkCapture"];

interface PermissionState {
  status: Record<Permission, boolean | null>;
  manual: Permission[];
  hdrActive: boolean | null;
}
export const usePermissionStore = create<PermissionState>(() => ({
  status: { screenRecording: null, accessibility: null, notifications: null, networkCapture: null, lidSleep: null },
  manual: [],
  hdrActive: null,
}));

const asBool = (v: unknown): boolean | null => (typeof v === "boolean" ? v : v && typeof v === "object" && typeof (v as { granted?: unknown }).granted === "boolean" ? (v as { granted: boolean }).granted : null);
const read = (p: Promise<unknown>): Promise<boolean | null> =>
  p.then(asBool, (err: unknown) => {
    console.warn("⚠️ Lecture des autorisations en échec :", err);
    return null;
  });

let running: Promise<PermissionState["status"]> | null = null;
/** Reads every permission at once (concurrent refreshes share one read). */
export function refreshPermissions(): Promise<PermissionState["status"]> {
  running ??= (async () => {
    const [screenRecording, accessibility, networkCapture, lidSleep] = await Promise.all([
      read(backendApi.checkScreenRecordingPermission()),
      read(backendApi.checkAccessibilityPermission()),
      read(backendApi.checkNetworkCapturePermission()),
      read(backendApi.checkLidSleepPermission()),
    ]);
    const was = usePermissionStore.getState().status;
    const status = { ...was, screenRecording, accessibility, networkCapture, lidSleep };
    if (JSON.stringify(status) !== JSON.stringify(was)) usePermissionStore.setState({ status, manual: usePermissionStore.getState().manual.filter((p) => status[p] !== true) });
    return status;
  })().finally(() => (running = null));
  return running;
}

/** The HDR state of the game's monitor (Windows only: never active here). */
export async function refreshHdr(): Promise<boolean> {
  const answer = await backendApi.checkHdrState().catch(() => null);
  const active = !!answer && typeof answer === "object" && (answer as { active?: unknown }).active === true;
  usePermissionStore.setState({ hdrActive: active });
  return active;
}

export const missingPermissions = (status: PermissionState["status"]): Permission[] => REQUIRED_PERMISSIONS.filter((p) => status[p] === false);

/** The launch hold: "permissions", else "hdr", else none. */
export function launchHold(s: PermissionState = usePermissionStore.getState()): "permissions" | "hdr" | null {
  if (missingPermissions(s.status).length) return "permissions";
  if (s.hdrActive) return "hdr";
  return null;
}
