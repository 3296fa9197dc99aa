import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { NotebookNote, Folder } from "../../generated/commands";
import { RouterProvider, useRouter } from "../../shell/router";
import { routeKey } from "../../shell/routes";
import { answer, calls, emit, fail } from "../../test/fakeBridge";
import { splitProposals, type Proposal } from "./blocks";
import { CARD_STATES_KEY, writeCardState, readCardStates } from "./cardStates";
import { resolveFolderPath } from "./folderPath";
import { NoteProposal } from "./NoteProposal";
import { ChatAnswer } from "../ChatAnswer";

// A notebook in memory behind the notebook commands.
function fakeNotebook(initialFolders: Folder[] = [], initialNotes: NotebookNote[] = []) {
  const folders = [...initialFolders];
  const notes = new Map(initialNotes.map((n) => [n.id, { ...n }]));
  let seq = 0;
  const find = (id: unknown) => {
    const n = notes.get(String(id));
    if (!n) throw "not_found";
    return n;
  };
  const changed = () => void emit("notebook:changed");
  type Args = Record<string, unknown>;
  answer("notebook_tree", () => ({ folders: [...folders], notes: [...notes.values()].map(({ body: _b, ...item }) => item) }));
  answer("notebook_get", ({ id }: Args) => ({ ...find(id) }));
  answer("notebook_create_folder", ({ parentId, name }: Args) => {
    const id = `f${++seq}`;
    folders.push(folder(id, String(name), (parentId as string | null) ?? null));
    changed();
    return id;
  });
  answer("notebook_create_note", ({ folderId, title }: Args) => {
    const id = `n${++seq}`;
    notes.set(id, { id, folderId: (folderId as string | null) ?? null, title: String(title ?? "").trim(), body: "", createdAtMs: 0, updatedAtMs: 0 });
    changed();
    return id;
  });
  answer("notebook_save_body", ({ id, body }: Args) => {
    find(id).body = String(body);
    return null;
  });
  answer("notebook_rename_note", ({ id, title }: Args) => {
    find(id).title = String(title).trim();
    changed();
    return null;
  });
  answer("notebook_delete_note", ({ id }: Args) => {
    find(id);
    notes.delete(String(id));
    changed();
    return null;
  });
  return { folders, notes };
}

const note = (id: string, title: string, body: string): NotebookNote => ({ id, folderId: null, title, body, createdAtMs: 0, updatedAtMs: 0 });
const folder = (id: string, name: string, parentId: string | null = null): Folder => ({ id, parentId, name, createdAtMs: 0, updatedAtMs: 0 });
const proposal = (p: Partial<Proposal>): Proposal => ({ action: "criar", id: null, title: "", folder: "", content: "", ...p });

function RouteProbe() {
  const { route } = useRouter();
  return <output data-testid="rota">{routeKey(route)}</output>;
}

function show(p: Proposal, key = "m1:0") {
  return render(
    <RouterProvider>
      <NoteProposal proposal={p} cardKey={key} />
      <RouteProbe />
    </RouterProvider>,
  );
}

async function settle() {
  await act(async () => {
    for (let i = 0; i < 10; i++) await Promise.resolve();
  });
}

const button = (name: string) => screen.getByRole("button", { name });
const clicar = async (name: string) => {
  fireEvent.click(button(name));
  await settle();
};
const changes = () => calls.filter((c) => !["notebook_tree", "notebook_get"].includes(c.command));

let notice: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  notice = vi.spyOn(console, "warn").mockImplementation(() => undefined);
});
afterEach(() => notice.mockRestore());

