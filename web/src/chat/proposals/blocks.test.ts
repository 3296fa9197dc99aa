import { describe, expect, it } from "vitest";
import { splitProposals } from "./blocks";

const F = "`````";
const block = (body: string) => `${F}zel-anotacao\n${body}\n${F}`;

describe("splitProposals", () => {
  it("splits text and blocks in order, numbering the blocks, and keeps text untrimmed", () => {
    const text = `Aqui vai:\n\n${block("acao: criar\ntitulo: A\npasta: X / Y\n---\n# A\n\ncorpo")}\n  \n${block("titulo: B\n---\nb")} fim `;
    expect(splitProposals(text)).toEqual([
      { kind: "texto", text: "Aqui vai:\n\n" },
      { kind: "proposta", index: 0, proposal: { action: "criar", id: null, title: "A", folder: "X / Y", content: "# A\n\ncorpo" } },
      { kind: "proposta", index: 1, proposal: { action: "criar", id: null, title: "B", folder: "", content: "b" } },
      { kind: "texto", text: " fim " },
    ]);
  });

  it("ends with a preparing segment at an unclosed block and shows nothing of it", () => {
    expect(splitProposals(`Antes\n${F}zel-anotacao\ntitulo: Meio\n---\nsem fim`)).toEqual([
      { kind: "texto", text: "Antes\n" },
      { kind: "preparando" },
    ]);
    expect(splitProposals(`${block("titulo: A\n---\na")}\n${F}zel-anot`)).toMatchObject([
      { kind: "proposta", index: 0 },
      { kind: "texto", text: `\n${F}zel-anot` },
    ]);
  });

  it.each([
    ["capitalised names, later fields winning", "Acao: Atualizar\nID: nota-7\nid: nota-8\nTitulo: Plan\n---\nx", { action: "atualizar", id: "nota-8", title: "Plan", content: "x" }],
    ["any other action creates", "acao: crie\nid: n1\n---\nx", { action: "criar", id: "n1" }],
    ["an empty id is none", "acao: atualizar\nid:   \n---\nx", { action: "atualizar", id: null }],
    ["no separator: an empty note", "titulo: Só cabeçalho\npasta: A", { title: "Só cabeçalho", folder: "A", content: "" }],
    ["a separator with trailing blanks, CRLF lines", "titulo: T\r\n--- \t\r\nlinha 1\r\nlinha 2", { title: "T", content: "linha 1\r\nlinha 2" }],
    ["a line with text after the hyphens is a header line", "titulo: T\n---x\n----\n---\ncorpo", { title: "T", content: "corpo" }],
    ["a name needs a character before the colon", ":titulo: X\ntitulo: Y: Z\n---\n", { title: "Y: Z", content: "" }],
    ["only one leading line break of the body dropped", "\n\ntitulo: T\n---\n\ncorpo", { title: "T", content: "\ncorpo" }],
  ])("%s", (_nome, body, expected) => {
    const [segment] = splitProposals(block(body));
    expect(segment).toMatchObject({ kind: "proposta", proposal: expected });
  });

  it("drops blank text and reads a block at the very start", () => {
    expect(splitProposals(`  \n${block("---\n")}\n\n`)).toEqual([
      { kind: "proposta", index: 0, proposal: { action: "criar", id: null, title: "", folder: "", content: "" } },
    ]);
    expect(splitProposals("")).toEqual([]);
  });
});
