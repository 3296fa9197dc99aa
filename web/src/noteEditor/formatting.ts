// Formatting commands. Each works on pieces: every selected range line by line, or the word at
// a cursor, without the spaces at either end; afterwards the pieces stay selected. Bold, italic,
// strike and underline toggle their marks; text colour and background set, change or take away
// a tag; clearing takes away the tags and emphasis marks the pieces touch.
import { ensureSyntaxTree, syntaxTree } from "@codemirror/language";
import { EditorSelection, type ChangeSpec, type EditorState, type TransactionSpec } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";
import { backgroundOf, DEFAULT_BACKGROUND } from "./colors";
import { codeTest } from "./shared";
import { findTags, pairTags, readStyle, tagText, type TagName, type TagPair } from "./tags";

export interface Piece {
  from: number;
  to: number;
  /** For an empty piece that got marks: where the cursor goes within them. */
  caret?: number;
}

/** The pieces a command works on, in document order. */
export function piecesOf(state: EditorState): Piece[] {
  const out: Piece[] = [];
  for (const range of state.selection.ranges) {
    if (range.empty) {
      const word = state.wordAt(range.head);
      out.push(word ? { from: word.from, to: word.to } : { from: range.head, to: range.head });
      continue;
    }
    for (let pos = range.from; pos <= range.to; ) {
      const line = state.doc.lineAt(pos);
      const from = Math.max(line.from, range.from);
      const to = Math.min(line.to, range.to);
      const text = state.doc.sliceString(from, to);
      if (text.trim() !== "") out.push({ from: from + (text.length - text.trimStart().length), to: to - (text.length - text.trimEnd().length) });
      pos = line.to + 1;
    }
  }
  out.sort((a, b) => a.from - b.from);
  return out.filter((p, i) => i === 0 || p.from >= out[i - 1].to || (p.from === p.to && p.from !== out[i - 1].from));
}

interface Change {
  from: number;
  to: number;
  insert: string;
}

/** The transaction that makes `changes` and selects each piece's text afterwards. */
function finish(state: EditorState, pieces: Piece[], list: Change[]): TransactionSpec {
  const seen = new Set<string>();
  const unique = list
    .filter((c) => {
      const key = `${c.from}:${c.to}:${c.insert}`;
      if (seen.has(key)) return false;
      seen.add(key);
      return true;
    })
    .sort((a, b) => a.from - b.from || a.to - b.to);
  const changes = state.changes(unique as ChangeSpec[]);
  const ranges = pieces.map((p) => {
    if (p.caret !== undefined) return EditorSelection.cursor(changes.mapPos(p.from, -1) + p.caret);
    const from = changes.mapPos(p.from, 1);
    const to = Math.max(from, changes.mapPos(p.to, -1));
    return EditorSelection.range(from, to);
  });
  return { changes, selection: EditorSelection.create(ranges), userEvent: "format", scrollIntoView: true };
}

/** Puts `open` and `close` around the piece (an empty piece gets both, with the cursor between). */
function wrap(list: Change[], p: Piece, open: string, close: string) {
  if (p.from === p.to) {
    list.push({ from: p.from, to: p.from, insert: open + close });
    p.caret = open.length;
  } else list.push({ from: p.from, to: p.from, insert: open }, { from: p.to, to: p.to, insert: close });
}

/** Toggles a symmetric mark ("**", "~~"): removed when around or at both ends of the piece. */
function toggleSymmetric(state: EditorState, mark: string): TransactionSpec | null {
  const pieces = piecesOf(state);
  if (pieces.length === 0) return null;
  const n = mark.length;
  const list: Change[] = [];
  for (const p of pieces) {
    const text = state.doc.sliceString(p.from, p.to);
    if (state.doc.sliceString(p.from - n, p.from) === mark && state.doc.sliceString(p.to, p.to + n) === mark && p.from >= n) {
      list.push({ from: p.from - n, to: p.from, insert: "" }, { from: p.to, to: p.to + n, insert: "" });
    } else if (text.length >= 2 * n && text.startsWith(mark) && text.endsWith(mark)) {
      list.push({ from: p.from, to: p.from + n, insert: "" }, { from: p.to - n, to: p.to, insert: "" });
    } else {
      wrap(list, p, mark, mark);
    }
  }
  return finish(state, pieces, list);
}

