// The badge every settings editor mounts: "Sauvegardé" for a while after a save, or the failure of
// the last read or save of its key with a retry. Error texts come from the backend and are shown
// as text.
import { useEffect, useState } from "react";
import { useT } from "../i18n";
import { APP_SETTINGS_KEY, flushAppSettingsPatch, loadAppSettings, useAppSettingsStore } from "./appSettings";
import { retryFailedSave, retryLoadSettings } from "./entitySettings";
import { settingsKey, type ResourceType } from "./records";
import { settingsTimings } from "./timings";
import { useSettingsSavedStore, useSettingsWriteStatus } from "./writeStatus";

type Target = { type: ResourceType; id: string } | { app: true };

export function SettingsSaveStatus(props: Target) {
  const t = useT();
  const key = "app" in props ? APP_SETTINGS_KEY : settingsKey(props.type, props.id);
  const status = useSettingsWriteStatus((s) => s.byKey[key]);
  const appLoadError = useAppSettingsStore((s) => s.loadError);
  const lastSavedAt = useSettingsSavedStore((s) => s.lastSavedAt);
  const [mountedAt] = useState(() => Date.now());
  const [showSaved, setShowSaved] = useState(false);
  const [retrying, setRetrying] = useState(false);

  useEffect(() => {
    if (lastSavedAt === null || lastSavedAt < mountedAt) return;
    setShowSaved(true);
    const timer = setTimeout(() => setShowSaved(false), settingsTimings.savedBadgeMs);
    return () => clearTimeout(timer);
  }, [lastSavedAt, mountedAt]);

  const readError = "app" in props ? appLoadError : (status?.readError ?? null);
  const saveError = status?.lastError ?? null;
  const retry = async () => {
    setRetrying(true);
    try {
      if ("app" in props) {
        if (readError) await loadAppSettings();
        else await flushAppSettingsPatch().catch(() => undefined);
      } else if (readError) await retryLoadSettings(props.type, props.id);
      else await retryFailedSave(props.type, props.id);
    } finally {
      setRetrying(false);
    }
  };

  if (readError || saveError) {
    return (
      <div className="settings-save-status failed" role="alert" data-testid="settings-save-status" data-state={readError ? "read-failed" : "save-failed"}>
        <span data-testid="settings-save-error">{t(readError ? "settingsSave.readFailed" : "settingsSave.saveFailed", { error: readError ?? saveError ?? "" })}</span>
        <button type="button" data-testid="settings-save-retry" disabled={retrying} onClick={() => void retry()}>
          {t("settingsSave.retry")}
        </button>
      </div>
    );
  }
  if (status?.inFlight || status?.scheduled) return <div className="settings-save-status saving" data-testid="settings-save-status" data-state="saving">{t("settingsSave.saving")}</div>;
  if (showSaved) return <div className="settings-save-status saved" data-testid="settings-save-status" data-state="saved">{t("common.saved")}</div>;
  return null;
}
