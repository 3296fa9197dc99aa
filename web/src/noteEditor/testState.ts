// Editor states written as text for the editor's tests: "‸" is a cursor, "«" and "»" the ends of
// a selection (several allowed); `written` gives a state back in the same form.
import { ensureSyntaxTree } from "@codemirror/language";
import { EditorSelection, EditorState, type Extension, type TransactionSpec } from "@codemirror/state";
import { noteMarkdown } from "./language";

export function stateOf(marked: string, extensions: Extension = []): EditorState {
  let doc = "";
  const ranges: { anchor: number; head: number }[] = [];
  let open = -1;
  for (const ch of marked) {
    if (ch === "‸") ranges.push({ anchor: doc.length, head: doc.length });
    else if (ch === "«") open = doc.length;
    else if (ch === "»") ranges.push({ anchor: open, head: doc.length });
    else doc += ch;
  }
  const selection = ranges.length ? EditorSelection.create(ranges.map((r) => EditorSelection.range(r.anchor, r.head))) : undefined;
  const state = EditorState.create({ doc, selection, extensions: [noteMarkdown(), EditorState.allowMultipleSelections.of(true), extensions] });
  ensureSyntaxTree(state, state.doc.length, 1e9);
  return state;
}

export function written(state: EditorState): string {
  const marks: [number, string][] = [];
  for (const r of state.selection.ranges) {
    if (r.empty) marks.push([r.from, "‸"]);
    else marks.push([r.from, "«"], [r.to, "»"]);
  }
  let text = state.doc.toString();
  for (const [pos, mark] of marks.sort((a, b) => b[0] - a[0] || (a[1] === "»" ? -1 : 1))) text = text.slice(0, pos) + mark + text.slice(pos);
  return text;
}

/** Applies a command's transaction (or nothing, when it declined). */
export function applied(state: EditorState, spec: TransactionSpec | null): EditorState {
  return spec ? state.update(spec).state : state;
}
