// The guard over whiteboard blocks: typing, deleting and moving text never leaves half a block.
// A change that reaches into a block takes the whole block; nothing is typed inside one; text
// typed against a block gets its own line; and no deletion joins a neighbouring line to a fence.
import { ChangeSet, EditorSelection, EditorState, Transaction, type ChangeSpec, type Extension, type Text, type TransactionSpec } from "@codemirror/state";
import { mentionField, mentions } from "./mentions";

const WHITEBOARD_MARK = ["lousa"];
const whiteboardMarks = mentionField(WHITEBOARD_MARK);

const OPEN = /^[ \t]*```[ \t]*lousa[ \t]*$/;
const ID = /^[ \t]*\S+[ \t]*$/;
const CLOSE = /^[ \t]*```[ \t]*$/;

/**
 * Whiteboard blocks in their strict form (fence, id, fence), from the opening line's start to the
 * closing line's end: every block of the text, or those that start on lines `first` to `last`
 * (read as a reading from the top would: a block's lines belong to no other block).
 */
export function strictWhiteboardBlocks(doc: Text, first = 1, last = doc.lines): { from: number; to: number }[] {
  const out: { from: number; to: number }[] = [];
  // A line that is no id line is no block's second or third line: the reading can start there.
  let n = Math.max(1, first);
  while (n > 1 && ID.test(doc.line(n).text)) n--;
  for (; n <= last && n + 2 <= doc.lines; n++) {
    const open = doc.line(n);
    if (!OPEN.test(open.text) || !ID.test(doc.line(n + 1).text) || !CLOSE.test(doc.line(n + 2).text)) continue;
    if (n >= first) out.push({ from: open.from, to: doc.line(n + 2).to });
    n += 2;
  }
  return out;
}

/** Lines around a change that a block must reach into to matter to it (its widening may reach a neighbour). */
const REACH = 6;

/** The strict blocks near the changes of `tr`, in order: only they can matter to the guard. */
function blocksNear(doc: Text, tr: Transaction): { from: number; to: number }[] {
  const out: { from: number; to: number }[] = [];
  tr.changes.iterChangedRanges((fromA, toA) => {
    const first = doc.lineAt(fromA).number - REACH;
    const last = doc.lineAt(toA).number + REACH;
    for (const b of strictWhiteboardBlocks(doc, first, last)) if (out.length === 0 || out[out.length - 1].from < b.from) out.push(b);
  });
  return out;
}

interface Change {
  from: number;
  to: number;
  insert: string;
}

/** One change of the transaction as the guard lets it through, or null to refuse the transaction. */
function guardOne(doc: Text, blocks: readonly { from: number; to: number }[], change: Change): Change | null {
  let { from, to, insert } = change;
  const deletes = to > from;
  for (const b of blocks) {
    // Strictly inside: no insertion at all.
    if (!deletes && from > b.from && from < b.to) return null;
    // Partly over a block: the change takes the whole block.
    const overlaps = from < b.to && to > b.from;
    const covers = from <= b.from && to >= b.to;
    if (deletes && overlaps && !covers) {
      from = Math.min(from, b.from);
      to = Math.max(to, b.to);
      const wholeLines = from === doc.lineAt(from).from && to === doc.lineAt(to).to;
      if (wholeLines && insert === "") {
        if (to < doc.length) to += 1;
        else if (from > 0) from -= 1;
      }
    }
  }
  // Joining the line after a block to its closing fence, or the line before to its opening one:
  // that line break stays (and a deletion of nothing else changes nothing).
  for (const b of blocks) {
    if (deletes && from === b.to && to > b.to) from = b.to + 1;
    if (deletes && to === b.from && from < b.from) to = b.from - 1;
  }
  if (deletes && from >= to && insert === "") return { from: change.from, to: change.from, insert: "" };
  // Text typed right before a block ends with a line break; right after one starts with one.
  if (insert !== "") {
    for (const b of blocks) {
      if (to === b.from && !insert.endsWith("\n")) insert = `${insert}\n`;
      if (from === b.to && !insert.startsWith("\n")) insert = `\n${insert}`;
    }
  }
  return { from, to, insert };
}

/**
 * The transaction the guard lets through: `tr` itself, a changed spec, or `[]` to refuse it. Only
 * typing, deletions and moves are guarded; the editor's own changes pass.
 */
export function guardWhiteboards(tr: Transaction): Transaction | TransactionSpec | readonly TransactionSpec[] {
  if (!tr.docChanged || !(tr.isUserEvent("input") || tr.isUserEvent("delete") || tr.isUserEvent("move"))) return tr;
  const doc = tr.startState.doc;
  if (!mentions(tr.startState, whiteboardMarks, WHITEBOARD_MARK)) return tr;
  const blocks = blocksNear(doc, tr);
  if (blocks.length === 0) return tr;
  const original: Change[] = [];
  tr.changes.iterChanges((fromA, toA, _fromB, _toB, inserted) => original.push({ from: fromA, to: toA, insert: inserted.toString() }));
  const guarded: Change[] = [];
  let changed = false;
  for (const c of original) {
    const g = guardOne(doc, blocks, c);
    if (!g) return [];
    // A deletion that deleted nothing but the protected line break.
    if (g.from === g.to && g.insert === "" && c.to > c.from) return [];
    if (g.from !== c.from || g.to !== c.to || g.insert !== c.insert) changed = true;
    guarded.push(g);
  }
  guarded.sort((x, y) => x.from - y.from);
  for (let i = 1; i < guarded.length; i++) if (guarded[i].from < guarded[i - 1].to) return [];
  if (!changed) return tr;
  const changes = ChangeSet.of(guarded as ChangeSpec[], doc.length);
  const selection = EditorSelection.create(
    tr.startState.selection.ranges.map((r) => EditorSelection.range(changes.mapPos(r.anchor, 1), changes.mapPos(r.head, 1))),
    tr.startState.selection.mainIndex,
  );
  return { changes, selection, scrollIntoView: true, userEvent: tr.annotation(Transaction.userEvent) };
}

/** The guard as an editor extension. */
export const whiteboardGuard: Extension = [whiteboardMarks, EditorState.transactionFilter.of(guardWhiteboards)];
