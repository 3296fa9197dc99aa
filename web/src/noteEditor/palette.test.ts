import i18n from "i18next";
import { ENTRIES, fold, matchingEntries, paletteQuery, templateOf } from "./palette";
import { tableRows, tablesOf } from "./tables";
import { stateOf } from "./testState";

const ids = (query: string, lang: "en" | "pt") => matchingEntries(query, i18n.getFixedT(lang)).map((e) => e.id);

describe("the palette", () => {
  it.each([
    ["the slash after a word", "notes/tab", false, { start: 5, query: "tab" }],
    ["a bare slash", "a /", false, { start: 2, query: "" }],
    ["letters with accents and digits", "/tábela2_x", false, { start: 0, query: "tábela2_x" }],
    ["no slash, not asked", "table", false, null],
    ["a space after the slash ends it", "/tab le", false, null],
    ["asked for: the word before the cursor", "some tab", true, { start: 5, query: "tab" }],
    ["asked for on an empty line", "", true, { start: 0, query: "" }],
  ])("finds the query: %s", (_name, before, explicit, expected) => {
    expect(paletteQuery(before, explicit)).toEqual(expected);
  });

  it.each([
    ["tab", "en", ["table"]],
    ["tabela", "en", ["table"]],
    ["tábela", "en", ["table"]],
    ["TABELA", "pt", ["table"]],
    ["citação", "en", ["quote"]],
    ["lista", "pt", ["checklist", "bulletList", "numberedList"]],
    ["trello", "en", []],
    ["", "en", ENTRIES.map((e) => e.id)],
  ] as const)("%j in %s finds %j", (query, lang, expected) => {
    expect(ids(query, lang)).toEqual(expected);
  });

  it("folds case and accents", () => {
    expect(fold("Ação RÁPIDA")).toBe("acao rapida");
  });

  it("lists the sections in order: lists, blocks, text", () => {
    const order = ENTRIES.map((e) => e.section);
    expect(order).toEqual([...order].sort((a, b) => ["lists", "blocks", "text"].indexOf(a) - ["lists", "blocks", "text"].indexOf(b)));
  });

  it.each([
    ["table", "en", "| ${1:column} 1 | ${2:column} 2 |\n| --- | --- |\n| ${3:cell} 1 | ${4:cell} 2 |\n| ${5:cell} 3 | ${6:cell} 4 |\n"],
    ["checklist", "pt", "- [ ] ${1:tarefa}\n"],
    ["kanban", "en", "```kanban\n## To do\n\n## Doing\n\n## Done\n```\n"],
    ["kanban", "pt", "```kanban\n## A fazer\n\n## Fazendo\n\n## Concluído\n```\n"],
    ["divider", "en", "\n---\n\n"],
    ["link", "pt", "[${1:texto}](${2:endereço})"],
  ])("writes %s in %s with its fields", (id, lang, expected) => {
    expect(templateOf(ENTRIES.find((e) => e.id === id)!, i18n.getFixedT(lang))).toBe(expected);
  });
});

describe("tables", () => {
  it("a header without a separator row is no table", () => {
    expect(tablesOf(stateOf("| a | b |\n| c | d |\n"))).toEqual([]);
    expect(tablesOf(stateOf("| a | b |\n| --- | --- |\n| c | d |\n"))).toEqual([{ from: 0, to: 33 }]);
  });

  it("finds only the tables that overlap the range asked about", () => {
    const table = "| a | b |\n| --- | --- |\n| c | d |\n";
    const state = stateOf(`${table}\n${"text\n".repeat(100)}\n${table}`);
    expect(tablesOf(state, 0, 10)).toEqual([{ from: 0, to: 33 }]);
    expect(tablesOf(state, 100, 200)).toEqual([]);
    expect(tablesOf(state, state.doc.length - 5, state.doc.length)).toHaveLength(1);
  });

  it("cuts or pads each body row to the header's cells and trims them", () => {
    expect(tableRows("| a | b |\n|---|---|\n|  1 | 2 | 3 |\n| 4 |\n\n  5 | 6  ")).toEqual({
      header: ["a", "b"],
      body: [
        ["1", "2"],
        ["4", ""],
        ["5", "6"],
      ],
    });
    expect(tableRows("| a |\n\n")).toBeNull();
  });
});
