// Where an answer's facts came from (the numbered sources it cites) and where the AI may search
// before answering (the kinds the user checked, kept per chat on this machine).
import type { ChatSource } from "../generated/commands";
import { readStored, writeStored } from "../lib/storage";

/** The numbers cited in an answer ("[12]"), in order of first appearance, each once. */
export function citedNumbers(text: string): number[] {
  const seen = new Set<number>();
  for (const m of text.matchAll(/\[(\d{1,3})\]/g)) seen.add(Number(m[1]));
  return [...seen];
}

/** The cited sources, in the order the answer first cites them; sources never cited are left out. */
export function citedSources(text: string, sources: readonly ChatSource[]): ChatSource[] {
  if (sources.length === 0) return [];
  const byNumber = new Map(sources.map((f) => [f.n, f]));
  return citedNumbers(text).flatMap((n) => {
    const f = byNumber.get(n);
    return f ? [f] : [];
  });
}

/** A moment of a recording as "h:mm:ss" from one hour on, else "m:ss". */
export function recordingTime(offsetMs: number | null | undefined): string {
  const total = Math.max(0, Math.floor((offsetMs ?? 0) / 1000));
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = String(total % 60).padStart(2, "0");
  return h > 0 ? `${h}:${String(m).padStart(2, "0")}:${s}` : `${m}:${s}`;
}

/** Whether a source opens a notebook note (else it opens a meeting). */
export function opensNote(kind: string): boolean {
  return kind === "notebook" || kind === "lousa_notebook";
}

// ---- search sources ----

export const SOURCES_KEY = "zel.chat.sources";
/** The key of the chat not created yet, on the Chat home. */
export const NEW_CHAT = "__nova__";
export const SOURCE_KINDS = ["transcript", "shared", "notes", "notebook"] as const;
export type SourceKind = (typeof SOURCE_KINDS)[number];

function storedSources(): Record<string, unknown> {
  try {
    const value: unknown = JSON.parse(readStored(SOURCES_KEY) ?? "{}");
    return typeof value === "object" && value !== null && !Array.isArray(value) ? { ...value } : {};
  } catch {
    return {};
  }
}

/** The known kinds of a list, in the fixed order; anything else reads as none. */
export function inOrder(list: unknown): SourceKind[] {
  if (!Array.isArray(list)) return [];
  return SOURCE_KINDS.filter((k) => list.includes(k));
}

/** The kinds checked for a chat (none: the chat not created yet). */
export function sourcesOf(chatId: string | null): SourceKind[] {
  return inOrder(storedSources()[chatId ?? NEW_CHAT]);
}

/** Stores a chat's kinds, in the fixed order, writing the whole choice back. */
export function storeSources(chatId: string | null, kinds: readonly string[]): void {
  const all = storedSources();
  all[chatId ?? NEW_CHAT] = inOrder(kinds);
  writeStored(SOURCES_KEY, JSON.stringify(all));
}

/** The kinds with one toggled, in the fixed order. */
export function toggleSource(kinds: readonly SourceKind[], kind: SourceKind): SourceKind[] {
  return kinds.includes(kind) ? kinds.filter((k) => k !== kind) : inOrder([...kinds, kind]);
}
