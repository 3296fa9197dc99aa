import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { NotebookNote, Pasta } from "../../generated/commands";
import { RouterProvider, useRouter } from "../../shell/router";
import { routeKey } from "../../shell/routes";
import { answer, calls, emit, fail } from "../../test/fakeBridge";
import { separarPropostas, type Proposta } from "./blocks";
import { CHAVE_DOS_ESTADOS, gravarEstado, lerEstados } from "./cardStates";
import { resolverCaminhoDePastas } from "./folderPath";
import { PropostaDeAnotacao } from "./PropostaDeAnotacao";
import { RespostaDoChat } from "../RespostaDoChat";

// A notebook in memory behind the notebook commands.
function caderno(pastas: Pasta[] = [], notas: NotebookNote[] = []) {
  const folders = [...pastas];
  const notes = new Map(notas.map((n) => [n.id, { ...n }]));
  let seq = 0;
  const achar = (id: unknown) => {
    const n = notes.get(String(id));
    if (!n) throw "not_found";
    return n;
  };
  const mudou = () => void emit("notebook:changed");
  type Args = Record<string, unknown>;
  answer("notebook_tree", () => ({ folders: [...folders], notes: [...notes.values()].map(({ body: _b, ...item }) => item) }));
  answer("notebook_get", ({ id }: Args) => ({ ...achar(id) }));
  answer("notebook_create_folder", ({ parentId, name }: Args) => {
    const id = `f${++seq}`;
    folders.push(pasta(id, String(name), (parentId as string | null) ?? null));
    mudou();
    return id;
  });
  answer("notebook_create_note", ({ folderId, title }: Args) => {
    const id = `n${++seq}`;
    notes.set(id, { id, folderId: (folderId as string | null) ?? null, title: String(title ?? "").trim(), body: "", createdAtMs: 0, updatedAtMs: 0 });
    mudou();
    return id;
  });
  answer("notebook_save_body", ({ id, body }: Args) => {
    achar(id).body = String(body);
    return null;
  });
  answer("notebook_rename_note", ({ id, title }: Args) => {
    achar(id).title = String(title).trim();
    mudou();
    return null;
  });
  answer("notebook_delete_note", ({ id }: Args) => {
    achar(id);
    notes.delete(String(id));
    mudou();
    return null;
  });
  return { folders, notes };
}

const nota = (id: string, title: string, body: string): NotebookNote => ({ id, folderId: null, title, body, createdAtMs: 0, updatedAtMs: 0 });
const pasta = (id: string, name: string, parentId: string | null = null): Pasta => ({ id, parentId, name, createdAtMs: 0, updatedAtMs: 0 });
const proposta = (p: Partial<Proposta>): Proposta => ({ acao: "criar", id: null, titulo: "", pasta: "", conteudo: "", ...p });

function Rota() {
  const { route } = useRouter();
  return <output data-testid="rota">{routeKey(route)}</output>;
}

function mostrar(p: Proposta, chave = "m1:0") {
  return render(
    <RouterProvider>
      <PropostaDeAnotacao proposta={p} chave={chave} />
      <Rota />
    </RouterProvider>,
  );
}

async function settle() {
  await act(async () => {
    for (let i = 0; i < 10; i++) await Promise.resolve();
  });
}

const botao = (nome: string) => screen.getByRole("button", { name: nome });
const clicar = async (nome: string) => {
  fireEvent.click(botao(nome));
  await settle();
};
const mudancas = () => calls.filter((c) => !["notebook_tree", "notebook_get"].includes(c.command));

let aviso: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  aviso = vi.spyOn(console, "warn").mockImplementation(() => undefined);
});
afterEach(() => aviso.mockRestore());

