// The fenced blocks a note embeds boards in, as text: kanban blocks (a reference to a kanban
// document, or lanes written in Markdown) and whiteboard blocks, read from the text and kept by
// the editor from change to change; and the smallest rewrite of a block's body, which changes
// only the lines that differ.
import { StateField, type ChangeSet, type ChangeSpec, type EditorState, type Text } from "@codemirror/state";

export interface FencedBlock {
  /** Start of the opening fence line. */
  from: number;
  /** End of the closing fence line. */
  to: number;
  /** The info string, trimmed. */
  info: string;
  /** Where the body starts: the start of the line after the opening fence. */
  bodyFrom: number;
  /** Where the body ends (equal to `bodyFrom` when the block has no body lines). */
  bodyTo: number;
  body: string;
  /** Whether the block has body lines at all. */
  hasBody: boolean;
}

const OPENING = /^ {0,3}(`{3,}|~{3,})(.*)$/;

/** The fence an opening line starts, or null when the line opens no block. */
function openingFence(text: string): { fence: string; info: string } | null {
  const m = OPENING.exec(text);
  if (!m || (m[1][0] === "`" && m[2].includes("`"))) return null;
  return { fence: m[1], info: m[2] };
}

function closingLine(fence: string): RegExp {
  return new RegExp(`^ {0,3}${fence[0] === "`" ? "`" : "~"}{${fence.length},}[ \\t]*$`);
}

interface Scan {
  blocks: FencedBlock[];
  /** Start of the opening line that found no closing fence (nothing after it is a block), or null. */
  stop: number | null;
  /** The line the scan was let go at, when `letGo` let it go. */
  leftAt: number | null;
}

/**
 * Reads blocks from line `first` on, starting outside any block; before each line it reads
 * outside a block, `letGo` may end the scan there.
 */
function scan(doc: Text, first: number, letGo?: (line: { number: number; from: number }) => boolean): Scan {
  const blocks: FencedBlock[] = [];
  for (let n = first; n <= doc.lines; n++) {
    const open = doc.line(n);
    if (letGo?.(open)) return { blocks, stop: null, leftAt: n };
    const opening = openingFence(open.text);
    if (!opening) continue;
    const closing = closingLine(opening.fence);
    let close = n + 1;
    while (close <= doc.lines && !closing.test(doc.line(close).text)) close++;
    if (close > doc.lines) return { blocks, stop: open.from, leftAt: null }; // unclosed: runs to the end and is no block of ours
    const end = doc.line(close);
    const hasBody = close > n + 1;
    const bodyFrom = hasBody ? doc.line(n + 1).from : end.from;
    const bodyTo = hasBody ? doc.line(close - 1).to : end.from;
    blocks.push({ from: open.from, to: end.to, info: opening.info.trim(), bodyFrom, bodyTo, body: doc.sliceString(bodyFrom, bodyTo), hasBody });
    n = close;
  }
  return { blocks, stop: null, leftAt: null };
}

/** The closed fenced blocks of a text, in order. */
export function fencedBlocks(doc: Text): FencedBlock[] {
  return scan(doc, 1).blocks;
}

// ---- The blocks kept from change to change ----

export interface BlockList {
  readonly blocks: readonly FencedBlock[];
  /** Start of the unclosed opening line the reading stopped at, or null. */
  readonly stop: number | null;
  /** Whether the last change left every block as it was, only moved. */
  readonly moved: boolean;
}

const shifted = (b: FencedBlock, by: number): FencedBlock =>
  by === 0 ? b : { ...b, from: b.from + by, to: b.to + by, bodyFrom: b.bodyFrom + by, bodyTo: b.bodyTo + by };

const equalBlocks = (a: FencedBlock, b: FencedBlock) =>
  a.from === b.from && a.to === b.to && a.bodyFrom === b.bodyFrom && a.info === b.info && a.body === b.body && a.hasBody === b.hasBody;

/**
 * The blocks after a change: the blocks before the changed lines stay, the text is read again
 * from the changed lines (or the block they lie in) until the reading meets a line the old
 * reading also read outside a block, and from there the old blocks are only moved. A keystroke
 * reads the lines around it, not the note.
 */
export function updateBlocks(list: BlockList, changes: ChangeSet, before: Text, doc: Text): BlockList {
  if (changes.empty) return list.moved ? list : { ...list, moved: true };
  let fromA = before.length;
  let toA = 0;
  let toB = 0;
  changes.iterChangedRanges((fa, ta, _fb, tb) => {
    fromA = Math.min(fromA, fa);
    toA = Math.max(toA, ta);
    toB = Math.max(toB, tb);
  });
  const delta = doc.length - before.length;
  const old = list.blocks;
  const lineStart = before.lineAt(fromA).from;
  // Blocks that end before the first changed line keep their place and text.
  let first = 0;
  while (first < old.length && old[first].to < lineStart) first++;
  let start = first < old.length && old[first].from < lineStart ? old[first].from : lineStart;
  if (list.stop !== null && list.stop <= start) {
    // The change lies after an opening that found no closing fence: only a closing fence in the
    // changed lines makes a difference.
    if (list.stop < lineStart) {
      const opening = openingFence(doc.lineAt(list.stop).text)!;
      const closing = closingLine(opening.fence);
      let found = false;
      for (let n = doc.lineAt(fromA).number, last = doc.lineAt(toB).number; n <= last && !found; n++) found = closing.test(doc.line(n).text);
      if (!found) return { blocks: old, stop: list.stop, moved: true };
    }
    start = list.stop;
  }
  const changedEnd = doc.lineAt(toB).to;
  // The old reading was outside a block at old position `at` when no old block holds it past its
  // opening line and no unclosed opening came before it.
  let next = first;
  const read = scan(doc, doc.lineAt(start).number, (line) => {
    if (line.from <= changedEnd) return false;
    const at = line.from - delta;
    if (list.stop !== null && at > list.stop) return false;
    while (next < old.length && old[next].to < at) next++;
    return next === old.length || old[next].from >= at;
  });
  const blocks = old.slice(0, first);
  blocks.push(...read.blocks);
  let moved = true;
  if (read.leftAt !== null) {
    const at = doc.line(read.leftAt).from - delta;
    let resume = next;
    while (resume < old.length && old[resume].from < at) resume++;
    if (resume - first !== read.blocks.length) moved = false;
    else for (let i = 0; i < read.blocks.length && moved; i++) moved = equalBlocks(read.blocks[i], mapped(old[first + i], changes));
    for (let i = resume; i < old.length; i++) blocks.push(shifted(old[i], delta));
    return { blocks, stop: list.stop === null ? null : list.stop + delta, moved };
  }
  moved = false;
  return { blocks, stop: read.stop, moved };
}

function mapped(b: FencedBlock, changes: ChangeSet): FencedBlock {
  return { ...b, from: changes.mapPos(b.from), to: changes.mapPos(b.to), bodyFrom: changes.mapPos(b.bodyFrom), bodyTo: changes.mapPos(b.bodyTo) };
}

/** The note's fenced blocks, kept from change to change. */
export const blockList = StateField.define<BlockList>({
  create: (state) => {
    const { blocks, stop } = scan(state.doc, 1);
    return { blocks, stop, moved: false };
  },
  update: (list, tr) => (tr.docChanged ? updateBlocks(list, tr.changes, tr.startState.doc, tr.newDoc) : list.moved ? list : { ...list, moved: true }),
});

/** The fenced blocks of `state`: kept by `blockList` when the state has it, else read now. */
export function blocksOf(state: EditorState): readonly FencedBlock[] {
  return state.field(blockList, false)?.blocks ?? fencedBlocks(state.doc);
}

// ---- Kanban blocks ----

export const isKanban = (block: FencedBlock) => block.info.toLowerCase() === "kanban";

const REFERENCE = /^ *id: *([A-Za-z0-9]{8,64}) *$/;

/** The kanban document a block's body references (its first line), or null for a Markdown kanban. */
export function kanbanReference(body: string): string | null {
  return REFERENCE.exec(body.split("\n", 1)[0])?.[1] ?? null;
}

export interface Card {
  text: string;
  done: boolean;
}
export interface Lane {
  title: string;
  cards: Card[];
}

const HEADING = /^\s*#{1,6}(?:\s+(.*))?$/;
const CARD = /^\s*[-*+]\s+(?:\[([ xX])\]\s*)?(.*)$/;

/** The lanes a Markdown kanban writes: "#" headings open lanes, list items are cards. */
export function readLanes(body: string): Lane[] {
  const lanes: Lane[] = [];
  for (const line of body.split("\n")) {
    const heading = HEADING.exec(line);
    if (heading) {
      lanes.push({ title: (heading[1] ?? "").trim(), cards: [] });
      continue;
    }
    const card = CARD.exec(line);
    if (!card) continue;
    const text = card[2].trim();
    if (text === "") continue;
    if (lanes.length === 0) lanes.push({ title: "", cards: [] });
    lanes[lanes.length - 1].cards.push({ text, done: card[1] === "x" || card[1] === "X" });
  }
  return lanes;
}

/** Lanes as a Markdown kanban: "## title", a line per card, a blank line between lanes. */
export function writeLanes(lanes: readonly Lane[]): string {
  return lanes.map((lane) => [`## ${lane.title.trimEnd()}`, ...lane.cards.map((c) => `- ${c.done ? "[x] " : ""}${c.text}`)].join("\n")).join("\n\n");
}

