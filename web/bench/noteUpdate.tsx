// The page of the key-update benchmark: a long note in the note editor as the notebook's page
// hosts it (the boards' components, the note's owner, its saver with the saver's own wait), or
// in a bare CodeMirror with only the Markdown language. Above the long note's text stand a
// whiteboard block, an image line and a kanban block, as notes hold them (out of view, so none
// is drawn, but the editor keeps them while typing). Each key is one typed character
// dispatched at the cursor; answered per key: the editor's update (the dispatch: filters, state,
// view and DOM) and the time to the next painted frame.
import { markdown } from "@codemirror/lang-markdown";
import { EditorSelection, EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import "../src/index.css";
import { localKanbans } from "../src/boards/kanban/localKanbans";
import { noteComponents } from "../src/boards/noteComponents";
import { NoteEditor } from "../src/noteEditor/NoteEditor";
import { NoteSaver } from "../src/notebook/noteSaver";
import { setupLanguage } from "../src/prefs/language";
import { longNote } from "./longNote";
import { painted } from "./frames";

export type Kind = "notebook" | "bare";

let view: EditorView | null = null;
/** What the saver wrote: its reads of the body happen inside the run, as in the page. */
const written: string[] = [];

const BOARDS = ["```lousa", "wb0000aaaa", "```", "", `![shot](zel-img:${"0".repeat(32)})`, "", "```kanban", "id: kb0000aaaa", "## A fazer", "- ligar", "```", "", ""].join("\n");

function mount(kind: Kind, size: number): { lines: number; chars: number } {
  const text = BOARDS + longNote(size);
  const root = document.getElementById("root")!;
  if (kind === "notebook") {
    setupLanguage();
    const saver = new NoteSaver("bench", { body: async ({ body }) => written.push(body), title: async () => undefined });
    saver.loaded("", text);
    flushSync(() =>
      createRoot(root).render(
        <NoteEditor value={text} onChange={(body) => saver.change({ body })} owner={{ kind: "notebook", id: "bench" }} components={noteComponents} kanbanSource={localKanbans} />,
      ),
    );
    view = EditorView.findFromDOM(root.querySelector(".cm-editor") as HTMLElement);
  } else {
    view = new EditorView({ parent: root, state: EditorState.create({ doc: text, extensions: [markdown(), EditorView.lineWrapping] }) });
  }
  const middle = view!.state.doc.line(Math.floor(view!.state.doc.lines / 2));
  view!.focus();
  view!.dispatch({ selection: { anchor: middle.to }, scrollIntoView: true });
  return { lines: view!.state.doc.lines, chars: view!.state.doc.length };
}

/** Types `count` characters, one a frame; answers each one's update and key-to-frame milliseconds. */
async function keys(count: number): Promise<{ update: number[]; frame: number[] }> {
  const update: number[] = [];
  const frame: number[] = [];
  for (let i = 0; i < count; i++) {
    const v = view!;
    const insert = i % 7 === 6 ? " " : "a";
    const start = performance.now();
    v.dispatch(v.state.update({ ...v.state.changeByRange((r) => ({ changes: { from: r.head, insert }, range: EditorSelection.cursor(r.head + 1) })), userEvent: "input.type", scrollIntoView: true }));
    update.push(performance.now() - start);
    await painted();
    frame.push(performance.now() - start);
  }
  return { update, frame };
}

Object.assign(window, { bench: { mount, keys, written: () => written.length } });
