// The common ground of the settings model's tests: fake timers, French texts, the model's state
// reset, the double as the backend, an account signed in, console noise silenced.
import { vi } from "vitest";
import { setInvoke } from "../../api/backend";
import { createI18n, setI18n } from "../../i18n";
import { useJournalStore } from "../../journal/store";
import { useAccountStore } from "../../stores/account";
import { resetAppSettingsForTests } from "../appSettings";
import { resetSettingsModelForTests } from "../entitySettings";
import { useSettingsSavedStore } from "../writeStatus";
import { SettingsDouble } from "./settingsDouble";

export interface ModelSetup {
  double: SettingsDouble;
  /** Signs `id` in (null: out), in the UI and in the double. */
  signIn(id: string | null): void;
}

export function setUpSettingsModel(i18n = createI18n("fr")): ModelSetup {
  vi.useFakeTimers();
  setI18n(i18n);
  resetSettingsModelForTests();
  resetAppSettingsForTests();
  useJournalStore.getState().clear();
  useSettingsSavedStore.setState({ lastSavedAt: null });
  const double = new SettingsDouble();
  double.fallback = async () => null;
  setInvoke(double.invoke as never);
  const signIn = (id: string | null) => {
    double.account = id;
    useAccountStore.getState().setUser(id ? { id, email: `${id}@example.com`, role: "user" } : null);
  };
  signIn("u1");
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  return { double, signIn };
}
