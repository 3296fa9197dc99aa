import { acceptCompletion, completionStatus, currentCompletions, moveCompletionSelection, startCompletion } from "@codemirror/autocomplete";
import { undo } from "@codemirror/commands";
import { ensureSyntaxTree } from "@codemirror/language";
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { act, render, screen, waitFor } from "@testing-library/react";
import i18n from "i18next";
import { answer, calls } from "../test/fakeBridge";
import { noteEditorCore } from "./core";
import { adding, addImages, RETRY_DELAYS_MS } from "./imageLayer";
import type { ImageCodec } from "./images";
import type { ImageSource } from "./sources";
import { NotePage } from "../notebook/NotePage";

/** Reads a file as a data URL of its type; a file named "bad" does not decode. */
const codec: ImageCodec = {
  readDataUrl: async (file) => `data:${file.type};base64,AAAA`,
  decode: async (file) => {
    if ((file as File).name === "bad") throw new Error("not a picture");
    return { width: 10, height: 10, encode: () => "data:image/webp;base64,AAAA", close: () => undefined };
  },
};

interface Fake {
  source: ImageSource;
  stored: Map<string, string>;
  registered: [string, string][];
  release: () => void;
}

/** A source whose store answers at once, or holds each upload until `release` when `hold` is set. */
function fakeSource({ hold = false, failing = false, download }: { hold?: boolean; failing?: boolean; download?: ImageSource["files"]["download"] } = {}): Fake {
  const stored = new Map<string, string>();
  const registered: [string, string][] = [];
  let waiting: (() => void)[] = [];
  const source: ImageSource = {
    files: {
      upload: async (id, dataUrl) => {
        if (hold) await new Promise<void>((resolve) => waiting.push(resolve));
        if (failing) throw new Error("offline");
        stored.set(id, dataUrl);
      },
      download: download ?? (async (id) => (stored.has(id) ? { dataUrl: stored.get(id)!, mimeType: "image/png" } : null)),
      delete: async (id) => void stored.delete(id),
    },
    record: (id, name) => registered.push([id, name]),
    storedIds: async () => [...stored.keys()],
    forget: () => undefined,
  };
  const release = () => {
    const w = waiting;
    waiting = [];
    for (const r of w) r();
  };
  return { source, stored, registered, release };
}

const views: EditorView[] = [];
beforeEach(() => {
  adding.codec = codec;
  adding.now = () => new Date(2026, 0, 2, 3, 4);
});
afterEach(() => {
  for (const v of views.splice(0)) v.destroy();
  adding.codec = undefined;
  vi.useRealTimers();
});

function editor(doc: string, source: ImageSource, anchor = doc.length): EditorView {
  const view = new EditorView({
    parent: document.body.appendChild(document.createElement("div")),
    state: EditorState.create({ doc, selection: { anchor }, extensions: noteEditorCore({ emptyText: "", t: i18n.getFixedT("en"), dark: false, images: source }) }),
  });
  ensureSyntaxTree(view.state, view.state.doc.length, 1e9);
  views.push(view);
  return view;
}

const png = (name = "image.png") => new File([new Uint8Array(4)], name, { type: "image/png" });
const LINE = /^!\[print-2026-01-02-0304\.png\]\(zel-img:[0-9a-f]{32}\)$/;

