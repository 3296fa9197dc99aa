// Whether a note holds a word, kept from change to change: a keystroke looks only at the text
// around what it changed, never joins the whole note into one string.
import { StateField, type EditorState, type Text } from "@codemirror/state";

function around(doc: Text, from: number, to: number, reach: number): string {
  return doc.sliceString(Math.max(0, from - reach), Math.min(doc.length, to + reach));
}

/** A field that is true while the note holds any of `words`. */
export function mentionField(words: readonly string[]): StateField<boolean> {
  const reach = Math.max(...words.map((w) => w.length)) - 1;
  const holds = (text: string) => words.some((w) => text.includes(w));
  return StateField.define<boolean>({
    create: (state) => holds(state.doc.toString()),
    update(had, tr) {
      if (!tr.docChanged) return had;
      let added = false;
      let touched = false;
      tr.changes.iterChangedRanges((fromA, toA, fromB, toB) => {
        // Every occurrence a change reached, split or made lies within the word's length of it.
        if (had && !touched && holds(around(tr.startState.doc, fromA, toA, reach))) touched = true;
        if (!added && holds(around(tr.state.doc, fromB, toB, reach))) added = true;
      });
      if (added) return true;
      if (!had) return false;
      return touched ? holds(tr.state.doc.toString()) : true;
    },
  });
}

/** Whether `state` holds any of `words`: from `field` when the state has it, else by reading the text. */
export function mentions(state: EditorState, field: StateField<boolean>, words: readonly string[]): boolean {
  const known = state.field(field, false);
  if (known !== undefined) return known;
  const text = state.doc.toString();
  return words.some((w) => text.includes(w));
}
