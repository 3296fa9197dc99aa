// The guest picker's rules: which suggestions to offer for a typed text, and what a typed
// text that matches none of them adds.
import type { Candidate, Side } from "./records";

/** The directory is asked this long after the last key. */
export const DIRECTORY_PAUSE_MS = 220;
export const MAX_SUGGESTIONS = 6;

const identity = (c: Pick<Candidate, "name" | "email">) => (c.email ? `e:${c.email.toLowerCase()}` : `n:${c.name.toLowerCase()}`);

/** Workspace people first, then directory hits: those that contain the text, not already
 * listed, one per e-mail (or name), at most six. */
export function guestSuggestions(
  typed: string,
  workspace: readonly Candidate[],
  directory: readonly Candidate[],
  listed: ReadonlyArray<Pick<Candidate, "name" | "email">>,
): Candidate[] {
  const text = typed.trim().toLowerCase();
  if (text === "") return [];
  const seen = new Set(listed.map(identity));
  const out: Candidate[] = [];
  for (const c of [...workspace, ...directory]) {
    if (out.length >= MAX_SUGGESTIONS) break;
    const matches = c.name.toLowerCase().includes(text) || (c.email?.toLowerCase().includes(text) ?? false);
    const key = identity(c);
    if (!matches || seen.has(key)) continue;
    seen.add(key);
    out.push(c);
  }
  return out;
}

/** No blanks, one part before an at sign and a dotted part after it. */
export function looksLikeEmail(text: string): boolean {
  return /^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(text);
}

/** What a typed text that matches no suggestion adds: a client guest named by the text. */
export function typedGuest(typed: string): { name: string; email: string | null; side: Side } {
  const name = typed.trim();
  return { name, email: looksLikeEmail(name) ? name.toLowerCase() : null, side: "client" };
}
