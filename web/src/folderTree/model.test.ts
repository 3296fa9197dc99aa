import { describe, expect, it } from "vitest";
import { canDrop } from "./drag";
import {
  folderPath,
  treeCandidates,
  itemCounts,
  countItems,
  isInside,
  readOpenFolders,
  buildTree,
  snippetParts,
  searchResults,
  terms,
  type Hit,
  type TreeItem,
  type TreeFolder,
} from "./model";

const folder = (id: string, parentId: string | null, name = id): TreeFolder => ({ id, parentId, name });
const item = (id: string, folderId: string | null, title = id, updatedAtMs = 0): TreeItem => ({
  id,
  folderId,
  title,
  createdAtMs: 0,
  updatedAtMs,
});
const byTitle = (a: TreeItem, b: TreeItem) => a.title.localeCompare(b.title);

describe("montarArvore", () => {
  it("sorts folders as people read them and puts broken parents at the top", () => {
    const tree = buildTree(
      [folder("p10", null, "Pasta 10"), folder("p9", null, "pasta 9"), folder("e", null, "Éditos"), folder("self", "self", "Própria"), folder("orfa", "apagada", "Órfã"), folder("filha", "p9", "Filha")],
      [item("solto", "apagada"), item("n", "p9")],
      byTitle,
    );
    expect(tree.foldersIn.get(null)!.map((p) => p.id)).toEqual(["e", "orfa", "p9", "p10", "self"]);
    expect(tree.foldersIn.get("p9")!.map((p) => p.id)).toEqual(["filha"]);
    expect(tree.itemsIn.get(null)!.map((i) => i.id)).toEqual(["solto"]);
    expect(tree.itemsIn.get("p9")!.map((i) => i.id)).toEqual(["n"]);
    expect(tree.empty).toBe(false);
    expect(buildTree([], [], byTitle).empty).toBe(true);
  });

  it("walks paths, ancestors and counts without looping on a stored cycle", () => {
    // a > b > c, and x <-> y a cycle that the store should never hold.
    const tree = buildTree(
      [folder("a", null), folder("b", "a"), folder("c", "b"), folder("x", "y"), folder("y", "x")],
      [item("1", "a"), item("2", "c"), item("3", "c"), item("4", "x")],
      byTitle,
    );
    expect(folderPath(tree, "c").map((p) => p.id)).toEqual(["a", "b", "c"]);
    expect(folderPath(tree, null)).toEqual([]);
    expect(folderPath(tree, "sumiu")).toEqual([]);
    expect(folderPath(tree, "x").length).toBeLessThanOrEqual(1000);
    expect(isInside(tree, "c", "a")).toBe(true);
    expect(isInside(tree, "a", "a")).toBe(true);
    expect(isInside(tree, "a", "c")).toBe(false);
    expect(isInside(tree, "x", "a")).toBe(false);
    expect(countItems(tree, "a")).toBe(3);
    expect(countItems(tree, "c")).toBe(2);
    expect(countItems(tree, "x")).toBe(1);
    expect(itemCounts(tree).get("a")).toBe(3);
    expect(itemCounts(tree).get("b")).toBe(2);
  });
});

describe("the column's search", () => {
  const tree = buildTree(
    [folder("f", null, "Clientes"), folder("g", "f", "Acme")],
    [
      item("velho", null, "Orçamento 2025", 100),
      item("novo", "g", "orcamento revisado", 300),
      item("sem", null, "", 50),
      item("outro", null, "Ata", 200),
    ],
    byTitle,
  );
  const extras = [
    { id: "privada:m1", title: "Orçamento anual", path: "Privadas das reuniões · 01/03/26", icon: "lock", updatedAtMs: 250 },
    { id: "outro", title: "Ata da diretoria", path: "", icon: "people", updatedAtMs: 10 },
  ];
  const candidates = treeCandidates(tree, "Sem título", () => "nota", extras);

  it("folds the query into terms of letters and digits", () => {
    expect(terms("  Orçamento—2025!! ")).toEqual(["orcamento", "2025"]);
    expect(terms("!!!")).toEqual([]);
  });

  it("lists title matches newest first, then the text hits in the command's order", () => {
    const hits: Hit[] = [
      { id: "outro", trecho: "a \u0002ata\u0003" },
      { id: "sumiu", trecho: "x" }, // not in the tree: not shown
      { id: "velho", trecho: "o \u0002orçamento\u0003" },
      { id: "sem", trecho: "texto" },
    ];
    const r = searchResults("ORÇAMENTO", candidates, hits);
    expect(r.map((x) => x.id)).toEqual(["novo", "privada:m1", "velho", "outro", "sem"]);
    expect(r[2].snippet).toBe("o \u0002orçamento\u0003"); // a title match keeps its snippet
    expect(r[0].path).toBe("Clientes › Acme");
    expect(r[3]).toMatchObject({ title: "Ata da diretoria", icon: "people" }); // the extra replaced the tree item
    expect(r[4].title).toBe("Sem título");
  });

  it("lists every candidate, newest first, for a query of punctuation", () => {
    expect(searchResults("...", candidates, []).map((x) => x.id)).toEqual(["novo", "privada:m1", "velho", "sem", "outro"]);
  });

  it("cuts a snippet into marked runs with white space collapsed", () => {
    expect(snippetParts("…o\n\n \u0002Orçamento\u0003  de\tmarço…")).toEqual([
      { text: "…o ", marked: false },
      { text: "Orçamento", marked: true },
      { text: " de março…", marked: false },
    ]);
  });
});

describe("the stored open folders", () => {
  it.each([
    [null, []],
    ["not json", []],
    ['{"a":1}', []],
    ['["a", 3, null, "b"]', ["a", "b"]],
  ])("reads %j as %j", (stored, expected) => {
    expect([...readOpenFolders(stored)]).toEqual(expected);
  });
});

describe("drops", () => {
  // a > b > c; d at the top; notes n (in a) and t (at the top).
  const tree = buildTree(
    [folder("a", null), folder("b", "a"), folder("c", "b"), folder("d", null)],
    [item("n", "a"), item("t", null)],
    byTitle,
  );
  it.each([
    ["folder a onto itself", { kind: "folder", id: "a" }, "a", false],
    ["folder a onto its grandchild", { kind: "folder", id: "a" }, "c", false],
    ["folder b onto its parent", { kind: "folder", id: "b" }, "a", false],
    ["folder b to the top", { kind: "folder", id: "b" }, null, true],
    ["folder a to the top where it is", { kind: "folder", id: "a" }, null, false],
    ["folder c into d", { kind: "folder", id: "c" }, "d", true],
    ["a folder that is gone", { kind: "folder", id: "sumiu" }, "d", false],
    ["note n onto its own folder", { kind: "item", id: "n" }, "a", false],
    ["note n into c", { kind: "item", id: "n" }, "c", true],
    ["note n to the top", { kind: "item", id: "n" }, null, true],
    ["note t to the top where it is", { kind: "item", id: "t" }, null, false],
    ["a note that is gone", { kind: "item", id: "sumiu" }, "a", false],
  ] as const)("%s → %s", (_title, dragged, target, allowed) => {
    expect(canDrop(tree, dragged, target)).toBe(allowed);
  });
  it("refuses what this tree did not start", () => {
    expect(canDrop(tree, null, "d")).toBe(false);
  });
});
