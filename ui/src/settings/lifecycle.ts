// The settings model's place in the page's life: the backend's `settings:refreshed` (a cloud
// copy replaced the settings file), and the steps that write every pending change before the
// window closes or the account signs out.
import { dispatchRefresh } from "../api/refresh";
import { closeHooks } from "../boot/closeHandler";
import { applyAccountLocale } from "../i18n/locale";
import { listen as shellListen, type UnlistenFn } from "../shell";
import { onAccountSwitch } from "./accountSwitch";
import { appSettingsWritesSettled, flushAppSettingsPatch, loadAppSettings, useAppSettingsStore } from "./appSettings";
import { installEntityActivityStore } from "./entityActivity";
import { allSettingsWritesSettled, notifySettingsChanged, settingsEditorRegistry } from "./entitySettings";
import { useSettingsWriteStatus } from "./writeStatus";

/** Writes every pending settings change (debounced saves, open editors, the settings screen's patch) and waits for them. */
export async function flushAllSettingsWrites(): Promise<string[]> {
  const [failed] = await Promise.all([allSettingsWritesSettled(), flushAppSettingsPatch().catch(() => undefined)]);
  await appSettingsWritesSettled();
  return failed;
}

/** Another copy replaced the settings: open editors write their pending change, then read again. */
export async function onSettingsRefreshed(): Promise<void> {
  await Promise.all(settingsEditorRegistry.keys().map(async (key) => {
    await settingsEditorRegistry.flush(key);
    await settingsEditorRegistry.reload(key);
  }));
  await loadAppSettings();
  dispatchRefresh("circuits:refreshed");
  await applyAccountLocale().catch((err: unknown) => console.warn("⚠️ Langue du compte :", err));
  notifySettingsChanged();
}

type Listen = (event: string, handler: () => void) => Promise<UnlistenFn>;
let installed = false;

/** Once per page: the refresh listener, the close step, the activity store and the account switch. */
export function installSettingsModel(listen: Listen = shellListen): void {
  if (installed) return;
  installed = true;
  listen("settings:refreshed", () => void onSettingsRefreshed()).catch((err: unknown) => console.warn("⚠️ settings:refreshed listener:", err));
  closeHooks.flushSettings = async () => {
    await flushAllSettingsWrites();
  };
  installEntityActivityStore();
  onAccountSwitch(() => {
    useAppSettingsStore.getState().clear();
    useSettingsWriteStatus.getState().clear();
  });
}