/** Length of the run of `ch` that ends at `pos` (backward) or starts there (forward). */
function run(text: string, pos: number, ch: string, forward: boolean): number {
  let n = 0;
  if (forward) while (text[pos + n] === ch) n++;
  else while (pos - n - 1 >= 0 && text[pos - n - 1] === ch) n++;
  return n;
}

/** Italic: "_" or a single "*" (one that is not part of "**") around or at both ends; else "_" added. */
function toggleItalic(state: EditorState): TransactionSpec | null {
  const pieces = piecesOf(state);
  if (pieces.length === 0) return null;
  const list: Change[] = [];
  for (const p of pieces) {
    const line = state.doc.lineAt(p.from);
    const text = line.text;
    const from = p.from - line.from;
    const to = p.to - line.from;
    const around = ["*", "_"].find((ch) => run(text, from, ch, false) % 2 === 1 && run(text, to, ch, true) % 2 === 1);
    const inside = to - from > 2 && ["*", "_"].find((ch) => run(text, from, ch, true) % 2 === 1 && run(text, to, ch, false) % 2 === 1 && run(text, from, ch, true) < to - from);
    if (around) list.push({ from: p.from - 1, to: p.from, insert: "" }, { from: p.to, to: p.to + 1, insert: "" });
    else if (inside) list.push({ from: p.from, to: p.from + 1, insert: "" }, { from: p.to - 1, to: p.to, insert: "" });
    else wrap(list, p, "_", "_");
  }
  return finish(state, pieces, list);
}

/** The paired tags of the piece's line, outside code. */
function linePairs(state: EditorState, pos: number): { pairs: TagPair[]; all: { from: number; to: number }[] } {
  const line = state.doc.lineAt(pos);
  const { pairs } = pairTags(findTags(line.text, line.from, codeTest(state, line.from, line.to)));
  const all = pairs.flatMap((p) => [p.open, p.close]).sort((a, b) => a.from - b.from);
  return { pairs, all };
}

function onlyTags(from: number, to: number, tags: { from: number; to: number }[]): boolean {
  for (let pos = from; pos < to; ) {
    const tag = tags.find((t) => t.from === pos);
    if (!tag) return false;
    pos = tag.to;
  }
  return true;
}

/** The pair of `name` that wraps the piece exactly: around it (other tags aside) or at its ends. */
function wrappingPair(state: EditorState, p: Piece, name: TagName): TagPair | null {
  const { pairs, all } = linePairs(state, p.from);
  const ofName = pairs.filter((pair) => pair.open.name === name);
  const atEnds = ofName.find((pair) => pair.open.from === p.from && pair.close.to === p.to);
  if (atEnds) return atEnds;
  let best: TagPair | null = null;
  for (const pair of ofName) {
    if (pair.open.to <= p.from && pair.close.from >= p.to && onlyTags(pair.open.to, p.from, all) && onlyTags(p.to, pair.close.from, all)) {
      // The innermost one.
      if (!best || pair.open.from > best.open.from) best = pair;
    }
  }
  return best;
}

function toggleUnderline(state: EditorState): TransactionSpec | null {
  const pieces = piecesOf(state);
  if (pieces.length === 0) return null;
  const list: Change[] = [];
  const [open, close] = tagText.underline();
  for (const p of pieces) {
    const pair = wrappingPair(state, p, "u");
    if (pair) list.push({ from: pair.open.from, to: pair.open.to, insert: "" }, { from: pair.close.from, to: pair.close.to, insert: "" });
    else wrap(list, p, open, close);
  }
  return finish(state, pieces, list);
}

type Kind = "color" | "background";

function sameValue(kind: Kind, current: string, value: string): boolean {
  if (kind === "background") return backgroundOf(current)?.value === (backgroundOf(value)?.value ?? value.toLowerCase());
  return current.toLowerCase() === value.toLowerCase();
}

