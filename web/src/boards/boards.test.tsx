import * as Tooltip from "@radix-ui/react-tooltip";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import type { ReactNode } from "react";
import { AuthProvider } from "../auth/AuthProvider";
import { RouterProvider, useRouter } from "../shell/router";
import { routeKey } from "../shell/routes";
import { answer, calls } from "../test/fakeBridge";
import { avisos } from "./avisos";
import { ColunaDosBoards } from "./ColunaDosBoards";
import { InicioDosBoards } from "./InicioDosBoards";
import { listaDeBoards } from "./listaDeBoards";
import { PaginaDoBoard } from "./PaginaDoBoard";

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

type Resposta = unknown | ((body: unknown) => unknown);
let rotas: Record<string, Resposta> = {};
/** The relay answers from `rotas` by "METHOD path"; a thrown value is the failure code. */
function servidor(novas: Record<string, Resposta>) {
  rotas = novas;
  answer("board_api", (args: Record<string, unknown>) => {
    const chave = `${String(args.method)} ${String(args.path)}`;
    if (!(chave in rotas)) {
      // A board's document the test does not script is empty.
      if (/^(GET|POST) \/boards\/[^/]+\/doc$/.test(chave)) return {};
      throw "nao_encontrado";
    }
    const r = rotas[chave];
    return typeof r === "function" ? (r as (b: unknown) => unknown)(args.body) : r;
  });
}
const pedidos = () => calls.filter((c) => c.command === "board_api").map((c) => `${String(c.args.method)} ${String(c.args.path)}`);
const comandos = (nome: string) => calls.filter((c) => c.command === nome).map((c) => c.args);

function Rota() {
  const { route } = useRouter();
  return <output data-testid="rota">{routeKey(route)}</output>;
}
function montar(conteudo: ReactNode) {
  return render(
    <AuthProvider>
      <Tooltip.Provider>
        <RouterProvider>
          {conteudo}
          <Rota />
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
  listaDeBoards.esquecer();
  avisos.esquecer();
  answer("board_move", null);
  answer("board_folders", { folders: [], places: [] });
  answer("meeting_boards_index", []);
  answer("current_session", ANA);
});

describe("the board page", () => {
  it("reads a board the list lacks, then saves a trimmed changed title on Enter and restores on Esc or failure", async () => {
    servidor({
      "GET /boards": { boards: [] },
      "GET /boards/b%2F1": { board: board("b/1", "Portal") },
      "PATCH /boards/b%2F1": (body: unknown) => ({ board: board("b/1", (body as { title: string }).title, { updatedAt: "2026-03-03T00:00:00Z" }) }),
    });
    montar(<PaginaDoBoard boardId="b/1" />);
    expect(screen.getByTestId("lendo-board")).toBeInTheDocument();
    await settle();
    const titulo = screen.getByTestId("titulo-do-board") as HTMLInputElement;
    expect(titulo.value).toBe("Portal");
    expect(pedidos()).toContain("GET /boards/b%2F1");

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
    rotas["PATCH /boards/b%2F1"] = () => {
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
  ])("%s", async (_, codigo, texto, comRetry) => {
    let vezes = 0;
    servidor({
      "GET /boards": { boards: [] },
      "GET /boards/gone": () => {
        vezes++;
        if (vezes === 1) throw codigo;
        return { board: board("gone", "Voltou") };
      },
    });
    montar(<PaginaDoBoard boardId="gone" />);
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
  ])("%s after a confirmation: the board leaves the list with its place, and the home opens", async (_, b, acao, pedido) => {
    servidor({ "GET /boards": { boards: [b] }, "DELETE /boards/b1": {}, "DELETE /boards/b1/members/ana.souza%40zel.app": {} });
    montar(<PaginaDoBoard boardId="b1" />);
    await settle();
    await act(() => listaDeBoards.buscar());
    fireEvent.pointerDown(screen.getByTestId("mais-do-board"), { button: 0, ctrlKey: false });
    fireEvent.click(await screen.findByText(acao));
    expect(pedidos()).not.toContain(pedido);
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: acao }));
    await settle();
    expect(pedidos()).toContain(pedido);
    expect(listaDeBoards.ler().boards).toEqual([]);
    expect(comandos("board_move")).toEqual([{ boardId: "b1", folderId: null }]);
    expect(screen.getByTestId("rota")).toHaveTextContent("boards");
  });
});

describe("the boards sidebar", () => {
  function preparar() {
    servidor({ "GET /boards": { boards: [board("b1", "Portal"), board("b2", "Roadmap", { members: [ANA] })] } });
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
    preparar();
    montar(<ColunaDosBoards />);
    await settle();
    expect(screen.getAllByTestId("item").map((i) => i.getAttribute("data-id"))).toEqual(["b2"]);
    expect(screen.getAllByTestId("pasta").map((p) => p.textContent)).toEqual([expect.stringContaining("Clientes"), expect.stringContaining("Projetos")]);

    // Move "Roadmap" into "Projetos" from its menu.
    const linha = screen.getAllByTestId("item")[0];
    fireEvent.pointerDown(within(linha).getByTestId("mais-do-item"), { button: 0, ctrlKey: false });
    fireEvent.click(await screen.findByText("Move to…"));
    const dialogo = await screen.findByTestId("mover-para");
    // The top level is not offered: the board is there already.
    expect(within(dialogo).getAllByTestId("destino").map((d) => d.textContent)).toEqual(["Clientes", "Projetos"]);
    fireEvent.click(within(dialogo).getAllByTestId("destino").find((d) => d.textContent === "Projetos")!);
    await settle();
    expect(comandos("board_move")).toEqual([{ boardId: "b2", folderId: "f1" }]);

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
    servidor({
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
    await act(async () => void (await avisos.buscar()));
    montar(<InicioDosBoards />);
    await settle();
    const aviso = screen.getByTestId("aviso");
    expect(aviso).toHaveAttribute("data-lido", "nao");
    expect(aviso).toHaveTextContent("bruno.lima mentioned you in Contrato");
    expect(aviso).toHaveTextContent("@Ana olha");
    expect(screen.getByTestId("selo-para-mim")).toHaveTextContent("1");
    fireEvent.click(screen.getByTestId("marcar-todos"));
    expect(screen.queryByTestId("selo-para-mim")).toBeNull();
    await settle();
    expect(calls.filter((c) => c.args.path === "/boards/notifications/read").map((c) => c.args.body)).toEqual([{ all: true }]);
    expect(screen.getByTestId("aviso")).toHaveAttribute("data-lido", "sim");
  });
});