describe("adding images", () => {
  it("shows the marker while the image is stored, then writes its line where the marker stands and moves the cursor", async () => {
    const fake = fakeSource({ hold: true });
    const view = editor("text here", fake.source);
    const done = addImages(view, [png()], 4);
    await waitFor(() => expect(view.dom.querySelector("[data-testid=imagem-enviando]")?.textContent).toBe("Uploading image…"));
    // Text typed before the marker moves it along.
    view.dispatch({ changes: { from: 0, insert: ">> " }, userEvent: "input.type" });
    view.dispatch({ selection: { anchor: 7 } });
    fake.release();
    await done;
    const lines = view.state.doc.toString().split("\n");
    expect(lines[0]).toBe(">> text");
    expect(lines[1]).toMatch(LINE);
    expect(lines[2]).toBe(" here");
    expect(view.state.selection.main.head).toBe(view.state.doc.line(3).from);
    expect(view.dom.querySelector("[data-testid=imagem-enviando]")).toBeNull();
    expect(fake.registered).toEqual([[lines[1].slice(-33, -1), "print-2026-01-02-0304.png"]]);
    // The image shows from what was sent, and the line's text hides off the cursor.
    await waitFor(() => expect(view.dom.querySelector("[data-testid=imagem-da-nota] img")?.getAttribute("alt")).toBe("print-2026-01-02-0304.png"));
    // The image is an undo step of its own, apart from the typing right before it.
    expect(undo(view)).toBe(true);
    expect(view.state.doc.toString()).toBe(">> text here");
  });

  it("adds several files one after another in their order, each on its own line, skipping what is not an image", async () => {
    const fake = fakeSource();
    const view = editor("", fake.source);
    await addImages(view, [png("one.png"), new File(["x"], "notes.txt", { type: "text/plain" }), png("two.png"), png("three.png")], 0);
    expect(view.state.doc.toString().split("\n").map((l) => /^!\[(.*)\]/.exec(l)?.[1] ?? l)).toEqual(["one.png", "two.png", "three.png", ""]);
  });

  it("shows a failure in the marker for 5 s and goes on with the next file", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout"] });
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const fake = fakeSource();
    const view = editor("", fake.source);
    await addImages(view, [png("bad"), png("good.png")], 0);
    expect(view.dom.querySelector("[data-testid=imagem-falhou]")?.textContent).toBe("Only images can be added (PNG, JPEG, GIF, WebP, SVG).");
    expect(view.state.doc.toString()).toMatch(/^!\[good\.png\]/);
    vi.advanceTimersByTime(5000);
    expect(view.dom.querySelector("[data-testid=imagem-falhou]")).toBeNull();

    const offline = fakeSource({ failing: true });
    const other = editor("", offline.source);
    await addImages(other, [png()], 0);
    expect(other.dom.querySelector("[data-testid=imagem-falhou]")?.textContent).toBe("Couldn't upload the image. Check the connection.");
    expect(console.warn).toHaveBeenCalledWith("[nota] a imagem não entrou:", expect.anything());
    vi.restoreAllMocks();
  });

  it("a closed editor stops inserting, yet the stored image is registered", async () => {
    const fake = fakeSource({ hold: true });
    const view = editor("x", fake.source);
    const done = addImages(view, [png(), png("second.png")], 1);
    await waitFor(() => expect(view.dom.querySelector("[data-testid=imagem-enviando]")).not.toBeNull());
    view.destroy();
    fake.release();
    await done;
    expect(view.state.doc.toString()).toBe("x");
    expect(fake.registered).toHaveLength(1);
    expect(fake.stored.size).toBe(1);
  });

  it("pastes image files only when the clipboard holds no text", async () => {
    const fake = fakeSource();
    const view = editor("a", fake.source);
    const paste = (text: string) => {
      const event = new Event("paste", { bubbles: true, cancelable: true });
      Object.defineProperty(event, "clipboardData", { value: { getData: (t: string) => (t === "text/plain" ? text : ""), files: [png()] } });
      view.contentDOM.dispatchEvent(event);
      return event.defaultPrevented;
    };
    paste("some text");
    expect(view.state.doc.toString()).toBe("asome text");
    expect(view.dom.querySelector("[data-testid=imagem-enviando]")).toBeNull();
    expect(paste("")).toBe(true);
    await waitFor(() => expect(view.state.doc.toString()).toMatch(/^asome text\n!\[print-/));
  });
});

describe("the palette's image entry", () => {
  it("is offered only with an image source, and opens a picker of several images", async () => {
    const without = new EditorView({
      parent: document.body.appendChild(document.createElement("div")),
      state: EditorState.create({ doc: "/ima", selection: { anchor: 4 }, extensions: noteEditorCore({ emptyText: "", t: i18n.getFixedT("en"), dark: false }) }),
    });
    views.push(without);
    startCompletion(without);
    await waitFor(() => expect(completionStatus(without.state)).not.toBe("pending"));
    expect(currentCompletions(without.state).map((c) => c.label)).not.toContain("Image");

    const view = editor("/ima", fakeSource().source);
    startCompletion(view);
    await waitFor(() => expect(currentCompletions(view.state).map((c) => c.label)).toContain("Image"));
    const click = vi.spyOn(HTMLInputElement.prototype, "click").mockImplementation(function (this: HTMLInputElement) {
      expect([this.type, this.accept, this.multiple]).toEqual(["file", "image/*", true]);
    });
    const entry = currentCompletions(view.state).findIndex((c) => c.label === "Image");
    for (let i = 0; i < entry; i++) moveCompletionSelection(true)(view);
    await waitFor(() => expect(acceptCompletion(view)).toBe(true));
    expect(click).toHaveBeenCalledTimes(1);
    expect(view.state.doc.toString()).toBe("");
    click.mockRestore();
  });
});

