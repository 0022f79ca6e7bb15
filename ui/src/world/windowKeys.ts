// Keys held over the whole window, for the map's hints and reveal: leaving the window counts as
// letting every key go.
import { useEffect, useRef } from "react";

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
