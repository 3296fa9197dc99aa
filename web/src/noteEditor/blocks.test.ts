import { history, undo } from "@codemirror/commands";
import { ChangeSet, EditorState, Text, type ChangeSpec } from "@codemirror/state";
import { blockList, fencedBlocks, kanbanReference, lineChanges, readLanes, whiteboardId, writeLanes } from "./blocks";
import { strictWhiteboardBlocks, whiteboardGuard } from "./whiteboardGuard";

const doc = (text: string) => Text.of(text.split("\n"));

describe("fenced blocks", () => {
  it("finds closed blocks with their info string and body, and skips an unclosed one", () => {
    const text = "intro\n``` Kanban \n## A\n- x\n```\n~~~lousa\n~~~\n```lousa\nopen";
    const blocks = fencedBlocks(doc(text));
    expect(blocks.map((b) => [b.info, b.body, b.hasBody])).toEqual([
      ["Kanban", "## A\n- x", true],
      ["lousa", "", false],
    ]);
    expect(text.slice(blocks[0].from, blocks[0].to)).toBe("``` Kanban \n## A\n- x\n```");
  });

  it.each([
    ["id: abcd1234\n## copy", "abcd1234"],
    ["  id:ABCdef0123456789  ", "ABCdef0123456789"],
    ["id: abc1234", null],
    ["id: abcd-1234", null],
    ["## lane\nid: abcd1234", null],
  ])("the kanban reference of %j is %j", (body, id) => {
    expect(kanbanReference(body)).toBe(id);
  });

  it("a whiteboard block takes the body's first word as its id, and only with the info string exactly lousa", () => {
    const [strict, loose, empty, upper] = fencedBlocks(doc("```lousa\n  wb01 rest\n```\n```lousa\n\n   x9\n```\n```lousa\n  \n```\n```Lousa\nid\n```"));
    expect([whiteboardId(strict), whiteboardId(loose), whiteboardId(empty), whiteboardId(upper)]).toEqual(["wb01", "x9", null, null]);
  });
});

describe("the blocks kept from change to change", () => {
  const NOTE = "intro\n```kanban\n## A\n- x\n```\ntext\n~~~lousa\nwb01\n~~~\nmore\n```ts\ncode\n```\nend";

  /** Applies `spec` and checks the kept list against a reading of the whole text; answers the new state. */
  function step(state: EditorState, spec: ChangeSpec): EditorState {
    const next = state.update({ changes: spec }).state;
    expectKept(state, next);
    return next;
  }
  function expectKept(state: EditorState, next: EditorState) {
    const kept = next.field(blockList);
    expect(kept.blocks).toEqual(fencedBlocks(next.doc));
    // "Only moved" promises the same blocks, with the same text, as before.
    if (kept.moved) expect(kept.blocks.map((b) => [b.info, b.body])).toEqual(state.field(blockList).blocks.map((b) => [b.info, b.body]));
  }
  const at = (state: EditorState, text: string, offset = 0) => state.doc.toString().indexOf(text) + offset;

  it.each<[string, (s: EditorState) => ChangeSpec]>([
    ["types in a paragraph", (s) => ({ from: at(s, "text", 2), insert: "abc" })],
    ["types inside a block's body", (s) => ({ from: at(s, "- x", 3), insert: "yz" })],
    ["inserts an opening fence above every block", () => ({ from: 0, insert: "```\n" })],
    ["makes a fence out of two backticks", (s) => ({ from: at(s, "intro"), to: at(s, "intro") + 5, insert: "``" })],
    ["deletes an opening fence line", (s) => ({ from: at(s, "```kanban"), to: at(s, "```kanban") + 10 })],
    ["deletes a closing fence", (s) => ({ from: at(s, "code\n```", 5), to: at(s, "code\n```", 8) })],
    ["pastes across two blocks", (s) => ({ from: at(s, "## A"), to: at(s, "wb01"), insert: "pasted\n```\nnew\n```\n~~~" })],
    ["opens a fence that never closes", (s) => ({ from: at(s, "more"), insert: "~~~~\n" })],
    ["types with two cursors", (s) => [{ from: 2, insert: "```\n" }, { from: at(s, "end"), insert: "```\n" }]],
    ["replaces everything", (s) => ({ from: 0, to: s.doc.length, insert: "```\na\n```" })],
  ])("%s, then undoes it", (_name, edit) => {
    const start = EditorState.create({ doc: NOTE, extensions: [blockList, history()] });
    let state = step(start, edit(start));
    // A second key at the same place reads on from the list the first one left.
    state = step(state, { from: Math.min(state.selection.main.head, state.doc.length), insert: "`" });
    let undone = state;
    undo({ state, dispatch: (tr) => (undone = tr.state) });
    expectKept(state, undone);
  });

  it("follows a long run of random edits after an unclosed fence and around blocks", () => {
    let seed = 7;
    const random = (n: number) => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed % n;
    };
    const pieces = ["```", "~~~", "\n", "kanban", "x", "`", " ", "\n```\n", "~~~~\nbody\n~~~~\n"];
    let state = EditorState.create({ doc: `${NOTE}\n\`\`\`\nunclosed\ntail`, extensions: blockList });
    for (let i = 0; i < 600; i++) {
      const from = random(state.doc.length + 1);
      const to = random(3) === 0 ? Math.min(state.doc.length, from + random(12)) : from;
      state = step(state, { from, to, insert: to > from && random(2) === 0 ? "" : pieces[random(pieces.length)] });
    }
  });
});

