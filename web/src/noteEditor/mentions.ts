// Whether a note holds a word, kept from change to change as the number of its occurrences: a
// keystroke counts only the text around what it changed, never reads the whole note.
import { StateField, type ChangeSet, type EditorState, type Text } from "@codemirror/state";

/** Occurrences of `words` in `text`, overlapping ones included. */
export function occurrences(text: string, words: readonly string[]): number {
  let count = 0;
  for (const w of words) for (let at = text.indexOf(w); at >= 0; at = text.indexOf(w, at + 1)) count++;
  return count;
}

const around = (doc: Text, from: number, to: number, reach: number) => doc.sliceString(Math.max(0, from - reach), Math.min(doc.length, to + reach));

/** The occurrences a change added (negative: took away). */
function difference(changes: ChangeSet, before: Text, after: Text, words: readonly string[], reach: number): number {
  // Changes whose neighbourhoods meet are counted as one stretch, so that no occurrence between
  // them is counted on one side only.
  const stretches: [number, number, number, number][] = [];
  changes.iterChangedRanges((fromA, toA, fromB, toB) => {
    const last = stretches[stretches.length - 1];
    if (last && fromA - last[1] <= 2 * reach) {
      last[1] = toA;
      last[3] = toB;
    } else stretches.push([fromA, toA, fromB, toB]);
  });
  let count = 0;
  // Every occurrence a change reached, split or made lies within a word's length of it; the ones
  // only near it are counted on both sides alike.
  for (const [fromA, toA, fromB, toB] of stretches) count += occurrences(around(after, fromB, toB, reach), words) - occurrences(around(before, fromA, toA, reach), words);
  return count;
}

/** A field that counts the occurrences of `words` in the note (more than 0: the note holds one). */
export function mentionField(words: readonly string[]): StateField<number> {
  const reach = Math.max(...words.map((w) => w.length)) - 1;
  return StateField.define<number>({
    create: (state) => occurrences(state.doc.toString(), words),
    update: (count, tr) => (tr.docChanged ? count + difference(tr.changes, tr.startState.doc, tr.newDoc, words, reach) : count),
  });
}

/** Whether `state` holds any of `words`: from `field` when the state has it, else by reading the text. */
export function mentions(state: EditorState, field: StateField<number>, words: readonly string[]): boolean {
  const known = state.field(field, false);
  if (known !== undefined) return known > 0;
  const text = state.doc.toString();
  return words.some((w) => text.includes(w));
}
