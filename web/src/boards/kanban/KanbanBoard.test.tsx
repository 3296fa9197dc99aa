import * as Tooltip from "@radix-ui/react-tooltip";
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import * as Y from "yjs";
import { AuthProvider } from "../../auth/AuthProvider";
import { toBase64 } from "../../lib/base64";
import { RouterProvider } from "../../shell/router";
import { answer, calls, emit } from "../../test/fakeBridge";
import { avisos } from "../avisos";
import { listaDeBoards } from "../listaDeBoards";
import { PaginaDoBoard } from "../PaginaDoBoard";
import type { KanbanSource } from "../../noteEditor/sources";
import { componentesDeKanban } from "./noteComponents";
import { Kanban } from "./document";
import { KanbanDoBoard, TIPO_DO_CARTAO } from "./KanbanBoard";
import { criarVisao, definirNaVisao } from "./views";

const ANA = { email: "ana.souza@zel.app", name: "Ana Souza" };
const BRUNO = { email: "bruno.lima@zel.app", name: "Bruno Lima" };
const board = { id: "b1", kind: "kanban", title: "Plano de Marketing 2025", createdAt: "2026-03-01T10:00:00Z", updatedAt: "2026-03-02T10:00:00Z", ownerEmail: ANA.email, members: [ANA, BRUNO] };

/** The stored document: "A fazer" with two cards, "Fazendo" empty, "Feito" with one. */
function documentoGuardado(): { update: string; ids: Record<string, string> } {
  const k = new Kanban(new Y.Doc());
  const [afazer, fazendo, feito] = k.criarColunas(["A fazer", "Fazendo", "Feito"]);
  const ids = {
    afazer,
    fazendo,
    feito,
    briefing: k.adicionarCartao(afazer, "Escrever o briefing"),
    site: k.adicionarCartao(afazer, "Publicar o site"),
    logo: k.adicionarCartao(feito, "Desenhar o logo"),
  };
  const urgente = k.criarEtiqueta("Urgente", "vermelho");
  k.alternarEtiqueta(ids.site, urgente);
  k.adicionarItem(ids.site, "Revisar textos");
  k.alternarItem(ids.site, k.cartao(ids.site)!.checklist[0].id);
  k.adicionarItem(ids.site, "Subir imagens");
  for (const p of ["a@x.com", "b@x.com", "c@x.com", "d@x.com"]) k.alternarResponsavel(ids.site, p);
  k.adicionarComentario(ids.site, { autor: ANA.email, nome: "Ana", texto: "Ok", mencoes: [], em: 1 });
  return { update: toBase64(Y.encodeStateAsUpdate(k.doc)), ids };
}

let guardado: string | null = null;
function servidor() {
  answer("board_api", (args: Record<string, unknown>) => {
    const chave = `${String(args.method)} ${String(args.path)}`;
    if (chave === "GET /boards") return { boards: [board] };
    if (chave === "GET /boards/b1/doc") return guardado ? { update: guardado } : {};
    if (chave === "POST /boards/b1/doc") return { update: (args.body as { update: string }).update };
    throw "nao_encontrado";
  });
}

async function abrir(nova = false) {
  render(
    <AuthProvider>
      <Tooltip.Provider>
        <RouterProvider>
          <PaginaDoBoard boardId="b1" nova={nova} />
        </RouterProvider>
      </Tooltip.Provider>
    </AuthProvider>,
  );
  await settle();
}
async function settle() {
  await act(async () => {
    for (let i = 0; i < 12; i++) await Promise.resolve();
  });
}
const colunas = () => screen.getAllByTestId("coluna");
const cartoesDe = (titulo: string) =>
  within(colunas().find((c) => c.dataset.titulo === titulo)!)
    .queryAllByTestId("cartao")
    .map((c) => c.getAttribute("aria-label"));
const enviados = () => calls.filter((c) => c.command === "board_live_send");

