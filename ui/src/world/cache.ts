// A cache of running or finished requests: callers of one key share one promise; a failed
// request leaves the cache only while it is still the cached one, so the next caller asks again.

export interface SharedCache<K, V> {
  get(key: K, load: () => Promise<V>): Promise<V>;
  peek(key: K): Promise<V> | undefined;
  delete(key: K): void;
  clear(): void;
}

export function sharedCache<K, V>(): SharedCache<K, V> {
  const entries = new Map<K, Promise<V>>();
  return {
    get(key, load) {
      const known = entries.get(key);
      if (known) return known;
      const running = Promise.resolve().then(load);
      entries.set(key, running);
      running.catch(() => {
        if (entries.get(key) === running) entries.delete(key);
      });
      return running;
    },
    peek: (key) => entries.get(key),
    delete: (key) => void entries.delete(key),
    clear: () => entries.clear(),
  };
}
