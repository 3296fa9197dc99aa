import { EditorState, type Extension } from "@codemirror/state";
import { findTags, lookOf, pairTags, readStyle } from "./tags";
import { deleteBeyondTags, inlineTags } from "./tagLayer";
import { stateOf, written } from "./testState";

describe("inline tags", () => {
  it.each([
    ["a pair on one line", "<u>a</u>", 1, 0],
    ["names and attributes in any case", '<SPAN STYLE="color:#fff">a</Span>', 1, 0],
    ["a closing tag meets the nearest open one of its name", "<u>a<u>b</u>c</u>", 2, 0],
    ["a lone opening tag", "<u>a", 0, 1],
    ["closing before opening", "</u>a<u>", 0, 2],
    ["a quote inside the attribute is no tag", '<span style="a"b">x</span>', 0, 1],
    ["other names are text", "<b>a</b><img src=x>", 0, 0],
  ])("%s", (_name, line, pairs, unpaired) => {
    const found = pairTags(findTags(line));
    expect(found.pairs).toHaveLength(pairs);
    expect(found.unpaired).toHaveLength(unpaired);
  });

  it.each([
    ["color:#2563eb", { color: "#2563eb" }],
    ["background-color:#a16207;color:#ffffff", { background: "#a16207", color: "#ffffff" }],
    ["color: rgba(1, 2, 3, 50%)", { color: "rgba(1, 2, 3, 50%)" }],
    ["color:red", {}],
    ["color:#12", {}],
    ["color:#f00;background:url(http://x/y.png)", { color: "#f00" }],
    ["background-color:url(x)", {}],
    ["color:expression(alert(1))", {}],
    ["color:#f00 !important", {}],
  ])("reads only accepted colours from %j", (style, expected) => {
    expect(readStyle(style)).toEqual(expected);
  });

  it.each([
    ["a palette colour shows its light variant", '<span style="color:#2563eb">', false, { color: "#2563eb", chip: false }],
    ["and its dark variant on dark themes", '<span style="color:#2563eb">', true, { color: "#60a5fa", chip: false }],
    ["another accepted colour shows as written", '<span style="color:#123456">', true, { color: "#123456", chip: false }],
    ["a colour name shows nothing", '<span style="color:blue">', false, { chip: false }],
    ["a palette background is a chip with white text", '<mark style="background-color:#15803d;color:#ffffff">', false, { background: "#15803d", color: "#ffffff", chip: true }],
    ["an older palette background shows the current one", '<mark style="background-color:#bbf7d0;color:#ffffff">', true, { background: "#15803d", color: "#ffffff", chip: true }],
    ["a mark without a background is yellow", "<mark>", false, { background: "#a16207", color: "#ffffff", chip: true }],
    ["another background shows as written", '<mark style="background-color:#000000">', false, { background: "#000000", chip: false }],
  ])("%s", (_name, tag, dark, expected) => {
    const [open] = findTags(`${tag}x`);
    const { underline, ...look } = lookOf(open, dark);
    expect(underline).toBe(false);
    expect(look).toEqual(expected);
  });
});

describe("editing next to tags", () => {
  const run = (marked: string, forward: boolean) => {
    let state = stateOf(marked, inlineTags as Extension);
    const declined = !deleteBeyondTags(forward)({ state, dispatch: (tr) => (state = tr.state) });
    return declined ? "declined" : written(state);
  };

  it.each([
    ["Backspace after a closing tag deletes the letter before it; the cursor keeps its side of the tags", "<u>ab</u>‸", false, "<u>a</u>‸"],
    ["deleting the last letter inside takes both tags away", "<u>a</u>‸", false, "‸"],
    ["Backspace passes several tags", "x<u><mark>a</mark></u>‸", false, "x‸"],
    ["Backspace after an opening tag deletes the letter before it", "a<u>‸b</u>", false, "<u>‸b</u>"],
    ["at the start of a line it joins the lines", "a\n<u>‸b</u>", false, "a<u>‸b</u>"],
    ["Delete before an opening tag deletes the letter after it", "‸<u>ab</u>", true, "‸<u>b</u>"],
    ["with no tag beside the cursor the ordinary key runs", "ab‸", false, "declined"],
    ["an unpaired tag is text", "<u>ab‸", false, "declined"],
  ])("%s", (_name, before, forward, after) => {
    expect(run(before, forward)).toBe(after);
  });

  const edit = (marked: string, change: { from: number; to: number; insert?: string }, userEvent: string) =>
    stateOf(marked, inlineTags as Extension).update({ changes: change, userEvent }).state.doc.toString();

  it("an input that leaves a pair empty takes it away, and keeps pairs on other lines", () => {
    // Typing over the only letter of a pair: the pair is emptied by the replacement's deletion part.
    expect(edit("<u>a</u> <u></u>\n<u></u>", { from: 3, to: 4 }, "delete.backward")).toBe(" \n<u></u>");
    expect(edit("<span style=\"color:#fff\"></span>x", { from: 32, to: 32, insert: "y" }, "input.type")).toBe("yx");
  });

  it("a deletion also takes away tags left alone on its line; typing does not", () => {
    expect(edit("<u>ab</u> c </u>d", { from: 11, to: 12 }, "delete.backward")).toBe("<u>ab</u> cd");
    expect(edit("<u>ab c", { from: 7, to: 7, insert: "d" }, "input.type")).toBe("<u>ab cd");
  });

  it("an opening tag on one line and its closing tag on the next are both text, and stay", () => {
    const state = stateOf("<u>one\ntwo</u>", inlineTags as Extension);
    expect(pairTags(findTags(state.doc.line(1).text)).pairs).toHaveLength(0);
    expect(pairTags(findTags(state.doc.line(2).text)).pairs).toHaveLength(0);
    expect(state.update({ changes: { from: 6, insert: "!" }, userEvent: "input.type" }).state.doc.toString()).toBe("<u>one!\ntwo</u>");
  });

  it("tags in code are text and are left alone", () => {
    expect(edit("`<u></u>` x", { from: 10, to: 11 }, "delete.backward")).toBe("`<u></u>` ");
    expect(edit("```\n<u>a</u>\n```", { from: 7, to: 8 }, "delete.backward")).toBe("```\n<u></u>\n```");
  });

  it("changes from elsewhere (a co-editor, an outside value) are not tidied", () => {
    const state = stateOf("<u>a</u>", inlineTags as Extension);
    expect(state.update({ changes: { from: 3, to: 4 } }).state.doc.toString()).toBe("<u></u>");
    expect(EditorState.create({ doc: "x" }).doc.toString()).toBe("x");
  });
});
