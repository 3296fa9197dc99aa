import { acceptCompletion, closeCompletion, completionStatus, currentCompletions, nextSnippetField } from "@codemirror/autocomplete";
import { ensureSyntaxTree } from "@codemirror/language";
import { EditorSelection, EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import i18n from "i18next";
import { useState } from "react";
import { noteEditorCore, type NoteEditorOptions } from "./core";
import { followLink } from "../lib/followLink";
import { markerTypedOver } from "./lists";
import { NoteEditor } from "./NoteEditor";
import type { NoteText } from "./noteText";
import { pressPlus } from "./plusButton";

vi.mock("../lib/followLink", () => ({ followLink: vi.fn() }));

const views: EditorView[] = [];
afterEach(() => {
  for (const v of views.splice(0)) v.destroy();
});

function editor(doc: string, options: Partial<NoteEditorOptions> & { anchor?: number } = {}): EditorView {
  const parent = document.body.appendChild(document.createElement("div"));
  const view = new EditorView({
    parent,
    state: EditorState.create({
      doc,
      selection: { anchor: options.anchor ?? doc.length },
      extensions: noteEditorCore({ emptyText: "", t: i18n.getFixedT("en"), dark: false, ...options }),
    }),
  });
  ensureSyntaxTree(view.state, view.state.doc.length, 1e9);
  view.dispatch({}); // decorations from the whole tree
  views.push(view);
  return view;
}

const lineText = (view: EditorView, n: number) => view.contentDOM.querySelectorAll(".cm-line")[n - 1]?.textContent;
const put = (view: EditorView, anchor: number) => view.dispatch({ selection: { anchor } });
const press = (view: EditorView, key: string, mods: KeyboardEventInit = {}) =>
  view.contentDOM.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...mods }));

function type(view: EditorView, text: string) {
  for (const ch of text) {
    const at = view.state.selection.main.head;
    view.dispatch({ changes: { from: at, insert: ch }, selection: { anchor: at + 1 }, userEvent: "input.type" });
  }
}

/** Types as the keyboard does: each character goes through the editor's input handlers first. */
function typeKeys(view: EditorView, text: string) {
  for (const ch of text) {
    const at = view.state.selection.main.head;
    const insert = () => view.state.update({ changes: { from: at, insert: ch }, selection: { anchor: at + 1 }, userEvent: "input.type" });
    if (!view.state.facet(EditorView.inputHandler).some((handle) => handle(view, at, at, ch, insert))) view.dispatch(insert());
  }
}

