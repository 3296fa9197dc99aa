// Mentions in card comments: who a comment mentions, the comment in pieces for drawing, and the
// suggestions offered while "@" is typed.
import type { Person } from "./document";
import { normalize } from "./normalize";

/** The people picked while writing whose "@" + name still occurs in the text, once each. */
export function mentionsIn(text: string, picked: Person[]): Person[] {
  const seen = new Set<string>();
  const out: Person[] = [];
  for (const p of picked) {
    const email = p.email.toLowerCase();
    if (!p.name || seen.has(email) || !text.includes(`@${p.name}`)) continue;
    seen.add(email);
    out.push({ email, name: p.name });
  }
  return out;
}

export type Piece = { text: string } | { text: string; mention: Person };

/** A comment's text in pieces, mentions matched longest name first. */
export function commentPieces(text: string, mentions: Person[]): Piece[] {
  const named = [...mentions].filter((m) => m.name).sort((a, b) => b.name.length - a.name.length);
  const out: Piece[] = [];
  let plain = "";
  let i = 0;
  while (i < text.length) {
    const found = text[i] === "@" ? named.find((m) => text.startsWith(m.name, i + 1)) : undefined;
    if (!found) {
      plain += text[i++];
      continue;
    }
    if (plain) out.push({ text: plain });
    plain = "";
    out.push({ text: `@${found.name}`, mention: found });
    i += found.name.length + 1;
  }
  if (plain) out.push({ text: plain });
  return out;
}

/** The name a person is suggested by: the name with spaces collapsed, else the e-mail before "@". */
export const suggestedName = (p: Person) => p.name.replace(/\s+/g, " ").trim() || p.email.split("@")[0];

/** The typed text after "@" at the cursor, or null when no suggestion list is open. */
export function queryAtCursor(text: string, cursor: number): { query: string; start: number } | null {
  const match = /@(\S+)$/.exec(text.slice(0, cursor));
  return match ? { query: match[1], start: match.index } : null;
}

/** At most 8 people other than the user matching the typed text, by score then name. */
export function suggestions(query: string, people: Person[], me: string): Person[] {
  const q = normalize(query.trim());
  const mine = me.toLowerCase();
  const scored: Array<{ p: Person; name: string; score: number }> = [];
  for (const p of people) {
    if (p.email.toLowerCase() === mine) continue;
    const name = suggestedName(p);
    const n = normalize(name);
    const e = normalize(p.email);
    let score = 0;
    if (n.startsWith(q) || e.startsWith(q) || n.split(" ").some((w) => w.startsWith(q))) score = 2;
    else if (n.includes(q) || e.includes(q)) score = 1;
    if (score > 0) scored.push({ p: { email: p.email, name }, name, score });
  }
  scored.sort((a, b) => b.score - a.score || a.name.localeCompare(b.name));
  return scored.slice(0, 8).map((x) => x.p);
}

/** What choosing a suggestion writes. */
export const choiceText = (p: Person) => `@${p.name} `;
