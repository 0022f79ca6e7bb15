// What one key press does to a key capture of the navigation settings: cancel, ignored (the
// capture goes on), refused with a reason, or the new key.
import type { Hotkey, NavigationSettings } from "../settings/appSettings";

export type SlotId = "top" | "left" | "bottom" | "right" | "highlightKey" | "inventoryKey" | "worldmapKey" | "havresacKey" | "modeCreatureKey";
export const ARROW_SLOTS: readonly SlotId[] = ["top", "left", "bottom", "right"];
export const SHORTCUT_SLOTS: readonly SlotId[] = ["highlightKey", "inventoryKey", "worldmapKey", "havresacKey", "modeCreatureKey"];
export const ALL_SLOTS: readonly SlotId[] = [...ARROW_SLOTS, ...SHORTCUT_SLOTS];

export interface KeyPress {
  code: string;
  key: string;
  altKey?: boolean;
  ctrlKey?: boolean;
  metaKey?: boolean;
  shiftKey?: boolean;
  isComposing?: boolean;
}

export type CaptureOutcome =
  | { kind: "cancel" }
  | { kind: "ignore" }
  | { kind: "unsupported"; key: string }
  | { kind: "taken"; by: SlotId }
  | { kind: "key"; key: Hotkey };

const MODIFIER_KEYS = new Set(["Alt", "AltGraph", "Control", "Meta", "Shift", "OS", "CapsLock"]);
const ACCEPTED = /^(Key[A-Z]|Digit[0-9]|Period|Comma|Minus|Equal|Semicolon|Quote|Backquote|BracketLeft|BracketRight|Backslash|Slash|Space|Enter|Tab|Escape)$/;
const DEAD_KEYS: Readonly<Record<string, string>> = { Backquote: "²", BracketLeft: "^", BracketRight: "$", Quote: "ù" };
/** The system's own combinations, which the capture lets through. */
const SYSTEM = new Set(["meta+KeyR", "meta+Tab", "meta+KeyQ", "meta+KeyW", "alt+meta+KeyI", "ctrl+KeyR", "ctrl+KeyQ", "ctrl+KeyW", "ctrl+shift+KeyI"]);

export function slotKey(nav: NavigationSettings, slot: SlotId): Hotkey | null {
  return slot === "top" || slot === "left" || slot === "bottom" || slot === "right" ? nav.keys[slot] : nav[slot];
}

export function withSlotKey(nav: NavigationSettings, slot: SlotId, key: Hotkey | null): NavigationSettings {
  if (slot === "top" || slot === "left" || slot === "bottom" || slot === "right") return { ...nav, keys: { ...nav.keys, [slot]: key } };
  return { ...nav, [slot]: key };
}

const sameModifiers = (a: readonly string[], b: readonly string[]) => a.length === b.length && [...a].sort().every((m, i) => m === [...b].sort()[i]);

/** Two keys collide on the same code (or, without a code, the same character) and the same modifiers. */
export function sameKey(a: Hotkey, b: Hotkey): boolean {
  const same = a.code && b.code ? a.code === b.code : a.displayKey === b.displayKey;
  return same && sameModifiers(a.modifiers, b.modifiers);
}

/** The outcome of one key press while `slot` captures, the other slots holding `nav`'s keys. */
export function capture(press: KeyPress, slot: SlotId, nav: NavigationSettings): CaptureOutcome {
  const modifiers = (["alt", "ctrl", "meta", "shift"] as const).filter((m) => press[`${m}Key`]);
  if (press.key === "Escape" && modifiers.length === 0) return { kind: "cancel" };
  if (press.isComposing || press.key === "Process") return { kind: "ignore" };
  if (MODIFIER_KEYS.has(press.key)) return { kind: "ignore" };
  if (modifiers.length === 0 && (press.code === "Tab" || /^F([1-9]|1[0-2])$/.test(press.code))) return { kind: "ignore" };
  if (SYSTEM.has([...modifiers, press.code].join("+"))) return { kind: "ignore" };
  const displayKey = press.key === "Dead" ? (DEAD_KEYS[press.code] ?? "?") : press.key.length === 1 ? press.key.toLowerCase() : press.key;
  if (!ACCEPTED.test(press.code)) return { kind: "unsupported", key: displayKey };
  const key: Hotkey = { modifiers, code: press.code, displayKey };
  for (const other of ALL_SLOTS) {
    if (other === slot) continue;
    const held = slotKey(nav, other);
    if (held && sameKey(held, key)) return { kind: "taken", by: other };
  }
  return { kind: "key", key };
}
