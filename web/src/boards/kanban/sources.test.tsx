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
    files: () => ({ enviar: async () => undefined, baixar: async () => null, apagar: async () => undefined }),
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
    const opened = source.abrir("kanban0001");
    const other = source.abrir("kanban0001");
    expect(other.escopo).toBe(opened.escopo);
    await vi.advanceTimersByTimeAsync(SAVE_MS * 2);
    const k = opened.escopo as Kanban;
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
    opened.soltar();
    expect(l.saved).toHaveLength(1); // another view still holds it
    other.soltar();
    await vi.advanceTimersByTimeAsync(0);
    expect(l.saved).toHaveLength(2);
    expect(readBack(l.saved[1]).lanes()).toHaveLength(4);
    // Opened again soon after: the same document, not read again.
    const again = source.abrir("kanban0001");
    expect(again.escopo).toBe(k);
    again.soltar();
    await vi.advanceTimersByTimeAsync(RELEASED_MS);
    expect(source.abrir("kanban0001").escopo).not.toBe(k);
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
    const opened = source.abrir("kanban0004");
    (opened.escopo as Kanban).addColumn("Nova");
    await vi.advanceTimersByTimeAsync(SAVE_MS * 2);
    expect(l.saved).toHaveLength(0);
    releaseRead();
    await vi.advanceTimersByTimeAsync(SAVE_MS);
    expect(l.saved).toHaveLength(1);
    expect(readBack(l.saved[0]).lanes().map((r) => r.title).sort()).toEqual(["Guardada", "Nova"]);
    opened.soltar();
  });

  it("logs a failed save, and reuses the projects' people for a minute", async () => {
    const l = fakeBackend();
    l.failSaves = true;
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const source = localKanbanSource(l.backend);
    const opened = source.abrir("kanban0002");
    (opened.escopo as Kanban).addColumn("A");
    await vi.advanceTimersByTimeAsync(SAVE_MS);
    expect(warn).toHaveBeenCalledWith("[kanban] não gravou:", "interno");
    warn.mockRestore();
    opened.soltar();

    expect(await source.pessoas()).toEqual([
      { email: "ana@zel.app", name: "Ana" },
      { email: "bruno@zel.app", name: "Bruno" },
      { email: "carla@zel.app", name: "" },
    ]);
    await source.pessoas();
    expect(l.projectRequests).toBe(1);
    await vi.advanceTimersByTimeAsync(PEOPLE_FRESH_MS);
    await source.pessoas();
    expect(l.projectRequests).toBe(2);
  });
});

describe("kanbans in a shared note", () => {
  it("live in the note's document under their id, and orphans are cleared with their files", () => {
    const doc = new Y.Doc();
    const source = sharedNoteSource(doc, null, "m1", async () => []);
    const live = source.abrir("vivo0001").escopo as Kanban;
    const orphan = source.abrir("orfao001").escopo as Kanban;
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
    const { unmount } = render(<kanbanComponents.KanbanDaNota documentId="kanban0003" fonte={source} aoCopiar={(c) => copies.push(c)} acoes={null} />);
    const k = source.abrir("kanban0003").escopo as Kanban;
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
    const { EditorDeNota } = await import("../../noteEditor/EditorDeNota");
    const { screen, waitFor } = await import("@testing-library/react");
    const l = fakeBackend();
    const source = localKanbanSource(l.backend);
    const texts: string[] = [];
    render(<EditorDeNota valor={"Pauta\n```kanban\n## A fazer\n- [ ] Escrever\n```\n"} onChange={(t) => texts.push(t)} componentes={kanbanComponents} fonteDeKanban={source} />);
    await waitFor(() => expect(texts.at(-1)).toMatch(/```kanban\nid: [A-Za-z0-9]{8,64}\n## A fazer\n- \[ \] Escrever\n```/));
    await waitFor(() => expect(screen.getByTestId("kanban-da-nota")).toBeInTheDocument());
    expect(screen.getAllByTestId("cartao").map((c) => c.getAttribute("aria-label"))).toEqual(["Escrever"]);
    await waitFor(() => expect(l.saved.length).toBeGreaterThan(0));
    expect(readBack(l.saved.at(-1)!).lanes().map((r) => r.title)).toEqual(["A fazer"]);
  });
});
