import { EditorState } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import { mentionField, occurrences } from "./mentions";

const WORDS = ["```", "~~~"];
const field = mentionField(WORDS);
const holds = (s: EditorState) => WORDS.some((w) => s.doc.toString().includes(w));

describe("mentionField", () => {
  it.each([
    ["typed in one key at a time", "a ``", [{ from: 4, insert: "`" }], true],
    ["made by joining two halves", "a ``\nx`b", [{ from: 4, to: 6 }], true],
    ["split by a key typed inside", "a ```b", [{ from: 3, insert: "x" }], false],
    ["deleted where another stays", "```\nmid\n~~~", [{ from: 0, to: 3 }], true],
    ["deleted, the last one", "x ~~~ y", [{ from: 2, to: 5 }], false],
    ["kept through an edit far away", "```\n" + "a".repeat(50), [{ from: 40, insert: "b" }], true],
    ["replaced with the whole note", "```", [{ from: 0, to: 3, insert: "plain" }], false],
  ])("%s", (_name, doc, changes, expected) => {
    const start = EditorState.create({ doc, extensions: field });
    const next = start.update({ changes }).state;
    expect(next.field(field) > 0).toBe(expected);
    expect(next.field(field)).toBe(occurrences(next.doc.toString(), WORDS));
  });

  it("follows the text through many random edits", () => {
    let seed = 7;
    const random = (n: number) => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed % n;
    };
    let state = EditorState.create({ doc: "text ``` more ~~ end", extensions: field });
    for (let i = 0; i < 2000; i++) {
      const length = state.doc.length;
      const from = random(length + 1);
      const to = Math.min(length, from + random(4));
      const insert = ["`", "~", "a", "", "``", "\n"][random(6)];
      // Now and then a second change close by, whose neighbourhood meets the first's.
      const second = random(3) === 0 && to + 3 <= length ? [{ from: to + 1 + random(2), insert: ["`", "~~"][random(2)] }] : [];
      state = state.update({ changes: [{ from, to, insert }, ...second] }).state;
      expect(state.field(field) > 0).toBe(holds(state));
      expect(state.field(field)).toBe(occurrences(state.doc.toString(), WORDS));
    }
  });
});
