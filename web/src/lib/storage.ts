// Web storage of the interface. Keys begin with "zel." (two with "zel:").
// A failed read answers null so the caller uses its default; a failed write is ignored.

export function readStored(key: string): string | null {
  try {
    return globalThis.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeStored(key: string, value: string): void {
  try {
    globalThis.localStorage.setItem(key, value);
  } catch {
    // storage full or unavailable: the preference lives for this page only
  }
}

export function removeStored(key: string): void {
  try {
    globalThis.localStorage.removeItem(key);
  } catch {
    // ignored as for writes
  }
}
