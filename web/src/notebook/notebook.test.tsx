import { EditorView } from "@codemirror/view";
import * as Tooltip from "@radix-ui/react-tooltip";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { RouterProvider, useRouter } from "../shell/router";
import { routeKey } from "../shell/routes";
import { answer, calls, emit } from "../test/fakeBridge";
import { NotesColumn, referenceRoute } from "./NotesColumn";
import { mostRecent, NotesHome } from "./NotesHome";
import { NotePage } from "./NotePage";
import { parseReference } from "./references";
import { SAVE_AFTER_MS } from "./noteSaver";
import { compareNotes } from "./useNotebookTree";

const note = (id: string, title: string, createdAtMs = 0, updatedAtMs = 0, folderId: string | null = null) => ({
  id,
  folderId,
  title,
  createdAtMs,
  updatedAtMs,
});

function RouteProbe() {
  const { route } = useRouter();
  return <output data-testid="rota">{routeKey(route)}</output>;
}

async function settle() {
  await act(async () => {
    for (let i = 0; i < 5; i++) await Promise.resolve();
  });
}

const commands = (nome: string) => calls.filter((c) => c.command === nome).map((c) => c.args);

beforeEach(() => {
  calls.length = 0;
  localStorage.clear();
});
afterEach(() => vi.useRealTimers());

describe("references", () => {
  it.each([
    ["privada:m-1", { kind: "reuniao", noteKind: "privada", meetingId: "m-1" }],
    ["compartilhada:cal:2026:abc", { kind: "reuniao", noteKind: "compartilhada", meetingId: "cal:2026:abc" }],
    ["outra:coisa", { kind: "nota", noteId: "outra:coisa" }],
    ["3f2b8c1e-0000-4000-8000-000000000000", { kind: "nota", noteId: "3f2b8c1e-0000-4000-8000-000000000000" }],
  ])("%s", (id, ref) => {
    expect(parseReference(id)).toEqual(ref);
  });
  it("opens a meeting note whose id holds colons", () => {
    expect(referenceRoute("privada:a:b")).toEqual({ kind: "meetingNote", meetingId: "a:b", noteKind: "privada" });
  });
});

describe("the notebook's order and recent notes", () => {
  it("puts untitled notes first, newest created first, then titles as people read them", () => {
    const notes = [note("t10", "Nota 10"), note("u1", "", 1), note("t9", "nota 9"), note("u2", "", 2), note("e", "Édito")];
    expect([...notes].sort(compareNotes).map((n) => n.id)).toEqual(["u2", "u1", "e", "t9", "t10"]);
  });
  it("keeps the 8 latest changes, newest first", () => {
    const notes = Array.from({ length: 10_000 }, (_, i) => note(`n${i}`, "", 0, (i * 7919) % 10_007));
    const expected = [...notes].sort((a, b) => b.updatedAtMs - a.updatedAtMs).slice(0, 8);
    expect(mostRecent(notes, 8)).toEqual(expected);
  });
});

describe("NotePage", () => {
  function open(body = "texto") {
    answer("notebook_tree", { folders: [{ id: "f", parentId: null, name: "Projetos", createdAtMs: 0, updatedAtMs: 0 }], notes: [note("n1", "Plano", 0, 0, "f")] });
    answer("notebook_get", { id: "n1", folderId: "f", title: "Plano", body, createdAtMs: 0, updatedAtMs: 0 });
    answer("notebook_save_body", null);
    answer("notebook_rename_note", null);
    return render(
      <RouterProvider>
        <NotePage noteId="n1" />
      </RouterProvider>,
    );
  }

  it("writes one body save and one title rename for edits within 500 ms", async () => {
    vi.useFakeTimers();
    open();
    await settle();
    expect(screen.getAllByTestId("migalha").map((m) => m.textContent)).toEqual(["Projetos"]);
    const title = screen.getByTestId("titulo-da-nota");
    fireEvent.change(title, { target: { value: "Plano A" } });
    fireEvent.change(title, { target: { value: "Plano B " } });
    const editor = EditorView.findFromDOM(document.querySelector<HTMLElement>(".cm-editor")!)!;
    act(() => editor.dispatch({ changes: { from: 0, insert: "1 " } }));
    act(() => editor.dispatch({ changes: { from: 0, insert: "0 " } }));
    act(() => vi.advanceTimersByTime(SAVE_AFTER_MS - 1));
    expect(commands("notebook_rename_note")).toEqual([]);
    act(() => vi.advanceTimersByTime(1));
    // The body first, then the title, each once, the title sent without waiting for the body.
    expect(calls.filter((c) => c.command.startsWith("notebook_") && c.command !== "notebook_get" && c.command !== "notebook_tree")).toEqual([
      { command: "notebook_save_body", args: { id: "n1", body: "0 1 texto" } },
      { command: "notebook_rename_note", args: { id: "n1", title: "Plano B " } },
    ]);
    // Leaving the field writes nothing more: nothing changed since.
    fireEvent.blur(title);
    expect(commands("notebook_rename_note")).toHaveLength(1);
  });

  it("writes a title typed just before the page closes", async () => {
    vi.useFakeTimers();
    const { unmount } = open();
    await settle();
    fireEvent.change(screen.getByTestId("titulo-da-nota"), { target: { value: "Novo" } });
    act(() => vi.advanceTimersByTime(100));
    unmount();
    expect(commands("notebook_rename_note")).toEqual([{ id: "n1", title: "Novo" }]);
    expect(commands("notebook_save_body")).toEqual([]); // the body did not change
  });

  it("writes at once on Enter in the title, and shows the gone view for a missing note", async () => {
    open();
    await settle();
    const title = screen.getByTestId("titulo-da-nota");
    fireEvent.change(title, { target: { value: "Já" } });
    fireEvent.keyDown(title, { key: "Enter" });
    expect(commands("notebook_rename_note")).toEqual([{ id: "n1", title: "Já" }]);

    answer("notebook_get", () => {
      throw "not_found";
    });
    render(
      <RouterProvider>
        <NotePage noteId="sumiu" />
      </RouterProvider>,
    );
    await settle();
    expect(screen.getByTestId("nota-sumida")).toHaveTextContent("This note no longer exists.");
  });
});

