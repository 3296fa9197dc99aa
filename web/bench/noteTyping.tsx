// The page of the typing benchmark: a long note in the note editor as the meeting page hosts it
// (its text's reader handed over on every change), or in a bare CodeMirror with only
// the Markdown language; the runner types into it and moves its cursor.
import { markdown } from "@codemirror/lang-markdown";
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import "../src/index.css";
import { NoteEditor } from "../src/noteEditor/NoteEditor";
import { setupLanguage } from "../src/prefs/language";
import { timeKeystrokes } from "./keystrokes";
import { longNote } from "./longNote";

export type Kind = "note" | "bare";

let view: EditorView | null = null;
let latest: () => string = () => "";

function mount(kind: Kind, size: number): { lines: number; chars: number; mountMs: number } {
  const text = longNote(size);
  const start = performance.now();
  const root = document.getElementById("root")!;
  if (kind === "note") {
    setupLanguage();
    flushSync(() => createRoot(root).render(<NoteEditor value={text} onChange={(t) => (latest = t)} />));
    view = EditorView.findFromDOM(root.querySelector(".cm-editor") as HTMLElement);
  } else {
    view = new EditorView({ parent: root, state: EditorState.create({ doc: text, extensions: [markdown(), EditorView.lineWrapping] }) });
  }
  return { lines: view!.state.doc.lines, chars: view!.state.doc.length, mountMs: Math.round(performance.now() - start) };
}

/** Puts the cursor at the end of the line `n` and scrolls it into view. */
function place(n: number): void {
  const line = view!.state.doc.line(n);
  view!.focus();
  view!.dispatch({ selection: { anchor: line.to }, scrollIntoView: true });
}

/** Milliseconds from each key press to the first frame painted after it. */
const samples = timeKeystrokes();

/** Milliseconds each cursor move takes to update the editor (decorations recomputed, DOM synced). */
function moves(count: number): number[] {
  const out: number[] = [];
  const here = view!.state.doc.lineAt(view!.state.selection.main.head).number;
  for (let i = 0; i < count; i++) {
    const line = view!.state.doc.line(here + (i % 6) - 3);
    const start = performance.now();
    view!.dispatch({ selection: { anchor: line.from + Math.min(3, line.length) } });
    out.push(performance.now() - start);
  }
  return out;
}

Object.assign(window, {
  bench: { mount, place, moves, samples, handed: () => latest().length, docLength: () => view?.state.doc.length ?? 0 },
});
