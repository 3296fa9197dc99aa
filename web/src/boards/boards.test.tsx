import * as Tooltip from "@radix-ui/react-tooltip";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import type { ReactNode } from "react";
import { AuthProvider } from "../auth/AuthProvider";
import { RouterProvider, useRouter } from "../shell/router";
import { routeKey } from "../shell/routes";
import { answer, calls } from "../test/fakeBridge";
import { serverStatus } from "../shell/connection";
import { notices } from "./notices";
import { BoardsColumn } from "./BoardsColumn";
import { BoardsHome } from "./BoardsHome";
import { boardList } from "./boardList";
import { BoardPage } from "./BoardPage";

const ANA = { email: "ana.souza@zel.app", name: "Ana Souza" };
const BRUNO = { email: "bruno.lima@zel.app", name: "Bruno Lima" };
const board = (id: string, title: string, extra: Record<string, unknown> = {}) => ({
  id,
  kind: "kanban",
  title,
  createdAt: "2026-03-01T10:00:00Z",
  updatedAt: "2026-03-02T10:00:00Z",
  ownerEmail: ANA.email,
  members: [ANA, BRUNO],
  ...extra,
});

type Reply = unknown | ((body: unknown) => unknown);
let routes: Record<string, Reply> = {};
/** The relay answers from `routes` by "METHOD path"; a thrown value is the failure code. */
function serveRoutes(next: Record<string, Reply>) {
  routes = next;
  answer("board_api", (args: Record<string, unknown>) => {
    const key = `${String(args.method)} ${String(args.path)}`;
    if (!(key in routes)) {
      // A board's document the test does not script is empty.
      if (/^(GET|POST) \/boards\/[^/]+\/doc$/.test(key)) return {};
      throw "nao_encontrado";
    }
    const r = routes[key];
    return typeof r === "function" ? (r as (b: unknown) => unknown)(args.body) : r;
  });
}
const requests = () => calls.filter((c) => c.command === "board_api").map((c) => `${String(c.args.method)} ${String(c.args.path)}`);
const commandArgs = (name: string) => calls.filter((c) => c.command === name).map((c) => c.args);

function RouteShown() {
  const { route } = useRouter();
  return <output data-testid="rota">{routeKey(route)}</output>;
}
function mount(content: ReactNode) {
  return render(
    <AuthProvider>
      <Tooltip.Provider>
        <RouterProvider>
          {content}
          <RouteShown />
        </RouterProvider>
      </Tooltip.Provider>
    </AuthProvider>,
  );
}
async function settle() {
  await act(async () => {
    for (let i = 0; i < 8; i++) await Promise.resolve();
  });
}

beforeEach(() => {
  calls.length = 0;
  localStorage.clear();
  boardList.forget();
  notices.forget();
  answer("board_move", null);
  answer("board_folders", { folders: [], places: [] });
  answer("meeting_boards_index", []);
  answer("current_session", ANA);
});

