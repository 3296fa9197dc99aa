// The invitation page's two remembered maps, kept in web storage as JSON objects from an id to
// a time in milliseconds: prompts the user dismissed, and live rooms with the moment the page
// first saw them. Entries older than 24 hours are forgotten when read.
import { readStored, writeStored } from "../lib/storage";

export const DISMISSED_KEY = "zel.prompts.dismissed";
export const LIVE_SEEN_KEY = "zel.prompts.liveSeen";
export const STAMP_LIFE_MS = 86_400_000;

export type Stamps = Record<string, number>;

export function readStamps(key: string, now: number): Stamps {
  const out: Stamps = {};
  let parsed: unknown;
  try {
    parsed = JSON.parse(readStored(key) ?? "");
  } catch {
    return out;
  }
  if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) return out;
  for (const [id, at] of Object.entries(parsed as Record<string, unknown>))
    if (typeof at === "number" && Number.isFinite(at) && now - at < STAMP_LIFE_MS) out[id] = at;
  return out;
}

export function writeStamps(key: string, stamps: Stamps): void {
  writeStored(key, JSON.stringify(stamps));
}
