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

/**
 * Sorts one layer's sprites by y, then by index: a stable bottom-up merge sort of the indices
 * (a sort with a comparator would call it a million times for 50,000 sprites).
 */
export function sortLayer(x: Float64Array, y: Float64Array, above: number, below: number): LayerOrder {
  const n = y.length;
  let from = new Uint32Array(n);
  let to = new Uint32Array(n);
  for (let i = 0; i < n; i++) from[i] = i;
  for (let width = 1; width < n; width *= 2) {
    for (let lo = 0; lo < n; lo += 2 * width) {
      const mid = Math.min(lo + width, n);
      const hi = Math.min(lo + 2 * width, n);
      let a = lo;
      let b = mid;
      let k = lo;
      // on equal ys the left run goes first: it holds the lower indices
      while (a < mid && b < hi) to[k++] = y[from[b]!]! < y[from[a]!]! ? from[b++]! : from[a++]!;
      while (a < mid) to[k++] = from[a++]!;
      while (b < hi) to[k++] = from[b++]!;
    }
    [from, to] = [to, from];
  }
  return { x, y, order: from, above, below };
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
  // one layer with sprites (the usual case) is copied in its own order
  const filled = layers.filter((l) => l.order.length > 0);
  if (filled.length === 1) {
    const lo = filled[0]!;
    out.layer.fill(layers.indexOf(lo));
    for (let k = 0; k < length; k++) {
      const index = lo.order[k]!;
      out.item[k] = index;
      out.x[k] = lo.x[index]!;
      out.y[k] = lo.y[index]!;
    }
    return out;
  }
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
export function firstFrom(order: Pick<PlaneOrder, "length" | "y">, scale: number, value: number): number {
  let lo = 0;
  let hi = order.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (order.y[mid]! * scale < value) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}