describe("folder paths", () => {
  const clients = [folder("c", "Clientes"), folder("a", "Ácme", "c"), folder("o", "Outros")];

  it.each([
    ["clientes › acme", "in clientes › acme"],
    [" Clientes/ÁCME > ", "in Clientes › ÁCME"],
    ["Clientes / Beta", "in Clientes › Beta · new folder"],
    ["Acme", "in Acme · new folder"],
    [" / ", "no folder"],
  ])("%j shows %j", async (path, line) => {
    fakeNotebook(clients);
    show(proposal({ folder: path }));
    await settle();
    expect(screen.getByTestId("proposta-pasta").textContent).toBe(line);
  });

  it("takes the folders that exist, creates the rest as written, and reads the tree once", async () => {
    const { folders } = fakeNotebook(clients);
    expect(await resolveFolderPath(["clientes", "ACME", "Novo", "Sub"])).toBe("f2");
    expect(folders.slice(3)).toEqual([folder("f1", "Novo", "a"), folder("f2", "Sub", "f1")]);
    expect(calls.filter((c) => c.command === "notebook_tree")).toHaveLength(1);
    expect(await resolveFolderPath([])).toBeNull();
  });

  it("applying 'Clientes / Beta' creates Beta inside Clientes and the note in it", async () => {
    const { folders, notes } = fakeNotebook(clients);
    show(proposal({ title: "Decisões", folder: "Clientes / Beta", content: "# Decisões\n- sim" }));
    await settle();
    await clicar("Create");
    expect(folders.at(-1)).toEqual(folder("f1", "Beta", "c"));
    expect(notes.get("n2")).toMatchObject({ folderId: "f1", title: "Decisões", body: "# Decisões\n- sim" });
    // The tree reloaded on the change: the folder is no longer new.
    expect(screen.getByTestId("proposta-pasta")).toHaveTextContent(/^in Clientes › Beta$/);
  });
});

