// The application settings as the settings screen edits them: read once when the screen opens,
// changed at once on screen, saved through the debounced patch of the sections the screen owns
// (never `dofusSync` nor `locale`, which other writers keep).
import { create } from "zustand";
import { type AppSettings, defaultAppSettings, flushAppSettingsPatch, isNavigationComplete, loadAppSettings, scheduleAppSettingsPatch } from "../settings/appSettings";

interface ScreenSettings {
  settings: AppSettings;
  loading: boolean;
}

export const useScreenSettings = create<ScreenSettings>(() => ({ settings: defaultAppSettings(), loading: true }));

/** The sections the screen saves; a record with an incomplete set of keys is never saved. */
export function screenPatch(s: AppSettings): Pick<AppSettings, "display" | "navigation" | "dofusRestore" | "discord"> | null {
  if (!isNavigationComplete(s.navigation)) return null;
  return { display: s.display, navigation: s.navigation, dofusRestore: s.dofusRestore, discord: s.discord };
}

export async function openScreenSettings(): Promise<void> {
  useScreenSettings.setState({ loading: true });
  const settings = await loadAppSettings();
  useScreenSettings.setState({ settings, loading: false });
}

/** Re-reads the stored settings (after an outside change such as the recommended configuration). */
export async function rereadScreenSettings(): Promise<void> {
  useScreenSettings.setState({ settings: await loadAppSettings() });
}

export function editSettings(change: (s: AppSettings) => AppSettings): AppSettings {
  const next = change(structuredClone(useScreenSettings.getState().settings));
  useScreenSettings.setState({ settings: next });
  const patch = screenPatch(next);
  if (patch) scheduleAppSettingsPatch(patch);
  return next;
}

export function resetToDefaults(): void {
  editSettings(() => defaultAppSettings());
}

export const flushScreenSettings = (): Promise<void> => flushAppSettingsPatch().catch((err: unknown) => console.error("Failed to save settings:", err));
