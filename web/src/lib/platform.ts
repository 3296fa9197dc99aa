// The system the interface runs on, for the few labels and controls that differ.

export function isMac(): boolean {
  const nav = typeof navigator === "undefined" ? undefined : navigator;
  if (!nav) return false;
  return /Mac/i.test(nav.platform || "") || /Mac OS X/i.test(nav.userAgent || "");
}

/** The modifier key's name as shortcuts show it. */
export function modKeyName(): string {
  return isMac() ? "⌘" : "Ctrl";
}

/** Command on macOS, Control elsewhere; both count so one binding works everywhere. */
export function hasCmd(e: KeyboardEvent): boolean {
  return e.metaKey || e.ctrlKey;
}