/** The body of a block that references a kanban document: "id: " + id, a line break and the copy. */
export function referenceBody(id: string, copy: string): string {
  return `id: ${id}\n${copy}`;
}

// ---- Whiteboard blocks ----

/** The whiteboard a block shows: info string exactly "lousa", the body's first run of non-space characters. */
export function whiteboardId(block: FencedBlock): string | null {
  if (block.info !== "lousa") return null;
  return /\S+/.exec(block.body)?.[0] ?? null;
}

/** A new whiteboard id: the first 10 characters of a dash-less random UUID. */
export function newWhiteboardId(): string {
  return crypto.randomUUID().replace(/-/g, "").slice(0, 10);
}

// ---- The smallest rewrite ----

/** Above this product of differing old and new line counts the middle is replaced at once. */
const LCS_LIMIT = 40_000;

/**
 * The changes that turn `old` (starting at `offset` in the document) into `next`, touching only
 * the lines that differ: common leading and trailing lines are kept, and between them a longest
 * common subsequence of lines keeps the lines both share.
 */
export function lineChanges(old: string, next: string, offset = 0): ChangeSpec[] {
  if (old === next) return [];
  const a = old.split("\n");
  const b = next.split("\n");
  let head = 0;
  while (head < a.length && head < b.length && a[head] === b[head]) head++;
  let tail = 0;
  while (tail < a.length - head && tail < b.length - head && a[a.length - 1 - tail] === b[b.length - 1 - tail]) tail++;
  const aMid = a.slice(head, a.length - tail);
  const bMid = b.slice(head, b.length - tail);

  // Runs of [old lines i0..i1) replaced by [new lines j0..j1), in line numbers of the whole texts.
  const runs: [number, number, number, number][] = [];
  if (aMid.length * bMid.length > LCS_LIMIT || aMid.length === 0 || bMid.length === 0) {
    runs.push([head, a.length - tail, head, b.length - tail]);
  } else {
    const n = aMid.length;
    const m = bMid.length;
    const lcs: Uint32Array[] = Array.from({ length: n + 1 }, () => new Uint32Array(m + 1));
    for (let i = n - 1; i >= 0; i--)
      for (let j = m - 1; j >= 0; j--) lcs[i][j] = aMid[i] === bMid[j] ? lcs[i + 1][j + 1] + 1 : Math.max(lcs[i + 1][j], lcs[i][j + 1]);
    let i = 0;
    let j = 0;
    let runI = 0;
    let runJ = 0;
    while (i < n || j < m) {
      if (i < n && j < m && aMid[i] === bMid[j]) {
        if (runI < i || runJ < j) runs.push([head + runI, head + i, head + runJ, head + j]);
        i++;
        j++;
        runI = i;
        runJ = j;
      } else if (j < m && (i === n || lcs[i][j + 1] >= lcs[i + 1][j])) j++;
      else i++;
    }
    if (runI < n || runJ < m) runs.push([head + runI, head + n, head + runJ, head + m]);
  }

  // Offsets of the old lines' starts, as if both texts ended with a line break.
  const starts = [0];
  for (const line of a) starts.push(starts[starts.length - 1] + line.length + 1);
  const end = old.length;
  return runs.map(([i0, i1, j0, j1]) => {
    let from = starts[i0];
    let to = starts[i1];
    let insert = b.slice(j0, j1).map((l) => `${l}\n`).join("");
    // Back from the line break both texts were given at their ends.
    if (from > end) {
      from = to = end;
      insert = `\n${insert.slice(0, -1)}`;
    } else if (to > end) {
      to = end;
      if (insert === "") from = Math.max(0, from - 1);
      else insert = insert.slice(0, -1);
    }
    return { from: from + offset, to: to + offset, insert };
  });
}
