// The crash-reporting client. Its library is large, so it loads once the first screen is drawn;
// the account set before that is handed over when it is there. The server name never leaves the
// machine.
import { sessionHooks } from "../auth/session";
import { crashHooks } from "./CrashScreen";

export function startCrashReporting(dsn: string): void {
  let pending: [string | null, string | null] | null = null;
  sessionHooks.setCrashUser = (user, device) => void (pending = [user, device]);
  import("@sentry/browser").then(
    (Sentry) => {
      Sentry.init({
        dsn,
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
      if (pending) sessionHooks.setCrashUser(...pending);
    },
    (err: unknown) => console.warn("⚠️ Rapports de plantage indisponibles :", err),
  );
}
