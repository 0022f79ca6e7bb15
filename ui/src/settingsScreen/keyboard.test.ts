import { beforeEach, describe, expect, it, vi } from "vitest";
import { setInvoke } from "../api/backend";
import { defaultAppSettings, type Hotkey, type NavigationSettings } from "../settings/appSettings";
import { capture, type KeyPress, type SlotId } from "./keyCapture";
import {
  chooseLayout,
  detectKeyboardLayout,
  effectiveLayout,
  keyLabel,
  keyNames,
  LAYOUT_NAMES,
  LAYOUT_OVERRIDE_KEY,
  PROBED_KEYS,
  readLayoutAnswer,
  useKeyboardLayoutStore,
} from "./keyboardLayout";

const nav = (): NavigationSettings => defaultAppSettings().navigation;
const digit9: Hotkey = { modifiers: [], code: "Digit9", displayKey: "ç" };

function answer(v: unknown) {
  const asked: unknown[] = [];
  setInvoke((async (cmd: string, args: unknown) => {
    asked.push({ cmd, args });
    if (v instanceof Error) throw v;
    return v;
  }) as never);
  return asked;
}

describe("the keyboard layout", () => {
  beforeEach(() => {
    localStorage.clear();
    useKeyboardLayoutStore.setState({ detected: null, systemNames: null, override: null });
    vi.spyOn(console, "warn").mockImplementation(() => {});
  });

  it("probes the 47 keys of the main block, each with its scan codes", async () => {
    const asked = answer({ family: "azerty", names: {} });
    await detectKeyboardLayout();
    expect(PROBED_KEYS).toHaveLength(47);
    expect(new Set(PROBED_KEYS.map((k) => k.windowsScan)).size).toBe(47);
    expect(PROBED_KEYS.find((k) => k.code === "KeyQ")).toEqual({ code: "KeyQ", windowsScan: 16, macosKey: 12 });
    expect(asked).toEqual([{ cmd: "read_keyboard_layout", args: { keys: PROBED_KEYS } }]);
    expect(Object.keys(LAYOUT_NAMES.azerty)).toHaveLength(47);
  });

  it("Digit9 shows 'ç' on a French keyboard, '9' once QWERTY is chosen; choosing AZERTY again stores nothing", async () => {
    answer({ family: "azerty", names: { ...LAYOUT_NAMES.azerty } });
    await detectKeyboardLayout();
    const label = () => keyLabel(digit9, keyNames(useKeyboardLayoutStore.getState()));
    expect(label()).toBe("ç");
    chooseLayout("qwerty");
    expect(label()).toBe("9");
    expect(localStorage.getItem(LAYOUT_OVERRIDE_KEY)).toBe("qwerty");
    chooseLayout("azerty");
    expect(label()).toBe("ç");
    expect(localStorage.getItem(LAYOUT_OVERRIDE_KEY)).toBeNull();
    expect(useKeyboardLayoutStore.getState().override).toBeNull();
  });

  it("an override equal to the newly detected layout is dropped", async () => {
    chooseLayout("qwerty");
    answer({ family: "qwerty", names: {} });
    await detectKeyboardLayout();
    expect(useKeyboardLayoutStore.getState()).toMatchObject({ detected: "qwerty", override: null });
    expect(localStorage.getItem(LAYOUT_OVERRIDE_KEY)).toBeNull();
  });

  it("an unknown family keeps the system's names and the toggle falls back to AZERTY", async () => {
    answer({ family: "bépo", names: { Digit9: "+", KeyQ: "b" } });
    await detectKeyboardLayout();
    const s = useKeyboardLayoutStore.getState();
    expect(s.detected).toBeNull();
    expect(effectiveLayout(s)).toBe("azerty");
    expect(keyLabel(digit9, keyNames(s))).toBe("+");
  });

  it("a failed detection changes nothing", async () => {
    useKeyboardLayoutStore.setState({ detected: "qwerty" });
    answer(new Error("no display"));
    await detectKeyboardLayout();
    expect(useKeyboardLayoutStore.getState().detected).toBe("qwerty");
  });

  it.each([
    ["no display", { family: null, names: {} }, { detected: null, systemNames: null }],
    ["names of keys not probed, empty or too long are dropped", { family: "qwerty", names: { F5: "x", KeyA: "", KeyQ: "q", KeyW: "<b>long text</b>" } }, { detected: "qwerty", systemNames: { KeyQ: "q" } }],
    ["not an object", "azerty", { detected: null, systemNames: null }],
  ])("the backend's answer: %s", (_name, raw, expected) => {
    expect(readLayoutAnswer(raw)).toEqual(expected);
  });

  it("a key shows its modifiers with a capital, and its stored character when its code has no name", () => {
    expect(keyLabel({ modifiers: ["shift"], code: "Digit5", displayKey: "(" }, LAYOUT_NAMES.azerty)).toBe("Shift + (");
    expect(keyLabel({ modifiers: [], code: "", displayKey: "m" }, LAYOUT_NAMES.azerty)).toBe("m");
  });
});

