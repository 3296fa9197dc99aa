import { act, render } from "@testing-library/react";
import * as Y from "yjs";
import { fromBase64, toBase64 } from "../../lib/base64";
import { kanbanComponents, COPY_MS, documentTextCopy, importLanes } from "./noteComponents";
import { Kanban } from "./document";
import { FROM_DISK, sharedNoteSource, localKanbanSource, clearOrphanKanbans, PEOPLE_FRESH_MS, SAVE_MS, RELEASED_MS, type LocalBackend } from "./sources";

function fakeBackend(initial: string | null = null) {
  const l = {
    saved: [] as string[],
    reads: 0,
    projectRequests: 0,
    failSaves: false,
    backend: null as unknown as LocalBackend,
  };
  l.backend = {
    readKanban: async () => {
      l.reads++;
      return l.saved.at(-1) ?? initial;
    },
    saveKanban: async (_id, state) => {
      if (l.failSaves) throw "interno";
      l.saved.push(state);
      return null;
    },
    projects: async () => {
      l.projectRequests++;
      return [
        { people: [{ email: "Bruno@Zel.App", name: "Bruno" }, { email: "ana@zel.app", name: "Ana" }, { email: null }] },
        { people: [{ email: "bruno@zel.app", name: "Outro Bruno" }, { email: "carla@zel.app", name: "" }] },
      ];
    },
    files: () => ({ upload: async () => undefined, download: async () => null, delete: async () => undefined }),
  };
  return l;
}

const readBack = (state: string) => {
  const k = new Kanban(new Y.Doc());
  Y.applyUpdate(k.doc, fromBase64(state)!);
  return k;
};

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("kanbans kept on this machine", () => {
  it("loads without saving back, saves 500 ms after the last change and once more on close", async () => {
    const before = new Kanban(new Y.Doc());
    before.createColumns(["A"]);
    const l = fakeBackend(toBase64(Y.encodeStateAsUpdate(before.doc)));
    const source = localKanbanSource(l.backend);
    const opened = source.open("kanban0001");
    const other = source.open("kanban0001");
    expect(other.scope).toBe(opened.scope);
    await vi.advanceTimersByTimeAsync(SAVE_MS * 2);
    const k = opened.scope as Kanban;
    expect(k.lanes().map((r) => r.title)).toEqual(["A"]);
    expect(l.saved).toHaveLength(0);
    expect(l.reads).toBe(1);

    k.addColumn("B");
    await vi.advanceTimersByTimeAsync(SAVE_MS - 1);
    k.addColumn("C");
    await vi.advanceTimersByTimeAsync(SAVE_MS - 1);
    expect(l.saved).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(l.saved).toHaveLength(1);
    expect(readBack(l.saved[0]).lanes().map((r) => r.title)).toEqual(["A", "B", "C"]);

    k.addColumn("D");
    opened.release();
    expect(l.saved).toHaveLength(1); // another view still holds it
    other.release();
    await vi.advanceTimersByTimeAsync(0);
    expect(l.saved).toHaveLength(2);
    expect(readBack(l.saved[1]).lanes()).toHaveLength(4);
    // Opened again soon after: the same document, not read again.
    const again = source.open("kanban0001");
    expect(again.scope).toBe(k);
    again.release();
    await vi.advanceTimersByTimeAsync(RELEASED_MS);
    expect(source.open("kanban0001").scope).not.toBe(k);
    expect(l.reads).toBe(2);
  });

  it("saves nothing before the stored state is in, then the whole of it", async () => {
    const before = new Kanban(new Y.Doc());
    before.createColumns(["Guardada"]);
    const l = fakeBackend(toBase64(Y.encodeStateAsUpdate(before.doc)));
    let releaseRead: () => void = () => undefined;
    const read = l.backend.readKanban;
    l.backend.readKanban = (id) => new Promise((r) => (releaseRead = () => r(read(id))));
    const source = localKanbanSource(l.backend);
    const opened = source.open("kanban0004");
    (opened.scope as Kanban).addColumn("Nova");
    await vi.advanceTimersByTimeAsync(SAVE_MS * 2);
    expect(l.saved).toHaveLength(0);
    releaseRead();
    await vi.advanceTimersByTimeAsync(SAVE_MS);
    expect(l.saved).toHaveLength(1);
    expect(readBack(l.saved[0]).lanes().map((r) => r.title).sort()).toEqual(["Guardada", "Nova"]);
    opened.release();
  });

  it("logs a failed save, and reuses the projects' people for a minute", async () => {
    const l = fakeBackend();
    l.failSaves = true;
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const source = localKanbanSource(l.backend);
    const opened = source.open("kanban0002");
    (opened.scope as Kanban).addColumn("A");
    await vi.advanceTimersByTimeAsync(SAVE_MS);
    expect(warn).toHaveBeenCalledWith("[kanban] não gravou:", "interno");
    warn.mockRestore();
    opened.release();

    expect(await source.people()).toEqual([
      { email: "ana@zel.app", name: "Ana" },
      { email: "bruno@zel.app", name: "Bruno" },
      { email: "carla@zel.app", name: "" },
    ]);
    await source.people();
    expect(l.projectRequests).toBe(1);
    await vi.advanceTimersByTimeAsync(PEOPLE_FRESH_MS);
    await source.people();
    expect(l.projectRequests).toBe(2);
  });
});