describe("the board page", () => {
  it("reads a board the list lacks, then saves a trimmed changed title on Enter and restores on Esc or failure", async () => {
    serveRoutes({
      "GET /boards": { boards: [] },
      "GET /boards/b%2F1": { board: board("b/1", "Portal") },
      "PATCH /boards/b%2F1": (body: unknown) => ({ board: board("b/1", (body as { title: string }).title, { updatedAt: "2026-03-03T00:00:00Z" }) }),
    });
    mount(<BoardPage boardId="b/1" />);
    expect(screen.getByTestId("lendo-board")).toBeInTheDocument();
    await settle();
    const titulo = screen.getByTestId("titulo-do-board") as HTMLInputElement;
    expect(titulo.value).toBe("Portal");
    expect(requests()).toContain("GET /boards/b%2F1");

    fireEvent.focus(titulo);
    fireEvent.change(titulo, { target: { value: "  Portal novo  " } });
    fireEvent.keyDown(titulo, { key: "Enter" });
    fireEvent.blur(titulo);
    await settle();
    expect(calls.filter((c) => c.args.method === "PATCH").map((c) => c.args.body)).toEqual([{ title: "Portal novo" }]);
    expect(titulo.value).toBe("Portal novo");

    // Esc puts the board's title back; leaving then sends nothing.
    fireEvent.focus(titulo);
    fireEvent.change(titulo, { target: { value: "Rascunho" } });
    fireEvent.keyDown(titulo, { key: "Escape" });
    expect(titulo.value).toBe("Portal novo");
    fireEvent.blur(titulo);
    await settle();
    expect(calls.filter((c) => c.args.method === "PATCH")).toHaveLength(1);

    // A refused rename restores the old title.
    routes["PATCH /boards/b%2F1"] = () => {
      throw "sem_acesso";
    };
    fireEvent.focus(titulo);
    fireEvent.change(titulo, { target: { value: "Outro" } });
    fireEvent.blur(titulo);
    await settle();
    expect(titulo.value).toBe("Portal novo");
  });

  it.each([
    ["a deleted board: the server's text and a way back", "nao_encontrado", "This board no longer exists.", false],
    ["offline: the text and a retry", "sync_offline", "No connection to the ZEL server.", true],
  ])("%s", async (_, code, texto, comRetry) => {
    let attempts = 0;
    serveRoutes({
      "GET /boards": { boards: [] },
      "GET /boards/gone": () => {
        attempts++;
        if (attempts === 1) throw code;
        return { board: board("gone", "Voltou") };
      },
    });
    mount(<BoardPage boardId="gone" />);
    await settle();
    expect(screen.getByTestId("board-falhou")).toHaveTextContent(texto);
    expect(screen.queryByTestId("tentar-de-novo") !== null).toBe(comRetry);
    if (comRetry) {
      fireEvent.click(screen.getByTestId("tentar-de-novo"));
      await settle();
      expect((screen.getByTestId("titulo-do-board") as HTMLInputElement).value).toBe("Voltou");
    } else {
      fireEvent.click(screen.getByTestId("voltar-aos-boards"));
      expect(screen.getByTestId("rota")).toHaveTextContent("boards");
    }
  });

  it.each([
    ["the owner deletes", board("b1", "Meu"), "Delete board", "DELETE /boards/b1"],
    ["a member leaves", board("b1", "Do Bruno", { ownerEmail: BRUNO.email }), "Leave board", "DELETE /boards/b1/members/ana.souza%40zel.app"],
  ])("%s after a confirmation: the board leaves the list with its place, and the home opens", async (_, b, acao, request) => {
    serveRoutes({ "GET /boards": { boards: [b] }, "DELETE /boards/b1": {}, "DELETE /boards/b1/members/ana.souza%40zel.app": {} });
    mount(<BoardPage boardId="b1" />);
    await settle();
    await act(() => boardList.fetch());
    fireEvent.pointerDown(screen.getByTestId("mais-do-board"), { button: 0, ctrlKey: false });
    fireEvent.click(await screen.findByText(acao));
    expect(requests()).not.toContain(request);
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: acao }));
    await settle();
    expect(requests()).toContain(request);
    expect(boardList.snapshot().boards).toEqual([]);
    expect(commandArgs("board_move")).toEqual([{ boardId: "b1", folderId: null }]);
    expect(screen.getByTestId("rota")).toHaveTextContent("boards");
  });
});

describe("the boards sidebar", () => {
  function prepare() {
    serveRoutes({ "GET /boards": { boards: [board("b1", "Portal"), board("b2", "Roadmap", { members: [ANA] })] } });
    answer("board_folders", {
      folders: [
        { id: "f1", parentId: null, name: "Projetos", createdAtMs: 0, updatedAtMs: 0 },
        { id: "f2", parentId: null, name: "Clientes", createdAtMs: 0, updatedAtMs: 0 },
      ],
      places: [{ boardId: "b1", folderId: "f1" }],
    });
    answer("board_folder_delete", null);
  }

  it("says no board is deleted when a folder is, and moves a board by keyboard", async () => {
    prepare();
    mount(<BoardsColumn />);
    await settle();
    expect(screen.getAllByTestId("item").map((i) => i.getAttribute("data-id"))).toEqual(["b2"]);
    expect(screen.getAllByTestId("pasta").map((p) => p.textContent)).toEqual([expect.stringContaining("Clientes"), expect.stringContaining("Projetos")]);

    // Move "Roadmap" into "Projetos" from its menu.
    const linha = screen.getAllByTestId("item")[0];
    fireEvent.pointerDown(within(linha).getByTestId("mais-do-item"), { button: 0, ctrlKey: false });
    fireEvent.click(await screen.findByText("Move to…"));
    const dialog = await screen.findByTestId("mover-para");
    // The top level is not offered: the board is there already.
    expect(within(dialog).getAllByTestId("destino").map((d) => d.textContent)).toEqual(["Clientes", "Projetos"]);
    fireEvent.click(within(dialog).getAllByTestId("destino").find((d) => d.textContent === "Projetos")!);
    await settle();
    expect(commandArgs("board_move")).toEqual([{ boardId: "b2", folderId: "f1" }]);

    // Deleting a folder: the confirmation says its boards stay.
    const pasta = screen.getAllByTestId("pasta").find((p) => p.textContent?.includes("Projetos"))!;
    fireEvent.pointerDown(within(pasta).getByTestId("mais-da-pasta"), { button: 0, ctrlKey: false });
    fireEvent.click(await screen.findByText("Delete"));
    expect(await screen.findByRole("dialog")).toHaveTextContent(
      "No board is deleted: the board inside and the folders inside move up to the folder above.",
    );
  });
});

