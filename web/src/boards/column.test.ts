import { boardsTree, meetingBoards, searchByPerson, parseMeetingBoardKey } from "./column";
import type { Board } from "./server";

const board = (id: string, title: string, members: Array<[string, string | null]> = []): Board => ({
  id,
  kind: "kanban",
  title,
  createdAt: "",
  updatedAt: "",
  ownerEmail: "ana@zel.app",
  members: [{ email: "ana@zel.app", name: "Ana Souza" }, ...members.map(([email, name]) => ({ email, name }))],
});
const folder = (id: string, name: string, parentId: string | null = null) => ({ id, parentId, name, createdAtMs: 0, updatedAtMs: 0 });

describe("the boards tree", () => {
  it("places boards by their folder places, sorted as folders are, and survives a loop or a missing parent", () => {
    const tree = boardsTree(
      [folder("p1", "Projetos"), folder("p2", "Clientes", "p1"), folder("x", "Laço A", "y"), folder("y", "Laço B", "x"), folder("o", "Órfã", "sumiu")],
      [
        { boardId: "b2", folderId: "p2" },
        { boardId: "b3", folderId: "p2" },
        { boardId: "b4", folderId: "apagada" },
        { boardId: "fora", folderId: "p1" }, // a place of a board the server no longer has
      ],
      [board("b1", "Zeta"), board("b2", "beta 10"), board("b3", "Beta 9"), board("b4", "Alfa")],
    );
    expect(tree.itemsIn.get("p2")?.map((i) => i.id)).toEqual(["b3", "b2"]);
    expect(tree.itemsIn.get(null)?.map((i) => i.id)).toEqual(["b4", "b1"]);
    expect(tree.itemsIn.get("p1")).toBeUndefined();
    // A loop is cut at its smallest id, so both folders show (not nowhere, not for ever); the orphan sits at the top.
    expect(tree.foldersIn.get(null)?.map((p) => p.id)).toEqual(["x", "o", "p1"]);
    expect(tree.foldersIn.get("x")?.map((p) => p.id)).toEqual(["y"]);
    expect(tree.foldersIn.get("y")).toBeUndefined();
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
  ])("%s", (_, query, expected) => {
    expect(searchByPerson(boards, query, "ANA@zel.app").flatMap((a) => a.names.map((n) => `${a.board.id}:${n}`))).toEqual(expected);
  });
});

describe("meeting boards", () => {
  it("reads only keys of the meeting board form", () => {
    expect(parseMeetingBoardKey("reuniao:privada:m:1:abc")).toEqual({ group: "privada", meetingId: "m:1", id: "abc" });
    expect(parseMeetingBoardKey("reuniao:compartilhada:m1:k1")).toEqual({ group: "compartilhada", meetingId: "m1", id: "k1" });
    for (const other of ["reuniao:publica:m1:k1", "reuniao:privada:m1", "b-lancamento", "nota:privada:m1:k1"]) {
      expect(parseMeetingBoardKey(other)).toBeNull();
    }
  });

  it("titles boards by their meeting, numbering them when a meeting has several", () => {
    const entries = [
      { meetingId: "m1", title: "Daily", startedAtMs: 1, qual: "privada", kind: "kanban", id: "k1" },
      { meetingId: "m1", title: "Daily", startedAtMs: 1, qual: "privada", kind: "lousa", id: "l1" },
      { meetingId: "m2", title: " ", startedAtMs: 2, qual: "compartilhada", kind: "kanban", id: "k2" },
      { meetingId: "m3", title: "X", startedAtMs: 3, qual: "outra", kind: "kanban", id: "k3" },
    ];
    const groups = meetingBoards(entries, "Untitled meeting", (k) => (k === "lousa" ? "Whiteboard" : "Kanban"));
    expect(groups["privada"].map((b) => b.title)).toEqual(["Daily · Kanban 1", "Daily · Whiteboard 2"]);
    expect(groups["compartilhada"].map((b) => [b.title, b.key])).toEqual([["Untitled meeting", "reuniao:compartilhada:m2:k2"]]);
  });
});
