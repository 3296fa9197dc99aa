// The main window's layout preferences in web storage.
import { readStored, writeStored } from "../lib/storage";

const SIDEBAR_KEY = "zel.sidebar";
const SIDEBAR_WIDTH_KEY = "zel.sidebar.width";
const RAIL_COUNT_KEY = "zel:barra:modulos";
const TRANSCRIPT_PIN_KEY = "zel.transcript.pinned";

export const SIDEBAR_DEFAULT_WIDTH = 240;
export const SIDEBAR_MIN_WIDTH = 200;
export const SIDEBAR_MAX_WIDTH = 480;
const RAIL_DEFAULT_COUNT = 4;

export function readSidebarOpen(): boolean {
  return readStored(SIDEBAR_KEY) !== "closed";
}

export function storeSidebarOpen(open: boolean): void {
  writeStored(SIDEBAR_KEY, open ? "open" : "closed");
}

export function clampSidebarWidth(width: number): number {
  return Math.min(SIDEBAR_MAX_WIDTH, Math.max(SIDEBAR_MIN_WIDTH, Math.round(width)));
}

export function readSidebarWidth(): number {
  const raw = readStored(SIDEBAR_WIDTH_KEY);
  const value = raw === null ? NaN : Number(raw);
  if (!Number.isFinite(value) || value <= 0) return SIDEBAR_DEFAULT_WIDTH;
  return clampSidebarWidth(value);
}

export function storeSidebarWidth(width: number): void {
  writeStored(SIDEBAR_WIDTH_KEY, String(width));
}

export function readRailCount(): number {
  const raw = readStored(RAIL_COUNT_KEY);
  const value = raw === null ? NaN : Number(raw);
  return Number.isInteger(value) && value >= 1 && value <= 20 ? value : RAIL_DEFAULT_COUNT;
}

export function storeRailCount(count: number): void {
  writeStored(RAIL_COUNT_KEY, String(count));
}

/** Whether the meeting page's transcript stays open beside the notes. */
export function readTranscriptPinned(): boolean {
  return readStored(TRANSCRIPT_PIN_KEY) === "pinned";
}

export function storeTranscriptPinned(pinned: boolean): void {
  writeStored(TRANSCRIPT_PIN_KEY, pinned ? "pinned" : "loose");
}
