// The reports' dialogs over the main screen: the crash report's blocking wait, and the sidebar's
// bug-report form, loaded when first opened.
import { lazy, Suspense, useEffect } from "react";
import { create } from "zustand";
import { DialogDescription, DialogShell, DialogTitle } from "../components/DialogShell";
import { useT } from "../i18n";
import { RichText } from "../i18n/RichText";
import { useCrashReportStore } from "./crash";
import { installCrashReports } from "./install";

const SidebarBugReportDialog = lazy(() => import("./BugReportDialog").then((m) => ({ default: m.SidebarBugReportDialog })));

interface SidebarReportState {
  open: boolean;
  sessionId: string | null;
}
export const useSidebarReportStore = create<SidebarReportState>(() => ({ open: false, sessionId: null }));

/** Opens the sidebar's report, with a run chosen beforehand when given. */
export function openSidebarBugReport(sessionId: string | null = null): void {
  useSidebarReportStore.setState({ open: true, sessionId });
}
export const closeSidebarBugReport = (): void => useSidebarReportStore.setState({ open: false, sessionId: null });

/** The wait shown while a crash report is prepared and sent: no close button, close requests ignored. */
export function CrashReportDialog() {
  const t = useT();
  const open = useCrashReportStore((s) => s.open);
  const phase = useCrashReportStore((s) => s.phase);
  if (!open) return null;
  const label = t(phase === "send" ? "crashReport.gaugeSend" : "crashReport.gaugePrepare");
  return (
    <DialogShell testId="crash-report-dialog" maintenanceExempt>
      <DialogTitle>{t("crashReport.title")}</DialogTitle>
      <DialogDescription asChild>
        <p>
          <RichText k="crashReport.description" />
        </p>
      </DialogDescription>
      <div className="countdown" data-testid="crash-report-phase" data-phase={phase ?? ""}>
        <span className="countdown-label">{label}</span>
        <div className="gauge endless" role="progressbar" aria-label={label} data-testid="crash-report-gauge">
          <div className="bar" />
        </div>
      </div>
    </DialogShell>
  );
}

export function ReportsLayer() {
  useEffect(() => installCrashReports(), []);
  const sidebar = useSidebarReportStore();
  return (
    <>
      {sidebar.open && (
        <Suspense fallback={null}>
          <SidebarBugReportDialog sessionId={sidebar.sessionId} onClose={closeSidebarBugReport} />
        </Suspense>
      )}
      <CrashReportDialog />
    </>
  );
}
