// The user's own pins on the map: a teardrop pin per marker with a popup of its label and cell.
// Labels are the user's text: every part is built as text nodes, never as markup.
import { create } from "zustand";
import { TEST_HOOKS } from "../config";

export interface CustomMarker {
  id: string;
  posX: number;
  posY: number;
  color?: string;
  icon?: string;
  label?: string;
}

export const PIN_SIZE = 32;
export const PIN_DEFAULTS = Object.freeze({ color: "#e74c3c", icon: "📍" });

export const usePins = create<{ customMarkers: CustomMarker[]; setCustomMarkers(list: CustomMarker[]): void }>((set) => ({
  customMarkers: [],
  setCustomMarkers: (customMarkers) => set({ customMarkers }),
}));

const element = (tag: string, className: string, text?: string): HTMLElement => {
  const e = document.createElement(tag);
  e.className = className;
  if (text !== undefined) e.textContent = text;
  return e;
};

/** The pin itself: a 32 × 32 teardrop in the marker's colour holding its icon. */
export function pinElement(m: CustomMarker): HTMLElement {
  const pin = element("div", "pm-pin");
  pin.dataset.testid = "custom-pin";
  pin.style.setProperty("--pin-color", m.color || PIN_DEFAULTS.color);
  pin.appendChild(element("span", "pm-pin-icon", m.icon || PIN_DEFAULTS.icon));
  return pin;
}

/** The popup: the label, then the cell label. */
export function pinPopup(m: CustomMarker, cellLabel: string): HTMLElement {
  const box = element("div", "pm-pin-popup");
  box.dataset.testid = "custom-pin-popup";
  if (m.label) box.appendChild(element("strong", "pm-pin-label", m.label));
  box.appendChild(element("div", "pm-pin-cell", cellLabel));
  return box;
}

// browser checks place pins through the page (never in a release build)
if (TEST_HOOKS && typeof window !== "undefined") (window as unknown as { __pellmoraPins?: unknown }).__pellmoraPins = { set: (list: CustomMarker[]) => usePins.getState().setCustomMarkers(list) };
