import { answer, calls, fail } from "../test/fakeBridge";
import { criarAvisos } from "./avisos";
import { criarListaDeBoards } from "./listaDeBoards";
import type { Aviso, Board } from "./servidor";

const board = (id: string, updatedAt: string): Board => ({
  id,
  kind: "kanban",
  title: id,
  createdAt: "2026-01-01T00:00:00Z",
  updatedAt,
  ownerEmail: "ana@zel.app",
  members: [],
});

const aviso = (id: string, readAt: string | null = null, card = `c-${id}`): Aviso => ({
  id,
  kind: "mention",
  actor: { name: "Bruno", email: "bruno@zel.app" },
  board: { id: "b1", title: "Portal" },
  card: { id: card, title: "Card" },
  snippet: null,
  createdAt: "2026-03-01T10:00:00Z",
  readAt,
});

/** A promise the test settles by hand. */
function adiado<T>() {
  let resolver!: (v: T) => void;
  let rejeitar!: (e: unknown) => void;
  const promessa = new Promise<T>((res, rej) => {
    resolver = res;
    rejeitar = rej;
  });
  return { promessa, resolver, rejeitar };
}

beforeEach(() => {
  calls.length = 0;
});

describe("the board list", () => {
  it("shares one request among callers, replaces the list on success and keeps it on failure", async () => {
    let pedidos = 0;
    let pendente = adiado<Board[]>();
    const lista = criarListaDeBoards(() => {
      pedidos++;
      return pendente.promessa;
    });
    const a = lista.buscar();
    const b = lista.buscar(); // a focus while the first is pending
    expect(pedidos).toBe(1);
    pendente.resolver([board("old", "2026-01-01T00:00:00Z"), board("new", "2026-02-01T00:00:00Z")]);
    await Promise.all([a, b]);
    expect(lista.ler()).toEqual({ boards: [board("new", "2026-02-01T00:00:00Z"), board("old", "2026-01-01T00:00:00Z")], erro: null });

    pendente = adiado<Board[]>();
    const c = lista.buscar();
    expect(pedidos).toBe(2);
    pendente.rejeitar("sync_offline");
    await c;
    expect(lista.ler().erro).toBe("sync_offline");
    expect(lista.ler().boards).toHaveLength(2);

    pendente = adiado<Board[]>();
    const d = lista.buscar();
    pendente.rejeitar({ weird: true });
    await d;
    expect(lista.ler().erro).toBe("unknown");
  });

  it("puts a board in place newest first, and a removed board leaves with its folder place", async () => {
    answer("board_move", null);
    const lista = criarListaDeBoards(() => Promise.resolve([board("a", "2026-01-02T00:00:00Z"), board("b", "2026-01-01T00:00:00Z")]));
    await lista.buscar();
    lista.atualizar(board("b", "2026-03-01T00:00:00Z"));
    expect(lista.ler().boards?.map((x) => x.id)).toEqual(["b", "a"]);
    lista.tirar("b");
    expect(lista.ler().boards?.map((x) => x.id)).toEqual(["a"]);
    expect(calls.filter((c) => c.command === "board_move").map((c) => c.args)).toEqual([{ boardId: "b", folderId: null }]);
  });

  it("logs a folder place that could not be cleared", async () => {
    fail("board_move", "storage_query");
    const aviso = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const lista = criarListaDeBoards(() => Promise.resolve([]));
    lista.tirar("b");
    await vi.waitFor(() => expect(aviso).toHaveBeenCalledWith("[boards] lugar não saiu:", "storage_query"));
    aviso.mockRestore();
  });
});

