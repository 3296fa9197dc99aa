import * as Tooltip from "@radix-ui/react-tooltip";
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import * as Y from "yjs";
import { AuthProvider } from "../../auth/AuthProvider";
import { toBase64 } from "../../lib/base64";
import { RouterProvider } from "../../shell/router";
import { answer, calls, emit } from "../../test/fakeBridge";
import { notices as boardNotices } from "../notices";
import { boardList } from "../boardList";
import { BoardPage } from "../BoardPage";
import type { KanbanSource } from "../../noteEditor/sources";
import { kanbanComponents } from "./noteComponents";
import { Kanban } from "./document";
import { KanbanBoard, CARD_DRAG_TYPE } from "./KanbanBoard";
import { createView, setViewSetting } from "./views";

const ANA = { email: "ana.souza@zel.app", name: "Ana Souza" };
const BRUNO = { email: "bruno.lima@zel.app", name: "Bruno Lima" };
const board = { id: "b1", kind: "kanban", title: "Plano de Marketing 2025", createdAt: "2026-03-01T10:00:00Z", updatedAt: "2026-03-02T10:00:00Z", ownerEmail: ANA.email, members: [ANA, BRUNO] };

/** The stored document: "A fazer" with two cards, "Fazendo" empty, "Feito" with one. */
function storedDocument(): { update: string; ids: Record<string, string> } {
  const k = new Kanban(new Y.Doc());
  const [toDo, doing, done] = k.createColumns(["A fazer", "Fazendo", "Feito"]);
  const ids = {
    toDo,
    doing,
    done,
    briefing: k.addCard(toDo, "Escrever o briefing"),
    site: k.addCard(toDo, "Publicar o site"),
    logo: k.addCard(done, "Desenhar o logo"),
  };
  const urgent = k.createLabel("Urgente", "vermelho");
  k.toggleLabel(ids.site, urgent);
  k.addItem(ids.site, "Revisar textos");
  k.toggleItem(ids.site, k.card(ids.site)!.checklist[0].id);
  k.addItem(ids.site, "Subir imagens");
  for (const p of ["a@x.com", "b@x.com", "c@x.com", "d@x.com"]) k.toggleAssignee(ids.site, p);
  k.addComment(ids.site, { author: ANA.email, name: "Ana", text: "Ok", mentions: [], at: 1 });
  return { update: toBase64(Y.encodeStateAsUpdate(k.doc)), ids };
}

let stored: string | null = null;
function serve() {
  answer("board_api", (args: Record<string, unknown>) => {
    const request = `${String(args.method)} ${String(args.path)}`;
    if (request === "GET /boards") return { boards: [board] };
    if (request === "GET /boards/b1/doc") return stored ? { update: stored } : {};
    if (request === "POST /boards/b1/doc") return { update: (args.body as { update: string }).update };
    throw "nao_encontrado";
  });
}

