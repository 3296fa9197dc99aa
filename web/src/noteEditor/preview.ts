// The live preview: headings, quotes, rules, emphasis, links, list markers and task boxes drawn
// in place within the visible part of the note, their marks shown again on the lines the cursor
// is on. Links open through the interface's link routing: with Ctrl (Cmd) held, or with a plain
// click on a line that is not being edited, and from the keyboard with Alt+Enter in the link.
import { syntaxTree } from "@codemirror/language";
import type { EditorState, Extension, Range } from "@codemirror/state";
import { Decoration, EditorView, WidgetType, type DecorationSet } from "@codemirror/view";
import type { SyntaxNodeRef } from "@lezer/common";
import i18n from "i18next";
import { followLink } from "../lib/followLink";
import { inRenderedTable, tables } from "./tables";
import { activeLines, cursorShown, layerPlugin, textMoved } from "./shared";

const hidden = Decoration.replace({});
const marks = {
  strong: Decoration.mark({ class: "cm-md-strong" }),
  emphasis: Decoration.mark({ class: "cm-md-em" }),
  strike: Decoration.mark({ class: "cm-md-strike" }),
  code: Decoration.mark({ class: "cm-md-code" }),
  link: Decoration.mark({ class: "cm-md-link" }),
  done: Decoration.mark({ class: "cm-task-done" }),
  number: Decoration.mark({ class: "cm-list-number" }),
};
const lines = {
  h1: Decoration.line({ class: "cm-md-h1" }),
  h2: Decoration.line({ class: "cm-md-h2" }),
  h3: Decoration.line({ class: "cm-md-h3" }),
  quote: Decoration.line({ class: "cm-md-quote" }),
  rule: Decoration.line({ class: "cm-md-hr" }),
};

const TICKED = /^\[[xX]\]$/;

/** A task box is named by its task's text, this many characters at most (the word for a task when it has none). */
const TASK_NAME_CHARS = 120;

class TaskBox extends WidgetType {
  constructor(
    readonly checked: boolean,
    readonly name: string,
  ) {
    super();
  }
  eq(other: TaskBox): boolean {
    return other.checked === this.checked && other.name === this.name;
  }
  toDOM(): HTMLElement {
    const box = document.createElement("span");
    box.className = "cm-task-box";
    box.setAttribute("role", "checkbox");
    box.setAttribute("aria-checked", String(this.checked));
    box.setAttribute("aria-label", this.name || i18n.t("notes.task"));
    box.dataset.testid = "caixa-de-tarefa";
    return box;
  }
  ignoreEvent(): boolean {
    return false;
  }
}

/** A bullet list's marker, drawn as a bullet whose shape follows the list's depth. */
class Bullet extends WidgetType {
  constructor(readonly depth: number) {
    super();
  }
  eq(other: Bullet): boolean {
    return other.depth === this.depth;
  }
  toDOM(): HTMLElement {
    const bullet = document.createElement("span");
    bullet.className = "cm-list-bullet";
    bullet.setAttribute("aria-hidden", "true");
    bullet.textContent = BULLETS[this.depth % BULLETS.length];
    return bullet;
  }
}

const BULLETS = ["•", "◦", "▪"];

/** How many lists hold the list item `item`, less one (a top-level item is at depth 0). */
function listDepth(item: SyntaxNodeRef): number {
  let depth = -1;
  for (let node = item.node.parent; node; node = node.parent) if (node.name === "BulletList" || node.name === "OrderedList") depth++;
  return Math.max(depth, 0);
}

/**
 * The address a link of the note opens, from the text of its address: bare "www." addresses are
 * https ones; none for what is no web or mail address (a relative path, a reference).
 */
export function linkAddress(text: string): string | null {
  const address = text.trim();
  if (/^www\./i.test(address)) return `https://${address}`;
  return /^(https?:\/\/|mailto:)/i.test(address) ? address : null;
}

/** A link's style, with the address it opens; `live` where a plain click opens it (a line not being edited). */
function linkMark(address: string | null, live: boolean): Decoration {
  if (address === null) return marks.link;
  return Decoration.mark({ class: live ? "cm-md-link cm-md-link-live" : "cm-md-link", attributes: { "data-href": address } });
}

/** Where a bare address in the text stands for itself (not inside a link, an autolink or an image). */
const OWN_ADDRESS_PARENTS = new Set(["Link", "Autolink", "Image", "LinkReference"]);

const STYLED: Record<string, Decoration> = {
  StrongEmphasis: marks.strong,
  Emphasis: marks.emphasis,
  Strikethrough: marks.strike,
  InlineCode: marks.code,
};