/** Sets (or with null takes away) the text colour or background of every piece. */
export function setTagColor(state: EditorState, kind: Kind, value: string | null): TransactionSpec | null {
  const pieces = piecesOf(state);
  if (pieces.length === 0) return null;
  const name: TagName = kind === "color" ? "span" : "mark";
  const [open, close] = kind === "color" ? tagText.color(value ?? "") : tagText.background(value ?? "");
  const list: Change[] = [];
  for (const p of pieces) {
    const pair = wrappingPair(state, p, name);
    if (pair) {
      const style = readStyle(pair.open.style);
      const current = kind === "color" ? style.color : (style.background ?? DEFAULT_BACKGROUND);
      if (value === null || (current !== undefined && sameValue(kind, current, value))) {
        list.push({ from: pair.open.from, to: pair.open.to, insert: "" }, { from: pair.close.from, to: pair.close.to, insert: "" });
      } else list.push({ from: pair.open.from, to: pair.open.to, insert: open });
      continue;
    }
    // Tags of this kind inside the piece go; a pair that crosses its edge is closed before the
    // piece or opened again after it, so the text outside keeps its look.
    let before = "";
    let after = "";
    const { pairs } = linePairs(state, p.from);
    for (const pair of pairs.filter((x) => x.open.name === name)) {
      const openIn = pair.open.from >= p.from && pair.open.to <= p.to;
      const closeIn = pair.close.from >= p.from && pair.close.to <= p.to;
      if (openIn) list.push({ from: pair.open.from, to: pair.open.to, insert: "" });
      if (closeIn) list.push({ from: pair.close.from, to: pair.close.to, insert: "" });
      if (openIn && !closeIn) after += state.doc.sliceString(pair.open.from, pair.open.to);
      if (closeIn && !openIn) before += state.doc.sliceString(pair.close.from, pair.close.to);
    }
    if (value !== null) {
      before += open;
      after = close + after;
    }
    if (before || after) wrap(list, p, before, after);
  }
  return finish(state, pieces, list);
}

/** Takes away, within the pieces, the tags that overlap them and the marks of the emphasis they touch. */
function clearFormatting(state: EditorState): TransactionSpec | null {
  const pieces = piecesOf(state).filter((p) => p.to > p.from);
  if (pieces.length === 0) return null;
  const list: Change[] = [];
  const tree = ensureSyntaxTree(state, pieces[pieces.length - 1].to, 200) ?? syntaxTree(state);
  for (const p of pieces) {
    const { pairs } = linePairs(state, p.from);
    for (const pair of pairs) {
      if (pair.open.from < p.to && pair.close.to > p.from) {
        list.push({ from: pair.open.from, to: pair.open.to, insert: "" }, { from: pair.close.from, to: pair.close.to, insert: "" });
      }
    }
    tree.iterate({
      from: p.from,
      to: p.to,
      enter: (node) => {
        if (node.name !== "Emphasis" && node.name !== "StrongEmphasis" && node.name !== "Strikethrough") return;
        const cursor = node.node.cursor();
        if (!cursor.firstChild()) return;
        do {
          if (cursor.name === "EmphasisMark" || cursor.name === "StrikethroughMark") list.push({ from: cursor.from, to: cursor.to, insert: "" });
        } while (cursor.nextSibling());
      },
    });
  }
  return finish(state, pieces, list);
}

type StateCommand = (state: EditorState) => TransactionSpec | null;

/** A state command as an editor command. */
export function command(make: StateCommand) {
  return (view: Pick<EditorView, "state" | "dispatch">): boolean => {
    const spec = make(view.state);
    if (!spec) return false;
    view.dispatch(view.state.update(spec));
    return true;
  };
}

export const format = {
  bold: (state: EditorState) => toggleSymmetric(state, "**"),
  italic: toggleItalic,
  strike: (state: EditorState) => toggleSymmetric(state, "~~"),
  underline: toggleUnderline,
  color: (value: string | null) => (state: EditorState) => setTagColor(state, "color", value),
  background: (value: string | null) => (state: EditorState) => setTagColor(state, "background", value),
  clear: clearFormatting,
};
