// The sprites the map layers paint: rounded tiles and discs with a glyph, badges, gauges, and
// copies pre-painted once at the device scale. A sprite draws at the top left of its box scaled
// by the hover or press scale the engine gives.
import type { Sprite } from "./engine";
import { transportIcon } from "./layerRules";

const TILE = 38;

export function tileSprite(accent: string, glyph: string, side = TILE): Sprite {
  return {
    width: side,
    height: side,
    draw(ctx, x, y, scale) {
      const s = side * scale;
      const r = s * 0.36;
      ctx.beginPath();
      ctx.roundRect(x, y, s, s, r);
      ctx.fillStyle = accent;
      ctx.fill();
      ctx.fillStyle = "#fff";
      ctx.font = `${Math.round(s / 2)}px sans-serif`;
      ctx.textAlign = "center";
      ctx.textBaseline = "middle";
      ctx.fillText(glyph, x + s / 2, y + s / 2 + 1);
    },
  };
}
export function discSprite(fill: string, side: number, label = ""): Sprite {
  return {
    width: side,
    height: side,
    draw(ctx, x, y, scale) {
      const c = (side / 2) * scale;
      ctx.beginPath();
      ctx.arc(x + c, y + c, (side / 2 - 1) * scale, 0, Math.PI * 2);
      ctx.fillStyle = fill;
      ctx.fill();
      ctx.strokeStyle = "rgba(0,0,0,0.6)";
      ctx.stroke();
      if (label) {
        ctx.fillStyle = "#fff";
        ctx.font = `${Math.round(side * 0.5 * scale)}px sans-serif`;
        ctx.textAlign = "center";
        ctx.textBaseline = "middle";
        ctx.fillText(label, x + c, y + c + 1);
      }
    },
  };
}
/**
 * A sprite painted once into its own canvas (at the device scale) and copied from there: the
 * reveal layer paints thousands of icons per repaint, most of them alike. Kept per look.
 */
const PRERENDERED_MAX = 4096;
const prerenderedSprites = new Map<string, Sprite>();
export function prerendered(key: string, make: () => Sprite): Sprite {
  const dpr = window.devicePixelRatio || 1;
  const id = `${dpr}|${key}`;
  const kept = prerenderedSprites.get(id);
  if (kept) return kept;
  const inner = make();
  const canvas = document.createElement("canvas");
  canvas.width = Math.ceil(inner.width * dpr);
  canvas.height = Math.ceil(inner.height * dpr);
  const ctx = canvas.getContext("2d");
  if (!ctx) return inner;
  ctx.scale(dpr, dpr);
  inner.draw(ctx, 0, 0, 1);
  const sprite: Sprite = { width: inner.width, height: inner.height, anchor: inner.anchor, draw: (c, x, y, scale) => c.drawImage(canvas, x, y, inner.width * scale, inner.height * scale) };
  if (prerenderedSprites.size >= PRERENDERED_MAX) prerenderedSprites.clear();
  prerenderedSprites.set(id, sprite);
  return sprite;
}

/** A sprite ringed by a glowing halo of `colour`, `pad` px wide on each side. */
export function haloSprite(inner: Sprite, colour: string, pad = 6): Sprite {
  return {
    width: inner.width + 2 * pad,
    height: inner.height + 2 * pad,
    draw(ctx, x, y, scale) {
      const p = pad * scale;
      ctx.save();
      ctx.beginPath();
      ctx.roundRect(x + p / 2, y + p / 2, (inner.width + pad) * scale, (inner.height + pad) * scale, (inner.width + pad) * scale * 0.36);
      ctx.shadowColor = colour;
      ctx.shadowBlur = p;
      ctx.strokeStyle = colour;
      ctx.lineWidth = Math.max(1, p / 2);
      ctx.stroke();
      ctx.restore();
      inner.draw(ctx, x + p, y + p, scale);
    },
  };
}

/** A sprite with a quantity gauge under it (a share between 0 and 1). */
export function gaugeSprite(inner: Sprite, share: number): Sprite {
  const bar = 4;
  return {
    width: inner.width,
    height: inner.height + bar + 1,
    anchor: [inner.width / 2, inner.height / 2],
    draw(ctx, x, y, scale) {
      inner.draw(ctx, x, y, scale);
      const w = inner.width - 6, top = y + inner.height + 1;
      ctx.fillStyle = "rgba(9, 9, 11, 0.75)";
      ctx.fillRect(x + 3, top, w, bar);
      ctx.fillStyle = "#facc15";
      ctx.fillRect(x + 3, top, w * Math.max(0, Math.min(1, share)), bar);
    },
  };
}
/** A sprite with the running mark: a green dot with a dark rim at its top right corner. */
export function runningSprite(inner: Sprite): Sprite {
  return {
    ...inner,
    draw(ctx, x, y, scale) {
      inner.draw(ctx, x, y, scale);
      const r = 6 * scale, cx = x + inner.width * scale - r + 2 * scale, cy = y + r - 2 * scale;
      ctx.beginPath();
      ctx.arc(cx, cy, r, 0, 2 * Math.PI);
      ctx.fillStyle = "#18181b";
      ctx.fill();
      ctx.beginPath();
      ctx.arc(cx, cy, r - 2 * scale, 0, 2 * Math.PI);
      ctx.fillStyle = "#22c55e";
      ctx.fill();
    },
  };
}
export function badgeSprite(text: string): Sprite {
  const width = Math.max(60, text.length * 7 + 28);
  return {
    width,
    height: 23,
    draw(ctx, x, y) {
      ctx.beginPath();
      ctx.roundRect(x, y, width, 23, 6);
      ctx.fillStyle = "rgba(9, 9, 11, 0.85)";
      ctx.fill();
      ctx.fillStyle = "#f4f4f5";
      ctx.font = "bold 11px sans-serif";
      ctx.textAlign = "left";
      ctx.textBaseline = "middle";
      ctx.fillText(`🔒 ${text}`, x + 8, y + 12);
    },
  };
}

/**
 * A picture drawn in a square box, the fallback sprite standing in while it loads and for good
 * when it cannot load. Ready once it loaded or failed: the engine fades it in then.
 */
const pictures = new Map<string, { img: HTMLImageElement; state: "loading" | "ok" | "failed" }>();
export function pictureSprite(url: string, side: number, fallback: Sprite): Sprite {
  let p = pictures.get(url);
  if (!p) {
    const img = new Image();
    const entry = { img, state: "loading" as "loading" | "ok" | "failed" };
    img.onload = () => void (entry.state = "ok");
    img.onerror = () => void (entry.state = "failed");
    img.src = url;
    pictures.set(url, entry);
    p = entry;
  }
  const held = p;
  return {
    width: side,
    height: side,
    ready: () => held.state !== "loading",
    draw(ctx, x, y, scale) {
      if (held.state === "ok") ctx.drawImage(held.img, x, y, side * scale, side * scale);
      else fallback.draw(ctx, x, y, scale);
    },
  };
}

/** A transport's point, as the transports layer and the circuit overlay draw it (pre-painted per look). */
export function transportSprite(type: string, subtype?: string | null, offered = true, side = 24): Sprite {
  const icon = transportIcon(type, subtype, offered);
  return prerendered(`transport|${icon.fill}|${icon.glyph}|${side}`, () => discSprite(icon.fill, side, icon.glyph));
}