/** Where the spaces before `pos` on its line begin. */
function beforeSpaces(state: EditorState, pos: number): number {
  const line = state.doc.lineAt(pos);
  let at = pos - line.from;
  while (at > 0 && (line.text[at - 1] === " " || line.text[at - 1] === "\t")) at--;
  return line.from + at;
}

/** How far the spaces after `pos` on its line reach. */
function afterSpaces(state: EditorState, pos: number): number {
  const line = state.doc.lineAt(pos);
  let at = pos - line.from;
  while (at < line.text.length && (line.text[at] === " " || line.text[at] === "\t")) at++;
  return line.from + at;
}

function decorate(view: EditorView): DecorationSet {
  const { state } = view;
  // The lines the cursor or a selection is on, as ranges of positions.
  const active = cursorShown(state) ? state.selection.ranges.map((r) => ({ from: state.doc.lineAt(r.from).from, to: state.doc.lineAt(r.to).to })) : [];
  const isActive = (pos: number) => active.some((r) => pos >= r.from && pos <= r.to);
  const out: Range<Decoration>[] = [];
  const hide = (from: number, to: number) => {
    if (to > from) out.push(hidden.range(from, to));
  };
  /** Hides the marks among the node's children that `which` names, off the cursor's lines. */
  const hideChildren = (node: SyntaxNodeRef, which: (name: string) => boolean) => {
    if (isActive(node.from)) return;
    const cursor = node.node.cursor();
    if (!cursor.firstChild()) return;
    do if (which(cursor.name)) hide(cursor.from, cursor.to);
    while (cursor.nextSibling());
  };

  const enter = (node: SyntaxNodeRef): boolean | void => {
    const { name, from, to } = node;
    // A drawn table's lines get nothing else; code and raw HTML blocks stay as written.
    if (name === "Table") return !inRenderedTable(state, from, to) && undefined;
    if (name === "FencedCode" || name === "CodeBlock" || name === "HTMLBlock") return false;

    const heading = /^ATXHeading(\d)$/.exec(name);
    if (heading) {
      const level = Math.min(Number(heading[1]), 3);
      out.push((level === 1 ? lines.h1 : level === 2 ? lines.h2 : lines.h3).range(state.doc.lineAt(from).from));
      if (!isActive(from)) {
        const cursor = node.node.cursor();
        if (cursor.firstChild()) {
          do {
            if (cursor.name !== "HeaderMark") continue;
            // Opening marks take the spaces after them; closing marks the spaces before them.
            if (cursor.from === from) hide(cursor.from, afterSpaces(state, cursor.to));
            else hide(beforeSpaces(state, cursor.from), cursor.to);
          } while (cursor.nextSibling());
        }
      }
      return;
    }
    if (name === "HorizontalRule") {
      if (!isActive(from)) {
        out.push(lines.rule.range(state.doc.lineAt(from).from));
        hide(from, to);
      }
      return false;
    }
    if (name === "Blockquote") {
      for (let pos = from; pos <= to; ) {
        const line = state.doc.lineAt(pos);
        out.push(lines.quote.range(line.from));
        pos = line.to + 1;
      }
      return;
    }
    if (name === "QuoteMark") {
      if (!isActive(from)) hide(from, afterSpaces(state, to));
      return false;
    }
    const style = STYLED[name];
    if (style) {
      out.push(style.range(from, to));
      hideChildren(node, (child) => child === "EmphasisMark" || child === "StrikethroughMark" || child === "CodeMark");
      return name === "InlineCode" ? false : undefined;
    }
    if (name === "Link") {
      const url = node.node.getChild("URL");
      out.push(linkMark(url ? linkAddress(state.doc.sliceString(url.from, url.to)) : null, !isActive(from)).range(from, to));
      if (!isActive(from)) {
        // "[" goes; from "]" on, the address and its marks go too.
        const linkMarks = node.node.getChildren("LinkMark");
        if (linkMarks.length >= 2) {
          hide(linkMarks[0].from, linkMarks[0].to);
          hide(linkMarks[1].from, to);
        }
      }
      return;
    }
    if (name === "Autolink") {
      // "<https://…>": drawn as its address, the angle brackets hidden off the cursor's line.
      const url = node.node.getChild("URL");
      out.push(linkMark(url ? linkAddress(state.doc.sliceString(url.from, url.to)) : null, !isActive(from)).range(from, to));
      hideChildren(node, (child) => child === "LinkMark");
      return false;
    }
    if (name === "URL") {
      // A bare address in the text is a link of its own.
      if (OWN_ADDRESS_PARENTS.has(node.node.parent?.name ?? "")) return false;
      const address = linkAddress(state.doc.sliceString(from, to));
      if (address !== null) out.push(linkMark(address, !isActive(from)).range(from, to));
      return false;
    }
    if (name === "ListMark") {
      // A task's marker is its box (below); a bullet is drawn as one off the cursor's line, a
      // number keeps its digits.
      const item = node.node.parent;
      if (!item || item.getChild("Task")) return false;
      if (item.parent?.name === "OrderedList") out.push(marks.number.range(from, to));
      else if (!isActive(from)) out.push(Decoration.replace({ widget: new Bullet(listDepth(item)) }).range(from, to));
      return false;
    }
    if (name === "Task") {
      const marker = node.node.getChild("TaskMarker");
      const listMark = node.node.parent?.getChild("ListMark");
      if (marker && listMark) {
        const checked = TICKED.test(state.doc.sliceString(marker.from, marker.to));
        const rest = afterSpaces(state, marker.to);
        const end = state.doc.lineAt(from).to;
        const name = state.doc.sliceString(rest, Math.min(end, rest + TASK_NAME_CHARS)).trim();
        out.push(Decoration.replace({ widget: new TaskBox(checked, name) }).range(listMark.from, marker.to));
        if (checked && end > rest) out.push(marks.done.range(rest, end));
      }
      return;
    }
    return;
  };

  const tree = syntaxTree(state);
  for (const { from, to } of view.visibleRanges) tree.iterate({ from, to, enter });
  return Decoration.set(out, true);
}

