// A clock on the display's frames: `step` runs with the time since the previous frame while
// `running` holds and answers whether to go on; a hidden window makes no frames and the first
// frame after it counts no time.
import { useEffect } from "react";

export function useDisplayFrames(running: boolean, step: (dtMs: number) => boolean, deps: readonly unknown[]): void {
  useEffect(() => {
    if (!running) return;
    let last: number | null = null;
    let raf = 0;
    const tick = (now: number) => {
      if (document.hidden) last = null;
      else {
        const go = step(last === null ? 0 : now - last);
        last = now;
        if (!go) return;
      }
      raf = requestAnimationFrame(tick);
    };
    raf = requestAnimationFrame(tick);
    const onVisibility = () => {
      last = null;
    };
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      cancelAnimationFrame(raf);
      document.removeEventListener("visibilitychange", onVisibility);
    };
  }, [running, ...deps]); // eslint-disable-line react-hooks/exhaustive-deps
}