describe("folder paths", () => {
  const clientes = [pasta("c", "Clientes"), pasta("a", "Ácme", "c"), pasta("o", "Outros")];

  it.each([
    ["clientes › acme", "in clientes › acme"],
    [" Clientes/ÁCME > ", "in Clientes › ÁCME"],
    ["Clientes / Beta", "in Clientes › Beta · new folder"],
    ["Acme", "in Acme · new folder"],
    [" / ", "no folder"],
  ])("%j shows %j", async (caminho, linha) => {
    caderno(clientes);
    mostrar(proposta({ pasta: caminho }));
    await settle();
    expect(screen.getByTestId("proposta-pasta").textContent).toBe(linha);
  });

  it("takes the folders that exist, creates the rest as written, and reads the tree once", async () => {
    const { folders } = caderno(clientes);
    expect(await resolverCaminhoDePastas(["clientes", "ACME", "Novo", "Sub"])).toBe("f2");
    expect(folders.slice(3)).toEqual([pasta("f1", "Novo", "a"), pasta("f2", "Sub", "f1")]);
    expect(calls.filter((c) => c.command === "notebook_tree")).toHaveLength(1);
    expect(await resolverCaminhoDePastas([])).toBeNull();
  });

  it("applying 'Clientes / Beta' creates Beta inside Clientes and the note in it", async () => {
    const { folders, notes } = caderno(clientes);
    mostrar(proposta({ titulo: "Decisões", pasta: "Clientes / Beta", conteudo: "# Decisões\n- sim" }));
    await settle();
    await clicar("Create");
    expect(folders.at(-1)).toEqual(pasta("f1", "Beta", "c"));
    expect(notes.get("n2")).toMatchObject({ folderId: "f1", title: "Decisões", body: "# Decisões\n- sim" });
    // The tree reloaded on the change: the folder is no longer new.
    expect(screen.getByTestId("proposta-pasta")).toHaveTextContent(/^in Clientes › Beta$/);
  });
});

