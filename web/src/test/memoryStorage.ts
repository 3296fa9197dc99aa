// Web storage for tests that run without a page: the same calls as the browser's, kept in memory.

class MemoryStorage implements Storage {
  private items = new Map<string, string>();

  get length(): number {
    return this.items.size;
  }
  clear(): void {
    this.items.clear();
  }
  getItem(key: string): string | null {
    return this.items.get(String(key)) ?? null;
  }
  key(index: number): string | null {
    return [...this.items.keys()][index] ?? null;
  }
  removeItem(key: string): void {
    this.items.delete(String(key));
  }
  setItem(key: string, value: string): void {
    this.items.set(String(key), String(value));
  }
}

/** Puts `localStorage` (and its class, `Storage`) in place where the environment has none. */
export function installMemoryStorage(): void {
  if (typeof globalThis.localStorage !== "undefined") return;
  Object.assign(globalThis, { Storage: MemoryStorage, localStorage: new MemoryStorage() });
}
