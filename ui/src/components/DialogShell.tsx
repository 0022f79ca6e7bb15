// The frame of every modal dialog of the UI, on radix's dialog primitive: focus moves into the
// dialog when it opens, stays inside while it is open and returns where it was when it closes;
// the dialog is named by its `DialogTitle`; Escape runs the dialog's cancel action (a dialog
// without one ignores Escape), and a click outside never closes it. While a maintenance
// shut-down is pending every dialog built on it is hidden (kept mounted, so an install or a form
// keeps its state) unless it is exempt.
import { Dialog } from "radix-ui";
import { useEffect, useRef, type KeyboardEvent, type ReactNode } from "react";
import { useAppStore } from "../stores/app";

export interface DialogShellProps {
  testId: string;
  tone?: "amber" | "red";
  className?: string;
  maintenanceExempt?: boolean;
  /** What Escape does: the dialog's cancel (or close) action. */
  onCancel?: () => void;
  /** A question that interrupts the user (stop, leave, erase): announced as an alert dialog. */
  alert?: boolean;
  onKeyDown?: (e: KeyboardEvent) => void;
  children: ReactNode;
}

/** The dialog's name: every dialog shows one. */
export const DialogTitle = Dialog.Title;
export const DialogDescription = Dialog.Description;

export function DialogShell({ testId, tone, className, maintenanceExempt, onCancel, alert, onKeyDown, children }: DialogShellProps) {
  const hidden = useAppStore((s) => !!s.maintenanceShutdown) && !maintenanceExempt;
  // the element that had the focus before the dialog opened gets it back when it closes
  const before = useRef<Element | null>(null);
  if (before.current === null && typeof document !== "undefined") before.current = document.activeElement;
  const cancel = useRef(onCancel);
  cancel.current = onCancel;
  const content = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (hidden) return;
    const el = content.current;
    if (!el) return;
    return keepFocusWhenDisabled(el);
  }, [hidden]);
  return (
    // a hidden dialog stays mounted but closed: it neither holds the focus nor answers Escape
    <Dialog.Root open={!hidden} onOpenChange={(open) => !open && !hidden && cancel.current?.()}>
      <Dialog.Overlay forceMount className="dialog-backdrop" hidden={hidden} onKeyDown={onKeyDown}>
        <Dialog.Content
          ref={content}
          forceMount
          className={["dialog", tone, className].filter(Boolean).join(" ")}
          role={alert ? "alertdialog" : "dialog"}
          aria-modal="true"
          aria-describedby={undefined}
          data-testid={testId}
          data-maintenance-exempt={maintenanceExempt ? "true" : undefined}
          onEscapeKeyDown={(e) => {
            if (hidden) return e.preventDefault();
            // the dialog answers Escape alone: the views behind it do not see it
            e.stopPropagation();
            if (!cancel.current) e.preventDefault();
          }}
          onPointerDownOutside={(e) => e.preventDefault()}
          onInteractOutside={(e) => e.preventDefault()}
          onCloseAutoFocus={(e) => {
            e.preventDefault();
            const el = before.current;
            if (el instanceof HTMLElement && el !== document.body) giveFocusBack(el);
          }}
        >
          {children}
        </Dialog.Content>
      </Dialog.Overlay>
    </Dialog.Root>
  );
}

/**
 * A control that becomes disabled while it has the focus (a button whose action is under way)
 * would drop the focus on the page behind the dialog: the dialog itself takes it instead, so
 * the next Tab goes on inside it.
 */
function keepFocusWhenDisabled(dialog: HTMLElement): () => void {
  const observer = new MutationObserver(() => {
    const focused = document.activeElement;
    const dropped = !focused || focused === document.body || (focused instanceof HTMLElement && dialog.contains(focused) && focused.matches(":disabled"));
    if (dropped) dialog.focus();
  });
  observer.observe(dialog, { subtree: true, attributes: true, attributeFilter: ["disabled"] });
  return () => observer.disconnect();
}

/**
 * Gives the focus back to the element that had it; one that cannot take it yet (a control
 * disabled while the dialog's action settles) gets it once it can, within a second, unless the
 * focus went elsewhere meanwhile.
 */
function giveFocusBack(el: HTMLElement, tries = 10): void {
  if (!el.isConnected) return;
  el.focus();
  if (document.activeElement === el || tries === 0) return;
  setTimeout(() => {
    if (document.activeElement === null || document.activeElement === document.body) giveFocusBack(el, tries - 1);
  }, 100);
}
