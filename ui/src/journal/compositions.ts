// Journal codes whose text is built from other tables: the key's action, the notification kind,
// the access cause and the launcher failure are worded in the current language, so that the
// entry changes language with the interface like every other entry.
import { i18n, t } from "../i18n";
import { errorView, hasRetryText, retryCauseText, type Text } from "../bot/errorView";
import { causeCodeOf, causeKind, launcherErrorOf, type AccessCause } from "../bot/launchErrors";

type Params = Record<string, unknown>;

/** A text of the tables as plain text: nested texts worded, markup dropped. */
export function plainText(x: Text): string {
  const values = Object.fromEntries(Object.entries(x.values ?? {}).map(([k, v]) => [k, v && typeof v === "object" && "key" in v ? plainText(v as Text) : v]));
  return t(x.key, values).replace(/<\/?[a-z]+>/g, "");
}

const KEY_ACTIONS = ["havresac", "highlight", "inventory", "creatureMode", "top", "bottom", "left", "right"];
const text = (v: unknown): string => (typeof v === "string" || typeof v === "number" ? String(v) : "");
const count = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);
const knownCause = (v: unknown): AccessCause | null => (causeKind(v) ? (v as AccessCause) : null);

export const SPECIAL_COMPOSITIONS: Record<string, (p: Params) => string> = {
  sequenceInvalid: (p) => t("journal.sequenceInvalid.frame", { ...p, count: count(p.count) }),
  keyUnsendable: (p) =>
    typeof p.action === "string" && KEY_ACTIONS.includes(p.action)
      ? t("journal.keyUnsendable", { key: text(p.key), action: t(`journal.keyActions.${p.action}`) })
      : t("journal.keyUnsendableNoAction", { key: text(p.key) }),
  sessionNotificationNotSent: (p) =>
    t("journal.sessionNotificationNotSent", { kind: typeof p.kind === "string" && /^[A-Za-z]+$/.test(p.kind) && i18n().exists(`sessionNotifications.kinds.${p.kind}`) ? t(`sessionNotifications.kinds.${p.kind}`) : text(p.kind) }),
  startupGameAccessRefused: (p) => {
    const cause = knownCause(p.cause);
    if (!cause) return t("journal.startupGameAccessRefused.plain");
    const detail = causeKind(cause) === "stop" ? t(`accessCause.${cause}.description`) : plainText(retryCauseText(cause, causeCodeOf(p.code)));
    return t("journal.startupGameAccessRefused.cause", { cause: detail });
  },
  gameEntryRetryCause: (p) => {
    const cause = knownCause(p.cause);
    if (!cause || !hasRetryText(cause)) return t("journal.gameEntryRetry");
    return t("journal.gameEntryRetryCause", { cause: plainText(retryCauseText(cause, causeCodeOf(p.code))) });
  },
  startupLauncherNotFound: (p) => {
    // the launch error's own reading of the cause, its code and the launch reason
    const view = errorView(launcherErrorOf({ category: "launcher_not_found", cause: p.cause, causeCode: p.code, launchReason: p.reason })!);
    return plainText(view.description ?? { key: "launcherError.launcher_not_found.description" });
  },
};