beforeEach(async () => {
  calls.length = 0;
  localStorage.clear();
  listaDeBoards.esquecer();
  avisos.esquecer();
  guardado = null;
  answer("current_session", ANA);
  answer("board_live_join", null);
  answer("board_live_leave", null);
  answer("board_live_send", true);
  answer("board_live_presence", true);
  answer("board_folders", { folders: [], places: [] });
  servidor();
  await listaDeBoards.buscar();
});

describe("a kanban board's page", () => {
  it("draws the stored columns and cards with their fronts, live, with the people present", async () => {
    guardado = documentoGuardado().update;
    await abrir();
    expect(colunas().map((c) => c.dataset.titulo)).toEqual(["A fazer", "Fazendo", "Feito"]);
    expect(cartoesDe("A fazer")).toEqual(["Escrever o briefing", "Publicar o site"]);
    const site = screen.getAllByTestId("cartao").find((c) => c.getAttribute("aria-label") === "Publicar o site")!;
    expect(within(site).getByTestId("identificador")).toHaveTextContent("PM2025-2");
    expect(within(site).getByTestId("progresso")).toHaveTextContent("1/2");
    expect(within(site).getByTestId("etiquetas-do-cartao")).toHaveTextContent("Urgente");
    expect(within(site).getByTestId("responsaveis")).toHaveTextContent("+1");
    expect(screen.getByTestId("busca-de-cartoes")).toHaveAttribute("placeholder", "Search cards or go to PM2025-12");
    expect(screen.getByTestId("estado-ao-vivo")).toHaveTextContent("Live");
    expect(screen.getByTestId("presentes").dataset.quantos).toBe("1");

    // The room drops: reconnecting until the next join.
    await act(async () => emit("board:closed", "b1"));
    expect(screen.getByTestId("estado-ao-vivo")).toHaveTextContent("Reconnecting…");
  });

  it("adds, retitles, ticks and deletes cards, and each change goes to the room", async () => {
    guardado = documentoGuardado().update;
    await abrir();
    const antes = enviados().length;
    fireEvent.click(within(colunas()[1]).getByTestId("adicionar-cartao"));
    const campo = screen.getByTestId("novo-cartao");
    fireEvent.change(campo, { target: { value: "  Campanha  " } });
    fireEvent.keyDown(campo, { key: "Enter" });
    await settle();
    expect(cartoesDe("Fazendo")).toEqual(["Campanha"]);
    expect(enviados().length).toBe(antes + 1);

    const cartao = () => within(colunas()[1]).getByTestId("cartao");
    expect(within(cartao()).getByTestId("identificador")).toHaveTextContent("PM2025-4");
    fireEvent.keyDown(cartao(), { key: "Enter" });
    const titulo = screen.getByTestId("titulo-do-cartao");
    fireEvent.change(titulo, { target: { value: "Campanha de lançamento" } });
    fireEvent.keyDown(titulo, { key: "Enter" });
    await settle();
    expect(cartoesDe("Fazendo")).toEqual(["Campanha de lançamento"]);
    fireEvent.click(within(cartao()).getByRole("checkbox"));
    await settle();
    expect(within(cartao()).getByRole("checkbox")).toBeChecked();
    fireEvent.keyDown(cartao(), { key: "Delete" });
    await settle();
    expect(cartoesDe("Fazendo")).toEqual([]);
  });

  it("moves cards by keyboard and by dragging, between and within columns", async () => {
    const { update, ids } = documentoGuardado();
    guardado = update;
    await abrir();
    const cartao = (nome: string) => screen.getAllByTestId("cartao").find((c) => c.getAttribute("aria-label") === nome)!;
    fireEvent.keyDown(cartao("Escrever o briefing"), { key: "ArrowRight", altKey: true });
    await settle();
    expect(cartoesDe("Fazendo")).toEqual(["Escrever o briefing"]);
    expect(screen.getByTestId("aviso-de-movimento")).toHaveTextContent("Moved to Fazendo, position 1");
    fireEvent.keyDown(cartao("Escrever o briefing"), { key: "ArrowRight", altKey: true });
    await settle();
    expect(cartoesDe("Feito")).toEqual(["Escrever o briefing", "Desenhar o logo"]);
    fireEvent.keyDown(cartao("Escrever o briefing"), { key: "ArrowDown", altKey: true });
    await settle();
    expect(cartoesDe("Feito")).toEqual(["Desenhar o logo", "Escrever o briefing"]);

    // Dropped on an empty column.
    const dados = new Map<string, string>([[TIPO_DO_CARTAO, ids.site]]);
    const dataTransfer = { types: [TIPO_DO_CARTAO], getData: (t: string) => dados.get(t) ?? "", setData: () => undefined, dropEffect: "", effectAllowed: "" };
    fireEvent.dragOver(colunas()[1], { dataTransfer });
    fireEvent.drop(colunas()[1], { dataTransfer });
    await settle();
    expect(cartoesDe("Fazendo")).toEqual(["Publicar o site"]);
    expect(cartoesDe("A fazer")).toEqual([]);
  });

  it("filters by text, by number and by label", async () => {
    guardado = documentoGuardado().update;
    await abrir();
    const busca = screen.getByTestId("busca-de-cartoes");
    fireEvent.change(busca, { target: { value: "briefing" } });
    expect(cartoesDe("A fazer")).toEqual(["Escrever o briefing"]);
    expect(cartoesDe("Feito")).toEqual([]);
    fireEvent.change(busca, { target: { value: "PM2025-3" } });
    expect(cartoesDe("Feito")).toEqual(["Desenhar o logo"]);
    expect(cartoesDe("A fazer")).toEqual([]);
    fireEvent.click(screen.getByTestId("limpar-filtro"));
    fireEvent.click(screen.getByRole("button", { name: "Urgente" }));
    expect(cartoesDe("A fazer")).toEqual(["Publicar o site"]);
  });

  it("gives a board created a moment ago its three columns, and adds, renames and deletes columns", async () => {
    await abrir(true);
    expect(colunas().map((c) => c.dataset.titulo)).toEqual(["To do", "Doing", "Done"]);
    fireEvent.click(screen.getByTestId("adicionar-coluna"));
    const campo = screen.getByTestId("nova-coluna");
    fireEvent.change(campo, { target: { value: "Revisão" } });
    fireEvent.keyDown(campo, { key: "Enter" });
    await settle();
    expect(colunas().map((c) => c.dataset.titulo)).toEqual(["To do", "Doing", "Done", "Revisão"]);
    fireEvent.doubleClick(within(colunas()[0]).getByRole("heading"));
    const titulo = within(colunas()[0]).getByRole("textbox");
    fireEvent.change(titulo, { target: { value: "Backlog" } });
    fireEvent.keyDown(titulo, { key: "Enter" });
    await settle();
    expect(colunas()[0].dataset.titulo).toBe("Backlog");
  });

  it("replaces the page with the translated error when the document cannot be read", async () => {
    answer("board_api", (args: Record<string, unknown>) => {
      if (args.path === "/boards") return { boards: [board] };
      throw "sem_acesso";
    });
    await abrir();
    expect(screen.getByTestId("board-falhou")).toHaveTextContent("You do not have access to this board.");
  });
});

