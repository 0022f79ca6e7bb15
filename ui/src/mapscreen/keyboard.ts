// The map screen's keyboard: which action a key press asks for, given what the screen shows.
// The decision is a pure function; `useScreenKeyboard` installs the window listeners.
import { useEffect } from "react";

export type KeyAction =
  | { kind: "cycleMode"; step: 1 | -1 }
  | { kind: "toggleRail" }
  | { kind: "togglePanel" }
  | { kind: "launch" }
  | { kind: "travel"; step: 1 | -1 }
  | { kind: "openFocused" }
  | { kind: "quickStartFocused" }
  | { kind: "back" }
  | null;

export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  defaultPrevented?: boolean;
}

export interface KeyContext {
  /** macOS takes Command where the others take Ctrl. */
  mac: boolean;
  dialogOpen: boolean;
  overlayOpen: boolean;
  /** The focus is in a text field, an editable element, a button or a diagram node. */
  focusBlocksEnter: boolean;
  /** The focus is in a text field or an editable element. */
  focusInText: boolean;
  botStopped: boolean;
  /** The top bar offers a launch that is not blocked. */
  launchOffered: boolean;
  entityFocused: boolean;
  mode: string;
  /** A catalogue entry has the keyboard focus. */
  catalogueFocus: boolean;
}

const modifier = (e: KeyPress, mac: boolean): boolean => (mac ? e.metaKey : e.ctrlKey);

/** The action of one key press on the map screen, or null when the screen leaves it alone. */
export function keyAction(e: KeyPress, c: KeyContext): KeyAction {
  const mod = modifier(e, c.mac);
  // the rail toggles anywhere
  if (mod && !e.shiftKey && e.key.toLowerCase() === "b") return { kind: "toggleRail" };
  if (e.ctrlKey && e.key === "Tab") return c.dialogOpen ? null : { kind: "cycleMode", step: e.shiftKey ? -1 : 1 };
  if (c.dialogOpen || c.overlayOpen) return null;
  if (mod && e.shiftKey && e.key.toLowerCase() === "b") return { kind: "togglePanel" };
  if (e.key === "Escape") return e.defaultPrevented || c.focusInText ? null : { kind: "back" };
  const travels = !c.entityFocused && (c.mode === "sequence" || c.mode === "circuit");
  // travel leaves Tab alone while a control holds the focus, so the page stays keyboard-usable
  if (travels && !c.focusBlocksEnter && !mod && !e.altKey) {
    if (e.key === "Tab") return { kind: "travel", step: e.shiftKey ? -1 : 1 };
    if (e.key === "ArrowRight") return { kind: "travel", step: 1 };
    if (e.key === "ArrowLeft") return { kind: "travel", step: -1 };
  }
  if (e.key !== "Enter") return null;
  if (travels && c.catalogueFocus && !c.focusInText) return mod ? (c.botStopped ? { kind: "quickStartFocused" } : null) : { kind: "openFocused" };
  if (c.focusBlocksEnter || !c.botStopped || !c.launchOffered) return null;
  return { kind: "launch" };
}

/** Whether the element holding the focus keeps Enter for itself. */
export function focusFacts(el: Element | null): { blocksEnter: boolean; inText: boolean } {
  if (!el || el === document.body) return { blocksEnter: false, inText: false };
  const tag = el.tagName;
  const inText = tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT" || (el as HTMLElement).isContentEditable;
  const blocksEnter = inText || tag === "BUTTON" || !!el.closest("button, [role=button], [data-diagram-node]");
  return { blocksEnter, inText };
}

/** A dialog or an alert dialog is open on the page. */
export const dialogOpenOnPage = (): boolean => !!document.querySelector("[role=dialog], [role=alertdialog]");

export const isMac = (): boolean => typeof navigator !== "undefined" && /Mac/i.test(navigator.platform);

/** Menus, lists and popovers keep their keys (Escape closes them). */
const inWidget = (el: Element | null): boolean => !!el?.closest("[role=menu], [role=listbox], [data-radix-popper-content-wrapper]");

/** Window listeners for the screen's keys; `context` is read at each press, `run` acts. */
export function useScreenKeyboard(context: () => Omit<KeyContext, "mac" | "dialogOpen" | "focusBlocksEnter" | "focusInText">, run: (a: Exclude<KeyAction, null>, e: KeyboardEvent) => void): void {
  useEffect(() => {
    const handle = (e: KeyboardEvent) => {
      if (inWidget(document.activeElement)) return;
      const focus = focusFacts(document.activeElement);
      const action = keyAction(e, { ...context(), mac: isMac(), dialogOpen: dialogOpenOnPage(), focusBlocksEnter: focus.blocksEnter, focusInText: focus.inText });
      if (!action) return;
      e.preventDefault();
      run(action, e);
    };
    // capture: Ctrl+Tab must win over the browser's and the focused element's handling; Escape
    // waits for the bubble phase so that an inner element that handles it comes first
    const onCapture = (e: KeyboardEvent) => e.key !== "Escape" && handle(e);
    const onBubble = (e: KeyboardEvent) => e.key === "Escape" && handle(e);
    window.addEventListener("keydown", onCapture, true);
    window.addEventListener("keydown", onBubble);
    return () => {
      window.removeEventListener("keydown", onCapture, true);
      window.removeEventListener("keydown", onBubble);
    };
  }, [context, run]);
}