describe("the notices", () => {
  function servidor(inicial: Aviso[]) {
    const estado = { avisos: inicial, marcar: [] as Array<"todos" | string[]>, respostaDoMarcar: adiado<number | null>(), falhas: 0 };
    const api = {
      avisos: vi.fn(async () => {
        if (estado.falhas > 0) {
          estado.falhas--;
          throw "sync_offline";
        }
        return { avisos: estado.avisos, naoLidas: estado.avisos.filter((a) => !a.readAt).length };
      }),
      marcarLidos: vi.fn((quais: "todos" | string[]) => {
        estado.marcar.push(quais);
        return estado.respostaDoMarcar.promessa;
      }),
    };
    return { estado, api };
  }
  const agora = () => new Date("2026-03-13T12:00:00Z");

  it("answers nothing new on the first fetch, then only the notices it had not seen", async () => {
    const { estado, api } = servidor([aviso("a"), aviso("lido", "2026-03-01T00:00:00Z")]);
    const avisos = criarAvisos(api, agora);
    expect(await avisos.buscar()).toEqual([]);
    expect(avisos.ler().naoLidas).toBe(1);
    estado.avisos = [aviso("b"), aviso("a"), aviso("lido", "2026-03-01T00:00:00Z")];
    expect((await avisos.buscar()).map((a) => a.id)).toEqual(["b"]);
    expect(await avisos.buscar()).toEqual([]);
    // One fetch at a time.
    const p1 = avisos.buscar();
    const p2 = avisos.buscar();
    await Promise.all([p1, p2]);
    expect(api.avisos).toHaveBeenCalledTimes(4);
  });

  it("marks all read at once, then takes the server's count; a failed mark fetches again", async () => {
    const { estado, api } = servidor([aviso("a"), aviso("b"), aviso("c", "2026-03-01T00:00:00Z")]);
    const avisos = criarAvisos(api, agora);
    await avisos.buscar();
    expect(avisos.ler().naoLidas).toBe(2);
    const marcando = avisos.marcarLidos("todos");
    expect(avisos.ler().naoLidas).toBe(0);
    expect(avisos.ler().lista?.map((a) => a.readAt)).toEqual(["2026-03-13T12:00:00.000Z", "2026-03-13T12:00:00.000Z", "2026-03-01T00:00:00Z"]);
    expect(estado.marcar).toEqual(["todos"]);
    estado.respostaDoMarcar.resolver(1); // someone mentioned the user meanwhile
    await marcando;
    expect(avisos.ler().naoLidas).toBe(1);

    // Nothing unread: nothing sent.
    await avisos.marcarLidos("todos");
    expect(estado.marcar).toHaveLength(1);

    estado.avisos = [aviso("d"), aviso("e")];
    await avisos.buscar();
    estado.respostaDoMarcar = adiado();
    const umSo = avisos.marcarLidos(["d"]);
    expect(avisos.ler().naoLidas).toBe(1);
    estado.respostaDoMarcar.rejeitar("sync_offline");
    await umSo;
    expect(estado.marcar.at(-1)).toEqual(["d"]);
    expect(api.avisos).toHaveBeenCalledTimes(3); // fetched again after the failure
    expect(avisos.ler().lista?.find((a) => a.id === "d")?.readAt).toBeNull(); // the server's word
  });

  it("never counts below zero, and opening a card marks that card's notices", async () => {
    const { estado, api } = servidor([aviso("a", null, "c1"), aviso("b", null, "c1"), aviso("c", null, "c2")]);
    const avisos = criarAvisos(api, agora);
    await avisos.buscar();
    estado.respostaDoMarcar.resolver(null);
    // The server said 1 unread although the list holds 3.
    api.avisos.mockResolvedValueOnce({ avisos: estado.avisos, naoLidas: 1 });
    await avisos.buscar();
    await avisos.cartaoAberto("b1", "c1");
    expect(estado.marcar).toEqual([["a", "b"]]);
    expect(avisos.ler().naoLidas).toBe(0);
  });

  it("keeps the list on a failed fetch (an empty one when none came yet)", async () => {
    const { estado, api } = servidor([aviso("a")]);
    const avisos = criarAvisos(api, agora);
    estado.falhas = 1;
    await avisos.buscar();
    expect(avisos.ler().lista).toEqual([]);
    await avisos.buscar();
    estado.falhas = 1;
    await avisos.buscar();
    expect(avisos.ler().lista?.map((a) => a.id)).toEqual(["a"]);
  });
});

describe("sending a notice", () => {
  it("sends nothing to nobody, posts the body to the board's route, and only logs a failure", async () => {
    const { enviarAviso } = await import("./servidor");
    answer("board_api", {});
    await enviarAviso("b 1", { kind: "assigned", cardId: "c1", cardTitle: "Contrato", para: [] });
    expect(calls.filter((c) => c.command === "board_api")).toEqual([]);
    await enviarAviso("b 1", { kind: "assigned", cardId: "c1", cardTitle: "Contrato", para: ["bruno@zel.app"] });
    expect(calls.filter((c) => c.command === "board_api").map((c) => c.args)).toEqual([
      { method: "POST", path: "/boards/b%201/notifications", body: { kind: "assigned", cardId: "c1", cardTitle: "Contrato", para: ["bruno@zel.app"] } },
    ]);
    fail("board_api", "sem_acesso");
    const aviso = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    await expect(
      enviarAviso("b1", { kind: "mention", cardId: "c1", cardTitle: "C", commentId: "k1", snippet: "@Bruno", para: ["bruno@zel.app"] }),
    ).resolves.toBeUndefined();
    expect(aviso).toHaveBeenCalledWith("[boards] aviso não saiu:", "sem_acesso");
    aviso.mockRestore();
  });
});
