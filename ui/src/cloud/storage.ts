// The copies' marks in the page's local storage; a storage that fails reads as empty.
export const marks = {
  get(key: string): string | null {
    try {
      return globalThis.localStorage?.getItem(key) ?? null;
    } catch {
      return null;
    }
  },
  set(key: string, value: string): void {
    try {
      globalThis.localStorage?.setItem(key, value);
    } catch {
      // ignored
    }
  },
  remove(key: string): void {
    try {
      globalThis.localStorage?.removeItem(key);
    } catch {
      // ignored
    }
  },
  has(key: string): boolean {
    return marks.get(key) !== null;
  },
  /** A version tag: a non-empty tag is stored, anything else removes it. */
  setTag(key: string, tag: string | null): void {
    if (tag) marks.set(key, tag);
    else marks.remove(key);
  },
  number(key: string): number {
    const n = Number(marks.get(key) ?? 0);
    return Number.isFinite(n) ? n : 0;
  },
};
