import * as Sentry from "@sentry/browser";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { I18nextProvider } from "react-i18next";
import { startRefreshListeners } from "./api/refresh";
import { windowOps } from "./api/plugins";
import { sessionHooks } from "./auth/session";
import { crashHooks, CrashBoundary } from "./boot/CrashScreen";
import { installFindBarGuard, installGlobalErrorHandlers } from "./boot/errors";
import { Root } from "./boot/Root";
import { installSettingsModel } from "./settings/lifecycle";
import { SENTRY_DSN } from "./config";
import { createI18n, initialLocale, setI18n } from "./i18n";
import "./notifications/service";
import { useAppStore } from "./stores/app";
import { invokePlugin } from "./shell";
import "./styles.css";

// 1. The language, then the refresh listeners of the command client.
const locale = initialLocale(globalThis.localStorage, navigator.languages ?? [navigator.language]);
const i18n = createI18n(locale);
setI18n(i18n);
useAppStore.getState().setLocaleValue(locale);
startRefreshListeners();
installSettingsModel();

// 3. Crash reporting (off without a DSN); the server name never leaves the machine.
if (SENTRY_DSN) {
  Sentry.init({
    dsn: SENTRY_DSN,
    environment: "production",
    tracesSampleRate: 0,
    dataCollection: { userInfo: false, cookies: false },
    beforeSend(event) {
      delete event.server_name;
      return event;
    },
  });
  crashHooks.captureException = (error, componentStack) => Sentry.captureException(error, { contexts: { react: { componentStack } } });
  sessionHooks.setCrashUser = (user, device) => {
    Sentry.setUser(user ? { id: user } : null);
    Sentry.setTag("device", device ?? undefined);
  };
}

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