describe("live preview", () => {
  it("hides marks off the cursor's lines and shows them on it while the editor has the focus", async () => {
    const doc = "# Title\n\ntext **bold** and [link](http://x.test)\n\n> said\n\n---\n\nend";
    const view = editor(doc);
    expect(view.contentDOM.querySelector(".cm-md-h1")?.textContent).toBe("Title");
    expect(lineText(view, 3)).toBe("text bold and link");
    expect(view.contentDOM.querySelector(".cm-md-strong")?.textContent).toBe("bold");
    expect(view.contentDOM.querySelector(".cm-md-quote")?.textContent).toBe("said");
    expect(view.contentDOM.querySelector(".cm-md-hr")?.textContent).toBe("");

    // Without the focus the cursor's line is drawn too.
    put(view, 0);
    expect(lineText(view, 1)).toBe("Title");
    view.focus();
    await waitFor(() => expect(lineText(view, 1)).toBe("# Title"));
    put(view, doc.indexOf("bold"));
    expect(lineText(view, 3)).toBe("text **bold** and [link](http://x.test)");
    expect(lineText(view, 1)).toBe("Title");
  });

  it.each([
    ["### three", "cm-md-h3"],
    ["###### six", "cm-md-h3"],
    ["## two", "cm-md-h2"],
  ])("styles %j with %s", (line, cls) => {
    const view = editor(`${line}\n\nx`);
    expect(view.contentDOM.querySelector(".cm-line")?.className).toContain(cls);
  });

  it("an indented task with an upper-case X shows a ticked box that a press unticks and ticks", () => {
    const view = editor("  * [X] done\n\nnext");
    const box = () => view.contentDOM.querySelector<HTMLElement>(".cm-task-box")!;
    expect(box().getAttribute("aria-checked")).toBe("true");
    expect(box()).toHaveAccessibleName("done");
    expect(lineText(view, 1)).toBe("   done");
    expect(view.contentDOM.querySelector(".cm-task-done")?.textContent).toBe("done");
    fireEvent.mouseDown(box());
    expect(view.state.doc.line(1).text).toBe("  * [ ] done");
    expect(box().getAttribute("aria-checked")).toBe("false");
    fireEvent.mouseDown(box());
    expect(view.state.doc.line(1).text).toBe("  * [x] done");
    // A task without text is still named.
    const empty = editor("- [ ] \n\nnext");
    expect(empty.contentDOM.querySelector(".cm-task-box")).toHaveAccessibleName("Task");
  });

  it("draws a table away from the cursor: header, cut and padded rows; a press shows its source", async () => {
    const view = editor("intro\n| a | b |\n|---|---|\n| 1 | **2** | 3 |\n| 4 |\n\nend");
    const table = view.contentDOM.querySelector(".cm-md-table")!;
    expect([...table.querySelectorAll("th")].map((c) => c.textContent)).toEqual(["a", "b"]);
    expect([...table.querySelectorAll("tbody tr")].map((r) => [...r.querySelectorAll("td")].map((c) => c.textContent))).toEqual([
      ["1", "2"],
      ["4", ""],
    ]);
    expect(table.querySelector("td span")?.getAttribute("style")).toContain("font-weight: 700");
    fireEvent.mouseDown(table.querySelectorAll("tbody tr")[1]);
    expect(view.state.doc.lineAt(view.state.selection.main.head).text).toBe("| 4 |");
    await waitFor(() => expect(view.contentDOM.querySelector(".cm-md-table")).toBeNull());
  });

  it("draws bullets by depth and numbers off the cursor's line; the cursor's line shows its marker", async () => {
    const view = editor("- one\n  * two\n    + three\n1. first\n- [ ] task\n\nend");
    expect([1, 2, 3].map((n) => lineText(view, n))).toEqual(["• one", "  ◦ two", "    ▪ three"]);
    expect(view.contentDOM.querySelector(".cm-list-number")?.textContent).toBe("1.");
    expect(lineText(view, 5)).toBe(" task");
    view.focus();
    put(view, 3);
    await waitFor(() => expect(lineText(view, 1)).toBe("- one"));
    expect(lineText(view, 2)).toBe("  ◦ two");
  });

  it("a header line without a separator stays text", () => {
    const view = editor("| a | b |\n| c | d |\n\nend");
    expect(view.contentDOM.querySelector(".cm-md-table")).toBeNull();
    expect(lineText(view, 1)).toBe("| a | b |");
  });

  it("a layer that fails shows the plain text, says why, and editing goes on", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const ranges = vi.spyOn(EditorView.prototype, "visibleRanges", "get").mockImplementation(() => {
      throw new Error("broken");
    });
    try {
      const view = editor('# Title <u>a</u>\n\n<span style="color:#dc2626">b</span>');
      put(view, view.state.doc.length);
      expect(lineText(view, 1)).toBe("# Title <u>a</u>");
      expect(view.contentDOM.querySelector(".cm-md-h1, .cm-tag")).toBeNull();
      expect(warn).toHaveBeenCalledWith("[nota] live preview desligado neste estado:", expect.any(Error));
      expect(warn).toHaveBeenCalledWith("[nota] estilos desligados neste estado:", expect.any(Error));
      type(view, "!");
      expect(view.state.doc.toString().endsWith("</span>!")).toBe(true);
    } finally {
      ranges.mockRestore();
      warn.mockRestore();
    }
  });
});

