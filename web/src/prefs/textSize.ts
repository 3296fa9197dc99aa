// Text size: a zoom factor of the whole page, one of six, kept in "zel.textSize".
import { services } from "../generated/commands";
import { readStored, writeStored } from "../lib/storage";

export const TEXT_SIZES = [0.9, 1, 1.1, 1.25, 1.4, 1.6] as const;
export type TextSize = (typeof TEXT_SIZES)[number];
const TEXT_SIZE_KEY = "zel.textSize";

export function readTextSize(): TextSize {
  const raw = readStored(TEXT_SIZE_KEY);
  if (raw === null) return 1;
  const value = Number(raw);
  return (TEXT_SIZES as readonly number[]).includes(value) ? (value as TextSize) : 1;
}

export function percent(factor: number): string {
  return `${Math.round(factor * 100)}%`;
}

let current: TextSize = 1;
let loaded = false;
const subscribers = new Set<(factor: TextSize) => void>();

/** Reads the stored factor once per page (at load). */
export function loadTextSize(): void {
  current = readTextSize();
  loaded = true;
}

export function getTextSize(): TextSize {
  if (!loaded) loadTextSize();
  return current;
}

export function subscribeTextSize(fn: (factor: TextSize) => void): () => void {
  subscribers.add(fn);
  return () => {
    subscribers.delete(fn);
  };
}

export function setTextSize(factor: number): void {
  if (!(TEXT_SIZES as readonly number[]).includes(factor)) return;
  current = factor as TextSize;
  loaded = true;
  writeStored(TEXT_SIZE_KEY, String(factor));
  services.webview.setWebviewZoom({ value: factor }).catch(() => {
    // a refused zoom keeps the stored factor; the page stays at its former zoom
  });
  for (const fn of subscribers) fn(current);
}

/** Neighbouring factor, or nothing at either end. */
export function neighbourSize(factor: TextSize, step: 1 | -1): TextSize | null {
  const index = TEXT_SIZES.indexOf(factor) + step;
  return index >= 0 && index < TEXT_SIZES.length ? TEXT_SIZES[index] : null;
}

export function stepTextSize(step: 1 | -1): void {
  const next = neighbourSize(getTextSize(), step);
  if (next !== null) setTextSize(next);
}

/** When the main shell mounts, a factor other than 1 is applied again (restores zoom after a reload). */
export function restoreTextSize(): void {
  const factor = getTextSize();
  if (factor !== 1) setTextSize(factor);
}

/** Cmd/Ctrl with "=", "+", "-", "_" or "0" (Alt not held) while the main shell is mounted. */
export function installTextSizeKeys(target: Window = window): () => void {
  const onKey = (e: KeyboardEvent) => {
    if (!(e.metaKey || e.ctrlKey) || e.altKey) return;
    let handled = true;
    if (e.key === "=" || e.key === "+") stepTextSize(1);
    else if (e.key === "-" || e.key === "_") stepTextSize(-1);
    else if (e.key === "0") setTextSize(1);
    else handled = false;
    if (handled) e.preventDefault();
  };
  target.addEventListener("keydown", onKey);
  return () => target.removeEventListener("keydown", onKey);
}
