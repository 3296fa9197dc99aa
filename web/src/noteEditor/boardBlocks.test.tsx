import { currentCompletions, startCompletion } from "@codemirror/autocomplete";
import { undo } from "@codemirror/commands";
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { act, fireEvent, waitFor } from "@testing-library/react";
import i18n from "i18next";
import { noteEditorCore, type NoteEditorOptions } from "./core";
import type { Lane } from "./blocks";
import type { BoardComponents, KanbanSource, WhiteboardSource } from "./sources";

const views: EditorView[] = [];
afterEach(() => {
  for (const v of views.splice(0)) v.destroy();
});

function editor(doc: string, options: Partial<NoteEditorOptions> = {}): EditorView {
  const view = new EditorView({
    parent: document.body.appendChild(document.createElement("div")),
    state: EditorState.create({ doc, extensions: noteEditorCore({ emptyText: "", t: i18n.getFixedT("en"), dark: false, ...options }) }),
  });
  views.push(view);
  return view;
}

/** Stand-ins for the boards' components: enough to see what the editor hands them. */
function components() {
  const seen: { copy?: (text: string) => void; change?: (edit: (lanes: Lane[]) => void) => void; editText?: () => void; remove?: () => void; lanes?: Lane[] } = {};
  const imported: Lane[][] = [];
  const c: BoardComponents = {
    NoteKanban: ({ documentId, onCopy, actions }) => {
      seen.copy = onCopy;
      return (
        <div data-testid="kanban-doc">
          {documentId}
          {actions}
        </div>
      );
    },
    KanbanLanes: ({ lanes, onChange, onEditText }) => {
      seen.change = onChange;
      seen.editText = onEditText;
      seen.lanes = lanes;
      return <div data-testid="raias">{lanes.map((r) => r.title).join("|")}</div>;
    },
    importLanes: (_scope, lanes) => imported.push(lanes),
    textCopy: () => "## A\n- one",
    WhiteboardBlock: ({ id, onRemove }) => {
      seen.remove = onRemove;
      return <div data-testid="lousa">{id}</div>;
    },
  };
  return { c, seen, imported };
}

const kanbanSource = (opened: string[], released: string[]): KanbanSource => ({
  open: (id) => {
    opened.push(id);
    return { scope: {}, release: () => released.push(id) };
  },
  awareness: null,
  people: async () => [],
  files: () => ({ upload: async () => undefined, download: async () => null, delete: async () => undefined }),
});

const whiteboardSource: WhiteboardSource = {
  open: () => undefined,
  readElements: async () => [],
  watch: () => () => undefined,
  owner: null,
  filesOf: () => ({ upload: async () => undefined, download: async () => null, delete: async () => undefined }),
};