describe("a note's kanban", () => {
  /** Cards with attachments in two columns, drawn as a note draws its kanban block. */
  async function kanbanDaNota() {
    const k = new Kanban(new Y.Doc());
    const [a, b] = k.criarColunas(["A", "B"]);
    const anexar = (cartao: string, ...ids: string[]) => {
      for (const id of ids) k.adicionarAnexo(cartao, { id, nome: `${id}.png`, tipo: "image/png", em: 1, autor: ANA.email });
    };
    anexar(k.adicionarCartao(a, "Um"), "f1");
    anexar(k.adicionarCartao(a, "Dois"), "f2", "f3");
    anexar(k.adicionarCartao(b, "Três"), "f4");
    const apagados: string[] = [];
    const enviados: string[] = [];
    const fonte: KanbanSource = {
      abrir: () => ({ escopo: k, soltar: () => undefined }),
      awareness: null,
      pessoas: async () => [BRUNO],
      arquivos: () => ({ enviar: async (id) => void enviados.push(id), baixar: async () => null, apagar: async (id) => void apagados.push(id) }),
    };
    render(
      <Tooltip.Provider>
        <componentesDeKanban.KanbanDaNota documentId="kanban0001" fonte={fonte} aoCopiar={() => undefined} acoes={null} />
      </Tooltip.Provider>,
    );
    await waitFor(() => expect(screen.getAllByTestId("cartao")).toHaveLength(3));
    return { k, apagados, enviados };
  }
  const cartao = (nome: string) => screen.getAllByTestId("cartao").find((c) => c.getAttribute("aria-label") === nome)!;
  const abrirMenu = (botao: HTMLElement) => fireEvent.pointerDown(botao, { button: 0, pointerType: "mouse" });

  it("deletes the files of the cards it removes: by the Delete key, from the card's menu and with their column", async () => {
    const { k, apagados } = await kanbanDaNota();
    fireEvent.keyDown(cartao("Um"), { key: "Delete" });
    await waitFor(() => expect(apagados).toEqual(["f1"]));

    abrirMenu(within(cartao("Dois")).getByRole("button", { name: "Card actions for Dois" }));
    fireEvent.click(await screen.findByRole("menuitem", { name: "Delete card" }));
    await waitFor(() => expect(apagados).toEqual(["f1", "f2", "f3"]));

    abrirMenu(screen.getAllByTestId("menu-da-coluna")[1]);
    fireEvent.click(await screen.findByRole("menuitem", { name: "Delete column" }));
    fireEvent.click(await screen.findByRole("button", { name: "Delete column" }));
    await waitFor(() => expect(apagados).toEqual(["f1", "f2", "f3", "f4"]));
    expect(k.todosOsCartoes()).toEqual([]);
  });

  it("opens a card's panel for the signed-in person, with the source's people and file store", async () => {
    const { k, enviados } = await kanbanDaNota();
    const aoServidor = () => calls.filter((c) => c.command === "board_api").length;
    const antes = aoServidor();
    await waitFor(() => expect(within(cartao("Um")).getByText("Um")).toHaveClass("cursor-pointer"));
    fireEvent.click(within(cartao("Um")).getByText("Um"));
    fireEvent.click(await screen.findByTestId("lado-membros"));
    fireEvent.click(screen.getByRole("checkbox", { name: "Bruno Lima" }));
    const um = k.todosOsCartoes().find((c) => c.texto === "Um")!;
    expect(k.cartao(um.id)!.responsaveis).toEqual([BRUNO.email]);
    await act(async () => fireEvent.change(screen.getByTestId("escolher-anexo"), { target: { files: [new File(["GIF89a"], "giro.gif", { type: "image/gif" })] } }));
    await waitFor(() => expect(k.cartao(um.id)!.anexos.map((a) => a.nome)).toEqual(["f1.png", "giro.gif"]));
    expect(enviados).toEqual([k.cartao(um.id)!.anexos[1].id]);
    expect(aoServidor()).toBe(antes); // a note's kanban tells nobody
  });

  it("groups by people with its source's people among the groups", async () => {
    const { k } = await kanbanDaNota();
    act(() => definirNaVisao(k, criarVisao(k, "Por pessoa", "tabela"), "agrupar", "responsaveis"));
    fireEvent.click(await screen.findByRole("tab", { name: "Por pessoa" }));
    await waitFor(() => expect(screen.getAllByTestId("grupo").map((g) => g.textContent)).toEqual(["Bruno Lima0", "Empty3"]));
  });
});

