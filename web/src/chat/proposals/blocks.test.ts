import { describe, expect, it } from "vitest";
import { separarPropostas } from "./blocks";

const F = "`````";
const bloco = (corpo: string) => `${F}zel-anotacao\n${corpo}\n${F}`;

describe("separarPropostas", () => {
  it("splits text and blocks in order, numbering the blocks, and keeps text untrimmed", () => {
    const texto = `Aqui vai:\n\n${bloco("acao: criar\ntitulo: A\npasta: X / Y\n---\n# A\n\ncorpo")}\n  \n${bloco("titulo: B\n---\nb")} fim `;
    expect(separarPropostas(texto)).toEqual([
      { tipo: "texto", texto: "Aqui vai:\n\n" },
      { tipo: "proposta", indice: 0, proposta: { acao: "criar", id: null, titulo: "A", pasta: "X / Y", conteudo: "# A\n\ncorpo" } },
      { tipo: "proposta", indice: 1, proposta: { acao: "criar", id: null, titulo: "B", pasta: "", conteudo: "b" } },
      { tipo: "texto", texto: " fim " },
    ]);
  });

  it("ends with a preparing segment at an unclosed block and shows nothing of it", () => {
    expect(separarPropostas(`Antes\n${F}zel-anotacao\ntitulo: Meio\n---\nsem fim`)).toEqual([
      { tipo: "texto", texto: "Antes\n" },
      { tipo: "preparando" },
    ]);
    expect(separarPropostas(`${bloco("titulo: A\n---\na")}\n${F}zel-anot`)).toMatchObject([
      { tipo: "proposta", indice: 0 },
      { tipo: "texto", texto: `\n${F}zel-anot` },
    ]);
  });

  it.each([
    ["capitalised names, later fields winning", "Acao: Atualizar\nID: nota-7\nid: nota-8\nTitulo: Plan\n---\nx", { acao: "atualizar", id: "nota-8", titulo: "Plan", conteudo: "x" }],
    ["any other action creates", "acao: crie\nid: n1\n---\nx", { acao: "criar", id: "n1" }],
    ["an empty id is none", "acao: atualizar\nid:   \n---\nx", { acao: "atualizar", id: null }],
    ["no separator: an empty note", "titulo: Só cabeçalho\npasta: A", { titulo: "Só cabeçalho", pasta: "A", conteudo: "" }],
    ["a separator with trailing blanks, CRLF lines", "titulo: T\r\n--- \t\r\nlinha 1\r\nlinha 2", { titulo: "T", conteudo: "linha 1\r\nlinha 2" }],
    ["a line with text after the hyphens is a header line", "titulo: T\n---x\n----\n---\ncorpo", { titulo: "T", conteudo: "corpo" }],
    ["a name needs a character before the colon", ":titulo: X\ntitulo: Y: Z\n---\n", { titulo: "Y: Z", conteudo: "" }],
    ["only one leading line break of the body dropped", "\n\ntitulo: T\n---\n\ncorpo", { titulo: "T", conteudo: "\ncorpo" }],
  ])("%s", (_nome, corpo, esperado) => {
    const [segmento] = separarPropostas(bloco(corpo));
    expect(segmento).toMatchObject({ tipo: "proposta", proposta: esperado });
  });

  it("drops blank text and reads a block at the very start", () => {
    expect(separarPropostas(`  \n${bloco("---\n")}\n\n`)).toEqual([
      { tipo: "proposta", indice: 0, proposta: { acao: "criar", id: null, titulo: "", pasta: "", conteudo: "" } },
    ]);
    expect(separarPropostas("")).toEqual([]);
  });
});