describe("board blocks", () => {
  it("without the boards' components kanban and whiteboard blocks stay code, the text is never rewritten, and the palette has no whiteboard", async () => {
    const text = "```kanban\n## A\n- x\n```\n```lousa\nwb01\n```\n/";
    const view = editor(text, { whiteboards: whiteboardSource, kanban: kanbanSource([], []) });
    await act(async () => undefined);
    expect(view.dom.querySelector(".cm-block")).toBeNull();
    expect(view.state.doc.toString()).toBe(text);
    view.dispatch({ selection: { anchor: text.length } });
    startCompletion(view);
    await waitFor(() => expect(currentCompletions(view.state).length).toBeGreaterThan(0));
    expect(currentCompletions(view.state).map((c) => c.label)).not.toContain("Whiteboard");
  });

  it("a referenced kanban shows its document; the copy rewrites only differing lines, outside the undo history", async () => {
    const { c, seen } = components();
    const view = editor("before\n```kanban\nid: abcd1234\n## A\n- old\n```\nafter", { components: c, kanban: kanbanSource([], []) });
    await waitFor(() => expect(view.dom.querySelector("[data-testid=kanban-doc]")?.textContent).toBe("abcd1234"));
    act(() => seen.copy!("## A\n- one"));
    expect(view.state.doc.toString()).toBe("before\n```kanban\nid: abcd1234\n## A\n- one\n```\nafter");
    expect(undo(view)).toBe(false);
  });

  it("a Markdown kanban with a source becomes a document reference once, and the document is released", async () => {
    const { c, imported } = components();
    const opened: string[] = [];
    const released: string[] = [];
    const view = editor("```kanban\n## To do\n- [x] write\n```", { components: c, kanban: kanbanSource(opened, released) });
    await waitFor(() => expect(view.state.doc.toString()).toMatch(/^```kanban\nid: [0-9a-f]{32}\n## A\n- one\n```$/));
    expect(imported).toEqual([[{ title: "To do", cards: [{ text: "write", done: true }] }]]);
    expect(opened).toHaveLength(1);
    expect(released).toEqual(opened);
    expect(view.state.doc.toString()).toContain(opened[0]);
  });

  it("without a kanban source the lanes view writes its changes back as Markdown, and shows the block as text on request", async () => {
    const { c, seen } = components();
    const view = editor("```kanban\n# Todo\n* [ ] a\n```\nend", { components: c });
    await waitFor(() => expect(view.dom.querySelector("[data-testid=raias]")?.textContent).toBe("Todo"));
    act(() => seen.change!((lanes) => lanes[0].cards.push({ text: "b", done: true })));
    expect(view.state.doc.toString()).toBe("```kanban\n## Todo\n- a\n- [x] b\n```\nend");
    act(() => seen.editText!());
    expect(view.dom.querySelector("[data-testid=raias]")).toBeNull();
    expect(view.state.selection.main.head).toBe("```kanban\n".length);
    view.dispatch({ selection: { anchor: view.state.doc.length } });
    await waitFor(() => expect(view.dom.querySelector("[data-testid=raias]")).not.toBeNull());
  });

  it("typing around blocks keeps their widgets; a broken fence shows the block as text, undo brings it back, and a pasted kanban is taken in", async () => {
    const { c, imported } = components();
    const opened: string[] = [];
    const view = editor("top\n```kanban\nid: abcd1234\n## A\n```\nmiddle\n```lousa\nwb01\n```\nend", { components: c, kanban: kanbanSource(opened, []), whiteboards: whiteboardSource });
    const kanban = () => view.dom.querySelector("[data-testid=kanban-doc]");
    const whiteboard = () => view.dom.querySelector("[data-testid=lousa]");
    await waitFor(() => expect(kanban()?.textContent).toBe("abcd1234"));
    await waitFor(() => expect(whiteboard()?.textContent).toBe("wb01"));
    const [k, w] = [kanban(), whiteboard()];
    act(() => view.dispatch({ changes: { from: 0, insert: "x" }, userEvent: "input.type" }));
    act(() => view.dispatch({ changes: { from: view.state.doc.toString().indexOf("middle"), insert: "y" }, userEvent: "input.type" }));
    expect([kanban(), whiteboard()]).toEqual([k, w]);

    const fence = view.state.doc.toString().indexOf("```kanban");
    act(() => view.dispatch({ changes: { from: fence, insert: "z" }, userEvent: "input.type" }));
    expect(kanban()).toBeNull();
    act(() => void undo(view));
    // The broken fence paired the kanban's closing fence with the whiteboard's: both come back.
    await waitFor(() => expect(kanban()?.textContent).toBe("abcd1234"));
    await waitFor(() => expect(whiteboard()?.textContent).toBe("wb01"));

    act(() => view.dispatch({ changes: { from: view.state.doc.length, insert: "\n```kanban\n# New\n- card\n```" } }));
    await waitFor(() => expect(imported).toEqual([[{ title: "New", cards: [{ text: "card", done: false }] }]]));
    expect(opened).toHaveLength(1);
  });

  it("a whiteboard block is one widget whose removal takes one line break, and the palette offers a new whiteboard", async () => {
    const { c, seen } = components();
    const view = editor("top\n```lousa\nwb01 \n```\nend", { components: c, whiteboards: whiteboardSource });
    await waitFor(() => expect(view.dom.querySelector("[data-testid=lousa]")?.textContent).toBe("wb01"));
    act(() => seen.remove!());
    expect(view.state.doc.toString()).toBe("top\nend");

    view.dispatch({ changes: { from: view.state.doc.length, insert: "\n/lou" }, selection: { anchor: view.state.doc.length + 5 } });
    startCompletion(view);
    await waitFor(() => expect(currentCompletions(view.state).map((o) => o.label)).toContain("Whiteboard"));
  });

  it("the block's remove button asks for a second press, and leaving it disarms", async () => {
    const { c } = components();
    const view = editor("```kanban\nid: abcd1234\n```\nnext", { components: c, kanban: kanbanSource([], []) });
    const button = await waitFor(() => {
      const found = view.dom.querySelector<HTMLButtonElement>("[data-testid=tirar-bloco]");
      if (!found) throw new Error("no remove button yet");
      return found;
    });
    fireEvent.click(button);
    expect(button.getAttribute("aria-label")).toBe("Click again to remove");
    fireEvent.mouseLeave(button);
    expect(button.getAttribute("aria-label")).toBe("Remove from note");
    fireEvent.click(button);
    fireEvent.click(button);
    expect(view.state.doc.toString()).toBe("next");
  });
});
