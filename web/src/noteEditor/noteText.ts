// A note's text after a change, joined into one string only when it is read, and then once: a
// keystroke in a long note hands its host a reader, and the host's saver reads it when it writes.
import type { Text } from "@codemirror/state";

export type NoteText = () => string;

/** The reader of `doc` (a document never changes: what it reads later is the text of that change). */
export function noteText(doc: Text): NoteText {
  let text: string | null = null;
  return () => (text ??= doc.toString());
}

/** The text of a value that is either the text or its reader. */
export const textOf = (value: string | NoteText): string => (typeof value === "function" ? value() : value);
