import { describe, expect, it } from "vitest";
import { lineDiff, linesWithContext, type DiffLine } from "./lineDiff";

const short = (lines: ReadonlyArray<DiffLine | { kind: "lacuna" }>) =>
  lines.map((l) => (l.kind === "lacuna" ? "…" : `${{ "igual": " ", "removida": "-", "adicionada": "+" }[l.kind]}${l.text}`));

describe("lineDiff", () => {
  it.each([
    ["a changed line, removal first", "a\nb\nc", "a\nB\nc", [" a", "-b", "+B", " c"]],
    ["lines added at the end", "a", "a\nb\nc", [" a", "+b", "+c"]],
    ["lines removed at the start", "x\ny\na", "a", ["-x", "-y", " a"]],
    ["a tie prefers removing the old line", "a\nb", "b\na", ["-a", " b", "+a"]],
    ["equal texts", "a\n\nb", "a\n\nb", [" a", " ", " b"]],
    ["from an empty note", "", "a", ["-", "+a"]],
  ])("%s", (_nome, before, after, expected) => {
    expect(short(lineDiff(before, after))).toEqual(expected);
  });

  it("keeps the longest common run of lines", () => {
    const lines = lineDiff("1\n2\n3\n4\n5\n6", "0\n1\n3\n4\n9\n6");
    expect(lines.filter((l) => l.kind === "igual").map((l) => l.text)).toEqual(["1", "3", "4", "6"]);
  });

  it("gives up on common lines above 250,000 cells: every old line removed, then every new one added", () => {
    const text = (n: number, mark: string) => Array.from({ length: n }, (_, i) => (i % 2 ? `linha ${i}` : `${mark} ${i}`)).join("\n");
    const lines = lineDiff(text(600, "a"), text(600, "b"));
    expect(lines).toHaveLength(1200);
    expect(lines.slice(0, 600).every((l) => l.kind === "removida")).toBe(true);
    expect(lines.slice(600).every((l) => l.kind === "adicionada")).toBe(true);
    // 500 × 500 is within the bound: the common odd lines are found.
    expect(lineDiff(text(500, "a"), text(500, "b")).filter((l) => l.kind === "igual")).toHaveLength(250);
  });
});

describe("linesWithContext", () => {
  it("shows changes with two lines around them, one gap mark per hidden run and none at the start", () => {
    const before = Array.from({ length: 14 }, (_, i) => `l${i}`);
    const after = [...before];
    after[4] = "L4";
    after[12] = "L12";
    expect(short(linesWithContext(lineDiff(before.join("\n"), after.join("\n"))))).toEqual([
      " l2", " l3", "-l4", "+L4", " l5", " l6", "…",
      " l10", " l11", "-l12", "+L12", " l13",
    ]);
  });

  it("joins changes whose context meets", () => {
    const lines = lineDiff("a\nb\nc\nd\ne\nf", "A\nb\nc\nd\nE\nf");
    expect(short(linesWithContext(lines))).toEqual(["-a", "+A", " b", " c", " d", "-e", "+E", " f"]);
  });
});
