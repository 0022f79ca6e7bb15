import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setInvoke } from "../api/backend";
import { useRunViewStore } from "../bot/runView";
import { resetBotStore, useBotStore } from "../bot/store";
import { defaultAppSettings, useAppSettingsStore, type WindowPlacement } from "../settings/appSettings";
import { useAccountStore } from "../stores/account";
import { compactTarget, createCompactWindow, installCompactWindow, shellWindow, type Point, type Size, type WindowPort } from "./compactWindow";

/** A window in memory, like the shell's: physical pixels, logical sizes scaled on the way in. */
function windowDouble(scale: number, inner: Size, position: Point, failing: Set<string> = new Set()) {
  const w = { scale, inner: { ...inner }, position: { ...position }, calls: [] as string[], active: 0, overlapped: false };
  const op =
    <A extends unknown[], R>(name: string, body: (...a: A) => R) =>
    async (...a: A): Promise<R> => {
      w.active += 1;
      if (w.active > 1) w.overlapped = true;
      w.calls.push(name);
      await new Promise((r) => setTimeout(r, 0));
      w.active -= 1;
      if (failing.has(name)) throw new Error(`${name} refused`);
      return body(...a);
    };
  const port: WindowPort = {
    scaleFactor: op("scale", () => w.scale),
    innerSize: op("inner", () => ({ ...w.inner })),
    outerPosition: op("position", () => ({ ...w.position })),
    setLogicalSize: op("setSize", (s: Size) => void (w.inner = { width: Math.round(s.width * w.scale), height: Math.round(s.height * w.scale) })),
    setPhysicalPosition: op("setPosition", (p: Point) => void (w.position = { ...p })),
  };
  return { w, port };
}

describe("compact target", () => {
  const big = { width: 1920, height: 1080 };
  const at = { x: 100, y: 50 };
  it.each<[string, number, Size, WindowPlacement, { size: Size; position: Point } | null]>([
    ["top-left keeps its corner", 1, big, "top-left", { size: { width: 1280, height: 1024 }, position: { x: 100, y: 50 } }],
    ["top-right moves right by what it loses", 1, big, "top-right", { size: { width: 1280, height: 1024 }, position: { x: 740, y: 50 } }],
    ["bottom-left moves down", 1, big, "bottom-left", { size: { width: 1280, height: 1024 }, position: { x: 100, y: 106 } }],
    ["bottom-right moves both ways", 1, big, "bottom-right", { size: { width: 1280, height: 1024 }, position: { x: 740, y: 106 } }],
    ["a window already small stays", 1, { width: 1200, height: 800 }, "bottom-right", null],
    ["only the side that is too large shrinks", 1, { width: 1600, height: 900 }, "bottom-right", { size: { width: 1280, height: 900 }, position: { x: 420, y: 50 } }],
    // 2880 × 1620 physical at 1.5 is 1920 × 1080 logical; it loses 640 × 56 logical, 960 × 84 physical
    ["HiDPI 1.5 counts in logical pixels and moves in physical ones", 1.5, { width: 2880, height: 1620 }, "bottom-right", { size: { width: 1280, height: 1024 }, position: { x: 1060, y: 134 } }],
    ["HiDPI 1.5 below the bound in logical pixels stays", 1.5, { width: 1800, height: 1500 }, "top-left", null],
  ])("%s", (_name, scale, inner, placement, expected) => {
    expect(compactTarget(scale, inner, at, placement)).toEqual(expected);
  });
});

