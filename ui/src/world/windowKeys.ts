// Keys held over the whole window, for the map's hints and reveal: leaving the window counts as
// letting every key go.
import { useEffect, useRef, useState } from "react";

export function useWindowKeys(down: (e: KeyboardEvent) => void, up: (e: KeyboardEvent) => void, reset: () => void): void {
  const handlers = useRef({ down, up, reset });
  handlers.current = { down, up, reset };
  useEffect(() => {
    const onDown = (e: KeyboardEvent) => handlers.current.down(e);
    const onUp = (e: KeyboardEvent) => handlers.current.up(e);
    const onBlur = () => handlers.current.reset();
    window.addEventListener("keydown", onDown);
    window.addEventListener("keyup", onUp);
    window.addEventListener("blur", onBlur);
    return () => {
      window.removeEventListener("keydown", onDown);
      window.removeEventListener("keyup", onUp);
      window.removeEventListener("blur", onBlur);
    };
  }, []);
}

/** Whether the launch modifier (Alt, Command on macOS) is held over the window. */
export function useLaunchModifier(platform: string = typeof navigator === "undefined" ? "" : navigator.platform): boolean {
  const [held, setHeld] = useState(false);
  const key = /mac/i.test(platform) ? "Meta" : "Alt";
  useWindowKeys(
    (e) => e.key === key && setHeld(true),
    (e) => e.key === key && setHeld(false),
    () => setHeld(false),
  );
  return held;
}
