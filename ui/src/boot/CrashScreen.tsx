// Replaces the whole tree when rendering throws; offers a report and a reload.
import { Component, useState, type ErrorInfo, type ReactNode } from "react";
import { appVersion } from "../api/plugins";
import { useT } from "../i18n";
import { addRawJournalEntry } from "../journal/emit";
import { baseMetadata, sendBugReport } from "../reports/send";

export const crashHooks = { captureException: (_error: Error, _componentStack?: string): void => {} };

/** The bug report of a crash; its log is encrypted by the backend first, and nothing goes out in clear. */
export async function sendCrashReport(error: Error, componentStack?: string): Promise<void> {
  let content = `Message : ${error.message}`;
  if (error.stack) content += `\nPile :\n${error.stack}`;
  if (componentStack) content += `\nComposants :\n${componentStack}`;
  const version = await appVersion().catch(() => null);
  await sendBugReport({ description: `Crash de l'application — ${error.message}`, logs: [{ sessionName: "crash", content }], metadata: baseMetadata(version) });
}

function CrashView({ error, componentStack }: { error: Error; componentStack?: string }) {
  const t = useT();
  const [state, setState] = useState<"idle" | "sending" | "sent" | "failed">("idle");
  const report = () => {
    setState("sending");
    sendCrashReport(error, componentStack).then(
      () => setState("sent"),
      (err: unknown) => {
        console.error("❌ Échec de l’envoi du signalement :", err);
        setState("failed");
      },
    );
  };
  return (
    <div className="crash-screen" data-testid="crash-screen">
      <img src="/status-broken.svg" alt="" width={112} height={112} />
      <h1>{t("app.crashTitle")}</h1>
      <p>{t("app.crashDesc")}</p>
      {state === "failed" && <p className="error">{t("app.crashReportFailed")}</p>}
      <div className="actions">
        <button type="button" onClick={report} disabled={state === "sending" || state === "sent"}>
          {state === "sending" ? t("app.crashReportSending") : state === "sent" ? t("app.crashReportSent") : state === "failed" ? t("app.crashReportRetry") : t("app.crashReport")}
        </button>
        <button type="button" onClick={() => location.reload()}>
          {t("app.reload")}
        </button>
      </div>
    </div>
  );
}

let reported = false;

export class CrashBoundary extends Component<{ children: ReactNode }, { error: Error | null; stack?: string }> {
  override state: { error: Error | null; stack?: string } = { error: null };
  static getDerivedStateFromError(error: Error) {
    return { error };
  }
  override componentDidCatch(error: Error, info: ErrorInfo) {
    this.setState({ stack: info.componentStack ?? undefined });
    if (reported) return;
    reported = true;
    addRawJournalEntry({ category: "system", severity: "error", message: `Erreur application : ${error.message}`, detail: error.stack });
    crashHooks.captureException(error, info.componentStack ?? undefined);
  }
  override render() {
    return this.state.error ? <CrashView error={this.state.error} componentStack={this.state.stack} /> : this.props.children;
  }
}