/** Flips the task box pressed: "x" into its brackets, or a space when it was ticked. */
function toggleTask(view: EditorView, box: HTMLElement): boolean {
  const pos = view.posAtDOM(box);
  const line = view.state.doc.lineAt(pos);
  const match = /^(\s*[-*+]\s+)\[([ xX])\]/.exec(line.text);
  if (!match) return false;
  const at = line.from + match[1].length + 1;
  view.dispatch({ changes: { from: at, to: at + 1, insert: match[2] === " " ? "x" : " " }, userEvent: "input.toggle" });
  return true;
}

/**
 * Opens the link pressed, through the interface's link routing, when Ctrl (Cmd) is held or its
 * line is not being edited; a plain press on a line being edited places the cursor as ever.
 */
function openLink(view: EditorView, link: HTMLElement, held: boolean): boolean {
  const address = link.dataset.href;
  if (!address) return false;
  if (!held && activeLines(view.state).has(view.state.doc.lineAt(view.posAtDOM(link)).number)) return false;
  followLink(address);
  return true;
}

/** The address of the link or bare address that holds `pos` (either side of it), or null. */
export function linkAt(state: EditorState, pos: number): string | null {
  const tree = syntaxTree(state);
  for (const side of [1, -1] as const) {
    for (let node: SyntaxNodeRef["node"] | null = tree.resolveInner(pos, side); node; node = node.parent) {
      if (node.name === "Link" || node.name === "Autolink") {
        const url = node.getChild("URL");
        return url ? linkAddress(state.doc.sliceString(url.from, url.to)) : null;
      }
      if (node.name === "URL" && !OWN_ADDRESS_PARENTS.has(node.parent?.name ?? "")) return linkAddress(state.doc.sliceString(node.from, node.to));
    }
  }
  return null;
}

/** Alt+Enter: opens the link the cursor is in as a Ctrl+click would; elsewhere the key goes on. */
export function openLinkAtCursor(view: EditorView): boolean {
  const address = linkAt(view.state, view.state.selection.main.head);
  if (address === null) return false;
  followLink(address);
  return true;
}

const previewPlugin = layerPlugin(
  {
    failure: "[nota] live preview desligado neste estado:",
    fallback: Decoration.none,
    compute: decorate,
    stale: (u) => textMoved(u) || u.selectionSet || u.focusChanged,
  },
  {
    decorations: (v) => v.value,
    eventHandlers: {
      mousedown(e, view) {
        if (e.button !== 0) return false;
        const target = e.target as HTMLElement;
        const box = target.closest?.(".cm-task-box");
        if (box instanceof HTMLElement) {
          e.preventDefault();
          return toggleTask(view, box);
        }
        const link = target.closest?.(".cm-md-link[data-href]");
        if (!(link instanceof HTMLElement) || !view.contentDOM.contains(link)) return false;
        if (!openLink(view, link, e.ctrlKey || e.metaKey)) return false;
        e.preventDefault();
        return true;
      },
    },
  },
);

export const livePreview: Extension = [tables, previewPlugin];