describe("adding a card or a column in place", () => {
  it.each([
    ["card", "adicionar-cartao", "novo-cartao"],
    ["column", "adicionar-coluna", "nova-coluna"],
  ])("the %s field adds on Enter and stays, adds and closes when left, closes on Esc or when blank", (_nome, botao, campo) => {
    const k = new Kanban(new Y.Doc());
    k.criarColunas(["A"]);
    const titulos = () => (campo === "novo-cartao" ? k.todosOsCartoes().map((c) => c.texto).sort() : k.raias().map((r) => r.titulo));
    const antes = titulos();
    const { rerender } = render(
      <Tooltip.Provider>
        <KanbanDoBoard kanban={k} prefixo="" revisao={0} />
      </Tooltip.Provider>,
    );
    const redesenhar = () =>
      rerender(
        <Tooltip.Provider>
          <KanbanDoBoard kanban={k} prefixo="" revisao={Math.random()} />
        </Tooltip.Provider>,
      );
    fireEvent.click(screen.getByTestId(botao));
    fireEvent.change(screen.getByTestId(campo), { target: { value: "  Primeiro  " } });
    fireEvent.keyDown(screen.getByTestId(campo), { key: "Enter" });
    redesenhar();
    expect(screen.getByTestId<HTMLInputElement>(campo).value).toBe("");
    fireEvent.change(screen.getByTestId(campo), { target: { value: "Segundo" } });
    fireEvent.blur(screen.getByTestId(campo));
    redesenhar();
    expect(screen.queryByTestId(campo)).toBeNull();
    fireEvent.click(screen.getByTestId(botao));
    fireEvent.change(screen.getByTestId(campo), { target: { value: "Descartado" } });
    fireEvent.keyDown(screen.getByTestId(campo), { key: "Escape" });
    expect(screen.queryByTestId(campo)).toBeNull();
    fireEvent.click(screen.getByTestId(botao));
    fireEvent.keyDown(screen.getByTestId(campo), { key: "Enter" });
    expect(screen.queryByTestId(campo)).toBeNull();
    expect(titulos()).toEqual([...antes, "Primeiro", "Segundo"]);
  });
});