describe("links", () => {
  const opened = vi.mocked(followLink);
  beforeEach(() => opened.mockClear());
  const linkTo = (view: EditorView, address: string) => view.contentDOM.querySelector<HTMLElement>(`.cm-md-link[data-href="${address}"]`)!;

  it("draws bare addresses, autolinks and Markdown links as links to their addresses; other text stays", () => {
    const view = editor("see https://x.test/a.pdf, www.y.test and <https://z.test/b>\n\n[doc](https://w.test/c.pdf) [local](notes/a) a@b.test\n\nend");
    const links = [...view.contentDOM.querySelectorAll<HTMLElement>(".cm-md-link")].map((l) => [l.textContent, l.dataset.href ?? null]);
    expect(links).toEqual([
      ["https://x.test/a.pdf", "https://x.test/a.pdf"],
      ["www.y.test", "https://www.y.test"],
      ["https://z.test/b", "https://z.test/b"],
      ["doc", "https://w.test/c.pdf"],
      ["local", null],
    ]);
  });

  it("opens a link with a press off the line being edited, or with Ctrl held; a plain press on the edited line moves the cursor", async () => {
    const view = editor("[doc](https://w.test/c.pdf) https://x.test/\n\nend");
    // Without the focus no line is being edited.
    expect(fireEvent.mouseDown(linkTo(view, "https://w.test/c.pdf"))).toBe(false);
    expect(opened).toHaveBeenLastCalledWith("https://w.test/c.pdf");

    view.focus();
    put(view, view.state.doc.length);
    await waitFor(() => expect(linkTo(view, "https://x.test/").className).toContain("cm-md-link-live"));
    fireEvent.mouseDown(linkTo(view, "https://x.test/"));
    expect(opened).toHaveBeenLastCalledWith("https://x.test/");

    put(view, 2);
    await waitFor(() => expect(lineText(view, 1)).toBe("[doc](https://w.test/c.pdf) https://x.test/"));
    opened.mockClear();
    fireEvent.mouseDown(linkTo(view, "https://x.test/"));
    expect(opened).not.toHaveBeenCalled();
    fireEvent.mouseDown(linkTo(view, "https://w.test/c.pdf"), { ctrlKey: true });
    expect(opened).toHaveBeenCalledWith("https://w.test/c.pdf");
    fireEvent.mouseDown(linkTo(view, "https://x.test/"), { metaKey: true, button: 2 });
    expect(opened).toHaveBeenCalledTimes(1);
  });

  const doc = "see [doc](https://w.test/c.pdf) and www.y.test, <https://z.test/b> [local](notes/a) plain";
  it.each([
    ["inside a link's text", doc.indexOf("oc]"), "https://w.test/c.pdf"],
    ["inside a link's address", doc.indexOf("c.pdf"), "https://w.test/c.pdf"],
    ["right after a link", doc.indexOf(" and"), "https://w.test/c.pdf"],
    ["in a bare address", doc.indexOf("y.test"), "https://www.y.test"],
    ["in an autolink", doc.indexOf("z.test"), "https://z.test/b"],
    ["in a link to no address", doc.indexOf("ocal"), null],
    ["in plain text", doc.indexOf("lain"), null],
  ])("Alt+Enter with the cursor %s opens what a Ctrl+click would", (_where, at, address) => {
    const view = editor(doc, { anchor: at });
    const handled = !press(view, "Enter", { altKey: true, keyCode: 13 });
    if (address === null) expect(opened).not.toHaveBeenCalled();
    else expect(opened).toHaveBeenCalledWith(address);
    // Off a link the key is left to the editor and the page.
    expect(handled).toBe(address !== null);
    expect(view.state.doc.toString()).toBe(doc);
  });
});