describe("NotesColumn", () => {
  function prepare() {
    answer("notebook_tree", { folders: [], notes: [note("n1", "Ideias", 0, 5)] });
    answer("meeting_notes_index", [
      { meetingId: "m:1", title: "Kickoff", startedAtMs: Date.UTC(2026, 2, 1), private: true, shared: true },
      { meetingId: "m2", title: "", startedAtMs: Date.UTC(2026, 1, 1), private: true, shared: false },
    ]);
    answer("notebook_create_note", "nova-id");
  }

  function renderNotes() {
    return render(
      <RouterProvider initial={undefined}>
        <Tooltip.Provider>
          <GoToNotes />
          <NotesColumn />
          <RouteProbe />
        </Tooltip.Provider>
      </RouterProvider>,
    );
  }
  function GoToNotes() {
    const { activeModule, switchModule } = useRouter();
    return (
      <button type="button" data-testid="trocar" onClick={() => switchModule(activeModule === "notes" ? "meetings" : "notes")}>
        {activeModule}
      </button>
    );
  }

  it("lists the meetings' notes in collapsed groups each time the module is entered, and opens them", async () => {
    prepare();
    renderNotes();
    fireEvent.click(screen.getByTestId("trocar"));
    await settle();
    const groups = screen.getAllByTestId("grupo-de-reuniao");
    expect(groups.map((g) => g.textContent)).toEqual(["Private2", "Shared1"]);
    expect(screen.queryAllByTestId("nota-de-reuniao")).toEqual([]);
    fireEvent.click(groups[0]);
    expect(screen.getAllByTestId("nota-de-reuniao").map((n) => n.getAttribute("data-id"))).toEqual(["privada:m:1", "privada:m2"]);
    expect(screen.getAllByTestId("nota-de-reuniao")[1]).toHaveTextContent("Untitled meeting");
    fireEvent.click(screen.getAllByTestId("nota-de-reuniao")[0]);
    expect(screen.getByTestId("rota")).toHaveTextContent("meetingNote:privada:m:1");
    // Leaving and entering again closes the groups.
    fireEvent.click(screen.getByTestId("trocar"));
    fireEvent.click(screen.getByTestId("trocar"));
    await settle();
    expect(screen.queryAllByTestId("nota-de-reuniao")).toEqual([]);
  });

  it("drops an index reply that arrives after the module changed, and refetches on meetings:changed", async () => {
    prepare();
    let reply: (v: unknown) => void = () => undefined;
    answer("meeting_notes_index", () => new Promise((r) => (reply = r)));
    renderNotes();
    fireEvent.click(screen.getByTestId("trocar"));
    fireEvent.click(screen.getByTestId("trocar")); // away before the answer
    await act(async () => reply([{ meetingId: "m", title: "Velha", startedAtMs: 0, private: true, shared: false }]));
    expect(screen.queryByTestId("notas-das-reunioes")).toBeNull();
    answer("meeting_notes_index", [{ meetingId: "m", title: "Nova", startedAtMs: 0, private: false, shared: true }]);
    await act(async () => emit("meetings:changed"));
    await settle();
    expect(screen.getAllByTestId("grupo-de-reuniao").map((g) => g.textContent)).toEqual(["Shared1"]);
  });

  it("creates a note at the top and opens it for its title; reloads the tree on notebook:changed", async () => {
    prepare();
    renderNotes();
    fireEvent.click(screen.getByTestId("trocar"));
    await settle();
    expect(screen.getByText("My notes")).toBeInTheDocument();
    fireEvent.click(screen.getByTestId("coluna-novo"));
    await settle();
    expect(commands("notebook_create_note")).toEqual([{ folderId: null, title: null }]);
    expect(screen.getByTestId("rota")).toHaveTextContent("note:nova-id");
    answer("notebook_tree", { folders: [], notes: [note("n1", "Ideias", 0, 5), note("nova-id", "", 9, 9)] });
    await act(async () => emit("notebook:changed"));
    await settle();
    expect(document.querySelectorAll("[data-testid=item]")).toHaveLength(2);
  });

  it("shares one tree between the column and the home: one load when both open, one per notebook:changed", async () => {
    prepare();
    render(
      <RouterProvider initial={undefined}>
        <Tooltip.Provider>
          <GoToNotes />
          <NotesColumn />
          <NotesHome />
        </Tooltip.Provider>
      </RouterProvider>,
    );
    fireEvent.click(screen.getByTestId("trocar"));
    await settle();
    expect(commands("notebook_tree")).toHaveLength(1);
    expect(screen.getAllByText("Ideias").length).toBeGreaterThan(0);
    answer("notebook_tree", { folders: [], notes: [note("n1", "Ideias", 0, 5), note("n2", "Plano", 1, 1)] });
    await act(async () => emit("notebook:changed"));
    await settle();
    expect(commands("notebook_tree")).toHaveLength(2);
    expect(screen.getAllByText("Plano").length).toBeGreaterThan(0);
  });
});