describe("compact window", () => {
  it.each<[WindowPlacement, number]>([
    ["top-left", 1],
    ["top-right", 1],
    ["bottom-left", 1.5],
    ["bottom-right", 1.5],
  ])("%s at scale %s: shrinks, then gives back the exact size and position", async (placement, scale) => {
    const inner = { width: 1920 * scale, height: 1200 * scale };
    const { w, port } = windowDouble(scale, inner, { x: -30, y: 20 });
    const c = createCompactWindow(port, () => placement);
    await c.want(true);
    expect(w.inner).toEqual({ width: 1280 * scale, height: 1024 * scale });
    const right = inner.width - w.inner.width;
    const down = inner.height - w.inner.height;
    // the corner named by the placement is where it was
    const corner = (pos: Point, size: Size) => ({
      x: placement.endsWith("right") ? pos.x + size.width : pos.x,
      y: placement.startsWith("bottom") ? pos.y + size.height : pos.y,
    });
    expect(corner(w.position, w.inner)).toEqual(corner({ x: -30, y: 20 }, inner));
    expect(right).toBeGreaterThan(0);
    expect(down).toBeGreaterThan(0);
    await c.want(false);
    expect(w.inner).toEqual(inner);
    expect(w.position).toEqual({ x: -30, y: 20 });
    expect(c.isCompact()).toBe(false);
  });

  it("leaves a window smaller than the bound alone", async () => {
    const { w, port } = windowDouble(1, { width: 1100, height: 700 }, { x: 0, y: 0 });
    const c = createCompactWindow(port, () => "top-left");
    await c.want(true);
    await c.want(false);
    expect(w.calls.filter((x) => x.startsWith("set"))).toEqual([]);
  });

  it("runs its operations one after another, in the order asked", async () => {
    const { w, port } = windowDouble(1, { width: 1920, height: 1080 }, { x: 0, y: 0 });
    const c = createCompactWindow(port, () => "top-right");
    void c.want(true);
    void c.want(false);
    await c.want(true);
    await c.settled();
    expect(w.overlapped).toBe(false);
    expect(w.calls.slice(0, 5)).toEqual(["scale", "inner", "position", "setSize", "setPosition"]);
    expect(w.inner).toEqual({ width: 1280, height: 1024 });
  });

  it("logs a failing move without blocking the rest; a failed restore is tried again at the next change", async () => {
    const failing = new Set(["setPosition"]);
    const { w, port } = windowDouble(1, { width: 1920, height: 1080 }, { x: 10, y: 10 }, failing);
    const logged: string[] = [];
    const c = createCompactWindow(port, () => "bottom-right", (m) => logged.push(m));
    await c.want(true);
    expect(w.inner).toEqual({ width: 1280, height: 1024 });
    expect(logged).toEqual(["⚠️ Fenêtre compacte : déplacement impossible :"]);
    await c.want(false);
    expect(w.inner).toEqual({ width: 1920, height: 1080 });
    expect(c.isCompact()).toBe(true);
    failing.clear();
    await c.want(true); // still holding the saved state: nothing is read again
    await c.want(false);
    expect(w.position).toEqual({ x: 10, y: 10 });
    expect(c.isCompact()).toBe(false);
  });

  it("a failed read changes nothing; the next change tries again", async () => {
    const failing = new Set(["inner"]);
    const { w, port } = windowDouble(1, { width: 1920, height: 1080 }, { x: 0, y: 0 }, failing);
    const logged: string[] = [];
    const c = createCompactWindow(port, () => "top-left", (m) => logged.push(m));
    await c.want(true);
    expect(logged).toEqual(["⚠️ Fenêtre compacte : lecture de la taille impossible :"]);
    expect(w.calls).not.toContain("setSize");
    await c.want(false);
    failing.clear();
    await c.want(true);
    expect(w.inner).toEqual({ width: 1280, height: 1024 });
  });
});

describe("compact window of the run", () => {
  let invoked: { cmd: string; args: unknown }[];
  beforeEach(() => {
    invoked = [];
    setInvoke(async (cmd, args) => {
      invoked.push({ cmd, args });
      if (cmd === "plugin:window|scale_factor") return 1 as never;
      if (cmd === "plugin:window|inner_size") return { width: 1920, height: 1080 } as never;
      if (cmd === "plugin:window|outer_position") return { x: 0, y: 0 } as never;
      return null as never;
    });
    resetBotStore();
    useAccountStore.setState({ isAdmin: false });
    useAppSettingsStore.getState().set({ ...defaultAppSettings(), display: { resolution: "recommended", windowPlacement: "bottom-left" } });
  });
  afterEach(() => {
    useRunViewStore.getState().close();
    useAppSettingsStore.getState().clear();
  });
  const flush = () => new Promise((r) => setTimeout(r, 0));
  /** The window changes asked since the last call, once the queue had time to run. */
  async function changes(): Promise<unknown[]> {
    for (let i = 0; i < 10; i++) await flush();
    const sets = invoked.filter((c) => c.cmd.includes("|set_")).map((c) => [c.cmd.split("|")[1], (c.args as { value: unknown }).value]);
    invoked.length = 0;
    return sets;
  }

  it("shrinks while a running run is shown to a member, restores when it stops; never for an administrator", async () => {
    const stop = installCompactWindow(shellWindow);
    useRunViewStore.getState().show({ name: "Forêt", mode: "sequence", id: "1" });
    expect(await changes()).toEqual([]);
    useBotStore.getState().setBotState("running");
    expect(await changes()).toEqual([
      ["set_size", { Logical: { width: 1280, height: 1024 } }],
      ["set_position", { Physical: { x: 0, y: 56 } }],
    ]);
    useBotStore.getState().setBotState("stopped");
    expect(await changes()).toEqual([
      ["set_size", { Logical: { width: 1920, height: 1080 } }],
      ["set_position", { Physical: { x: 0, y: 0 } }],
    ]);
    useAccountStore.setState({ isAdmin: true });
    useBotStore.getState().setBotState("running");
    expect(await changes()).toEqual([]);
    stop();
  });
});
