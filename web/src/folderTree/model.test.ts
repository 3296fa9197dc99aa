import { describe, expect, it } from "vitest";
import { podeSoltar } from "./drag";
import {
  caminhoDaPasta,
  candidatosDaArvore,
  contagens,
  contarItens,
  estaDentro,
  lerAbertas,
  montarArvore,
  partesDoTrecho,
  resultadosDaBusca,
  termos,
  type Acerto,
  type ItemDaArvore,
  type Pasta,
} from "./model";

const pasta = (id: string, parentId: string | null, name = id): Pasta => ({ id, parentId, name });
const item = (id: string, folderId: string | null, title = id, updatedAtMs = 0): ItemDaArvore => ({
  id,
  folderId,
  title,
  createdAtMs: 0,
  updatedAtMs,
});
const porTitulo = (a: ItemDaArvore, b: ItemDaArvore) => a.title.localeCompare(b.title);

describe("montarArvore", () => {
  it("sorts folders as people read them and puts broken parents at the top", () => {
    const arvore = montarArvore(
      [pasta("p10", null, "Pasta 10"), pasta("p9", null, "pasta 9"), pasta("e", null, "Éditos"), pasta("self", "self", "Própria"), pasta("orfa", "apagada", "Órfã"), pasta("filha", "p9", "Filha")],
      [item("solto", "apagada"), item("n", "p9")],
      porTitulo,
    );
    expect(arvore.pastasDe.get(null)!.map((p) => p.id)).toEqual(["e", "orfa", "p9", "p10", "self"]);
    expect(arvore.pastasDe.get("p9")!.map((p) => p.id)).toEqual(["filha"]);
    expect(arvore.itensDe.get(null)!.map((i) => i.id)).toEqual(["solto"]);
    expect(arvore.itensDe.get("p9")!.map((i) => i.id)).toEqual(["n"]);
    expect(arvore.vazia).toBe(false);
    expect(montarArvore([], [], porTitulo).vazia).toBe(true);
  });

  it("walks paths, ancestors and counts without looping on a stored cycle", () => {
    // a > b > c, and x <-> y a cycle that the store should never hold.
    const arvore = montarArvore(
      [pasta("a", null), pasta("b", "a"), pasta("c", "b"), pasta("x", "y"), pasta("y", "x")],
      [item("1", "a"), item("2", "c"), item("3", "c"), item("4", "x")],
      porTitulo,
    );
    expect(caminhoDaPasta(arvore, "c").map((p) => p.id)).toEqual(["a", "b", "c"]);
    expect(caminhoDaPasta(arvore, null)).toEqual([]);
    expect(caminhoDaPasta(arvore, "sumiu")).toEqual([]);
    expect(caminhoDaPasta(arvore, "x").length).toBeLessThanOrEqual(1000);
    expect(estaDentro(arvore, "c", "a")).toBe(true);
    expect(estaDentro(arvore, "a", "a")).toBe(true);
    expect(estaDentro(arvore, "a", "c")).toBe(false);
    expect(estaDentro(arvore, "x", "a")).toBe(false);
    expect(contarItens(arvore, "a")).toBe(3);
    expect(contarItens(arvore, "c")).toBe(2);
    expect(contarItens(arvore, "x")).toBe(1);
    expect(contagens(arvore).get("a")).toBe(3);
    expect(contagens(arvore).get("b")).toBe(2);
  });
});

describe("the column's search", () => {
  const arvore = montarArvore(
    [pasta("f", null, "Clientes"), pasta("g", "f", "Acme")],
    [
      item("velho", null, "Orçamento 2025", 100),
      item("novo", "g", "orcamento revisado", 300),
      item("sem", null, "", 50),
      item("outro", null, "Ata", 200),
    ],
    porTitulo,
  );
  const extras = [
    { id: "privada:m1", title: "Orçamento anual", caminho: "Privadas das reuniões · 01/03/26", icone: "lock", updatedAtMs: 250 },
    { id: "outro", title: "Ata da diretoria", caminho: "", icone: "people", updatedAtMs: 10 },
  ];
  const candidatos = candidatosDaArvore(arvore, "Sem título", () => "nota", extras);

  it("folds the query into terms of letters and digits", () => {
    expect(termos("  Orçamento—2025!! ")).toEqual(["orcamento", "2025"]);
    expect(termos("!!!")).toEqual([]);
  });

  it("lists title matches newest first, then the text hits in the command's order", () => {
    const acertos: Acerto[] = [
      { id: "outro", trecho: "a \u0002ata\u0003" },
      { id: "sumiu", trecho: "x" }, // not in the tree: not shown
      { id: "velho", trecho: "o \u0002orçamento\u0003" },
      { id: "sem", trecho: "texto" },
    ];
    const r = resultadosDaBusca("ORÇAMENTO", candidatos, acertos);
    expect(r.map((x) => x.id)).toEqual(["novo", "privada:m1", "velho", "outro", "sem"]);
    expect(r[2].trecho).toBe("o \u0002orçamento\u0003"); // a title match keeps its snippet
    expect(r[0].caminho).toBe("Clientes › Acme");
    expect(r[3]).toMatchObject({ title: "Ata da diretoria", icone: "people" }); // the extra replaced the tree item
    expect(r[4].title).toBe("Sem título");
  });

  it("lists every candidate, newest first, for a query of punctuation", () => {
    expect(resultadosDaBusca("...", candidatos, []).map((x) => x.id)).toEqual(["novo", "privada:m1", "velho", "sem", "outro"]);
  });

  it("cuts a snippet into marked runs with white space collapsed", () => {
    expect(partesDoTrecho("…o\n\n \u0002Orçamento\u0003  de\tmarço…")).toEqual([
      { texto: "…o ", marcado: false },
      { texto: "Orçamento", marcado: true },
      { texto: " de março…", marcado: false },
    ]);
  });
});

describe("the stored open folders", () => {
  it.each([
    [null, []],
    ["not json", []],
    ['{"a":1}', []],
    ['["a", 3, null, "b"]', ["a", "b"]],
  ])("reads %j as %j", (guardado, esperado) => {
    expect([...lerAbertas(guardado)]).toEqual(esperado);
  });
});

describe("drops", () => {
  // a > b > c; d at the top; notes n (in a) and t (at the top).
  const arvore = montarArvore(
    [pasta("a", null), pasta("b", "a"), pasta("c", "b"), pasta("d", null)],
    [item("n", "a"), item("t", null)],
    porTitulo,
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
  ] as const)("%s → %s", (_nome, arrastado, alvo, pode) => {
    expect(podeSoltar(arvore, arrastado, alvo)).toBe(pode);
  });
  it("refuses what this tree did not start", () => {
    expect(podeSoltar(arvore, null, "d")).toBe(false);
  });
});
