// The compact window of a run: while the live view shows a run that holds, for an account that is
// not an administrator, the main window shrinks to at most 1,280 × 1,024 logical pixels, keeping
// the corner of the placement setting where it was; when that ends, the saved size and position
// come back. Window operations run one after another; a failing one is logged and the next change
// of the condition tries again.
import { windowOps } from "../api/plugins";
import { runViewHooks, useRunViewStore } from "../bot/runView";
import { isInterruptionHeld, useBotStore } from "../bot/store";
import { readAppSettings, useAppSettingsStore, type WindowPlacement } from "../settings/appSettings";
import { useAccountStore } from "../stores/account";

export const COMPACT_MAX = { width: 1280, height: 1024 };

export interface Size {
  width: number;
  height: number;
}
export interface Point {
  x: number;
  y: number;
}

/** The main window's operations: sizes and positions read in physical pixels. */
export interface WindowPort {
  scaleFactor(): Promise<number>;
  innerSize(): Promise<Size>;
  outerPosition(): Promise<Point>;
  setLogicalSize(size: Size): Promise<void>;
  setPhysicalPosition(position: Point): Promise<void>;
}

export const shellWindow: WindowPort = windowOps;

/** Where the window goes: its logical size and its physical position, or null when it already fits. */
export function compactTarget(scale: number, inner: Size, position: Point, placement: WindowPlacement): { size: Size; position: Point } | null {
  const s = scale > 0 && Number.isFinite(scale) ? scale : 1;
  const logical = { width: inner.width / s, height: inner.height / s };
  const size = { width: Math.min(COMPACT_MAX.width, logical.width), height: Math.min(COMPACT_MAX.height, logical.height) };
  if (size.width >= logical.width && size.height >= logical.height) return null;
  // What the window loses, in physical pixels; the right or bottom edge moves in by it.
  const dx = Math.round((logical.width - size.width) * s);
  const dy = Math.round((logical.height - size.height) * s);
  const right = placement === "top-right" || placement === "bottom-right";
  const bottom = placement === "bottom-left" || placement === "bottom-right";
  return { size, position: { x: position.x + (right ? dx : 0), y: position.y + (bottom ? dy : 0) } };
}

/** An answer of the shell read defensively: anything but the expected numbers is a failed read. */
function checked(v: unknown): number {
  if (typeof v !== "number" || !Number.isFinite(v) || v <= 0) throw new Error(`échelle illisible : ${String(v)}`);
  return v;
}
const isNum = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
function checkedSize(v: unknown): Size {
  const o = v as Partial<Size> | null;
  if (!o || !isNum(o.width) || !isNum(o.height) || o.width <= 0 || o.height <= 0) throw new Error("taille illisible");
  return { width: o.width, height: o.height };
}
function checkedPoint(v: unknown): Point {
  const o = v as Partial<Point> | null;
  if (!o || !isNum(o.x) || !isNum(o.y)) throw new Error("position illisible");
  return { x: o.x, y: o.y };
}

interface Saved {
  inner: Size;
  position: Point;
  scale: number;
}

/** The window's compact state and the one queue its operations go through. */
export function createCompactWindow(port: WindowPort, placement: () => WindowPlacement | Promise<WindowPlacement>, log: (message: string, err: unknown) => void = (m, e) => console.warn(m, e)) {
  let saved: Saved | null = null;
  let wanted = false;
  let queue: Promise<void> = Promise.resolve();

  const attempt = async (what: string, call: () => Promise<unknown>): Promise<boolean> => {
    try {
      await call();
      return true;
    } catch (err) {
      log(`⚠️ Fenêtre compacte : ${what} impossible :`, err);
      return false;
    }
  };

  async function compact(): Promise<void> {
    if (saved) return;
    let scale = 1;
    let inner: Size = { width: 0, height: 0 };
    let position: Point = { x: 0, y: 0 };
    const read =
      (await attempt("lecture de l'échelle", async () => void (scale = checked(await port.scaleFactor())))) &&
      (await attempt("lecture de la taille", async () => void (inner = checkedSize(await port.innerSize())))) &&
      (await attempt("lecture de la position", async () => void (position = checkedPoint(await port.outerPosition()))));
    if (!read) return;
    let corner: WindowPlacement = "top-left";
    await attempt("lecture du placement", async () => void (corner = await placement()));
    const target = compactTarget(scale, inner, position, corner);
    if (!target) return;
    if (!(await attempt("redimensionnement", () => port.setLogicalSize(target.size)))) return;
    saved = { inner, position, scale };
    await attempt("déplacement", () => port.setPhysicalPosition(target.position));
  }

  async function restore(): Promise<void> {
    if (!saved) return;
    const back = saved;
    // the scale of now (the window may have changed monitor), else the one it was saved with
    let scale = back.scale;
    await attempt("lecture de l'échelle", async () => void (scale = checked(await port.scaleFactor())));
    const sized = await attempt("redimensionnement", () => port.setLogicalSize({ width: back.inner.width / scale, height: back.inner.height / scale }));
    const moved = await attempt("déplacement", () => port.setPhysicalPosition(back.position));
    if (sized && moved) saved = null;
  }

  return {
    /** Asks for the compact window (true) or the saved one (false); answers when the queue has done it. */
    want(compactNow: boolean): Promise<void> {
      if (compactNow === wanted) return queue;
      wanted = compactNow;
      // A later change replaces an earlier one still waiting: the queue does what is wanted when it runs.
      queue = queue.then(() => (wanted ? compact() : restore())).catch((err) => log("⚠️ Fenêtre compacte :", err));
      return queue;
    },
    /** Resolves once every queued operation has run. */
    settled: (): Promise<void> => queue,
    isCompact: (): boolean => saved !== null,
  };
}

/** Whether the run holds the window compact now. */
export function compactWanted(): boolean {
  const view = useRunViewStore.getState();
  if (!view.open || !view.context || useAccountStore.getState().isAdmin) return false;
  const s = useBotStore.getState();
  return s.botState !== "stopped" || isInterruptionHeld(s) || runViewHooks.plannedRelaunchDue();
}

/** Follows the view, the run and the account; answers the function that stops following (and restores). */
export function installCompactWindow(port: WindowPort = shellWindow): () => void {
  const placement = async (): Promise<WindowPlacement> => {
    const settings = useAppSettingsStore.getState().settings ?? (await readAppSettings());
    return settings?.display.windowPlacement ?? "top-left";
  };
  const windowState = createCompactWindow(port, placement);
  const follow = () => void windowState.want(compactWanted());
  const stops = [useRunViewStore.subscribe(follow), useBotStore.subscribe(follow), useAccountStore.subscribe(follow)];
  follow();
  return () => {
    for (const stop of stops) stop();
    void windowState.want(false);
  };
}