describe("a creation card", () => {
  const criacao = proposta({ titulo: "Ata", conteudo: "Texto **forte**\n<img src=x onerror=alert(1)>\n\n![mapa](https://exemplo.test/mapa.png)" });

  it("shows the text as AI text on request, applies, opens, survives a reload and undoes", async () => {
    const { notes } = caderno();
    const { unmount } = mostrar(criacao);
    await settle();
    expect(screen.getByTestId("proposta-titulo")).toHaveTextContent("Ata");
    expect(screen.getByTestId("proposta-pasta")).toHaveTextContent("no folder");
    await clicar("Show the text");
    const texto = screen.getByTestId("proposta-texto");
    expect(within(texto).getByText("forte").tagName).toBe("STRONG");
    // Raw HTML is never rendered, and an outside image waits for a click.
    expect(texto.querySelector("img")).toBeNull();
    await clicar("Hide the text");
    expect(screen.queryByTestId("proposta-texto")).toBeNull();

    await clicar("Create");
    expect(mudancas()).toEqual([
      { command: "notebook_create_note", args: { folderId: null, title: "Ata" } },
      { command: "notebook_save_body", args: { id: "n1", body: criacao.conteudo } },
    ]);
    expect(screen.getByTestId("proposta-aplicada")).toHaveTextContent("Created");
    expect(lerEstados()).toEqual({ "m1:0": { estado: "aplicada", notaId: "n1" } });

    unmount();
    mostrar(criacao);
    await settle();
    expect(screen.getByTestId("proposta")).toHaveAttribute("data-estado", "aplicada");
    await clicar("Open");
    expect(screen.getByTestId("rota")).toHaveTextContent("note:n1");

    await clicar("Undo");
    expect(notes.has("n1")).toBe(false);
    expect(lerEstados()).toEqual({});
    expect(botao("Create")).toBeEnabled();
  });

  it("discards, stays discarded after a reload, and opens again on Show again", async () => {
    caderno();
    const { unmount } = mostrar(criacao);
    await settle();
    await clicar("Discard");
    unmount();
    mostrar(criacao);
    await settle();
    expect(screen.getByText("Discarded")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Create" })).toBeNull();
    await clicar("Show again");
    expect(botao("Create")).toBeEnabled();
    expect(lerEstados()).toEqual({});
    expect(mudancas()).toEqual([]);
  });

  it("reports a failed step until the next attempt, keeps what was done, and stores nothing", async () => {
    const { notes } = caderno();
    fail("notebook_save_body", "storage");
    mostrar(criacao);
    await settle();
    await clicar("Create");
    expect(screen.getByRole("alert")).toHaveTextContent("Could not apply it. Try again.");
    expect(aviso).toHaveBeenCalledWith("[chat] proposta de anotação falhou:", "storage");
    expect(notes.has("n1")).toBe(true); // the created note stays
    expect(lerEstados()).toEqual({});
    answer("notebook_save_body", null);
    fireEvent.click(botao("Create"));
    expect(screen.queryByRole("alert")).toBeNull();
    await settle();
    expect(lerEstados()).toEqual({ "m1:0": { estado: "aplicada", notaId: "n2" } });
  });

  it("asks before undoing when the note was edited since, and keeps it when told to", async () => {
    const { notes } = caderno();
    mostrar(criacao);
    await settle();
    await clicar("Create");
    notes.get("n1")!.body += "\nminha linha";
    await clicar("Undo");
    const pergunta = screen.getByRole("dialog");
    expect(pergunta).toHaveTextContent("The note changed since it was applied");
    fireEvent.click(within(pergunta).getByRole("button", { name: "Keep it" }));
    await settle();
    expect(notes.has("n1")).toBe(true);
    expect(screen.getByTestId("proposta")).toHaveAttribute("data-estado", "aplicada");

    // A renamed note asks too; undoing anyway deletes it.
    notes.get("n1")!.body = criacao.conteudo;
    notes.get("n1")!.title = "Outro nome";
    await clicar("Undo");
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Undo anyway" }));
    await settle();
    expect(notes.has("n1")).toBe(false);
    expect(lerEstados()).toEqual({});
  });
});

describe("an update card", () => {
  const atualizacao = proposta({ acao: "atualizar", id: "n7", titulo: "Plano B", conteudo: "um\ndois\nTRÊS" });

  it("shows the rename and the diff, applies, and undoes to the old body and title", async () => {
    const { notes } = caderno([], [nota("n7", "Plano", "um\ndois\ntrês")]);
    mostrar(atualizacao);
    await settle();
    expect(screen.getByText("Currently named «Plano»")).toBeInTheDocument();
    const diff = screen.getByTestId("proposta-diff");
    expect([...diff.children].map((l) => l.textContent)).toEqual(["  um", "  dois", "− três", "+ TRÊS"]);
    expect(diff.querySelector('[data-linha="removida"]')).toHaveClass("line-through");

    await clicar("Apply");
    expect(mudancas()).toEqual([
      { command: "notebook_save_body", args: { id: "n7", body: "um\ndois\nTRÊS" } },
      { command: "notebook_rename_note", args: { id: "n7", title: "Plano B" } },
    ]);
    expect(lerEstados()["m1:0"]).toEqual({ estado: "aplicada", notaId: "n7", anterior: { titulo: "Plano", corpo: "um\ndois\ntrês" } });
    expect(screen.getByTestId("proposta-aplicada")).toHaveTextContent("Updated");
    expect(screen.queryByTestId("proposta-diff")).toBeNull();

    calls.length = 0;
    await clicar("Undo");
    expect(mudancas()).toEqual([
      { command: "notebook_save_body", args: { id: "n7", body: "um\ndois\ntrês" } },
      { command: "notebook_rename_note", args: { id: "n7", title: "Plano" } },
    ]);
    expect(notes.get("n7")).toMatchObject({ title: "Plano", body: "um\ndois\ntrês" });
    expect(screen.getByTestId("proposta-diff")).toBeInTheDocument();
  });

  it("asks before undoing over later edits of the body", async () => {
    const { notes } = caderno([], [nota("n7", "Plano", "velho")]);
    mostrar(proposta({ acao: "atualizar", id: "n7", conteudo: "novo" }));
    await settle();
    await clicar("Apply");
    expect(mudancas().map((c) => c.command)).toEqual(["notebook_save_body"]); // same title: no rename
    notes.get("n7")!.body = "novo, e editado";
    calls.length = 0;
    await clicar("Undo");
    expect(screen.getByRole("dialog")).toHaveTextContent("Undoing now throws those edits away");
    expect(mudancas()).toEqual([]);
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Undo anyway" }));
    await settle();
    expect(notes.get("n7")).toMatchObject({ title: "Plano", body: "velho" });
  });

  it.each([
    ["the same text and no title", proposta({ acao: "atualizar", id: "n7", conteudo: "igual\n" }), "The proposed text is the same as the current one."],
    ["the same text and title", proposta({ acao: "atualizar", id: "n7", titulo: "Plano", conteudo: "igual\n" }), "The proposed text is the same as the current one."],
    ["a missing note", proposta({ acao: "atualizar", id: "sumiu", conteudo: "x" }), "This note no longer exists."],
    ["no id", proposta({ acao: "atualizar", conteudo: "x" }), "This note no longer exists."],
  ])("cannot be applied with %s", async (_nome, p, texto) => {
    caderno([], [nota("n7", "Plano", "igual\n")]);
    mostrar(p);
    await settle();
    expect(screen.getByText(texto)).toBeInTheDocument();
    expect(botao("Apply")).toBeDisabled();
  });

  it("offers a title change alone, and shows the note's title when the proposal has none", async () => {
    caderno([], [nota("n7", "Plano", "igual")]);
    const { unmount } = mostrar(proposta({ acao: "atualizar", id: "n7", titulo: "Novo", conteudo: "igual" }));
    await settle();
    expect(botao("Apply")).toBeEnabled();
    expect(screen.queryByTestId("proposta-diff")).not.toBeNull();
    unmount();
    mostrar(proposta({ acao: "atualizar", id: "n7", conteudo: "outro" }));
    await settle();
    expect(screen.getByTestId("proposta-titulo")).toHaveTextContent("Plano");
  });
});

describe("stored card states", () => {
  it.each([
    ["not JSON", "{oops"],
    ["an array", "[1]"],
    ["a null", "null"],
  ])("read %s as no states", (_nome, valor) => {
    localStorage.setItem(CHAVE_DOS_ESTADOS, valor);
    expect(lerEstados()).toEqual({});
  });

  it("drops unreadable entries, keeps the others and writes the whole object", () => {
    localStorage.setItem(
      CHAVE_DOS_ESTADOS,
      JSON.stringify({ a: { estado: "descartada" }, b: { estado: "aplicada" }, c: 7, d: { estado: "aplicada", notaId: "n", anterior: { titulo: 1 } } }),
    );
    gravarEstado("e:1", { estado: "aplicada", notaId: "n9", anterior: { titulo: "T", corpo: "C" } });
    expect(JSON.parse(localStorage.getItem(CHAVE_DOS_ESTADOS)!)).toEqual({
      a: { estado: "descartada" },
      "e:1": { estado: "aplicada", notaId: "n9", anterior: { titulo: "T", corpo: "C" } },
    });
    gravarEstado("a", null);
    expect(Object.keys(lerEstados())).toEqual(["e:1"]);
  });

  it("opens a card whose stored entry cannot be read", async () => {
    caderno();
    localStorage.setItem(CHAVE_DOS_ESTADOS, JSON.stringify({ "m1:0": { estado: "aplicada" } }));
    mostrar(proposta({ titulo: "X" }));
    await settle();
    expect(botao("Create")).toBeEnabled();
  });
});

describe("a proposal from an answer", () => {
  it("never applies by itself: reading and showing it changes nothing", async () => {
    caderno([], [nota("n7", "Plano", "a")]);
    const segmentos = separarPropostas("`````zel-anotacao\nacao: atualizar\nid: n7\n---\n[x](javascript:alert(1))\n`````");
    const [segmento] = segmentos;
    if (segmento.tipo !== "proposta") throw new Error("sem proposta");
    mostrar(segmento.proposta);
    await waitFor(() => expect(screen.getByTestId("proposta-diff")).toBeInTheDocument());
    expect(mudancas()).toEqual([]);
  });
});

describe("RespostaDoChat", () => {
  const F = "`````";
  const resposta = `Antes\n\n${F}zel-anotacao\ntitulo: Um\n---\num\n${F}\nMeio\n${F}zel-anotacao\ntitulo: Dois\n---\ndois\n${F}\nDepois`;

  it("draws a stored answer's proposals as cards keyed by message and block, between its text", async () => {
    caderno();
    gravarEstado("42:1", { estado: "descartada" });
    render(
      <RouterProvider>
        <RespostaDoChat texto={resposta} mensagemId={42} />
      </RouterProvider>,
    );
    await settle();
    const partes = screen.getByTestId("resposta").children;
    expect([...partes].map((p) => p.getAttribute("data-testid"))).toEqual(["markdown-ia", "proposta", "markdown-ia", "proposta", "markdown-ia"]);
    expect(screen.getAllByTestId("proposta").map((c) => c.getAttribute("data-estado"))).toEqual(["aberta", "descartada"]);
  });

  it.each([
    ["while streaming", resposta, true, 2],
    ["for a block still arriving", `Antes\n${F}zel-anotacao\ntitulo: Um\n---\nmeio texto`, false, 1],
  ])("shows the preparing box %s", async (_nome, texto, streaming, caixas) => {
    caderno();
    render(
      <RouterProvider>
        <RespostaDoChat texto={texto} mensagemId={streaming ? undefined : 42} streaming={streaming} />
      </RouterProvider>,
    );
    await settle();
    expect(screen.getAllByTestId("proposta-preparando")).toHaveLength(caixas);
    expect(screen.getAllByTestId("proposta-preparando")[0]).toHaveTextContent("Preparing the note proposal…");
    expect(screen.queryByTestId("proposta")).toBeNull();
    expect(screen.queryByText(/meio texto/)).toBeNull();
  });
});
