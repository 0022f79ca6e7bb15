// What the launch error dialog shows for each launch error: title, description, steps, buttons.
// Texts are keys with values; values that come from the bot or the game are data.
import { causeKind, endCodeText, hexExitCode, type AccessCause } from "./launchErrors";
import type { LauncherError } from "./store";

export interface Text {
  key: string;
  values?: Record<string, unknown>;
}
export interface ErrorView {
  title: Text;
  description: Text | null;
  steps: Text[];
  /** "restart": the buttons are Annuler and Redémarrer l'ordinateur. */
  buttons: "retry" | "restart";
  /** The retry button takes the focus unless the user must fix something first. */
  retryFocus: boolean;
}

const LAUNCH_REASON_STEPS: Record<string, number> = {
  launcher_stuck: 3, launcher_missing: 3, no_answer: 3, lobby_empty: 3, lobby_login: 2, game_update_too_long: 3, launcher_update_too_long: 3, old_game_stuck: 3,
};
const steps = (prefix: string, n: number): Text[] => Array.from({ length: n }, (_, i) => ({ key: `${prefix}.s${i + 1}` }));

/** The text of an access cause the bot retried ("retry" causes, and two of the "stop" ones). */
export function retryCauseText(cause: AccessCause, code: number | null): Text {
  if (cause === "login_refused" && code !== null) return { key: "accessCause.login_refused.retryWithCode", values: { code } };
  return { key: `accessCause.${cause}.retry` };
}
const RETRY_TEXT_STOP_CAUSES = ["no_free_account", "other_account"];
/** Whether the cause is worded as a retry: the "retry" causes and two of the "stop" ones. */
export const hasRetryText = (cause: AccessCause): boolean => causeKind(cause) === "retry" || RETRY_TEXT_STOP_CAUSES.includes(cause);

function botDiedText(d: { cause?: unknown; exitCode?: unknown; signal?: unknown; message?: unknown }): Text {
  switch (d.cause) {
    case "bot_crashed": {
      const code = typeof d.exitCode === "number" ? hexExitCode(d.exitCode) : endCodeText(null, d.signal);
      return code ? { key: "launcherError.bot_died.crashedCode", values: { code } } : { key: "launcherError.bot_died.crashed" };
    }
    case "bot_error": {
      const message = typeof d.message === "string" ? d.message.trim() : "";
      return message ? { key: "launcherError.bot_died.errorMessage", values: { message } } : { key: "launcherError.bot_died.error" };
    }
    case "bot_stopped_externally":
      return { key: "launcherError.bot_died.external" };
    default:
      return { key: "launcherError.bot_died.unexpected" };
  }
}

export function errorView(e: LauncherError): ErrorView {
  const c = e.category;
  const view: ErrorView = { title: { key: `launcherError.${c}.title` }, description: { key: `launcherError.${c}.description` }, steps: [], buttons: "retry", retryFocus: true };
  switch (c) {
    case "launcher_not_found": {
      const cause = (e.failureCause as AccessCause | null) ?? null;
      if (cause && hasRetryText(cause)) {
        view.description = { key: "launcherError.launcher_not_found.retriedCause", values: { cause: retryCauseText(cause, (e.failureCode as number | null) ?? null) } };
        if (cause === "connection_blocked" || cause === "connection_failed") view.steps = steps("launcherError.launcher_not_found.connectionSteps", 3);
      } else if (cause && causeKind(cause) === "stop") {
        view.description = { key: `accessCause.${cause}.description` };
        view.retryFocus = false;
      } else if (typeof e.launchReason === "string" && LAUNCH_REASON_STEPS[e.launchReason]) {
        view.description = { key: `launcherError.launcher_not_found.reasons.${e.launchReason}.description` };
        view.steps = steps(`launcherError.launcher_not_found.reasons.${e.launchReason}`, LAUNCH_REASON_STEPS[e.launchReason]!);
      }
      break;
    }
    case "unsupported_client_language": {
      const d = (e.details ?? {}) as { part?: string; language?: string | null; supported?: string[] };
      if (d.part === "game_texts") view.title = { key: "launcherError.unsupported_client_language.titleTexts" };
      view.description = { key: "launcherError.unsupported_client_language.description", values: { language: { lang: d.language ?? "" } } };
      if (d.supported?.length) view.steps = [{ key: "launcherError.unsupported_client_language.supported", values: { languages: d.supported.map((code) => ({ lang: code })) } }];
      break;
    }
    case "network_capture": {
      const n = (e.network ?? {}) as { reason?: string; errorCode?: number | null };
      const variant = n.reason === "driver_blocked" ? "blocked" : n.reason === "permission_denied" ? "denied" : "failedWindows";
      view.title = { key: `launcherError.network_capture.${variant}.title` };
      view.description = { key: `launcherError.network_capture.${variant}.description` };
      view.steps = [...(typeof n.errorCode === "number" ? [{ key: "launcherError.network_capture.code", values: { code: n.errorCode } }] : []), ...steps(`launcherError.network_capture.${variant}.steps`, 2)];
      if (variant === "blocked") view.buttons = "restart";
      break;
    }
    case "game_window": {
      const w = (e.gameWindow ?? {}) as { reason?: string; foregroundOwner?: string | null };
      const variant = w.reason === "foreground_refused" ? "foreground_refused" : "fullscreen_kept";
      view.title = { key: `launcherError.game_window.${variant}.title` };
      view.description = variant === "foreground_refused" && w.foregroundOwner ? { key: "launcherError.game_window.foreground_refused.owner", values: { owner: w.foregroundOwner } } : null;
      view.steps = steps(`launcherError.game_window.${variant}.steps`, 3);
      break;
    }
    case "game_access_refused": {
      const cause = ((e.accessRefused ?? {}) as { cause?: string | null }).cause;
      if (cause && causeKind(cause) === "stop") {
        view.title = { key: `accessCause.${cause}.title` };
        view.description = { key: `accessCause.${cause}.description` };
      }
      view.retryFocus = false;
      break;
    }
    case "permissions_missing":
      view.description = null;
      view.steps = [
        { key: "launcherError.permissions_missing.steps.s1" },
        { key: "launcherError.permissions_missing.steps.s2", values: { missing: ((e.missingPermissions as string[] | undefined) ?? []).map((p) => ({ permission: p })) } },
        { key: "launcherError.permissions_missing.steps.s3" },
      ];
      view.retryFocus = false;
      break;
    case "hdr_active":
      view.description = null;
      view.steps = steps("launcherError.hdr_active.steps", 3);
      view.retryFocus = false;
      break;
    case "start_refused":
      // the backend said no: relaunching as it is would be refused again
      view.description = e.message ? { key: "launcherError.start_refused.reason", values: { reason: e.message } } : null;
      view.retryFocus = false;
      break;
    case "bot_died":
      view.description = botDiedText((e.botDied ?? {}) as Record<string, unknown>);
      break;
  }
  return view;
}
