// The page's own window: the close request the page may intercept, and the two ways to close.
import type { Shell, UnlistenFn } from "./core";

export const CLOSE_REQUESTED_EVENT = "window://close-requested";
const MAIN_LABEL = "main";

export interface CloseRequestedEvent {
  label: string;
  /** Keeps the window open; the handler then destroys it itself when it is done. */
  preventDefault(): void;
  readonly defaultPrevented: boolean;
}

/**
 * Intercepts the window's close requests (the title bar's close button, "plugin:window|close").
 * After the handler (awaited), the window is destroyed unless the handler called preventDefault.
 */
export function onCloseRequested(
  shell: Shell,
  handler: (event: CloseRequestedEvent) => void | Promise<void>,
  label = MAIN_LABEL,
): Promise<UnlistenFn> {
  return shell.listen<{ label?: string }>(CLOSE_REQUESTED_EVENT, async (e) => {
    const target = e.payload?.label ?? MAIN_LABEL;
    if (target !== label) return;
    let prevented = false;
    const event: CloseRequestedEvent = {
      label: target,
      preventDefault: () => void (prevented = true),
      get defaultPrevented() {
        return prevented;
      },
    };
    try {
      await handler(event);
    } finally {
      if (!prevented) await shell.invokePlugin("window", "destroy", { label: target }).catch(() => {});
    }
  });
}

/** Asks the window to close: a page that intercepts close requests decides. */
export const requestClose = (shell: Shell, label = MAIN_LABEL): Promise<unknown> => shell.invokePlugin("window", "close", { label });
/** Closes the window at once, without a close request. */
export const destroyWindow = (shell: Shell, label = MAIN_LABEL): Promise<unknown> => shell.invokePlugin("window", "destroy", { label });
