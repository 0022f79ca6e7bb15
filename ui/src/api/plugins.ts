// The shell's own operations the UI uses: application, window, log, links, notifications,
// updater, process and the sign-in loopback.
import { channel, listen, type InvokeArgs, type UnlistenFn } from "../shell";
import { invoke } from "./backend";

// Through the client's invoke, so tests swap one transport for both.
const invokePlugin = <T = unknown>(plugin: string, command: string, args: InvokeArgs = {}): Promise<T> => invoke<T>(`plugin:${plugin}|${command}`, args);

const WINDOW = { label: "main" };

export const appVersion = (): Promise<string> => invokePlugin<string>("app", "version");

/** One line in the application log; failures are ignored. */
export function logLine(message: string): void {
  invokePlugin("log", "log", { level: 3, message }).catch(() => {});
}

/** Opens an address in the system's browser (the page gets no injected link script). */
export const openExternal = (url: string): Promise<void> => invokePlugin("shell", "open", { path: url });

/** A system notification, only when permission is granted; answers whether it was sent. */
export async function notify(title: string, body: string): Promise<boolean> {
  const granted = await invokePlugin<boolean>("notification", "is_permission_granted").catch(() => false);
  if (!granted) return false;
  await invokePlugin("notification", "notify", { options: { title, body } });
  return true;
}

export const windowOps = {
  startDragging: () => invokePlugin("window", "start_dragging", WINDOW).catch(() => {}),
  close: () => invokePlugin("window", "close", WINDOW),
  destroy: () => invokePlugin("window", "destroy", WINDOW),
  setTitle: (value: string) => invokePlugin("window", "set_title", { ...WINDOW, value }),
  /** Sizes and positions are read in physical pixels; a size is set in logical ones, a position in physical ones. */
  scaleFactor: () => invokePlugin<number>("window", "scale_factor", WINDOW),
  innerSize: () => invokePlugin<{ width: number; height: number }>("window", "inner_size", WINDOW),
  outerPosition: () => invokePlugin<{ x: number; y: number }>("window", "outer_position", WINDOW),
  setLogicalSize: (size: { width: number; height: number }) => invokePlugin<void>("window", "set_size", { ...WINDOW, value: { Logical: size } }),
  setPhysicalPosition: (position: { x: number; y: number }) => invokePlugin<void>("window", "set_position", { ...WINDOW, value: { Physical: position } }),
  /** The close-requested event; the handler decides (the default close is cancelled). */
  onCloseRequested: (handler: () => void): Promise<UnlistenFn> => listen("window://close-requested", () => handler()),
};

export interface UpdateInfo {
  rid: number;
  currentVersion: string;
  version: string;
  date?: string;
  body?: string;
  available: true;
}
export type DownloadEvent = { event: "Started"; data: { contentLength?: number } } | { event: "Progress"; data: { chunkLength: number } } | { event: "Finished" };

export const updater = {
  async check(): Promise<UpdateInfo | null> {
    const answer = await invokePlugin<Omit<UpdateInfo, "available"> | null>("updater", "check", {});
    return answer ? { ...answer, available: true } : null;
  },
  download: (rid: number, onEvent: (e: DownloadEvent) => void): Promise<number> =>
    invokePlugin<number>("updater", "download", { onEvent: channel<DownloadEvent>(onEvent), rid }),
  install: (updateRid: number, bytesRid: number) => invokePlugin("updater", "install", { updateRid, bytesRid }),
};

export const relaunch = () => invokePlugin("process", "restart");

export const oauth = {
  start: (response: string, ports?: number[]) => invokePlugin<number>("oauth", "start", { config: ports ? { response, ports } : { response } }),
  cancel: (port: number) => invokePlugin("oauth", "cancel", { port }),
  onUrl: (handler: (url: string) => void): Promise<UnlistenFn> => listen<string>("oauth://url", (e) => handler(String(e.payload))),
};
