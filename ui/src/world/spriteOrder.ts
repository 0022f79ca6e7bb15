// The paint order of a plane's sprites: by screen y, then layer order, then item index.
// A sprite's screen position at any zoom is its position at scale 1 times the zoom's scale, and
// multiplying by a positive scale keeps the order, so a layer is sorted once for as long as its
// items stay, at every zoom; a plane merges the orders of its layers.

/** One layer's sprites: positions at scale 1 by item index, and the item indices in paint order. */
export interface LayerOrder {
  x: Float64Array;
  y: Float64Array;
  order: Uint32Array;
  /** How far a sprite reaches above and below its anchor, the most of any item. */
  above: number;
  below: number;
}

/** Sorts one layer's sprites by y, then by index. */
export function sortLayer(x: Float64Array, y: Float64Array, above: number, below: number): LayerOrder {
  const order = new Uint32Array(y.length);
  for (let i = 0; i < order.length; i++) order[i] = i;
  order.sort((a, b) => y[a]! - y[b]! || a - b);
  return { x, y, order, above, below };
}

/** A plane's sprites in paint order: for each place, its layer number, item index and position at scale 1. */
export interface PlaneOrder {
  length: number;
  layer: Uint16Array;
  item: Uint32Array;
  x: Float64Array;
  y: Float64Array;
  above: number;
  below: number;
}

/** Merges the layers' orders (in layer order); on the same y the earlier layer paints first. */
export function mergeLayers(layers: readonly LayerOrder[]): PlaneOrder {
  const length = layers.reduce((n, l) => n + l.order.length, 0);
  const out: PlaneOrder = {
    length,
    layer: new Uint16Array(length),
    item: new Uint32Array(length),
    x: new Float64Array(length),
    y: new Float64Array(length),
    above: Math.max(0, ...layers.map((l) => l.above)),
    below: Math.max(0, ...layers.map((l) => l.below)),
  };
  const heads = new Uint32Array(layers.length);
  for (let k = 0; k < length; k++) {
    let best = -1;
    let bestY = 0;
    for (let l = 0; l < layers.length; l++) {
      const lo = layers[l]!;
      if (heads[l]! >= lo.order.length) continue;
      const y = lo.y[lo.order[heads[l]!]!]!;
      if (best < 0 || y < bestY) {
        best = l;
        bestY = y;
      }
    }
    const lo = layers[best]!;
    const index = lo.order[heads[best]!++]!;
    out.layer[k] = best;
    out.item[k] = index;
    out.x[k] = lo.x[index]!;
    out.y[k] = lo.y[index]!;
  }
  return out;
}

/** The first place whose y at `scale` is at least `value` (the ys are in order). */
export function firstFrom(order: PlaneOrder, scale: number, value: number): number {
  let lo = 0;
  let hi = order.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (order.y[mid]! * scale < value) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}