async function openPage(isNew = false) {
  render(
    <AuthProvider>
      <Tooltip.Provider>
        <RouterProvider>
          <BoardPage boardId="b1" isNew={isNew} />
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
const columns = () => screen.getAllByTestId("coluna");
const cardsIn = (title: string) =>
  within(columns().find((c) => c.dataset.title === title)!)
    .queryAllByTestId("cartao")
    .map((c) => c.getAttribute("aria-label"));
const sentToRoom = () => calls.filter((c) => c.command === "board_live_send");
/** Once the page has joined the board's room (after its first frame). */
const live = () => waitFor(() => expect(screen.getByTestId("estado-ao-vivo")).toHaveTextContent("Live"));

beforeEach(async () => {
  calls.length = 0;
  localStorage.clear();
  boardList.forget();
  boardNotices.forget();
  stored = null;
  answer("current_session", ANA);
  answer("board_live_join", null);
  answer("board_live_leave", null);
  answer("board_live_send", true);
  answer("board_live_presence", true);
  answer("board_folders", { folders: [], places: [] });
  serve();
  await boardList.fetch();
});

describe("a kanban board's page", () => {
  it("draws the stored columns and cards with their fronts, live, with the people present", async () => {
    stored = storedDocument().update;
    await openPage();
    expect(columns().map((c) => c.dataset.title)).toEqual(["A fazer", "Fazendo", "Feito"]);
    expect(cardsIn("A fazer")).toEqual(["Escrever o briefing", "Publicar o site"]);
    const site = screen.getAllByTestId("cartao").find((c) => c.getAttribute("aria-label") === "Publicar o site")!;
    expect(within(site).getByTestId("identificador")).toHaveTextContent("PM2025-2");
    expect(within(site).getByTestId("progresso")).toHaveTextContent("1/2");
    expect(within(site).getByTestId("etiquetas-do-cartao")).toHaveTextContent("Urgente");
    expect(within(site).getByTestId("responsaveis")).toHaveTextContent("+1");
    expect(screen.getByTestId("busca-de-cartoes")).toHaveAttribute("placeholder", "Search cards or go to PM2025-12");
    // Drawn before the room is joined: the whole state goes to the room after the first frame.
    expect(calls.some((c) => c.command === "board_live_join")).toBe(false);
    expect(sentToRoom()).toHaveLength(0);
    await live();
    expect(sentToRoom()).toHaveLength(1);
    expect(screen.getByTestId("presentes").dataset.count).toBe("1");

    // The room drops: reconnecting until the next join.
    await act(async () => emit("board:closed", "b1"));
    expect(screen.getByTestId("estado-ao-vivo")).toHaveTextContent("Reconnecting…");
  });

  it("adds, retitles, ticks and deletes cards, and each change goes to the room", async () => {
    stored = storedDocument().update;
    await openPage();
    await live();
    const before = sentToRoom().length;
    fireEvent.click(within(columns()[1]).getByTestId("adicionar-cartao"));
    const field = screen.getByTestId("novo-cartao");
    fireEvent.change(field, { target: { value: "  Campanha  " } });
    fireEvent.keyDown(field, { key: "Enter" });
    await settle();
    expect(cardsIn("Fazendo")).toEqual(["Campanha"]);
    expect(sentToRoom().length).toBe(before + 1);

    const card = () => within(columns()[1]).getByTestId("cartao");
    expect(within(card()).getByTestId("identificador")).toHaveTextContent("PM2025-4");
    fireEvent.keyDown(card(), { key: "Enter" });
    const title = screen.getByTestId("titulo-do-cartao");
    fireEvent.change(title, { target: { value: "Campanha de lançamento" } });
    fireEvent.keyDown(title, { key: "Enter" });
    await settle();
    expect(cardsIn("Fazendo")).toEqual(["Campanha de lançamento"]);
    // Escape keeps the title and gives the keyboard back to the card, as Enter does.
    fireEvent.keyDown(card(), { key: "F2" });
    fireEvent.change(screen.getByTestId("titulo-do-cartao"), { target: { value: "Outro" } });
    fireEvent.keyDown(screen.getByTestId("titulo-do-cartao"), { key: "Escape" });
    await act(() => new Promise((resolve) => requestAnimationFrame(resolve)));
    expect(cardsIn("Fazendo")).toEqual(["Campanha de lançamento"]);
    expect(card()).toHaveFocus();
    fireEvent.click(within(card()).getByRole("checkbox"));
    await settle();
    expect(within(card()).getByRole("checkbox")).toBeChecked();
    fireEvent.keyDown(card(), { key: "Delete" });
    await settle();
    expect(cardsIn("Fazendo")).toEqual([]);
  });

  it("moves cards by keyboard and by dragging, between and within columns", async () => {
    const { update, ids } = storedDocument();
    stored = update;
    await openPage();
    const card = (name: string) => screen.getAllByTestId("cartao").find((c) => c.getAttribute("aria-label") === name)!;
    fireEvent.keyDown(card("Escrever o briefing"), { key: "ArrowRight", altKey: true });
    await settle();
    expect(cardsIn("Fazendo")).toEqual(["Escrever o briefing"]);
    expect(screen.getByTestId("aviso-de-movimento")).toHaveTextContent("Moved to Fazendo, position 1");
    fireEvent.keyDown(card("Escrever o briefing"), { key: "ArrowRight", altKey: true });
    await settle();
    expect(cardsIn("Feito")).toEqual(["Escrever o briefing", "Desenhar o logo"]);
    fireEvent.keyDown(card("Escrever o briefing"), { key: "ArrowDown", altKey: true });
    await settle();
    expect(cardsIn("Feito")).toEqual(["Desenhar o logo", "Escrever o briefing"]);

    // Dropped on an empty column.
    const data = new Map<string, string>([[CARD_DRAG_TYPE, ids.site]]);
    const dataTransfer = { types: [CARD_DRAG_TYPE], getData: (t: string) => data.get(t) ?? "", setData: () => undefined, dropEffect: "", effectAllowed: "" };
    fireEvent.dragOver(columns()[1], { dataTransfer });
    fireEvent.drop(columns()[1], { dataTransfer });
    await settle();
    expect(cardsIn("Fazendo")).toEqual(["Publicar o site"]);
    expect(cardsIn("A fazer")).toEqual([]);
  });

  it("filters by text, by number and by label", async () => {
    stored = storedDocument().update;
    await openPage();
    const search = screen.getByTestId("busca-de-cartoes");
    fireEvent.change(search, { target: { value: "briefing" } });
    expect(cardsIn("A fazer")).toEqual(["Escrever o briefing"]);
    expect(cardsIn("Feito")).toEqual([]);
    fireEvent.change(search, { target: { value: "PM2025-3" } });
    expect(cardsIn("Feito")).toEqual(["Desenhar o logo"]);
    expect(cardsIn("A fazer")).toEqual([]);
    fireEvent.click(screen.getByTestId("limpar-filtro"));
    fireEvent.click(screen.getByRole("button", { name: "Urgente" }));
    expect(cardsIn("A fazer")).toEqual(["Publicar o site"]);
  });

  it("gives a board created a moment ago its three columns, and adds, renames and deletes columns", async () => {
    await openPage(true);
    expect(columns().map((c) => c.dataset.title)).toEqual(["To do", "Doing", "Done"]);
    fireEvent.click(screen.getByTestId("adicionar-coluna"));
    const field = screen.getByTestId("nova-coluna");
    fireEvent.change(field, { target: { value: "Revisão" } });
    fireEvent.keyDown(field, { key: "Enter" });
    await settle();
    expect(columns().map((c) => c.dataset.title)).toEqual(["To do", "Doing", "Done", "Revisão"]);
    fireEvent.doubleClick(within(columns()[0]).getByRole("heading"));
    const title = within(columns()[0]).getByRole("textbox");
    fireEvent.change(title, { target: { value: "Backlog" } });
    fireEvent.keyDown(title, { key: "Enter" });
    await settle();
    expect(columns()[0].dataset.title).toBe("Backlog");
  });

  it("replaces the page with the translated error when the document cannot be read", async () => {
    answer("board_api", (args: Record<string, unknown>) => {
      if (args.path === "/boards") return { boards: [board] };
      throw "sem_acesso";
    });
    await openPage();
    expect(screen.getByTestId("board-falhou")).toHaveTextContent("You do not have access to this board.");
  });
});

describe("a note's kanban", () => {
  /** Cards with attachments in two columns, drawn as a note draws its kanban block. */
  async function noteKanban() {
    const k = new Kanban(new Y.Doc());
    const [a, b] = k.createColumns(["A", "B"]);
    const attach = (cardId: string, ...ids: string[]) => {
      for (const id of ids) k.addAttachment(cardId, { id, name: `${id}.png`, type: "image/png", at: 1, author: ANA.email });
    };
    attach(k.addCard(a, "Um"), "f1");
    attach(k.addCard(a, "Dois"), "f2", "f3");
    attach(k.addCard(b, "Três"), "f4");
    const deleted: string[] = [];
    const uploaded: string[] = [];
    const source: KanbanSource = {
      open: () => ({ scope: k, release: () => undefined }),
      awareness: null,
      people: async () => [BRUNO],
      files: () => ({ upload: async (id) => void uploaded.push(id), download: async () => null, delete: async (id) => void deleted.push(id) }),
    };
    render(
      <Tooltip.Provider>
        <kanbanComponents.NoteKanban documentId="kanban0001" source={source} onCopy={() => undefined} actions={null} />
      </Tooltip.Provider>,
    );
    await waitFor(() => expect(screen.getAllByTestId("cartao")).toHaveLength(3));
    return { k, deleted, uploaded };
  }
  const card = (name: string) => screen.getAllByTestId("cartao").find((c) => c.getAttribute("aria-label") === name)!;
  const openMenu = (button: HTMLElement) => fireEvent.pointerDown(button, { button: 0, pointerType: "mouse" });

  it("deletes the files of the cards it removes: by the Delete key, from the card's menu and with their column", async () => {
    const { k, deleted } = await noteKanban();
    fireEvent.keyDown(card("Um"), { key: "Delete" });
    await waitFor(() => expect(deleted).toEqual(["f1"]));

    openMenu(within(card("Dois")).getByRole("button", { name: "Card actions for Dois" }));
    fireEvent.click(await screen.findByRole("menuitem", { name: "Delete card" }));
    await waitFor(() => expect(deleted).toEqual(["f1", "f2", "f3"]));

    openMenu(screen.getAllByTestId("menu-da-coluna")[1]);
    fireEvent.click(await screen.findByRole("menuitem", { name: "Delete column" }));
    fireEvent.click(await screen.findByRole("button", { name: "Delete column" }));
    await waitFor(() => expect(deleted).toEqual(["f1", "f2", "f3", "f4"]));
    expect(k.allCards()).toEqual([]);
  });

  it("opens a card's panel for the signed-in person, with the source's people and file store", async () => {
    const { k, uploaded } = await noteKanban();
    const serverCalls = () => calls.filter((c) => c.command === "board_api").length;
    const before = serverCalls();
    await waitFor(() => expect(card("Um")).toHaveClass("cursor-pointer"));
    // The card's own controls keep their clicks; anywhere else on the card opens it.
    fireEvent.click(within(card("Um")).getByRole("checkbox"));
    expect(screen.queryByTestId("lado-membros")).toBeNull();
    fireEvent.click(card("Um"));
    fireEvent.click(await screen.findByTestId("lado-membros"));
    fireEvent.click(screen.getByRole("checkbox", { name: "Bruno Lima" }));
    const one = k.allCards().find((c) => c.title === "Um")!;
    expect(k.card(one.id)!.assignees).toEqual([BRUNO.email]);
    await act(async () => fireEvent.change(screen.getByTestId("escolher-anexo"), { target: { files: [new File(["GIF89a"], "giro.gif", { type: "image/gif" })] } }));
    await waitFor(() => expect(k.card(one.id)!.attachments.map((a) => a.name)).toEqual(["f1.png", "giro.gif"]));
    expect(uploaded).toEqual([k.card(one.id)!.attachments[1].id]);
    expect(serverCalls()).toBe(before); // a note's kanban tells nobody
  });

  it("groups by people with its source's people among the groups", async () => {
    const { k } = await noteKanban();
    act(() => setViewSetting(k, createView(k, "Por pessoa", "tabela"), "agrupar", "responsaveis"));
    fireEvent.click(await screen.findByRole("tab", { name: "Por pessoa" }));
    await waitFor(() => expect(screen.getAllByTestId("grupo").map((g) => g.textContent)).toEqual(["Bruno Lima0", "Empty3"]));
  });
});

describe("adding a card or a column in place", () => {
  it.each([
    ["card", "adicionar-cartao", "novo-cartao"],
    ["column", "adicionar-coluna", "nova-coluna"],
  ])("the %s field adds on Enter and stays, adds and closes when left, closes on Esc or when blank", (_name, button, field) => {
    const k = new Kanban(new Y.Doc());
    k.createColumns(["A"]);
    const titles = () => (field === "novo-cartao" ? k.allCards().map((c) => c.title).sort() : k.lanes().map((r) => r.title));
    const before = titles();
    const { rerender } = render(
      <Tooltip.Provider>
        <KanbanBoard kanban={k} prefix="" revision={0} />
      </Tooltip.Provider>,
    );
    const redraw = () =>
      rerender(
        <Tooltip.Provider>
          <KanbanBoard kanban={k} prefix="" revision={Math.random()} />
        </Tooltip.Provider>,
      );
    fireEvent.click(screen.getByTestId(button));
    fireEvent.change(screen.getByTestId(field), { target: { value: "  Primeiro  " } });
    fireEvent.keyDown(screen.getByTestId(field), { key: "Enter" });
    redraw();
    expect(screen.getByTestId<HTMLInputElement>(field).value).toBe("");
    fireEvent.change(screen.getByTestId(field), { target: { value: "Segundo" } });
    fireEvent.blur(screen.getByTestId(field));
    redraw();
    expect(screen.queryByTestId(field)).toBeNull();
    fireEvent.click(screen.getByTestId(button));
    fireEvent.change(screen.getByTestId(field), { target: { value: "Descartado" } });
    fireEvent.keyDown(screen.getByTestId(field), { key: "Escape" });
    expect(screen.queryByTestId(field)).toBeNull();
    fireEvent.click(screen.getByTestId(button));
    fireEvent.keyDown(screen.getByTestId(field), { key: "Enter" });
    expect(screen.queryByTestId(field)).toBeNull();
    expect(titles()).toEqual([...before, "Primeiro", "Segundo"]);
  });
});

describe("a table grouped by people", () => {
  it("has a group for each of the board's people, by name, a card made in one assigns that person and tells them", () => {
    const k = new Kanban(new Y.Doc());
    const [a] = k.createColumns(["A"]);
    k.toggleAssignee(k.addCard(a, "Um"), ANA.email);
    const table = createView(k, "Por pessoa", "tabela");
    setViewSetting(k, table, "agrupar", "responsaveis");
    localStorage.setItem("zel:kanban-visao:board:b9", table);
    const notices: unknown[] = [];
    const panel = { me: { email: ANA.email, name: ANA.name }, people: [ANA, BRUNO].map((p) => ({ email: p.email, name: p.name })), notify: (x: unknown) => notices.push(x), copy: () => undefined };
    render(
      <Tooltip.Provider>
        <KanbanBoard kanban={k} prefix="" revision={0} panel={panel} kanbanKey="board:b9" />
      </Tooltip.Provider>,
    );
    expect(screen.getAllByTestId("grupo").map((g) => g.textContent)).toEqual(["Ana Souza1", "Bruno Lima0"]);
    fireEvent.click(screen.getAllByTestId("adicionar-na-tabela")[1]);
    fireEvent.change(screen.getByTestId("novo-na-tabela"), { target: { value: "Revisar" } });
    fireEvent.keyDown(screen.getByTestId("novo-na-tabela"), { key: "Enter" });
    const added = k.allCards().find((c) => c.title === "Revisar")!;
    expect(added.assignees).toEqual([BRUNO.email]);
    expect(notices).toEqual([{ kind: "assigned", cardId: added.id, cardTitle: "Revisar", para: [BRUNO.email] }]);
  });
});