describe("showing images", () => {
  const ID = "0123456789abcdef0123456789abcdef";
  const text = `before\n![shot.png](zel-img:${ID})\nafter`;

  it("keeps the cursor's image line as text with the image below, and replaces the others", async () => {
    const fake = fakeSource();
    fake.stored.set(ID, "data:image/png;base64,AAAA");
    const view = editor(text, fake.source, 0);
    const lineTexts = () => [...view.contentDOM.querySelectorAll(".cm-line")].map((l) => l.textContent);
    expect(lineTexts()).not.toContain(`![shot.png](zel-img:${ID})`);
    await waitFor(() => expect(view.dom.querySelector("[data-testid=imagem-da-nota] img")?.getAttribute("src")).toBe("data:image/png;base64,AAAA"));
    view.focus();
    view.dispatch({ selection: { anchor: 10 } });
    await waitFor(() => expect(lineTexts()).toContain(`![shot.png](zel-img:${ID})`));
    expect(view.dom.querySelector("[data-testid=imagem-da-nota]")).not.toBeNull();
  });

  it("asks again after 1.5 to 7.5 s, one request shared by every view, then shows the image as unavailable", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout"] });
    const download = vi.fn(async () => null);
    const fake = fakeSource({ download });
    const one = editor(text, fake.source, 0);
    const two = editor(text, fake.source, 0);
    await vi.advanceTimersByTimeAsync(0);
    expect(download).toHaveBeenCalledTimes(1);
    two.destroy();
    for (const wait of RETRY_DELAYS_MS) await vi.advanceTimersByTimeAsync(wait);
    expect(download).toHaveBeenCalledTimes(6);
    expect(one.dom.querySelector("[data-testid=imagem-da-nota]")?.textContent).toContain("Image unavailable");
  });

  it("the remove button takes the image line and one line break away", async () => {
    const view = editor(text, fakeSource().source, 0);
    (view.dom.querySelector("[data-testid=tirar-imagem]") as HTMLElement).click();
    expect(view.state.doc.toString()).toBe("before\nafter");
    // The removal is an edit like any other: undo brings the line back.
    view.contentDOM.dispatchEvent(new KeyboardEvent("keydown", { key: "z", ctrlKey: true, bubbles: true, cancelable: true }));
    expect(view.state.doc.toString()).toBe(text);
    expect(undo(view)).toBe(false);
  });
});

describe("the notebook page's images", () => {
  it("cleans up nothing before the note is loaded, then only the images its text does not reference", async () => {
    let load!: (note: unknown) => void;
    answer("notebook_get", () => new Promise((resolve) => (load = resolve)));
    answer("notebook_tree", { folders: [], notes: [] });
    answer("whiteboard_file_list", ["keep_0001", "gone_0001"]);
    answer("whiteboard_file_delete", null);
    const page = render(<NotePage noteId="n1" />);
    await act(async () => undefined);
    expect(calls.filter((c) => c.command.startsWith("whiteboard_file"))).toEqual([]);
    await act(async () => load({ id: "n1", title: "T", body: "![a](zel-img:keep_0001)", folderId: null, createdAtMs: 0, updatedAtMs: 0 }));
    await screen.findByTestId("editor-da-nota");
    await waitFor(() => expect(calls.filter((c) => c.command === "whiteboard_file_delete").map((c) => c.args)).toEqual([{ id: "nota:notebook:n1", fileId: "gone_0001" }]));
    expect(calls.find((c) => c.command === "whiteboard_file_list")?.args).toEqual({ id: "nota:notebook:n1" });
    page.unmount();
  });

  it("a removal undone before the note closes keeps the file; one left in place deletes it on closing", async () => {
    const ID = "0123456789abcdef0123456789abcdef";
    answer("notebook_get", { id: "n2", title: "T", body: `x\n![a](zel-img:${ID})\ny`, folderId: null, createdAtMs: 0, updatedAtMs: 0 });
    answer("notebook_tree", { folders: [], notes: [] });
    answer("whiteboard_file_list", [ID]);
    answer("whiteboard_file_get", { dataUrl: "data:image/png;base64,AAAA", mimeType: "image/png" });
    answer("whiteboard_file_delete", null);
    answer("notebook_save_body", null);
    const remove = async () => {
      const content = await screen.findByTestId("editor-da-nota");
      const button = await waitFor(() => {
        const found = content.parentElement!.querySelector<HTMLElement>("[data-testid=tirar-imagem]");
        if (!found) throw new Error("no image yet");
        return found;
      });
      act(() => button.click());
      return content;
    };
    const first = render(<NotePage noteId="n2" />);
    const content = await remove();
    act(() => void content.dispatchEvent(new KeyboardEvent("keydown", { key: "z", ctrlKey: true, bubbles: true, cancelable: true })));
    first.unmount();
    await act(async () => undefined);
    expect(calls.filter((c) => c.command === "whiteboard_file_delete")).toEqual([]);

    const second = render(<NotePage noteId="n2" />);
    await remove();
    second.unmount();
    await waitFor(() => expect(calls.filter((c) => c.command === "whiteboard_file_delete").map((c) => c.args)).toEqual([{ id: "nota:notebook:n2", fileId: ID }]));
  });
});