describe("a creation card", () => {
  const createProposal = proposal({ title: "Ata", content: "Texto **forte**\n<img src=x onerror=alert(1)>\n\n![mapa](https://exemplo.test/mapa.png)" });

  it("shows the text as AI text on request, applies, opens, survives a reload and undoes", async () => {
    const { notes } = fakeNotebook();
    const { unmount } = show(createProposal);
    await settle();
    expect(screen.getByTestId("proposta-titulo")).toHaveTextContent("Ata");
    expect(screen.getByTestId("proposta-pasta")).toHaveTextContent("no folder");
    await clicar("Show the text");
    const text = screen.getByTestId("proposta-texto");
    expect(within(text).getByText("forte").tagName).toBe("STRONG");
    // Raw HTML is never rendered, and an outside image waits for a click.
    expect(text.querySelector("img")).toBeNull();
    await clicar("Hide the text");
    expect(screen.queryByTestId("proposta-texto")).toBeNull();

    await clicar("Create");
    expect(changes()).toEqual([
      { command: "notebook_create_note", args: { folderId: null, title: "Ata" } },
      { command: "notebook_save_body", args: { id: "n1", body: createProposal.content } },
    ]);
    expect(screen.getByTestId("proposta-aplicada")).toHaveTextContent("Created");
    expect(readCardStates()).toEqual({ "m1:0": { state: "aplicada", noteId: "n1" } });

    unmount();
    show(createProposal);
    await settle();
    expect(screen.getByTestId("proposta")).toHaveAttribute("data-state", "aplicada");
    await clicar("Open");
    expect(screen.getByTestId("rota")).toHaveTextContent("note:n1");

    await clicar("Undo");
    expect(notes.has("n1")).toBe(false);
    expect(readCardStates()).toEqual({});
    expect(button("Create")).toBeEnabled();
  });

  it("discards, stays discarded after a reload, and opens again on Show again", async () => {
    fakeNotebook();
    const { unmount } = show(createProposal);
    await settle();
    await clicar("Discard");
    unmount();
    show(createProposal);
    await settle();
    expect(screen.getByText("Discarded")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Create" })).toBeNull();
    await clicar("Show again");
    expect(button("Create")).toBeEnabled();
    expect(readCardStates()).toEqual({});
    expect(changes()).toEqual([]);
  });

  it("reports a failed step until the next attempt, keeps what was done, and stores nothing", async () => {
    const { notes } = fakeNotebook();
    fail("notebook_save_body", "storage");
    show(createProposal);
    await settle();
    await clicar("Create");
    expect(screen.getByRole("alert")).toHaveTextContent("Could not apply it. Try again.");
    expect(notice).toHaveBeenCalledWith("[chat] proposta de anotação falhou:", "storage");
    expect(notes.has("n1")).toBe(true); // the created note stays
    expect(readCardStates()).toEqual({});
    answer("notebook_save_body", null);
    fireEvent.click(button("Create"));
    expect(screen.queryByRole("alert")).toBeNull();
    await settle();
    expect(readCardStates()).toEqual({ "m1:0": { state: "aplicada", noteId: "n2" } });
  });

  it("asks before undoing when the note was edited since, and keeps it when told to", async () => {
    const { notes } = fakeNotebook();
    show(createProposal);
    await settle();
    await clicar("Create");
    notes.get("n1")!.body += "\nminha linha";
    await clicar("Undo");
    const dialog = screen.getByRole("dialog");
    expect(dialog).toHaveTextContent("The note changed since it was applied");
    fireEvent.click(within(dialog).getByRole("button", { name: "Keep it" }));
    await settle();
    expect(notes.has("n1")).toBe(true);
    expect(screen.getByTestId("proposta")).toHaveAttribute("data-state", "aplicada");

    // A renamed note asks too; undoing anyway deletes it.
    notes.get("n1")!.body = createProposal.content;
    notes.get("n1")!.title = "Outro nome";
    await clicar("Undo");
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Undo anyway" }));
    await settle();
    expect(notes.has("n1")).toBe(false);
    expect(readCardStates()).toEqual({});
  });
});

describe("an update card", () => {
  const updateProposal = proposal({ action: "atualizar", id: "n7", title: "Plano B", content: "um\ndois\nTRÊS" });

  it("shows the rename and the diff, applies, and undoes to the old body and title", async () => {
    const { notes } = fakeNotebook([], [note("n7", "Plano", "um\ndois\ntrês")]);
    show(updateProposal);
    await settle();
    expect(screen.getByText("Currently named «Plano»")).toBeInTheDocument();
    const diff = screen.getByTestId("proposta-diff");
    expect([...diff.children].map((l) => l.textContent)).toEqual(["  um", "  dois", "− três", "+ TRÊS"]);
    expect(diff.querySelector('[data-line="removida"]')).toHaveClass("line-through");

    await clicar("Apply");
    expect(changes()).toEqual([
      { command: "notebook_save_body", args: { id: "n7", body: "um\ndois\nTRÊS" } },
      { command: "notebook_rename_note", args: { id: "n7", title: "Plano B" } },
    ]);
    expect(readCardStates()["m1:0"]).toEqual({ state: "aplicada", noteId: "n7", previous: { title: "Plano", body: "um\ndois\ntrês" } });
    expect(screen.getByTestId("proposta-aplicada")).toHaveTextContent("Updated");
    expect(screen.queryByTestId("proposta-diff")).toBeNull();

    calls.length = 0;
    await clicar("Undo");
    expect(changes()).toEqual([
      { command: "notebook_save_body", args: { id: "n7", body: "um\ndois\ntrês" } },
      { command: "notebook_rename_note", args: { id: "n7", title: "Plano" } },
    ]);
    expect(notes.get("n7")).toMatchObject({ title: "Plano", body: "um\ndois\ntrês" });
    expect(screen.getByTestId("proposta-diff")).toBeInTheDocument();
  });

  it("asks before undoing over later edits of the body", async () => {
    const { notes } = fakeNotebook([], [note("n7", "Plano", "velho")]);
    show(proposal({ action: "atualizar", id: "n7", content: "novo" }));
    await settle();
    await clicar("Apply");
    expect(changes().map((c) => c.command)).toEqual(["notebook_save_body"]); // same title: no rename
    notes.get("n7")!.body = "novo, e editado";
    calls.length = 0;
    await clicar("Undo");
    expect(screen.getByRole("dialog")).toHaveTextContent("Undoing now throws those edits away");
    expect(changes()).toEqual([]);
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Undo anyway" }));
    await settle();
    expect(notes.get("n7")).toMatchObject({ title: "Plano", body: "velho" });
  });

  it.each([
    ["the same text and no title", proposal({ action: "atualizar", id: "n7", content: "igual\n" }), "The proposed text is the same as the current one."],
    ["the same text and title", proposal({ action: "atualizar", id: "n7", title: "Plano", content: "igual\n" }), "The proposed text is the same as the current one."],
    ["a missing note", proposal({ action: "atualizar", id: "sumiu", content: "x" }), "This note no longer exists."],
    ["no id", proposal({ action: "atualizar", content: "x" }), "This note no longer exists."],
  ])("cannot be applied with %s", async (_nome, p, text) => {
    fakeNotebook([], [note("n7", "Plano", "igual\n")]);
    show(p);
    await settle();
    expect(screen.getByText(text)).toBeInTheDocument();
    expect(button("Apply")).toBeDisabled();
  });

  it("offers a title change alone, and shows the note's title when the proposal has none", async () => {
    fakeNotebook([], [note("n7", "Plano", "igual")]);
    const { unmount } = show(proposal({ action: "atualizar", id: "n7", title: "Novo", content: "igual" }));
    await settle();
    expect(button("Apply")).toBeEnabled();
    expect(screen.queryByTestId("proposta-diff")).not.toBeNull();
    unmount();
    show(proposal({ action: "atualizar", id: "n7", content: "outro" }));
    await settle();
    expect(screen.getByTestId("proposta-titulo")).toHaveTextContent("Plano");
  });
});

describe("stored card states", () => {
  it.each([
    ["not JSON", "{oops"],
    ["an array", "[1]"],
    ["a null", "null"],
  ])("read %s as no states", (_nome, value) => {
    localStorage.setItem(CARD_STATES_KEY, value);
    expect(readCardStates()).toEqual({});
  });

  it("drops unreadable entries, keeps the others and writes the whole object", () => {
    localStorage.setItem(
      CARD_STATES_KEY,
      JSON.stringify({ a: { "estado": "descartada" }, b: { "estado": "aplicada" }, c: 7, d: { "estado": "aplicada", "notaId": "n", "anterior": { "titulo": 1 } } }),
    );
    writeCardState("e:1", { state: "aplicada", noteId: "n9", previous: { title: "T", body: "C" } });
    expect(JSON.parse(localStorage.getItem(CARD_STATES_KEY)!)).toEqual({
      a: { "estado": "descartada" },
      "e:1": { "estado": "aplicada", "notaId": "n9", "anterior": { "titulo": "T", "corpo": "C" } },
    });
    writeCardState("a", null);
    expect(Object.keys(readCardStates())).toEqual(["e:1"]);
  });

  it("opens a card whose stored entry cannot be read", async () => {
    fakeNotebook();
    localStorage.setItem(CARD_STATES_KEY, JSON.stringify({ "m1:0": { "estado": "aplicada" } }));
    show(proposal({ title: "X" }));
    await settle();
    expect(button("Create")).toBeEnabled();
  });
});

describe("a proposal from an answer", () => {
  it("never applies by itself: reading and showing it changes nothing", async () => {
    fakeNotebook([], [note("n7", "Plano", "a")]);
    const segments = splitProposals("`````zel-anotacao\nacao: atualizar\nid: n7\n---\n[x](javascript:alert(1))\n`````");
    const [segment] = segments;
    if (segment.kind !== "proposta") throw new Error("sem proposta");
    show(segment.proposal);
    await waitFor(() => expect(screen.getByTestId("proposta-diff")).toBeInTheDocument());
    expect(changes()).toEqual([]);
  });
});

describe("ChatAnswer", () => {
  const F = "`````";
  const answer = `Antes\n\n${F}zel-anotacao\ntitulo: Um\n---\num\n${F}\nMeio\n${F}zel-anotacao\ntitulo: Dois\n---\ndois\n${F}\nDepois`;

  it("draws a stored answer's proposals as cards keyed by message and block, between its text", async () => {
    fakeNotebook();
    writeCardState("42:1", { state: "descartada" });
    render(
      <RouterProvider>
        <ChatAnswer text={answer} messageId={42} />
      </RouterProvider>,
    );
    await settle();
    const parts = screen.getByTestId("resposta").children;
    expect([...parts].map((p) => p.getAttribute("data-testid"))).toEqual(["markdown-ia", "proposta", "markdown-ia", "proposta", "markdown-ia"]);
    expect(screen.getAllByTestId("proposta").map((c) => c.getAttribute("data-state"))).toEqual(["aberta", "descartada"]);
  });

  it.each([
    ["while streaming", answer, true, 2],
    ["for a block still arriving", `Antes\n${F}zel-anotacao\ntitulo: Um\n---\nmeio texto`, false, 1],
  ])("shows the preparing box %s", async (_nome, text, streaming, boxes) => {
    fakeNotebook();
    render(
      <RouterProvider>
        <ChatAnswer text={text} messageId={streaming ? undefined : 42} streaming={streaming} />
      </RouterProvider>,
    );
    await settle();
    expect(screen.getAllByTestId("proposta-preparando")).toHaveLength(boxes);
    expect(screen.getAllByTestId("proposta-preparando")[0]).toHaveTextContent("Preparing the note proposal…");
    expect(screen.queryByTestId("proposta")).toBeNull();
    expect(screen.queryByText(/meio texto/)).toBeNull();
  });
});
