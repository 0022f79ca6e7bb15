import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { I18nextProvider } from "react-i18next";
import { startRefreshListeners } from "./api/refresh";
import { windowOps } from "./api/plugins";
import { CrashBoundary } from "./boot/CrashScreen";
import { startCrashReporting } from "./boot/crashReporting";
import { installFindBarGuard, installGlobalErrorHandlers } from "./boot/errors";
import { Root } from "./boot/Root";
import { installSettingsModel } from "./settings/lifecycle";
import { SENTRY_DSN } from "./config";
import { createI18n, initialLocale, loadTable, setI18n } from "./i18n";
import "./notifications/service";
import "./cloud/boot";
import { useAppStore } from "./stores/app";
import { invokePlugin } from "./shell";
import "./styles.css";

// 1. The language, then the refresh listeners of the command client.
const locale = initialLocale(globalThis.localStorage, navigator.languages ?? [navigator.language]);
// only the table of the language in force is loaded before the first render; French, the
// fallback, follows when another language is in force
await loadTable(locale).catch((err: unknown) => (console.error("❌ Table de textes illisible :", err), loadTable("fr")));
if (locale !== "fr") void loadTable("fr").catch(() => {});
const i18n = createI18n(locale);
setI18n(i18n);
useAppStore.getState().setLocaleValue(locale);
startRefreshListeners();
installSettingsModel();

installFindBarGuard(window);
installGlobalErrorHandlers(window);
const setDevicePx = () => document.documentElement.style.setProperty("--device-px", `${1 / window.devicePixelRatio}px`);
setDevicePx();
matchMedia(`(resolution: ${window.devicePixelRatio}dppx)`).addEventListener?.("change", setDevicePx);

void invokePlugin<string>("app", "version")
  .then((version) => {
    document.title = `Pellmora — ${version}`;
    return windowOps.setTitle(`Pellmora — ${version}`);
  })
  .catch(() => {
    // the title stays "Pellmora"
  });

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <I18nextProvider i18n={i18n}>
      <CrashBoundary>
        <Root />
      </CrashBoundary>
    </I18nextProvider>
  </StrictMode>,
);

// 3. Crash reporting (off without a DSN), loaded once the first screen is drawn.
if (SENTRY_DSN) setTimeout(() => startCrashReporting(SENTRY_DSN), 0);
