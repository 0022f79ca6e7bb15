// The names the page-side shell layer shares with the backend's front ends
// (src/shell/bridge_contract.hpp). Change both files together.

/** Native window: script-message handler the page posts its invocations to. */
export const SCRIPT_MESSAGE_NAME = "pellmoraIpc";
/** Native window: global function the backend calls with (id, ok, value) to answer. */
export const ANSWER_FUNCTION = "__pellmoraAnswer";
/** Native window: global function the backend calls with {event, payload} for every event. */
export const EVENT_FUNCTION = "__pellmoraEvent";
/** Metadata the native window injects before the UI's scripts: {transport: "native", label}. */
export const SHELL_METADATA = "__pellmoraShell";
/** Native window: scheme of the asset protocol (asset://localhost/<encoded absolute path>). */
export const NATIVE_ASSET_SCHEME = "asset";

/** Loopback bridge paths, all on the page's own origin. */
export const IPC_PATH = "/ipc/";
export const EVENTS_PATH = "/events";
export const ASSET_PATH = "/asset/";
/** The event stream's first event: the page's subscription is registered. */
export const READY_EVENT = "ready";
/** Sent on the event stream when events were dropped for this page: its state is stale. */
export const RESYNC_EVENT = "resync";
/** What the page's listeners hear then (loopback bridge only). */
export const RESYNC_SHELL_EVENT = "shell://resync";
/** Loopback bridge: the token travels in this header, or this query parameter (and fragment). */
export const TOKEN_HEADER = "X-Pellmora-Token";
export const TOKEN_PARAM = "token";
/** Loopback bridge: the page's id, with which the backend keeps the page's listeners. */
export const PAGE_HEADER = "X-Pellmora-Page";

/** A channel argument serialises as this prefix and its id. */
export const CHANNEL_ARG_PREFIX = "__CHANNEL__:";
/** Channel messages arrive as events of this prefix and the channel id. */
export const CHANNEL_EVENT_PREFIX = "__channel__:";

/**
 * One message posted to the native window: a first line {id, cmd}, then the JSON text of the
 * arguments, so that the backend can answer the call even when it cannot read the arguments.
 */
export function nativeInvokeMessage(id: number, cmd: string, payload: unknown): string {
  return JSON.stringify({ id, cmd }) + "\n" + (payload === undefined ? "{}" : JSON.stringify(payload));
}

/** An event as both transports deliver it. */
export interface BackendEvent {
  event: string;
  payload: unknown;
}
