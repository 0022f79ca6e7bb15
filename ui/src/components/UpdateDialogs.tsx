// The update views: the launch dialog (installs as soon as it opens) and the required dialog.
import { useEffect, useRef } from "react";
import { openExternal } from "../api/plugins";
import { LINKS } from "../config";
import { formattingLocale, useT } from "../i18n";
import { RichText } from "../i18n/RichText";
import { mib1, useAppUpdate } from "../maintenance/useAppUpdate";
import { useAppStore, type UpdateOffer } from "../stores/app";
import { DialogShell, DialogTitle } from "./DialogShell";
import { QuitButton } from "./QuitButton";

/** Which view shows: launch dialog, required dialog or none (the floating card then). */
export function updateView(o: { offer: UpdateOffer | null; screen: string; optionalActive: boolean; currentVersion: string | null; botStopped: boolean }): "launch" | "required" | null {
  if (!o.offer) return null;
  if ((o.screen === "welcome" && o.offer.confirmed) || o.optionalActive) return "launch";
  if (o.currentVersion && o.offer.mandatory && o.botStopped) return "required";
  return null;
}

/** Starts installing as it opens; "notAvailable" and "failed" are reported to the root. */
export function UpdateLaunchDialog({ offer, onNotAvailable, onFailed }: { offer: UpdateOffer; onNotAvailable: () => void; onFailed?: () => void }) {
  const t = useT();
  const locale = formattingLocale(useAppStore((s) => s.locale));
  const u = useAppUpdate(t);
  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    u.install();
  }, [u]);
  useEffect(() => {
    if (u.errorKind === "notAvailable") onNotAvailable();
    if (u.errorKind === "failed") onFailed?.();
  }, [u.errorKind, onNotAvailable, onFailed]);
  const failed = u.errorKind === "failed";
  return (
    <DialogShell testId="update-launch-dialog" tone={failed ? "red" : "amber"}>
        <DialogTitle>{failed ? t("update.launch.errorTitle") : u.phase === "installing" ? t("update.launch.restartingTitle") : t("update.launch.downloadingTitle")}</DialogTitle>
        {failed ? (
          <p data-testid="update-error">
            {u.error} — {u.errorText}
          </p>
        ) : (
          <>
            <p>
              <RichText
                k="update.launch.text"
                values={{ version: offer.targetVersion }}
                tags={{ link: (c, k) => <a key={k} href={LINKS.changelog} onClick={(e) => (e.preventDefault(), void openExternal(LINKS.changelog).catch(() => {}))}>{c}</a> }}
              />
            </p>
            <div className="gauge">
              <div className="bar" style={{ width: `${u.progress}%` }} />
            </div>
            <p className="gauge-label">
              {t("update.launch.gaugeLabel")} ·{" "}
              {u.totalBytes === null
                ? t("update.launch.preparing")
                : t("update.launch.gaugeValue", { downloaded: mib1(u.phase === "installing" ? u.totalBytes : u.downloadedBytes, locale), total: mib1(u.totalBytes, locale) })}
            </p>
          </>
        )}
        <div className="actions">
          <QuitButton disabled={u.phase === "installing"} />
          {failed && (
            <button type="button" data-testid="update-retry" autoFocus onClick={() => (u.reset(), setTimeout(u.install, 0))}>
              {t("update.requiredRetry")}
            </button>
          )}
        </div>
    </DialogShell>
  );
}

export function UpdateRequiredDialog({ offer, current }: { offer: UpdateOffer; current: string }) {
  const t = useT();
  const locale = formattingLocale(useAppStore((s) => s.locale));
  const u = useAppUpdate(t);
  return (
    <DialogShell testId="update-required-dialog" tone="amber">
        <DialogTitle>{t("update.requiredTitle")}</DialogTitle>
        <p>{t("update.requiredDescription", { version: offer.targetVersion })}</p>
        <p>
          {t("update.requiredCurrentLabel")} v{current} · {t("update.requiredTargetLabel")} v{offer.targetVersion}
        </p>
        {u.phase === "idle" && (
          <div className="actions">
            <button type="button" onClick={() => void openExternal(LINKS.changelog).catch(() => {})}>
              {t("update.requiredChangelog")}
            </button>
            <button type="button" onClick={u.install}>
              {t("update.requiredButton")}
            </button>
          </div>
        )}
        {u.phase === "downloading" && <p>{t("update.requiredDownloadingProgress", { downloaded: mib1(u.downloadedBytes, locale), total: mib1(u.totalBytes, locale) })}</p>}
        {u.phase === "installing" && (
          <p>
            <span className="spinner" /> {t("update.requiredInstalling")}
          </p>
        )}
        {u.phase === "error" && (
          <p className="error">
            {u.error}{" "}
            <button type="button" onClick={u.reset}>
              {t("update.requiredRetry")}
            </button>
          </p>
        )}
    </DialogShell>
  );
}
