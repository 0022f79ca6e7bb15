// Drag tracing and erasing on the map: every new cell the pointer enters counts once, and only
// while the pointer is in the middle part of the cell (22 % to 78 % of its width and height), so
// that brushing a corner does not add a neighbour. Counted cells are applied one after another.

export const MIDDLE = { from: 0.22, to: 0.78 };
export const inMiddle = (fx: number, fy: number): boolean => fx >= MIDDLE.from && fx <= MIDDLE.to && fy >= MIDDLE.from && fy <= MIDDLE.to;

export interface Trace {
  /** The pointer moved over cell (x, y), at fractions (fx, fy) of the cell. */
  move(x: number, y: number, fx: number, fy: number): void;
  /** Resolves once every counted cell has been applied. */
  done(): Promise<void>;
}

/** A drag from the press cell; `apply` is the click (left for tracing, right for erasing). */
export function startTrace(pressX: number, pressY: number, pressIsStep: boolean, apply: (x: number, y: number) => Promise<void> | void): Trace {
  let last = `${pressX},${pressY}`;
  let pressPending = !pressIsStep;
  let chain: Promise<void> = Promise.resolve();
  const queue = (x: number, y: number) => {
    chain = chain.then(() => apply(x, y)).catch(() => undefined);
  };
  return {
    move(x, y, fx, fy) {
      const key = `${x},${y}`;
      if (key === last || !inMiddle(fx, fy)) return;
      // the press cell counts once the pointer has left it for another counted cell
      if (pressPending) {
        pressPending = false;
        queue(pressX, pressY);
      }
      last = key;
      queue(x, y);
    },
    done: () => chain,
  };
}
