// The frame of the UI's dialogs. While a maintenance shut-down is pending every dialog built on
// it is hidden (kept mounted, so an install or a form keeps its state) unless it is exempt.
import type { KeyboardEvent, ReactNode } from "react";
import { useAppStore } from "../stores/app";

export interface DialogShellProps {
  testId: string;
  tone?: "amber" | "red";
  className?: string;
  maintenanceExempt?: boolean;
  onKeyDown?: (e: KeyboardEvent) => void;
  children: ReactNode;
}

export function DialogShell({ testId, tone, className, maintenanceExempt, onKeyDown, children }: DialogShellProps) {
  const hidden = useAppStore((s) => !!s.maintenanceShutdown) && !maintenanceExempt;
  return (
    <div className="dialog-backdrop" hidden={hidden} onKeyDown={onKeyDown}>
      <div
        className={["dialog", tone, className].filter(Boolean).join(" ")}
        role="dialog"
        aria-modal="true"
        data-testid={testId}
        data-maintenance-exempt={maintenanceExempt ? "true" : undefined}
      >
        {children}
      </div>
    </div>
  );
}
