// The bars are the window's drag region: a left press on their empty space moves the window.
import type { MouseEvent } from "react";
import { windowOps } from "../api/plugins";

export const dragFromEmpty = (e: MouseEvent): void => {
  if (e.button === 0 && e.target === e.currentTarget) void windowOps.startDragging();
};