describe("Markdown kanbans", () => {
  it("reads lanes and cards in every written form", () => {
    const body = "- [x] loose card\n  ### To do  \n* [ ] one\n+ [X]   two \n- \n-  three\nnot a card\n#\n- four\n-no space";
    expect(readLanes(body)).toEqual([
      { title: "", cards: [{ text: "loose card", done: true }] },
      { title: "To do", cards: [{ text: "one", done: false }, { text: "two", done: true }, { text: "three", done: false }] },
      { title: "", cards: [{ text: "four", done: false }] },
    ]);
  });

  it("writes lanes back in one form that reads the same", () => {
    const lanes = [
      { title: "To do  ", cards: [{ text: "write", done: false }] },
      { title: "Done", cards: [{ text: "read", done: true }] },
      { title: "", cards: [] },
    ];
    const text = writeLanes(lanes);
    expect(text).toBe("## To do\n- write\n\n## Done\n- [x] read\n\n## ");
    expect(readLanes(text)).toEqual(lanes.map((l) => ({ ...l, title: l.title.trimEnd() })));
    expect(writeLanes(readLanes(text))).toBe(text);
  });
});

describe("the smallest rewrite", () => {
  const apply = (old: string, next: string) => ChangeSet.of(lineChanges(old, next), old.length).apply(doc(old)).toString();

  it.each([
    ["a\nb\nc", "a\nB\nc"],
    ["a\nb", "a"],
    ["a", "a\nb"],
    ["", "x\ny"],
    ["x\ny", ""],
    ["a\nb\nc\nd", "b\nd\ne"],
    ["a\nb\nc", "c\nb\na"],
    ["keep\n\nmid\n", "keep\nnew\n\nmid\n"],
  ])("%j → %j", (old, next) => {
    expect(apply(old, next)).toBe(next);
  });

  it("touches only the lines that differ", () => {
    const old = "id: abcd1234\n## A\n- one\n- two\n## B\n- three";
    const next = "id: abcd1234\n## A\n- one\n- 2\n## B\n- three\n- four";
    const changes = lineChanges(old, next, 100) as { from: number; to: number; insert: string }[];
    expect(changes.map((c) => [old.slice(c.from - 100, c.to - 100), c.insert])).toEqual([
      ["- two\n", "- 2\n"],
      ["", "\n- four"],
    ]);
  });

  it("replaces the differing middle at once past 40,000 line pairs", () => {
    const old = Array.from({ length: 201 }, (_, i) => `o${i}`).join("\n");
    const next = Array.from({ length: 201 }, (_, i) => (i % 2 ? `o${i}` : `n${i}`)).join("\n");
    const changes = lineChanges(old, next);
    expect(changes).toHaveLength(1);
    expect(apply(old, next)).toBe(next);
    const small = lineChanges(old.split("\n").slice(0, 199).join("\n"), next.split("\n").slice(0, 199).join("\n"));
    expect(small.length).toBeGreaterThan(1);
  });
});

