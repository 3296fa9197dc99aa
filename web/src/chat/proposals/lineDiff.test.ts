import { describe, expect, it } from "vitest";
import { diferencaDeLinhas, linhasComContexto, type LinhaDoDiff } from "./lineDiff";

const curto = (linhas: ReadonlyArray<LinhaDoDiff | { tipo: "lacuna" }>) =>
  linhas.map((l) => (l.tipo === "lacuna" ? "…" : `${{ igual: " ", removida: "-", adicionada: "+" }[l.tipo]}${l.texto}`));

describe("diferencaDeLinhas", () => {
  it.each([
    ["a changed line, removal first", "a\nb\nc", "a\nB\nc", [" a", "-b", "+B", " c"]],
    ["lines added at the end", "a", "a\nb\nc", [" a", "+b", "+c"]],
    ["lines removed at the start", "x\ny\na", "a", ["-x", "-y", " a"]],
    ["a tie prefers removing the old line", "a\nb", "b\na", ["-a", " b", "+a"]],
    ["equal texts", "a\n\nb", "a\n\nb", [" a", " ", " b"]],
    ["from an empty note", "", "a", ["-", "+a"]],
  ])("%s", (_nome, antigo, novo, esperado) => {
    expect(curto(diferencaDeLinhas(antigo, novo))).toEqual(esperado);
  });

  it("keeps the longest common run of lines", () => {
    const linhas = diferencaDeLinhas("1\n2\n3\n4\n5\n6", "0\n1\n3\n4\n9\n6");
    expect(linhas.filter((l) => l.tipo === "igual").map((l) => l.texto)).toEqual(["1", "3", "4", "6"]);
  });

  it("gives up on common lines above 250,000 cells: every old line removed, then every new one added", () => {
    const texto = (n: number, marca: string) => Array.from({ length: n }, (_, i) => (i % 2 ? `linha ${i}` : `${marca} ${i}`)).join("\n");
    const linhas = diferencaDeLinhas(texto(600, "a"), texto(600, "b"));
    expect(linhas).toHaveLength(1200);
    expect(linhas.slice(0, 600).every((l) => l.tipo === "removida")).toBe(true);
    expect(linhas.slice(600).every((l) => l.tipo === "adicionada")).toBe(true);
    // 500 × 500 is within the bound: the common odd lines are found.
    expect(diferencaDeLinhas(texto(500, "a"), texto(500, "b")).filter((l) => l.tipo === "igual")).toHaveLength(250);
  });
});

describe("linhasComContexto", () => {
  it("shows changes with two lines around them, one gap mark per hidden run and none at the start", () => {
    const antigo = Array.from({ length: 14 }, (_, i) => `l${i}`);
    const novo = [...antigo];
    novo[4] = "L4";
    novo[12] = "L12";
    expect(curto(linhasComContexto(diferencaDeLinhas(antigo.join("\n"), novo.join("\n"))))).toEqual([
      " l2", " l3", "-l4", "+L4", " l5", " l6", "…",
      " l10", " l11", "-l12", "+L12", " l13",
    ]);
  });

  it("joins changes whose context meets", () => {
    const linhas = diferencaDeLinhas("a\nb\nc\nd\ne\nf", "A\nb\nc\nd\nE\nf");
    expect(curto(linhasComContexto(linhas))).toEqual(["-a", "+A", " b", " c", " d", "-e", "+E", " f"]);
  });
});
