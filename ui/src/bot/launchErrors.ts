// Launch and run failures reported by the bot (`bot:error` with a launcher category), read
// strictly into the launch error the dialog shows.
import type { LauncherError } from "./store";

export const LAUNCHER_CATEGORIES = [
  "launcher_not_found", "game_not_running", "launcher_login_required", "several_game_clients",
  "unsupported_client_language", "network_capture", "game_window", "game_access_refused",
] as const;

/** Access causes by what the user must do: act in the launcher ("stop") or nothing (the bot retried). */
export const ACCESS_CAUSES = {
  stop: [
    "account_banned", "account_suspended", "account_locked", "shield_invalid", "new_computer", "computer_limit", "single_account_server",
    "server_subscribers_only", "dofus_subscription_ended", "disk_full", "no_free_account", "other_account", "character_missing",
  ],
  retry: [
    "servers_maintenance", "server_full", "game_version_refused", "server_timeout", "connection_blocked", "connection_failed", "login_refused",
    "launcher_link_lost", "game_files_invalid", "game_file_locked", "character_not_entered",
  ],
} as const;
export type AccessCause = (typeof ACCESS_CAUSES)["stop"][number] | (typeof ACCESS_CAUSES)["retry"][number];
export const causeKind = (cause: unknown): "stop" | "retry" | null =>
  (ACCESS_CAUSES.stop as readonly unknown[]).includes(cause) ? "stop" : (ACCESS_CAUSES.retry as readonly unknown[]).includes(cause) ? "retry" : null;

export const LAUNCH_REASONS = ["launcher_stuck", "game_update_too_long", "launcher_update_too_long", "launcher_missing", "old_game_stuck", "no_answer", "lobby_empty", "lobby_login"] as const;
const NETWORK_REASONS = ["driver_blocked", "permission_denied", "open_failed"] as const;
const WINDOW_REASONS = ["foreground_refused", "fullscreen_kept"] as const;

const oneOf = <T extends string>(list: readonly T[], v: unknown, fallback: T): T => ((list as readonly unknown[]).includes(v) ? (v as T) : fallback);
const oneOfOrNull = <T extends string>(list: readonly T[], v: unknown): T | null => ((list as readonly unknown[]).includes(v) ? (v as T) : null);
/** An error code the launcher gave for a refused login: an integer from 0 to 99,999. */
export const causeCodeOf = (v: unknown): number | null => (typeof v === "number" && Number.isInteger(v) && v >= 0 && v <= 99_999 ? v : null);

/** The launch error of a `bot:error` payload, or null when its category is not a launcher one. */
export function launcherErrorOf(p: Record<string, unknown>): LauncherError | null {
  const category = p.category;
  if (!(LAUNCHER_CATEGORIES as readonly unknown[]).includes(category)) return null;
  const error: LauncherError = { category: category as string, message: typeof p.message === "string" ? p.message : "" };
  switch (category) {
    case "unsupported_client_language":
      error.details = {
        part: p.part === "game_texts" ? "game_texts" : "game",
        language: typeof p.language === "string" ? p.language : null,
        supported: Array.isArray(p.supported) ? p.supported.filter((x): x is string => typeof x === "string") : [],
      };
      break;
    case "network_capture":
      error.network = { reason: oneOf(NETWORK_REASONS, p.reason, "open_failed"), errorCode: typeof p.errorCode === "number" && Number.isInteger(p.errorCode) ? p.errorCode : null };
      break;
    case "game_window": {
      const owner = typeof p.foregroundOwner === "string" ? p.foregroundOwner.trim() : "";
      error.gameWindow = { reason: oneOf(WINDOW_REASONS, p.reason, "fullscreen_kept"), foregroundOwner: owner || null };
      break;
    }
    case "game_access_refused":
      error.accessRefused = { cause: causeKind(p.cause) ? p.cause : null };
      break;
    case "launcher_not_found": {
      const cause = causeKind(p.cause) ? (p.cause as AccessCause) : null;
      error.launchReason = oneOfOrNull(LAUNCH_REASONS, p.launchReason);
      error.failureCause = cause;
      error.failureCode = cause === "login_refused" ? causeCodeOf(p.causeCode) : null;
      break;
    }
  }
  return error;
}

/** A process end code as the system writes it: "0x" and the 32-bit two's complement in hex. */
export const hexExitCode = (code: number): string => `0x${(code >>> 0).toString(16).toUpperCase()}`;

/** Signal names of a bot killed by a signal (the code shown when no exit code exists). */
const SIGNALS: Record<number, string> = { 1: "SIGHUP", 2: "SIGINT", 3: "SIGQUIT", 4: "SIGILL", 6: "SIGABRT", 7: "SIGBUS", 8: "SIGFPE", 9: "SIGKILL", 11: "SIGSEGV", 13: "SIGPIPE", 15: "SIGTERM" };
export function endCodeText(exitCode: unknown, signal: unknown): string | null {
  if (typeof exitCode === "number" && Number.isInteger(exitCode)) return hexExitCode(exitCode);
  if (typeof signal === "string" && signal) return signal;
  if (typeof signal === "number") return SIGNALS[signal] ?? `signal ${signal}`;
  return null;
}