describe("the whiteboard edit guard", () => {
  const BLOCK = "```lousa\nwb01\n```";
  const text = `before\n${BLOCK}\nafter line`;
  const from = text.indexOf("```lousa");
  const to = from + BLOCK.length;

  const run = (changes: { from: number; to?: number; insert?: string }, userEvent = "delete") => {
    const state = EditorState.create({ doc: text, extensions: whiteboardGuard });
    return state.update({ changes, userEvent }).state.doc.toString();
  };

  it("finds blocks only in the strict form", () => {
    expect(strictWhiteboardBlocks(doc(text))).toEqual([{ from, to }]);
    expect(strictWhiteboardBlocks(doc(" ```lousa \n\twb01 \n``` "))).toHaveLength(1);
    expect(strictWhiteboardBlocks(doc("```lousa\nwb01\nmore\n```"))).toEqual([]);
  });

  it.each([
    ["typing inside the block is refused", { from: from + 10, insert: "x" }, "input.type", text],
    ["typing right before the block gets its own line", { from, insert: "x" }, "input.type", `before\nx\n${BLOCK}\nafter line`],
    ["typing right after the block gets its own line", { from: to, insert: "x" }, "input.type", `before\n${BLOCK}\nx\nafter line`],
    ["joining the next line to the closing fence is refused", { from: to, to: to + 1 }, "delete.backward", text],
    ["joining the line before to the opening fence is refused", { from: from - 1, to: from }, "delete.forward", text],
    ["a deletion over the line break after the block keeps it", { from: to, to: to + 4 }, "delete", `before\n${BLOCK}\ner line`],
    ["part of the block and part of the next line: the whole block and that part", { from: from + 10, to: to + 4 }, "delete", "before\ner line"],
    ["part of the block alone: the whole block and one line break", { from: from + 2, to: from + 6 }, "delete", "before\nafter line"],
    ["the whole block passes as it is", { from, to: to + 1 }, "delete", "before\nafter line"],
    ["changes the editor makes itself pass", { from: from + 10, insert: "x" }, "", text.slice(0, from + 10) + "x" + text.slice(from + 10)],
  ])("%s", (_name, change, userEvent, expected) => {
    expect(run(change, userEvent)).toBe(expected);
  });

  it("reads the blocks near any line as a reading of the whole text does", () => {
    // Id lines that are fences too: which block a line belongs to depends on the lines above it.
    const tricky = doc(["x y", "```lousa", "```lousa", "```", "```", "```lousa", "wb02", "```", "", " ``` lousa", "w3", "```", "```lousa"].join("\n"));
    const all = strictWhiteboardBlocks(tricky);
    const lineOf = (pos: number) => tricky.lineAt(pos).number;
    for (let first = 1; first <= tricky.lines; first++)
      for (let last = first; last <= tricky.lines; last++)
        expect(strictWhiteboardBlocks(tricky, first, last)).toEqual(all.filter((b) => lineOf(b.from) >= first && lineOf(b.from) <= last));
  });

  it("guards a block far from the top of a long note", () => {
    const long = `${"a line of text\n".repeat(2000)}${text}`;
    const at = long.indexOf("```lousa");
    const state = EditorState.create({ doc: long, extensions: whiteboardGuard });
    expect(state.update({ changes: { from: at + 10, insert: "x" }, userEvent: "input.type" }).state.doc.toString()).toBe(long);
    expect(state.update({ changes: { from: at + 2, to: at + 6 }, userEvent: "delete" }).state.doc.toString()).toBe(long.slice(0, at) + "after line");
  });

  it("refuses changes that overlap once widened", () => {
    const state = EditorState.create({ doc: text, extensions: [whiteboardGuard, EditorState.allowMultipleSelections.of(true)] });
    const tr = state.update({ changes: [{ from: from + 1, to: from + 2 }, { from: to - 1, to }], userEvent: "delete" });
    expect(tr.state.doc.toString()).toBe(text);
  });
});