describe("key capture", () => {
  const press = (code: string, key: string, mods: Partial<KeyPress> = {}): KeyPress => ({ code, key, ...mods });
  const rows: [string, KeyPress, SlotId, ReturnType<typeof capture>][] = [
    ["Escape alone cancels", press("Escape", "Escape"), "inventoryKey", { kind: "cancel" }],
    ["F5 alone is ignored", press("F5", "F5"), "inventoryKey", { kind: "ignore" }],
    ["Tab alone is ignored", press("Tab", "Tab"), "inventoryKey", { kind: "ignore" }],
    ["a modifier alone is ignored", press("ShiftLeft", "Shift", { shiftKey: true }), "inventoryKey", { kind: "ignore" }],
    ["composition is ignored", press("KeyA", "a", { isComposing: true }), "inventoryKey", { kind: "ignore" }],
    ["Ctrl+R is the system's", press("KeyR", "r", { ctrlKey: true }), "inventoryKey", { kind: "ignore" }],
    ["Ctrl+Shift+I is the system's", press("KeyI", "I", { ctrlKey: true, shiftKey: true }), "inventoryKey", { kind: "ignore" }],
    ["Digit9 on AZERTY", press("Digit9", "ç"), "inventoryKey", { kind: "key", key: { modifiers: [], code: "Digit9", displayKey: "ç" } }],
    ["modifiers in their order", press("KeyK", "K", { shiftKey: true, altKey: true }), "inventoryKey", { kind: "key", key: { modifiers: ["alt", "shift"], code: "KeyK", displayKey: "k" } }],
    ["a dead key shows its character", press("BracketLeft", "Dead"), "inventoryKey", { kind: "key", key: { modifiers: [], code: "BracketLeft", displayKey: "^" } }],
    ["an arrow is refused", press("ArrowUp", "ArrowUp"), "inventoryKey", { kind: "unsupported", key: "ArrowUp" }],
    ["F5 with Ctrl is refused", press("F5", "F5", { ctrlKey: true }), "inventoryKey", { kind: "unsupported", key: "F5" }],
    ["the key of the world map for the inventory", press("Semicolon", "m"), "inventoryKey", { kind: "taken", by: "worldmapKey" }],
    ["the same code with Shift is accepted", press("Semicolon", "M", { shiftKey: true }), "inventoryKey", { kind: "key", key: { modifiers: ["shift"], code: "Semicolon", displayKey: "m" } }],
    ["a slot's own key again", press("KeyN", "n"), "inventoryKey", { kind: "key", key: { modifiers: [], code: "KeyN", displayKey: "n" } }],
    ["an arrow key taken by a shortcut", press("KeyH", "h"), "top", { kind: "taken", by: "havresacKey" }],
  ];
  it.each(rows)("%s", (_name, p, slot, expected) => {
    expect(capture(p, slot, nav())).toEqual(expected);
  });

  it("a key without a code collides on its shown character", () => {
    const n = { ...nav(), havresacKey: { modifiers: [], code: "", displayKey: "x" } };
    expect(capture(press("KeyX", "x"), "inventoryKey", n)).toEqual({ kind: "taken", by: "havresacKey" });
    expect(capture(press("KeyX", "x", { altKey: true }), "inventoryKey", n).kind).toBe("key");
  });
});
