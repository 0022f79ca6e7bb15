import { afterEach, describe, expect, it, vi } from "vitest";
import { discSprite, haloSprite, prerendered, tileSprite } from "./sprites";

/** A 2D context that records the shapes drawn. */
function recorder() {
  const calls: [string, ...number[]][] = [];
  const ctx = {
    beginPath() {},
    fill() {},
    stroke() {},
    scale() {},
    save() {},
    restore() {},
    fillText(_t: string, x: number, y: number) {
      calls.push(["fillText", x, y]);
    },
    roundRect(x: number, y: number, w: number, h: number) {
      calls.push(["roundRect", x, y, w, h]);
    },
    arc(x: number, y: number, r: number) {
      calls.push(["arc", x, y, r]);
    },
    drawImage(_c: unknown, x: number, y: number, w: number, h: number) {
      calls.push(["drawImage", x, y, w, h]);
    },
  };
  return { ctx: ctx as unknown as CanvasRenderingContext2D, calls };
}

afterEach(() => vi.restoreAllMocks());

describe("map sprites", () => {
  // the engine gives the top left of the scaled box: a hovered sprite grows around its centre
  it.each([1, 1.25, 1.35])("draws from the top left of the box scaled by %s", (scale) => {
    const side = 38;
    const { ctx, calls } = recorder();
    const centre = 100;
    const at = centre - (side * scale) / 2;
    tileSprite("#0f0", "↻", side).draw(ctx, at, at, scale);
    discSprite("#f00", side, "⌂").draw(ctx, at, at, scale);
    expect(calls).toEqual([
      ["roundRect", at, at, side * scale, side * scale],
      ["fillText", centre, centre + 1],
      ["arc", centre, centre, (side / 2 - 1) * scale],
      ["fillText", centre, centre + 1],
    ]);
  });

  it.each([1, 1.25])("rings a sprite with a halo around the same centre at scale %s", (scale) => {
    const side = 38;
    const pad = 6;
    const halo = haloSprite(tileSprite("#0f0", "▶", side), "#3b82f6", pad);
    expect([halo.width, halo.height]).toEqual([side + 2 * pad, side + 2 * pad]);
    const { ctx, calls } = recorder();
    const centre = 100;
    const at = centre - (halo.width * scale) / 2;
    halo.draw(ctx, at, at, scale);
    const ring = (side + pad) * scale;
    expect(calls).toEqual([
      ["roundRect", centre - ring / 2, centre - ring / 2, ring, ring],
      ["roundRect", centre - (side * scale) / 2, centre - (side * scale) / 2, side * scale, side * scale],
      ["fillText", centre, centre + 1],
    ]);
  });

  it("copies a pre-painted sprite at the scale asked, painted once per look", () => {
    const painted = recorder();
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(painted.ctx as never);
    const make = vi.fn(() => tileSprite("#0f0", "↻", 20));
    const sprite = prerendered("test|tile", make);
    expect(prerendered("test|tile", make)).toBe(sprite);
    expect(make).toHaveBeenCalledTimes(1);
    const { ctx, calls } = recorder();
    sprite.draw(ctx, 10, 20, 1);
    sprite.draw(ctx, 7.5, 17.5, 1.25);
    expect(calls).toEqual([
      ["drawImage", 10, 20, 20, 20],
      ["drawImage", 7.5, 17.5, 25, 25],
    ]);
  });
});
