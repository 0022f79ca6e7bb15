// The live view's bug report: the bot is paused while the dialog is open and resumed when it
// closes, only if the pause took effect and no stop was asked meanwhile. The report form itself
// plugs in through `bugReportHooks.Dialog`; until then a short placeholder stands in for it.
import { useEffect, type ComponentType } from "react";
import { create } from "zustand";
import { DialogShell, DialogTitle } from "../components/DialogShell";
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

function PlaceholderBugReport({ onClose }: BugReportDialogProps) {
  const t = useT();
  return (
    <DialogShell testId="bug-report-dialog" onCancel={onClose}>
      <DialogTitle>{t("execution.bugReport.title")}</DialogTitle>
      <p>{t("execution.bugReport.soon")}</p>
      <div className="actions">
        <button type="button" className="primary" data-testid="bug-report-close" onClick={onClose}>
          {t("common.close")}
        </button>
      </div>
    </DialogShell>
  );
}

export const bugReportHooks: { Dialog: ComponentType<BugReportDialogProps> } = { Dialog: PlaceholderBugReport };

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
