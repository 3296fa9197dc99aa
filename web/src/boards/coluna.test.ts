import { arvoreDosBoards, boardsDeReuniao, buscarPorPessoa, lerChaveDeReuniao } from "./coluna";
import type { Board } from "./servidor";

const board = (id: string, title: string, members: Array<[string, string | null]> = []): Board => ({
  id,
  kind: "kanban",
  title,
  createdAt: "",
  updatedAt: "",
  ownerEmail: "ana@zel.app",
  members: [{ email: "ana@zel.app", name: "Ana Souza" }, ...members.map(([email, name]) => ({ email, name }))],
});
const pasta = (id: string, name: string, parentId: string | null = null) => ({ id, parentId, name, createdAtMs: 0, updatedAtMs: 0 });

describe("the boards tree", () => {
  it("places boards by their folder places, sorted as folders are, and survives a loop or a missing parent", () => {
    const arvore = arvoreDosBoards(
      [pasta("p1", "Projetos"), pasta("p2", "Clientes", "p1"), pasta("x", "Laço A", "y"), pasta("y", "Laço B", "x"), pasta("o", "Órfã", "sumiu")],
      [
        { boardId: "b2", folderId: "p2" },
        { boardId: "b3", folderId: "p2" },
        { boardId: "b4", folderId: "apagada" },
        { boardId: "fora", folderId: "p1" }, // a place of a board the server no longer has
      ],
      [board("b1", "Zeta"), board("b2", "beta 10"), board("b3", "Beta 9"), board("b4", "Alfa")],
    );
    expect(arvore.itensDe.get("p2")?.map((i) => i.id)).toEqual(["b3", "b2"]);
    expect(arvore.itensDe.get(null)?.map((i) => i.id)).toEqual(["b4", "b1"]);
    expect(arvore.itensDe.get("p1")).toBeUndefined();
    // A loop is cut at its smallest id, so both folders show (not nowhere, not for ever); the orphan sits at the top.
    expect(arvore.pastasDe.get(null)?.map((p) => p.id)).toEqual(["x", "o", "p1"]);
    expect(arvore.pastasDe.get("x")?.map((p) => p.id)).toEqual(["y"]);
    expect(arvore.pastasDe.get("y")).toBeUndefined();
  });
});

describe("search by person", () => {
  const boards = [
    board("b1", "Portal", [["bruno.lima@zel.app", "Bruno Lima"], ["carla@externo.com", "Cárla Externa"]]),
    board("b2", "Roadmap", [["joao@zel.app", null]]),
    board("b3", "Só meu"),
  ];
  it.each([
    ["a name, any case and accent", "CARLA", ["b1:Cárla Externa"]],
    ["every word, in name and e-mail together", "bruno zel", ["b1:Bruno Lima"]],
    ["a word nobody has", "bruno externo", []],
    ["an e-mail's part, the hit named by the e-mail", "joao", ["b2:joao@zel.app"]],
    ["the user themself is never a hit", "ana souza", []],
    ["blank", "  ", []],
  ])("%s", (_, consulta, esperado) => {
    expect(buscarPorPessoa(boards, consulta, "ANA@zel.app").flatMap((a) => a.nomes.map((n) => `${a.board.id}:${n}`))).toEqual(esperado);
  });
});

describe("meeting boards", () => {
  it("reads only keys of the meeting board form", () => {
    expect(lerChaveDeReuniao("reuniao:privada:m:1:abc")).toEqual({ qual: "privada", meetingId: "m:1", id: "abc" });
    expect(lerChaveDeReuniao("reuniao:compartilhada:m1:k1")).toEqual({ qual: "compartilhada", meetingId: "m1", id: "k1" });
    for (const outra of ["reuniao:publica:m1:k1", "reuniao:privada:m1", "b-lancamento", "nota:privada:m1:k1"]) {
      expect(lerChaveDeReuniao(outra)).toBeNull();
    }
  });

  it("titles boards by their meeting, numbering them when a meeting has several", () => {
    const lista = [
      { meetingId: "m1", title: "Daily", startedAtMs: 1, qual: "privada", kind: "kanban", id: "k1" },
      { meetingId: "m1", title: "Daily", startedAtMs: 1, qual: "privada", kind: "lousa", id: "l1" },
      { meetingId: "m2", title: " ", startedAtMs: 2, qual: "compartilhada", kind: "kanban", id: "k2" },
      { meetingId: "m3", title: "X", startedAtMs: 3, qual: "outra", kind: "kanban", id: "k3" },
    ];
    const grupos = boardsDeReuniao(lista, "Untitled meeting", (k) => (k === "lousa" ? "Whiteboard" : "Kanban"));
    expect(grupos.privada.map((b) => b.titulo)).toEqual(["Daily · Kanban 1", "Daily · Whiteboard 2"]);
    expect(grupos.compartilhada.map((b) => [b.titulo, b.chave])).toEqual([["Untitled meeting", "reuniao:compartilhada:m2:k2"]]);
  });
});
