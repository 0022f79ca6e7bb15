// Whether the panels are shown in a phone-sized view: the touch layout, which leaves out what
// waits for the player at the computer (manual aggression, the manual inventory) and camping.
import { useSyncExternalStore } from "react";
import type { PanelLayout } from "./panelRules";

const QUERY = "(max-width: 640px)";
const media = (): MediaQueryList | null => (typeof matchMedia === "function" ? matchMedia(QUERY) : null);

function subscribe(onChange: () => void): () => void {
  const m = media();
  m?.addEventListener?.("change", onChange);
  return () => m?.removeEventListener?.("change", onChange);
}

export function usePanelLayout(): PanelLayout {
  return useSyncExternalStore(subscribe, () => (media()?.matches ? "touch" : "desktop"), () => "desktop");
}