describe("kanbans in a shared note", () => {
  it("live in the note's document under their id, and orphans are cleared with their files", () => {
    const doc = new Y.Doc();
    const source = sharedNoteSource(doc, null, "m1", async () => []);
    const live = source.open("vivo0001").scope as Kanban;
    const orphan = source.open("orfao001").scope as Kanban;
    importLanes(live, [{ title: "A", cards: [{ text: "um", done: true }] }]);
    importLanes(orphan, [{ title: "B", cards: [{ text: "dois", done: false }] }]);
    const card = orphan.lanes()[0].cards[0].id;
    orphan.addAttachment(card, { id: "f1", name: "x.png", type: "image/png", at: 1, author: "a@x" });
    expect(doc.share.has("kanban:vivo0001:colunas")).toBe(true);
    expect(documentTextCopy(live)).toBe("## A\n- [x] um");

    const noteText = "Notas\n```kanban\nid: vivo0001\n## A\n- [x] um\n```\n";
    expect(clearOrphanKanbans(doc, noteText)).toEqual(["f1"]);
    expect(orphan.lanes()).toEqual([]);
    expect(live.lanes()).toHaveLength(1);
  });

  it("hands the note its text copy 400 ms after a change made here and once on close, never for the disk's changes", async () => {
    const doc = new Y.Doc();
    const source = sharedNoteSource(doc, null, "m1", async () => []);
    const copies: string[] = [];
    const { unmount } = render(<kanbanComponents.NoteKanban documentId="kanban0003" source={source} onCopy={(c) => copies.push(c)} actions={null} />);
    const k = source.open("kanban0003").scope as Kanban;
    await act(async () => {
      k.createColumns(["Feito"]);
      await vi.advanceTimersByTimeAsync(COPY_MS - 1);
    });
    expect(copies).toEqual([]);
    await act(async () => vi.advanceTimersByTimeAsync(1));
    expect(copies).toEqual(["## Feito"]);

    // A change that arrives from elsewhere is not copied.
    const outside = new Y.Doc();
    Y.applyUpdate(outside, Y.encodeStateAsUpdate(doc));
    new Kanban(outside, "kanban:kanban0003:").addColumn("De fora");
    await act(async () => {
      Y.applyUpdate(doc, Y.encodeStateAsUpdate(outside), FROM_DISK);
      await vi.advanceTimersByTimeAsync(COPY_MS);
    });
    expect(copies).toHaveLength(1);

    act(() => void k.addColumn("Último"));
    unmount();
    expect(copies).toEqual(["## Feito", "## Feito\n## De fora\n## Último"]);
  });
});

describe("a private note's kanban block", () => {
  it("becomes a document kept on this machine, drawn in the note, with its text copy in the block", async () => {
    vi.useRealTimers();
    const { NoteEditor } = await import("../../noteEditor/NoteEditor");
    const { screen, waitFor } = await import("@testing-library/react");
    const l = fakeBackend();
    const source = localKanbanSource(l.backend);
    const texts: string[] = [];
    render(<NoteEditor value={"Pauta\n```kanban\n## A fazer\n- [ ] Escrever\n```\n"} onChange={(t) => texts.push(t())} components={kanbanComponents} kanbanSource={source} />);
    await waitFor(() => expect(texts.at(-1)).toMatch(/```kanban\nid: [A-Za-z0-9]{8,64}\n## A fazer\n- \[ \] Escrever\n```/));
    await waitFor(() => expect(screen.getByTestId("kanban-da-nota")).toBeInTheDocument());
    expect(screen.getAllByTestId("cartao").map((c) => c.getAttribute("aria-label"))).toEqual(["Escrever"]);
    await waitFor(() => expect(l.saved.length).toBeGreaterThan(0));
    expect(readBack(l.saved.at(-1)!).lanes().map((r) => r.title)).toEqual(["A fazer"]);
  });
});
