// The launch error dialog: open while a launch error is set; closed only by its buttons.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { backendApi } from "../api/backend";
import { DialogShell, DialogTitle } from "../components/DialogShell";
import { useT } from "../i18n";
import { RichText } from "../i18n/RichText";
import { ackEnd } from "../bot/endings";
import { errorView, type Text } from "../bot/errorView";
import { retryAfterError } from "../bot/relaunch";
import { useRunViewStore } from "../bot/runView";
import { useBotStore } from "../bot/store";

const KEYCAP = (c: ReactNode, k: number) => (
  <kbd key={k} className="kbd">
    {c}
  </kbd>
);
const TAGS = { k: KEYCAP, p: KEYCAP, g: KEYCAP };

/** Values of a text: nested texts translated, language and permission codes named, lists joined. */
function useValues(): (values: Record<string, unknown> | undefined) => Record<string, unknown> {
  const t = useT();
  const one = (v: unknown): unknown => {
    if (Array.isArray(v)) return v.map(one).join(", ");
    if (v && typeof v === "object") {
      const o = v as { key?: string; values?: Record<string, unknown>; lang?: string; permission?: string };
      if (typeof o.key === "string") return t(o.key, o.values);
      if (typeof o.lang === "string") {
        const name = t(`clientLanguage.name.${o.lang}`);
        return name === `clientLanguage.name.${o.lang}` ? o.lang : name;
      }
      if (typeof o.permission === "string") return t(`execution.permissions.${o.permission}`);
    }
    return v;
  };
  return (values) => Object.fromEntries(Object.entries(values ?? {}).map(([k, v]) => [k, one(v)]));
}

export function LaunchErrorDialog() {
  const t = useT();
  const error = useBotStore((s) => s.launcherError);
  const botState = useBotStore((s) => s.botState);
  const viewOpen = useRunViewStore((s) => s.open);
  const values = useValues();
  const retryRef = useRef<HTMLButtonElement>(null);
  const [restartRefused, setRestartRefused] = useState(false);
  const view = error ? errorView(error) : null;
  useEffect(() => {
    setRestartRefused(false);
    if (view?.retryFocus) retryRef.current?.focus();
  }, [error, botState === "stopped"]); // eslint-disable-line react-hooks/exhaustive-deps
  if (!error || !view) return null;
  const retry = { retry: t("execution.relaunch") };
  const text = (x: Text) => <RichText k={x.key} values={{ ...retry, ...values(x.values) }} tags={TAGS} />;
  const cancel = async () => {
    if (error.category === "bot_died") await ackEnd();
    useBotStore.getState().setLauncherError(null);
  };
  const canRelaunch = viewOpen || error.category === "bot_died";
  return (
    <DialogShell testId="launch-error-dialog" tone="red" onCancel={() => void cancel()}>
      <DialogTitle data-testid="launch-error-title">{t(view.title.key, values(view.title.values))}</DialogTitle>
      {view.description && <p data-testid="launch-error-text">{text(view.description)}</p>}
      {view.steps.length > 0 && (
        <ol className="steps" data-testid="launch-error-steps">
          {view.steps.map((s, i) => (
            <li key={i}>{text(s)}</li>
          ))}
        </ol>
      )}
      {restartRefused && <p className="error">{t("launcherError.network_capture.restartRefused")}</p>}
      <div className="actions">
        <button type="button" data-testid="launch-error-cancel" onClick={() => void cancel()}>
          {t("common.cancel")}
        </button>
        {view.buttons === "restart" ? (
          <button type="button" data-testid="launch-error-restart" onClick={() => void import("../cloud/grouped").then((m) => m.flushThenAct(() => backendApi.restartComputer())).catch(() => setRestartRefused(true))}>
            {t("launcherError.network_capture.restart")}
          </button>
        ) : (
          canRelaunch && (
            <button
              type="button"
              ref={retryRef}
              data-testid="launch-error-retry"
              disabled={botState !== "stopped"}
              onClick={async () => {
                if (error.category === "bot_died") await ackEnd();
                await retryAfterError();
              }}
            >
              {t("execution.relaunch")}
            </button>
          )
        )}
      </div>
    </DialogShell>
  );
}
