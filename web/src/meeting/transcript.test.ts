import {
  closestRow,
  fold,
  folded,
  formatOffset,
  highlight,
  mergeRows,
  parseMoment,
  rowMatches,
  searchTerms,
  speakerName,
  type Row,
} from "./transcript";
import type { LiveSegment, TranscriptSegment } from "../generated/commands";

const stored = (id: number, atMs: number, text = `db ${id}`): TranscriptSegment => ({
  id,
  meetingId: "m1",
  source: "them",
  atMs,
  text,
  speaker: null,
  speakerLabel: null,
});
const live = (turn: string, atMs: number, more: Partial<LiveSegment> = {}): LiveSegment => ({
  id: null,
  meetingId: "m1",
  turn,
  source: "them",
  atMs,
  text: `live ${turn}`,
  speaker: null,
  speakerLabel: null,
  isFinal: true,
  ...more,
});

describe("offsets", () => {
  it.each([
    [3_725_000, "1:02:05"],
    [65_000, "1:05"],
    [-1, "0:00"],
    [-90_000, "0:00"],
    [0, "0:00"],
    [59_999, "0:59"],
    [3_600_000, "1:00:00"],
  ])("%i ms reads %s", (ms, text) => {
    expect(formatOffset(ms)).toBe(text);
  });
});

describe("merging stored and live segments", () => {
  it("shows the rows newest first, live ones pending until final", () => {
    const rows = mergeRows([stored(1, 1000), stored(2, 5000)], [live("7", 3000, { isFinal: false })]);
    expect(rows.map((r) => [r.key, r.pending])).toEqual([
      ["db:2", false],
      ["live:them:7", true],
      ["db:1", false],
    ]);
  });

  it("a live segment whose id is already stored shows once, as the live row", () => {
    const rows = mergeRows([stored(1, 1000), stored(2, 2000)], [live("9", 2000, { id: 2, text: "newer" })]);
    expect(rows.map((r) => r.key)).toEqual(["live:them:9", "db:1"]);
    expect(rows[0].text).toBe("newer");
  });

  it("keeps sources apart: the same turn from me and them are two rows", () => {
    const rows = mergeRows([], [live("1", 10), live("1", 20, { source: "me" })]);
    expect(rows.map((r) => r.key)).toEqual(["live:me:1", "live:them:1"]);
  });
});

describe("search", () => {
  it.each([
    ["acao", "Ação de hoje", "", true],
    ["AÇÃO", "acao pendente", "", true],
    ["joão silva", "falou o João", "Maria Silva", true],
    ["joão silva", "falou o João", "Maria", false],
    ["   ", "qualquer", "", true],
    ["prazo entrega", "o prazo", "Ana", false],
  ])("%j in %j said by %j: %s", (query, text, speaker, expected) => {
    expect(rowMatches(text, speaker, searchTerms(query))).toBe(expected);
  });

  it("marks the characters of the original text that every term covers", () => {
    expect(highlight("Ação e ação", searchTerms("acao"))).toEqual([
      { text: "Ação", hit: true },
      { text: " e ", hit: false },
      { text: "ação", hit: true },
    ]);
    expect(highlight("Prazo final", searchTerms("fin pra"))).toEqual([
      { text: "Pra", hit: true },
      { text: "zo ", hit: false },
      { text: "fin", hit: true },
      { text: "al", hit: false },
    ]);
    expect(highlight("nada aqui", [])).toEqual([{ text: "nada aqui", hit: false }]);
  });

  // Folding is one character at a time: the fast paths (plain ASCII, characters seen before)
  // answer what folding each character on its own answers.
  it.each([
    ["Reunião de HOJE com o Cliente"],
    ["Ac\u0327a\u0303o ÇÃO Ñandú"],
    ["İstanbul ß ǅ Ωmega"],
    ["antes 👩🏽‍💻 depois 😀"],
    ["meio \ud83d só \ude00 fim \ud83d"],
    [""],
  ])("folds %j as character by character", (text) => {
    const reference = [...text].map((c) => c.normalize("NFD").replace(/\p{M}/gu, "").toLowerCase());
    expect(fold(text)).toBe(reference.join(""));
    expect(fold(text)).toBe(fold(text)); // a second time, from the characters already folded
    const f = folded(text);
    expect(f.text).toBe(fold(text));
    let unit = 0;
    const from = [...text].flatMap((c, i) => {
      const here = unit;
      unit += c.length;
      return Array.from({ length: reference[i].length }, () => here);
    });
    expect(f.from).toEqual(from);
  });

  it("marks a term after characters of two code units in its place", () => {
    expect(highlight("😀 Ação 😀", searchTerms("acao"))).toEqual([
      { text: "😀 ", hit: false },
      { text: "Ação", hit: true },
      { text: " 😀", hit: false },
    ]);
  });

  it("keeps decomposed letters whole", () => {
    const text = "Ac\u0327a\u0303o"; // "Ação" with combining marks
    expect(highlight(text, searchTerms("acao"))).toEqual([{ text, hit: true }]);
  });
});

describe("moments", () => {
  it.each([
    ["1:02:05", 3_725_000],
    ["12:30", 750_000],
    ["0:07", 7000],
    ["5", null],
    ["1:2:3:4", null],
    ["-1:30", null],
    ["1:xx", null],
    [42, null],
  ])("%j is %s ms", (moment, ms) => {
    expect(parseMoment(moment)).toBe(ms);
  });

  const row = (key: string, atMs: number): Row => ({ key, atMs, source: "them", text: "", pending: false, speaker: null, speakerLabel: null });

  it.each([
    ["a row inside the second wins", 60_000, "b"],
    ["the nearest earlier row", 64_000, "c"],
    ["a later row nearer than an earlier one", 69_000, "d"],
    ["an earlier row nearer than a later one", 50_500, "a"],
  ])("%s", (_what, offset, key) => {
    const rows = [row("d", 70_500), row("c", 62_000), row("b", 60_400), row("a", 50_000)];
    expect(closestRow(rows, offset)?.key).toBe(key);
  });

  it("two rows at the same distance: the one that started first", () => {
    const rows = [row("late", 12_000), row("early", 9_000)];
    expect(closestRow(rows, 10_000)?.key).toBe("early"); // 1,000 before and 1,001 after the second
    const even = [row("after", 11_999), row("before", 9_000)];
    expect(closestRow(even, 10_000)?.key).toBe("before"); // 1,000 each way
  });
});

describe("speaker names", () => {
  const texts = { labeled: (l: string) => `Speaker ${l}`, me: "You", them: "Participants" };
  const voices = new Map([["A", "Ana Lima"]]);
  it.each([
    ["a label that names itself takes the voice's name", { source: "them", speaker: "A", speakerLabel: "A" }, "Ana Lima"],
    ["a name of its own wins over the voice", { source: "them", speaker: "Bruno", speakerLabel: "A" }, "Bruno"],
    ["no name: the voice's", { source: "them", speaker: null, speakerLabel: "A" }, "Ana Lima"],
    ["an unmatched label", { source: "them", speaker: null, speakerLabel: "B" }, "Speaker B"],
    ["an unmatched label naming itself", { source: "them", speaker: "B", speakerLabel: "B" }, "B"],
    ["the microphone", { source: "me", speaker: null, speakerLabel: null }, "You"],
    ["the call", { source: "them", speaker: null, speakerLabel: null }, "Participants"],
  ] as const)("%s", (_what, row, name) => {
    expect(speakerName(row, voices, texts)).toBe(name);
  });
});