describe("the boards home", () => {
  it("shows the notices meant for the user with the unread badge, and marks all read at once", async () => {
    serveRoutes({
      "GET /boards": { boards: [board("b1", "Portal")] },
      "GET /boards/my-cards": { cards: [] },
      "GET /boards/notifications": {
        notifications: [
          {
            id: "n1",
            kind: "mention",
            actor: { name: "", email: "bruno.lima@zel.app" },
            board: { id: "b1", title: "Portal" },
            card: { id: "c1", title: "Contrato" },
            snippet: "@Ana olha",
            createdAt: "2026-03-02T10:00:00Z",
            readAt: null,
          },
        ],
        unread: 1,
      },
      "POST /boards/notifications/read": { unread: 0 },
    });
    await act(async () => void (await notices.fetch()));
    mount(<BoardsHome />);
    await settle();
    const aviso = screen.getByTestId("aviso");
    expect(aviso).toHaveAttribute("data-read", "nao");
    expect(aviso).toHaveTextContent("bruno.lima mentioned you in Contrato");
    expect(aviso).toHaveTextContent("@Ana olha");
    expect(screen.getByTestId("selo-para-mim")).toHaveTextContent("1");
    fireEvent.click(screen.getByTestId("marcar-todos"));
    expect(screen.queryByTestId("selo-para-mim")).toBeNull();
    await settle();
    expect(calls.filter((c) => c.args.path === "/boards/notifications/read").map((c) => c.args.body)).toEqual([{ all: true }]);
    expect(screen.getByTestId("aviso")).toHaveAttribute("data-read", "sim");
  });

  it("says which part could not load, offline or not, and loads it again on Try again; the shell hears the server is gone", async () => {
    let offline = true;
    const fail = (reply: unknown) => () => {
      if (offline) throw "sync_offline";
      return reply;
    };
    serveRoutes({
      "GET /boards": fail({ boards: [board("b1", "Portal")] }),
      "GET /boards/my-cards": () => {
        throw "interno";
      },
      "GET /boards/notifications": fail({ notifications: [], unread: 0 }),
    });
    mount(<BoardsHome />);
    await act(async () => void (await notices.fetch()));
    await settle();
    const failures = () => screen.queryAllByTestId("secao-falhou").map((el) => el.textContent);
    expect(failures()).toEqual([
      "Couldn't load your cards.Try again",
      "Couldn't load your notices — offlineTry again",
      "Couldn't load your boards — offlineTry again",
    ]);
    expect(serverStatus()).toBe("offline");
    offline = false;
    const retry = within(screen.getAllByTestId("secao-falhou")[2]).getByRole("button", { name: "Try again" });
    fireEvent.click(retry);
    await settle();
    expect(screen.getByTestId("board-recente")).toHaveTextContent("Portal");
    expect(serverStatus()).toBe("online");
    expect(failures()).toHaveLength(2);
  });

  it("is one Tab stop per group of tiles, days, notices, cards and boards, the arrows moving within", async () => {
    const today = new Date();
    const day = (offset: number) => new Date(today.getFullYear(), today.getMonth(), today.getDate() + offset).toLocaleDateString("en-CA");
    const myCard = (id: string, due: string | null) => ({
      board: { id: "b1", title: "Portal" },
      card: { id, number: null, title: `Cartão ${id}`, column: "A fazer", due, labels: [] },
    });
    serveRoutes({
      "GET /boards": { boards: [board("b1", "Portal"), board("b2", "Outro")] },
      "GET /boards/my-cards": { cards: [myCard("c1", day(0)), myCard("c2", day(1)), myCard("c3", day(3))] },
      "GET /boards/notifications": { notifications: [], unread: 0 },
    });
    mount(<BoardsHome />);
    await act(async () => void (await notices.fetch()));
    await settle();
    const stops = (testId: string) => screen.getAllByTestId(testId).filter((el) => el.tabIndex === 0 && !(el as HTMLButtonElement).disabled);
    for (const group of ["bloco", "dia", "meu-cartao", "board-recente"]) expect(stops(group)).toHaveLength(1);
    const tiles = screen.getAllByTestId("bloco").filter((el) => el.tagName === "BUTTON");
    tiles[0].focus();
    fireEvent.keyDown(tiles[0], { key: "ArrowRight" });
    expect(tiles[1]).toHaveFocus();
    // The group's stop follows the control used last.
    expect(stops("bloco")).toEqual([tiles[1]]);
    const cards = screen.getAllByTestId("meu-cartao");
    cards[0].focus();
    fireEvent.keyDown(cards[0], { key: "End" });
    expect(cards[2]).toHaveFocus();
    // Days without cards are skipped.
    const days = screen.getAllByTestId("dia").filter((el) => !(el as HTMLButtonElement).disabled);
    days[0].focus();
    fireEvent.keyDown(days[0], { key: "ArrowRight" });
    expect(days[1]).toHaveFocus();
  });
});
