// The floating update card of the sidebar, above its footer: a known, non-mandatory offer while
// the bot is stopped; "Plus tard" snoozes that version for 4 hours.
import { Download, X } from "lucide-react";
import { useEffect, useState } from "react";
import { formattingLocale, useT } from "../i18n";
import { useBusyStore } from "../maintenance/busy";
import { mib1, useAppUpdate } from "../maintenance/useAppUpdate";
import { useAppStore } from "../stores/app";

export const floatingTimings = { snoozeMs: 14_400_000, recheckMs: 60_000 };
export const snoozeKey = (version: string) => `update_snooze_${version}`;

export function isSnoozed(storage: Pick<Storage, "getItem">, version: string, now: number): boolean {
  let mark: string | null = null;
  try {
    mark = storage.getItem(snoozeKey(version));
  } catch {
    return false;
  }
  const at = mark === null ? NaN : Number(mark);
  return Number.isFinite(at) && now - at < floatingTimings.snoozeMs;
}

/** Versions already shown in this page: the card slides in only the first time. */
const shownVersions = new Set<string>();

export function UpdateFloatingCard({ collapsed }: { collapsed: boolean }) {
  const t = useT();
  const offer = useAppStore((s) => s.updateAvailable);
  const locale = formattingLocale(useAppStore((s) => s.locale));
  const botStopped = useBusyStore((s) => s.botState === "stopped");
  const u = useAppUpdate(t);
  const [now, setNow] = useState(Date.now());
  const [, setDismissed] = useState(0);
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), floatingTimings.recheckMs);
    return () => clearInterval(timer);
  }, []);
  const version = offer?.targetVersion ?? "";
  const visible = !!offer && !offer.mandatory && botStopped && !(u.phase === "idle" && isSnoozed(localStorage, version, now));
  const [slideFor, setSlideFor] = useState<string | null>(null);
  useEffect(() => {
    if (!visible || shownVersions.has(version)) return;
    shownVersions.add(version);
    setSlideFor(version);
  }, [visible, version]);
  const slide = slideFor === version;
  if (!visible) return null;

  const dismiss = () => {
    try {
      localStorage.setItem(snoozeKey(version), String(Date.now()));
    } catch {
      // storage errors are ignored
    }
    setNow(Date.now());
    setDismissed((n) => n + 1);
  };
  const gauge = t("update.launch.gaugeValue", { downloaded: mib1(u.downloadedBytes, locale), total: mib1(u.totalBytes, locale) });
  const state =
    u.phase === "downloading" ? gauge : u.phase === "installing" ? t("update.floating.installing") : u.phase === "error" ? (u.error ?? t("update.installFailed")) : null;

  if (collapsed) {
    const tip = u.phase === "downloading" ? `${t("update.floating.installing")} ${u.progress} %` : (state ?? t("update.floating.description", { version }));
    return (
      <button type="button" className="update-float-icon" data-testid="update-floating" title={tip} aria-label={tip} onClick={u.phase === "error" ? u.reset : u.phase === "idle" ? u.install : undefined}>
        <Download size={18} />
      </button>
    );
  }
  return (
    <div className={slide ? "update-float slide-in" : "update-float"} data-testid="update-floating" onAnimationEnd={() => setSlideFor(null)}>
      {(u.phase === "idle" || u.phase === "error") && (
        <button type="button" className="dismiss" title={t("update.floating.dismiss")} aria-label={t("update.floating.dismiss")} data-testid="update-floating-dismiss" onClick={dismiss}>
          <X size={14} />
        </button>
      )}
      <strong>{t("update.floating.title")}</strong>
      <p>{t("update.floating.description", { version })}</p>
      {u.phase === "idle" && (
        <button type="button" data-testid="update-floating-install" onClick={u.install}>
          {t("update.floating.install")}
        </button>
      )}
      {u.phase === "downloading" && (
        <>
          <div className="gauge">
            <div className="bar" style={{ width: `${u.progress}%` }} />
          </div>
          <p className="gauge-label">{gauge}</p>
        </>
      )}
      {u.phase === "installing" && (
        <p>
          <span className="spinner" /> {t("update.floating.installing")}
        </p>
      )}
      {u.phase === "error" && (
        <p className="error">
          {state}{" "}
          <button type="button" onClick={u.reset}>
            {t("update.floating.retry")}
          </button>
        </p>
      )}
    </div>
  );
}
