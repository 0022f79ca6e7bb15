// The live view's bug report: the bot is paused while the dialog is open and resumed when it
// closes, only if the pause took effect and no stop was asked meanwhile. The report form plugs in
// through `bugReportHooks.Dialog`; it is loaded when first opened.
import { lazy, Suspense, useEffect, type ComponentType } from "react";
import { create } from "zustand";
import { useT } from "../i18n";
import { pauseForDialog } from "../bot/commands";

export interface BugReportDialogProps {
  onClose(): void;
}

interface BugReportState {
  open: boolean;
  release: ((how: "resume" | "keep") => Promise<void>) | null;
}
export const useBugReportStore = create<BugReportState>(() => ({ open: false, release: null }));

/** Opens the dialog, pausing a running bot for as long as it stays open. */
export function openBugReport(): void {
  if (useBugReportStore.getState().open) return;
  useBugReportStore.setState({ open: true, release: pauseForDialog() });
}

/** Closes the dialog; answers once the bot is resumed (or left alone). */
export function closeBugReport(): Promise<void> {
  const { open, release } = useBugReportStore.getState();
  if (!open) return Promise.resolve();
  useBugReportStore.setState({ open: false, release: null });
  return release ? release("resume") : Promise.resolve();
}

const LiveBugReportDialog = lazy(() => import("../reports/BugReportDialog").then((m) => ({ default: m.LiveBugReportDialog })));

function LazyBugReport({ onClose }: BugReportDialogProps) {
  return (
    <Suspense fallback={null}>
      <LiveBugReportDialog onClose={onClose} />
    </Suspense>
  );
}

export const bugReportHooks: { Dialog: ComponentType<BugReportDialogProps> } = { Dialog: LazyBugReport };

export function BugReportButton() {
  const t = useT();
  return (
    <button type="button" data-testid="run-bug-report" onClick={openBugReport}>
      {t("execution.bugReport.button")}
    </button>
  );
}

export function BugReportHost() {
  const open = useBugReportStore((s) => s.open);
  // the view going away closes its dialog too, so that the bot is not left paused for it
  useEffect(() => () => void closeBugReport(), []);
  if (!open) return null;
  const Dialog = bugReportHooks.Dialog;
  return <Dialog onClose={() => void closeBugReport()} />;
}
