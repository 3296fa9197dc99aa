import { cardIdentifier, kanbanPrefix } from "./identifiers";

describe("a kanban's prefix and its cards' identifiers", () => {
  it.each([
    ["one word: its first two letters", "Marketing", "MA"],
    ["one word of digits: the whole number", "2025", "2025"],
    ["stop words left out, accents removed", "Lançamento do portal", "LP"],
    ["only stop words: all of them", "de da do", "DDD"],
    ["a stop word in capitals stays", "Plano DE ação", "PDA"],
    ["a one-letter capital is still a stop word", "Plano E ação", "PA"],
    ["at most four words, digits whole", "Roadmap 2026 do time de vendas e suporte", "R2026TV"],
    ["symbols split words", "Q3/planning—core", "QPC"],
    ["no letters or digits", "— ", ""],
    ["initials and a number kept whole", "Plano de Marketing 2025", "PM2025"],
  ])("%s", (_, title, prefix) => {
    expect(kanbanPrefix(title)).toBe(prefix);
  });

  it("joins the prefix and the number, or uses # without a prefix", () => {
    expect(cardIdentifier("LP", 12)).toBe("LP-12");
    expect(cardIdentifier("", 12)).toBe("#12");
  });
});