describe("a table grouped by people", () => {
  it("has a group for each of the board's people, by name, a card made in one assigns that person and tells them", () => {
    const k = new Kanban(new Y.Doc());
    const [a] = k.criarColunas(["A"]);
    k.alternarResponsavel(k.adicionarCartao(a, "Um"), ANA.email);
    const tabela = criarVisao(k, "Por pessoa", "tabela");
    definirNaVisao(k, tabela, "agrupar", "responsaveis");
    localStorage.setItem("zel:kanban-visao:board:b9", tabela);
    const avisos: unknown[] = [];
    const painel = { eu: { email: ANA.email, nome: ANA.name }, pessoas: [ANA, BRUNO].map((p) => ({ email: p.email, nome: p.name })), avisar: (x: unknown) => avisos.push(x), copiar: () => undefined };
    render(
      <Tooltip.Provider>
        <KanbanDoBoard kanban={k} prefixo="" revisao={0} painel={painel} chave="board:b9" />
      </Tooltip.Provider>,
    );
    expect(screen.getAllByTestId("grupo").map((g) => g.textContent)).toEqual(["Ana Souza1", "Bruno Lima0"]);
    fireEvent.click(screen.getAllByTestId("adicionar-na-tabela")[1]);
    fireEvent.change(screen.getByTestId("novo-na-tabela"), { target: { value: "Revisar" } });
    fireEvent.keyDown(screen.getByTestId("novo-na-tabela"), { key: "Enter" });
    const novo = k.todosOsCartoes().find((c) => c.texto === "Revisar")!;
    expect(novo.responsaveis).toEqual([BRUNO.email]);
    expect(avisos).toEqual([{ kind: "assigned", cardId: novo.id, cardTitle: "Revisar", para: [BRUNO.email] }]);
  });
});
