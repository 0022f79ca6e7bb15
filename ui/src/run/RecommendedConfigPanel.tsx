// The recommended-configuration panel: the game's settings and its interface layout, each with
// its apply button or its "applied" badge, and the alerts about the game's state above them.
import { useEffect, useState } from "react";
import { openGameFirstTime } from "../dofus/gameFiles";
import { useT } from "../i18n";
import type { ConfigPart, RecommendedConfig } from "./recommendedConfig";

export const panelTimings = { unknownQuietMs: 1500 };

function Alert({ tone, title, text, children }: { tone: "amber" | "red" | "info"; title: string; text?: string; children?: React.ReactNode }) {
  return (
    <div className={`config-alert ${tone}`} role="status" data-testid="config-alert">
      <b>{title}</b>
      {text && <p>{text}</p>}
      {children}
    </div>
  );
}

export function RecommendedConfigPanel({ config, inGate = false, locked = false }: { config: RecommendedConfig; inGate?: boolean; locked?: boolean }) {
  const t = useT();
  const { known, game, done, applying, failure } = config;
  // until the state is known nothing shows above the rows for a moment
  const [quiet, setQuiet] = useState(true);
  useEffect(() => {
    const timer = setTimeout(() => setQuiet(false), panelTimings.unknownQuietMs);
    return () => clearTimeout(timer);
  }, []);
  const alerts: React.ReactNode[] = [];
  if (known && game) {
    if (!game.sharedPathExists) {
      alerts.push(
        game.running ? (
          <Alert key="open" tone="info" title={t("settingsWarning.dofusOpen.title")} text={t("settingsWarning.dofusOpen.description")} />
        ) : (
          <Alert key="never" tone="amber" title={t("settingsWarning.neverLaunched.title")}>
            <button type="button" data-testid="config-open-dofus" onClick={() => void openGameFirstTime()}>
              {t("settingsWarning.neverLaunched.open")}
            </button>
          </Alert>
        ),
      );
    }
    if (config.pendingRestart && (config.restartRaised || (inGate && config.restartMark)))
      alerts.push(<Alert key="restart" tone="amber" title={t("settingsWarning.dofusPending.title")} text={t("settingsWarning.dofusPending.description")} />);
    if (game.running && !(done.settings && done.interface))
      alerts.push(<Alert key="running" tone="red" title={t("settingsWarning.running.title")} text={t("settingsWarning.running.description")} />);
  } else if (!quiet) alerts.push(<p key="reading" className="muted">{t("settingsWarning.reading")}</p>);

  const disabled = (part: ConfigPart) => !known || !game?.sharedPathExists || locked || applying !== null || (part === "interface" && (game?.accountsCount ?? 0) === 0);
  const row = (part: ConfigPart, label: string) => (
    <li key={part} className="config-row" data-testid={`config-row-${part}`}>
      <span>{label}</span>
      {done[part] ? (
        <span className="badge green">{t("settingsWarning.applied")}</span>
      ) : (
        <button type="button" data-testid={`config-apply-${part}`} disabled={disabled(part)} aria-busy={applying === part} onClick={() => void config.apply(part)}>
          {applying === part ? "…" : t("settingsWarning.apply")}
        </button>
      )}
    </li>
  );
  let error: string | null = null;
  if (failure?.blocked) error = t(`dofusRestore.blocked.${failure.blocked}`);
  else if (failure && !inGate) error = failure.error ?? t("settingsWarning.unknownFailure");
  return (
    <div className="recommended-config" data-testid="recommended-config">
      {alerts}
      <ul className="config-rows">
        {row("settings", t("settingsWarning.settingsRow"))}
        {row("interface", t("settingsWarning.interfaceRow"))}
      </ul>
      {error && (
        <p className="error" data-testid="config-error">
          {error}
        </p>
      )}
    </div>
  );
}
