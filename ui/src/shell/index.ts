// The page-side shell layer: every screen reaches the backend through these functions.
import { Channel } from "./channel";
import { createShell, type InvokeArgs, type Shell, type UnlistenFn } from "./core";
import type { EventCallback } from "./events";
import { defaultHub } from "./hub";
import type { BackendLiveness } from "./liveness";
import { LoopbackTransport, pageToken, type TokenLocation } from "./loopback-transport";
import { SHELL_METADATA } from "./native-contract";
import { NativeTransport, type NativeWindow } from "./native-transport";

export { Channel } from "./channel";
export { createShell, safeUnlisten, type InvokeArgs, type Shell, type UnlistenFn } from "./core";
export { EventHub, type Event, type EventCallback } from "./events";
export { LoopbackTransport, pageToken } from "./loopback-transport";
export { BackendLiveness, livenessTimings, type Liveness } from "./liveness";
export { NativeTransport } from "./native-transport";
export type { Transport } from "./transport";

let current: Shell | undefined;
let currentTransport: unknown;

// Read at load, before anything else touches the address: the fragment carries the token.
const startToken =
  typeof (globalThis as { location?: unknown }).location !== "undefined" && transportKind() === "loopback"
    ? pageToken(globalThis as unknown as TokenLocation)
    : "";

/** The page's shell: the native window's bridge when the page runs in it, else the loopback bridge. */
export function shell(): Shell {
  if (!current) {
    const win = globalThis as unknown as NativeWindow & { location: Location };
    const transport =
      transportKind() === "native"
        ? new NativeTransport(win, defaultHub)
        : new LoopbackTransport({ origin: win.location.origin, token: startToken }, defaultHub);
    currentTransport = transport;
    current = createShell(transport, defaultHub);
  }
  return current;
}

/** Which transport the page uses ("native" or "loopback"). */
export function transportKind(): "native" | "loopback" {
  const win = globalThis as unknown as NativeWindow;
  const meta = win[SHELL_METADATA] as { transport?: string } | undefined;
  return meta?.transport === "native" || NativeTransport.available(win) ? "native" : "loopback";
}

export const invoke = <T = unknown>(cmd: string, args?: InvokeArgs): Promise<T> => shell().invoke<T>(cmd, args);
export const invokePlugin = <T = unknown>(plugin: string, command: string, args?: InvokeArgs): Promise<T> =>
  shell().invokePlugin<T>(plugin, command, args);
export const listen = <T = unknown>(event: string, handler: EventCallback<T>): Promise<UnlistenFn> => shell().listen<T>(event, handler);
export const once = <T = unknown>(event: string, handler: EventCallback<T>): Promise<UnlistenFn> => shell().once<T>(event, handler);
export const unlisten = (stop: UnlistenFn): void => stop();
export const convertFileSrc = (path: string, protocol = "asset"): string => shell().convertFileSrc(path, protocol);
/** A channel on the page's event hub. */
export const channel = <T = unknown>(onmessage?: (message: T) => void): Channel<T> => new Channel<T>(onmessage, defaultHub);
export {
  CLOSE_REQUESTED_EVENT,
  type CloseRequestedEvent,
  onCloseRequested as onCloseRequestedOf,
  requestClose as requestCloseOf,
  destroyWindow as destroyWindowOf,
} from "./window";
import { onCloseRequested as closeRequestedOn, type CloseRequestedEvent as CloseEvent } from "./window";
/** Intercepts the main window's close requests on the page's shell. */
export const onCloseRequested = (handler: (event: CloseEvent) => void | Promise<void>): Promise<UnlistenFn> =>
  closeRequestedOn(shell(), handler);

/** Whether the backend still answers (loopback bridge; the native window ends with its backend). */
export function backendLiveness(): BackendLiveness | null {
  shell();
  return currentTransport instanceof LoopbackTransport ? currentTransport.liveness : null;
}
