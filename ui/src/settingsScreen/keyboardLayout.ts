// Which character each physical key produces: the system's layout as the backend reads it, the
// user's override, and the names the navigation keys are shown with. Stored key codes never
// depend on it.
import { create } from "zustand";
import { backendApi } from "../api/backend";

export type LayoutFamily = "azerty" | "qwerty";
export const LAYOUT_OVERRIDE_KEY = "pellmora.keyboardLayout.v1";

/** The 47 keys of the main block: code, PC scan code (set 1), macOS virtual key code. */
export const PROBED_KEYS: readonly { code: string; windowsScan: number; macosKey: number }[] = (
  [
    ["Digit1", 2, 18], ["Digit2", 3, 19], ["Digit3", 4, 20], ["Digit4", 5, 21], ["Digit5", 6, 23], ["Digit6", 7, 22],
    ["Digit7", 8, 26], ["Digit8", 9, 28], ["Digit9", 10, 25], ["Digit0", 11, 29], ["Minus", 12, 27], ["Equal", 13, 24],
    ["KeyQ", 16, 12], ["KeyW", 17, 13], ["KeyE", 18, 14], ["KeyR", 19, 15], ["KeyT", 20, 17], ["KeyY", 21, 16],
    ["KeyU", 22, 32], ["KeyI", 23, 34], ["KeyO", 24, 31], ["KeyP", 25, 35], ["BracketLeft", 26, 33], ["BracketRight", 27, 30],
    ["KeyA", 30, 0], ["KeyS", 31, 1], ["KeyD", 32, 2], ["KeyF", 33, 3], ["KeyG", 34, 5], ["KeyH", 35, 4],
    ["KeyJ", 36, 38], ["KeyK", 37, 40], ["KeyL", 38, 37], ["Semicolon", 39, 41], ["Quote", 40, 39], ["Backquote", 41, 50],
    ["Backslash", 43, 42],
    ["KeyZ", 44, 6], ["KeyX", 45, 7], ["KeyC", 46, 8], ["KeyV", 47, 9], ["KeyB", 48, 11], ["KeyN", 49, 45],
    ["KeyM", 50, 46], ["Comma", 51, 43], ["Period", 52, 47], ["Slash", 53, 44],
  ] as const
).map(([code, windowsScan, macosKey]) => ({ code, windowsScan, macosKey }));
const PROBED = new Set(PROBED_KEYS.map((k) => k.code));

function table(chars: string): Record<string, string> {
  const list = chars.split(" ");
  return Object.fromEntries(PROBED_KEYS.map((k, i) => [k.code, list[i]!]));
}

/** The unshifted characters of the two layouts, in the order of the probed keys. */
export const LAYOUT_NAMES: Readonly<Record<LayoutFamily, Readonly<Record<string, string>>>> = {
  azerty: table("& é \" ' ( - è _ ç à ) = a z e r t y u i o p ^ $ q s d f g h j k l m ù ² * w x c v b n , ; : !"),
  qwerty: table("1 2 3 4 5 6 7 8 9 0 - = q w e r t y u i o p [ ] a s d f g h j k l ; ' ` \\ z x c v b n m , . /"),
};

export interface LayoutState {
  detected: LayoutFamily | null;
  systemNames: Record<string, string> | null;
  override: LayoutFamily | null;
}

const family = (v: unknown): LayoutFamily | null => (v === "azerty" || v === "qwerty" ? v : null);

function storedOverride(): LayoutFamily | null {
  try {
    return family(localStorage.getItem(LAYOUT_OVERRIDE_KEY));
  } catch {
    return null;
  }
}

function storeOverride(value: LayoutFamily | null): void {
  try {
    if (value) localStorage.setItem(LAYOUT_OVERRIDE_KEY, value);
    else localStorage.removeItem(LAYOUT_OVERRIDE_KEY);
  } catch {
    // a storage that refuses keeps the choice for this session only
  }
}

export const useKeyboardLayoutStore = create<LayoutState>(() => ({ detected: null, systemNames: null, override: storedOverride() }));

export const effectiveLayout = (s: LayoutState): LayoutFamily => s.override ?? s.detected ?? "azerty";

/** The names keys are shown with: the override's table, else the system's, else the detected table. */
export const keyNames = (s: LayoutState): Readonly<Record<string, string>> => (s.override ? LAYOUT_NAMES[s.override] : (s.systemNames ?? LAYOUT_NAMES[s.detected ?? "azerty"]));

/** The backend's answer kept to what it may say: a known family, names of probed keys only. */
export function readLayoutAnswer(answer: unknown): { detected: LayoutFamily | null; systemNames: Record<string, string> | null } {
  const a = answer && typeof answer === "object" ? (answer as Record<string, unknown>) : {};
  const names: Record<string, string> = {};
  if (a.names && typeof a.names === "object") {
    for (const [code, ch] of Object.entries(a.names as Record<string, unknown>)) if (PROBED.has(code) && typeof ch === "string" && ch.length > 0 && ch.length <= 8) names[code] = ch;
  }
  return { detected: family(a.family), systemNames: Object.keys(names).length ? names : null };
}

/** Reads the system's layout; an override equal to the detected family is dropped. */
export async function detectKeyboardLayout(): Promise<void> {
  try {
    const { detected, systemNames } = readLayoutAnswer(await backendApi.readKeyboardLayout(PROBED_KEYS));
    let override = useKeyboardLayoutStore.getState().override;
    if (override && override === detected) {
      override = null;
      storeOverride(null);
    }
    useKeyboardLayoutStore.setState({ detected, systemNames, override });
  } catch (err) {
    console.warn("⚠️ Disposition du clavier non reconnue :", err);
  }
}

/** The toggle: the detected layout clears the override, the other one becomes it. */
export function chooseLayout(choice: LayoutFamily): void {
  const override = choice === (useKeyboardLayoutStore.getState().detected ?? "azerty") ? null : choice;
  storeOverride(override);
  useKeyboardLayoutStore.setState({ override });
}

/** A key as the keyboard prints it: modifiers with a capital, then the character of its code. */
export function keyLabel(key: { code: string; modifiers: readonly string[]; displayKey: string }, names: Readonly<Record<string, string>>): string {
  const ch = names[key.code] ?? (key.code === "Space" || key.code === "Enter" || key.code === "Tab" || key.code === "Escape" ? key.code : key.displayKey);
  return [...key.modifiers.map((m) => m.charAt(0).toUpperCase() + m.slice(1)), ch].join(" + ");
}