describe("note text that holds markup", () => {
  const hostile = [
    "| a | b |",
    "|---|---|",
    '| <img src=x onerror="window.hit=1"> | <span style="color:red;background:url(http://127.0.0.1:9/t.png)">cell</span> |',
    "",
    '<span style="color:#f00;background:url(http://127.0.0.1:9/u.png)">word</span> <mark style="background-color:url(http://127.0.0.1:9/v.png)">m</mark> <img src=y onerror="window.hit=2">',
    "",
    "end",
  ].join("\n");

  it("shows it as text and takes only accepted colours from it", () => {
    const view = editor(hostile);
    const dom = view.dom;
    expect(dom.querySelector("img:not(.cm-widgetBuffer)")).toBeNull();
    expect(dom.querySelector(".cm-md-table td")?.textContent).toBe('<img src=x onerror="window.hit=1">');
    // Tags hidden on both; the cell's colour name and every url() are dropped.
    expect(dom.querySelector(".cm-md-table td:nth-child(2)")?.textContent).toBe("cell");
    const line = [...view.contentDOM.querySelectorAll(".cm-line")].find((l) => l.textContent?.startsWith("word"));
    expect(line?.textContent).toBe('word m <img src=y onerror="window.hit=2">');
    const styles = [...dom.querySelectorAll("[style]")].map((el) => el.getAttribute("style") ?? "");
    expect(styles.join(" ")).not.toMatch(/url\(|red/);
    const word = [...dom.querySelectorAll(".cm-tag")].find((el) => el.textContent === "word") as HTMLElement;
    expect(word.style.color).toBe("rgb(255, 0, 0)");
    expect((window as { hit?: number }).hit).toBeUndefined();
  });
});

describe("inline tags", () => {
  it.each([
    [false, "rgb(37, 99, 235)"],
    [true, "rgb(96, 165, 250)"],
  ])("a palette blue shows in its variant (dark %s); a colour name shows no colour, tags hidden", (dark, shown) => {
    const view = editor('<span style="color:#2563eb">blue</span> <span style="color:blue">name</span>\n\nx', { dark });
    expect(lineText(view, 1)).toBe("blue name");
    const [blue, name] = [...view.contentDOM.querySelectorAll<HTMLElement>(".cm-tag")];
    expect(blue.style.color).toBe(shown);
    expect(name.style.color).toBe("");
  });

  it("an opening tag on one line and its closing tag on the next stay visible", () => {
    const view = editor("<u>one\ntwo</u>\n\nx");
    expect(lineText(view, 1)).toBe("<u>one");
    expect(lineText(view, 2)).toBe("two</u>");
  });
});

describe("keys", () => {
  it.each<[string, KeyboardEventInit, string]>([
    ["b", {}, "**«word»**"],
    ["i", {}, "_«word»_"],
    ["u", {}, "<u>«word»</u>"],
    ["x", { shiftKey: true, keyCode: 88 }, "~~«word»~~"],
    ["h", { shiftKey: true, keyCode: 72 }, '<mark style="background-color:#a16207;color:#ffffff">«word»</mark>'],
  ])("Ctrl+%s formats the selection", (key, mods, expected) => {
    const view = editor("word", { anchor: 0 });
    view.dispatch({ selection: EditorSelection.single(0, 4) });
    press(view, mods.shiftKey ? key.toUpperCase() : key, { ctrlKey: true, ...mods });
    const { from, to } = view.state.selection.main;
    const doc = view.state.doc.toString();
    expect(`${doc.slice(0, from)}«${doc.slice(from, to)}»${doc.slice(to)}`).toBe(expected);
  });

  it("undoes and redoes with Ctrl+Z, Ctrl+Y and Ctrl+Shift+Z; Alt+Arrow moves no lines", () => {
    const view = editor("one\ntwo", { anchor: 0 });
    type(view, "x");
    press(view, "z", { ctrlKey: true });
    expect(view.state.doc.toString()).toBe("one\ntwo");
    press(view, "y", { ctrlKey: true });
    expect(view.state.doc.toString()).toBe("xone\ntwo");
    press(view, "z", { ctrlKey: true });
    press(view, "Z", { ctrlKey: true, shiftKey: true, keyCode: 90 });
    expect(view.state.doc.toString()).toBe("xone\ntwo");
    press(view, "ArrowDown", { altKey: true });
    press(view, "ArrowDown", { altKey: true, shiftKey: true });
    expect(view.state.doc.toString()).toBe("xone\ntwo");
  });

  it("Enter continues a list", () => {
    const view = editor("- item");
    press(view, "Enter");
    expect(view.state.doc.toString()).toBe("- item\n- ");
  });

  it.each([
    ["- [ ] task", "- [ ] ", "- [ ] task\n- [ ] "],
    ["- [ ] task", "- ", "- [ ] task\n- "],
    ["- item", "- [ ] ", "- item\n- [ ] "],
    ["1. step", "- ", "1. step\n- "],
    ["  - [x] done", "[ ] ", "  - [x] done\n  - [ ] "],
    ["- item", "- text", "- item\n- text"],
    ["- [ ] task", "> a quote", "- [ ] task\n> a quote"],
    ["  1. step", "> a quote", "  1. step\n  > a quote"],
  ])("after %j, Enter then %j typed gives %j", (first, typed, expected) => {
    const view = editor(first);
    press(view, "Enter");
    typeKeys(view, typed);
    expect(view.state.doc.toString()).toBe(expected);
  });

  it.each([
    ["- [ ] - ", "- "],
    ["- [ ] [x] ", "- [x] "],
    ["  * 2. ", "  2. "],
    ["3) + ", "+ "],
    ["- [ ] ", null],
    ["- ", null],
    ["- a - ", null],
    ["> - ", null],
    ["- [x] > ", "> "],
    ["- >x ", null],
  ])("a marker typed over %j makes %j", (line, expected) => {
    expect(markerTypedOver(line)).toBe(expected);
  });

  it("ignores a pasted whiteboard clipboard object and pastes other text", () => {
    const view = editor("note");
    const paste = (text: string) => {
      const event = new Event("paste", { bubbles: true, cancelable: true });
      Object.defineProperty(event, "clipboardData", { value: { getData: (type: string) => (type === "text/plain" ? text : ""), types: ["text/plain"], files: [] } });
      view.contentDOM.dispatchEvent(event);
    };
    paste('  {"type":"excalidraw/clipboard","elements":[]}');
    expect(view.state.doc.toString()).toBe("note");
    paste(" more");
    expect(view.state.doc.toString()).toBe("note more");
  });
});

describe("palette", () => {
  const labels = (view: EditorView) => currentCompletions(view.state).map((c) => c.label);

  it("offers the table after a word and a slash, inserts it and walks its fields with Tab", async () => {
    const view = editor("Notes");
    type(view, "/tab");
    await waitFor(() => expect(labels(view)).toEqual(["Table"]));
    await waitFor(() => expect(acceptCompletion(view)).toBe(true));
    expect(view.state.doc.toString()).toBe("Notes\n| column 1 | column 2 |\n| --- | --- |\n| cell 1 | cell 2 |\n| cell 3 | cell 4 |\n");
    const selected = () => view.state.sliceDoc(view.state.selection.main.from, view.state.selection.main.to);
    expect(selected()).toBe("column");
    nextSnippetField(view);
    expect(view.state.selection.main.from).toBe(view.state.doc.toString().indexOf("column 2"));
  });

  it("finds the table through its search terms, with or without an accent", async () => {
    for (const query of ["/tabela", "/tábela"]) {
      const view = editor("");
      type(view, query);
      await waitFor(() => expect(labels(view)).toEqual(["Table"]));
    }
  });

  it("opens on Ctrl+Space with every entry, in sections", async () => {
    const view = editor("");
    press(view, " ", { ctrlKey: true, keyCode: 32 });
    await waitFor(() => expect(labels(view)).toHaveLength(13));
    expect(new Set(currentCompletions(view.state).map((c) => typeof c.section === "object" && c.section.name))).toEqual(new Set(["Lists", "Blocks", "Text"]));
  });

  it('"+" on a line with text adds a line and opens the palette; closing without a choice takes the line away', async () => {
    const view = editor("text");
    view.focus();
    pressPlus(view);
    expect(view.state.doc.toString()).toBe("text\n");
    await waitFor(() => expect(completionStatus(view.state)).toBe("active"));
    closeCompletion(view);
    await waitFor(() => expect(view.state.doc.toString()).toBe("text"));
    expect(view.state.selection.main.head).toBe(4);
  });

  it('"+" then a choice keeps the line; on an empty line it adds none', async () => {
    const view = editor("text");
    pressPlus(view);
    await waitFor(() => expect(acceptCompletion(view)).toBe(true));
    await waitFor(() => expect(completionStatus(view.state)).toBeNull());
    expect(view.state.doc.toString()).toBe("text\n- [ ] task\n");

    const empty = editor("a\n\nb", { anchor: 2 });
    pressPlus(empty);
    expect(empty.state.doc.toString()).toBe("a\n\nb");
    await waitFor(() => expect(completionStatus(empty.state)).toBe("active"));
    closeCompletion(empty);
    expect(empty.state.doc.toString()).toBe("a\n\nb");
  });
});

describe("formatting bar", () => {
  it("shows over a selection while focused, with labelled buttons that keep the focus", async () => {
    const view = editor("some words");
    view.focus();
    view.dispatch({ selection: EditorSelection.single(5, 10) });
    const bar = await screen.findByTestId("barra-de-formatacao");
    expect(screen.getByRole("button", { name: "Bold" })).toHaveAttribute("title", "Bold (Ctrl+B)");
    expect(screen.getByRole("button", { name: "Background color" })).toHaveAttribute("title", "Background color (Ctrl+Shift+H)");
    expect(screen.getByRole("button", { name: "Clear formatting" })).toHaveAttribute("title", "Clear formatting");
    expect(fireEvent.mouseDown(bar)).toBe(false); // the press is kept from moving the focus

    fireEvent.click(screen.getByRole("button", { name: "Text color" }));
    fireEvent.click(await screen.findByRole("button", { name: "Blue" }));
    expect(view.state.doc.toString()).toBe('some <span style="color:#2563eb">words</span>');
    expect(screen.queryByTestId("cores-do-texto")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Text color" }));
    fireEvent.click(await screen.findByRole("button", { name: "No color" }));
    expect(view.state.doc.toString()).toBe("some words");

    view.dispatch({ selection: { anchor: 0 } });
    await waitFor(() => expect(screen.queryByTestId("barra-de-formatacao")).toBeNull());
  });
});

describe("NoteEditor", () => {
  function Host({ onChange }: { onChange: (text: NoteText) => void }) {
    const [value, setValue] = useState("first");
    const [label, setLabel] = useState("Label one");
    return (
      <>
        <button onClick={() => setValue("from outside")}>outside</button>
        <button onClick={() => setLabel("Label two")}>relabel</button>
        <NoteEditor key="note-1" value={value} onChange={onChange} label={label} />
      </>
    );
  }

  it("hands over the whole text, takes an outside value in one change, and is made again only for the theme", async () => {
    const changes: string[] = [];
    const readers: NoteText[] = [];
    render(<Host onChange={(text) => readers.push(text)} />);
    const read = () => changes.splice(0, changes.length, ...readers.map((r) => r()));
    const content = () => document.querySelector<HTMLElement>(".cm-content")!;
    const first = content();
    expect(first).toHaveAttribute("aria-label", "Label one");
    const view = EditorView.findFromDOM(document.querySelector(".cm-editor") as HTMLElement)!;
    act(() => put(view, 5));
    act(() => type(view, "!"));
    act(() => type(view, "?"));
    // Each reader reads the text of its own change, however late it is read.
    read();
    expect(changes).toEqual(["first!", "first!?"]);

    fireEvent.click(screen.getByText("outside"));
    expect(view.state.doc.toString()).toBe("from outside");
    read();
    expect(changes).toEqual(["first!", "first!?"]);
    // What came from outside is no edit of this editor's to undo.
    press(view, "z", { ctrlKey: true });
    expect(view.state.doc.toString()).toBe("from outside");

    fireEvent.click(screen.getByText("relabel"));
    expect(content()).toBe(first);

    act(() => document.documentElement.setAttribute("data-theme", "dark"));
    await waitFor(() => expect(content()).not.toBe(first));
    expect(content().textContent).toBe("from outside");
    act(() => document.documentElement.setAttribute("data-theme", "light"));
  });

  it("shows the default placeholder and label", () => {
    render(<NoteEditor value="" onChange={() => undefined} />);
    expect(document.querySelector(".cm-content")).toHaveAttribute("aria-label", "Private meeting notes");
    expect(document.querySelector(".cm-placeholder")?.textContent).toBe("Your private notes. Only you read them.");
  });
});
