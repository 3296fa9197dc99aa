// How the search palette ranks what it finds: meetings from the core's search beside its own
// actions, people, projects and meeting types, each scored and weighed by kind; and the pieces
// of a text that match the query, for highlighting.
import type { MeetingHit, Person, Project } from "../generated/commands";

type HitField = MeetingHit["field"];

export const MEETING_SEARCH_MIN = 2;
export const MEETING_SEARCH_DELAY_MS = 140;
export const MEETING_SEARCH_LIMIT = 12;
/** Local matches of one kind shown at most. */
export const PER_KIND = 8;

export type EntryKind = "action" | "person" | "project" | "type" | "meeting";

/** How much each kind weighs against the others. */
export const WEIGHTS: Record<EntryKind, number> = { action: 1.2, person: 1.1, project: 1.1, type: 1, meeting: 1.05 };

/** Lower case without accents, one character for one character (so positions stay aligned). */
export function fold(text: string): string {
  let out = "";
  for (const ch of text) {
    const base = ch.normalize("NFD").replace(/[\u0300-\u036f]/g, "").toLowerCase();
    out += base.length === ch.length ? base : ch.toLowerCase().length === ch.length ? ch.toLowerCase() : ch;
  }
  return out;
}

export function queryWords(query: string): string[] {
  return fold(query).split(/\s+/).filter(Boolean);
}

/** A label's score for the query: 3 when it starts with the first word, 2 when a word of it
 * does, 1 when it merely holds every word; 0 when a word is missing. */
export function textScore(label: string, query: string): number {
  const words = queryWords(query);
  if (words.length === 0) return 0;
  const text = fold(label);
  if (!words.every((w) => text.includes(w))) return 0;
  if (text.startsWith(words[0])) return 3;
  if (text.split(/[\s\-–—·/()]+/).some((part) => part.startsWith(words[0]))) return 2;
  return 1;
}

/** A meeting hit's score: 3 for the title, 2 for notes or shared notes, 1 for the transcript. */
export function hitScore(field: HitField): number {
  return field === "title" ? 3 : field === "transcript" ? 1 : 2;
}

export interface Ranked {
  kind: EntryKind;
  score: number;
}

/** Highest weighted score first; entries of equal score keep their order. */
export function rank<T extends Ranked>(entries: readonly T[]): T[] {
  return entries
    .map((entry, i) => ({ entry, i, value: entry.score * WEIGHTS[entry.kind] }))
    .sort((a, b) => b.value - a.value || a.i - b.i)
    .map((x) => x.entry);
}

export interface Piece {
  text: string;
  match: boolean;
}

/** The text cut into pieces, those that match a word of the query (ignoring case and accents) marked. */
export function highlight(text: string, query: string): Piece[] {
  const words = queryWords(query);
  if (words.length === 0 || text === "") return [{ text, match: false }];
  const folded = fold(text);
  const marked = new Array<boolean>(folded.length).fill(false);
  for (const word of words) {
    let at = folded.indexOf(word);
    while (at !== -1) {
      for (let i = at; i < at + word.length; i++) marked[i] = true;
      at = folded.indexOf(word, at + word.length);
    }
  }
  const pieces: Piece[] = [];
  // `fold` keeps one unit per unit, so indexes in `folded` are indexes in `text`.
  for (let i = 0; i < text.length; i++) {
    const last = pieces[pieces.length - 1];
    if (last && last.match === marked[i]) last.text += text[i];
    else pieces.push({ text: text[i], match: marked[i] });
  }
  return pieces;
}

/**
 * The people of the mirrored projects, once each: the same address (ignoring case), or the same
 * name when there is no address, is one person; a later entry with a picture or a job title fills
 * what an earlier one lacked.
 */
export function workspacePeople(projects: readonly Project[]): Person[] {
  const byKey = new Map<string, Person>();
  for (const person of projects.flatMap((p) => p.people)) {
    const key = person.email?.trim() ? `e:${person.email.trim().toLowerCase()}` : `n:${fold(person.name.trim())}`;
    if (key === "n:") continue;
    const known = byKey.get(key);
    byKey.set(key, known ? { ...known, image: known.image ?? person.image, jobTitle: known.jobTitle ?? person.jobTitle } : person);
  }
  return [...byKey.values()];
}

/** A person's score for the query: the better of the name's and the address's. */
export function personScore(person: Person, query: string): number {
  return Math.max(textScore(person.name, query), person.email ? textScore(person.email, query) : 0);
}
