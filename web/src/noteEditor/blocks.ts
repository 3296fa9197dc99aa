// The fenced blocks a note embeds boards in, as text: kanban blocks (a reference to a kanban
// document, or lanes written in Markdown) and whiteboard blocks; and the smallest rewrite of a
// block's body, which changes only the lines that differ.
import type { ChangeSpec, Text } from "@codemirror/state";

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

/** The closed fenced blocks of a text, in order. */
export function fencedBlocks(doc: Text): FencedBlock[] {
  const out: FencedBlock[] = [];
  for (let n = 1; n <= doc.lines; n++) {
    const open = doc.line(n);
    const m = OPENING.exec(open.text);
    if (!m) continue;
    const fence = m[1];
    if (fence[0] === "`" && m[2].includes("`")) continue;
    const closing = new RegExp(`^ {0,3}${fence[0] === "`" ? "`" : "~"}{${fence.length},}[ \\t]*$`);
    let close = n + 1;
    while (close <= doc.lines && !closing.test(doc.line(close).text)) close++;
    if (close > doc.lines) break; // unclosed: runs to the end and is no block of ours
    const end = doc.line(close);
    const hasBody = close > n + 1;
    const bodyFrom = hasBody ? doc.line(n + 1).from : end.from;
    const bodyTo = hasBody ? doc.line(close - 1).to : end.from;
    out.push({ from: open.from, to: end.to, info: m[2].trim(), bodyFrom, bodyTo, body: doc.sliceString(bodyFrom, bodyTo), hasBody });
    n = close;
  }
  return out;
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
