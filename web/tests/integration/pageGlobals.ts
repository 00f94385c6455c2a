// What the page modules expect from a browser and Node lacks: local and session storage, and a
// location. Each test file runs in its own module graph, so these are fresh per file.

class MemoryStorage implements Storage {
  #items = new Map<string, string>();
  get length() {
    return this.#items.size;
  }
  clear() {
    this.#items.clear();
  }
  getItem(key: string) {
    return this.#items.get(key) ?? null;
  }
  key(index: number) {
    return [...this.#items.keys()][index] ?? null;
  }
  removeItem(key: string) {
    this.#items.delete(key);
  }
  setItem(key: string, value: string) {
    this.#items.set(key, String(value));
  }
}

Object.assign(globalThis, {
  localStorage: new MemoryStorage(),
  sessionStorage: new MemoryStorage(),
});

/** Makes the page believe it is served from `origin` (the callback address is built from it). */
export function servePageFrom(origin: string): void {
  const url = new URL(origin);
  Object.assign(globalThis, {
    location: {
      origin: url.origin,
      protocol: url.protocol,
      host: url.host,
      href: url.href,
      assign: () => {
        throw new Error("navigation is not available in these tests");
      },
    },
  });
}
