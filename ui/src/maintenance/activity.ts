// The user's last activity anywhere in the window: pointer down or move, key down, wheel, listened
// in the capture phase, passively. Listeners are shared by reference count.
import { useEffect } from "react";

const EVENTS = ["pointerdown", "pointermove", "keydown", "wheel"] as const;
let last = Date.now();
let users = 0;
const mark = () => void (last = Date.now());

export function trackActivity(target: Pick<Window, "addEventListener" | "removeEventListener"> = window): () => void {
  if (users++ === 0) for (const e of EVENTS) target.addEventListener(e, mark, { capture: true, passive: true });
  let released = false;
  return () => {
    if (released) return;
    released = true;
    if (--users === 0) for (const e of EVENTS) target.removeEventListener(e, mark, { capture: true });
  };
}

export const lastActivityAt = (): number => last;

export function useActivityTracker(): void {
  useEffect(() => trackActivity(), []);
}
