// Markdown tables drawn as tables while the cursor is away from them: the first row is the
// header, the separator row is skipped and every body row has the header's number of cells.
import { syntaxTree } from "@codemirror/language";
import { RangeSetBuilder, StateEffect, StateField, type EditorState, type Extension } from "@codemirror/state";
import { Decoration, EditorView, ViewPlugin, WidgetType, type DecorationSet, type ViewUpdate } from "@codemirror/view";
import type { Tree } from "@lezer/common";
import { renderInline } from "./inline";
import { activeLines, cursorShown, darkTheme, orPlainText } from "./shared";

export interface TableRows {
  header: string[];
  body: string[][];
}

function cells(line: string): string[] {
  let row = line;
  if (row.startsWith("|")) row = row.slice(1);
  if (row.endsWith("|")) row = row.slice(0, -1);
  return row.split("|").map((c) => c.trim());
}

/** The rows of a table's source, or null when fewer than two lines hold text. */
export function tableRows(source: string): TableRows | null {
  const lines = source
    .split("\n")
    .map((l) => l.trim())
    .filter((l) => l !== "");
  if (lines.length < 2) return null;
  const header = cells(lines[0]);
  const body = lines.slice(2).map((line) => {
    const row = cells(line).slice(0, header.length);
    while (row.length < header.length) row.push("");
    return row;
  });
  return { header, body };
}

/** Which source line each row came from (its index among the table's lines). */
function rowLines(source: string): number[] {
  const out: number[] = [];
  source.split("\n").forEach((l, i) => {
    if (l.trim() !== "") out.push(i);
  });
  return out;
}

class TableWidget extends WidgetType {
  constructor(
    readonly source: string,
    readonly dark: boolean,
  ) {
    super();
  }

  eq(other: TableWidget): boolean {
    return other.source === this.source && other.dark === this.dark;
  }

  toDOM(view: EditorView): HTMLElement {
    const wrap = document.createElement("div");
    wrap.className = "cm-md-table";
    const rows = tableRows(this.source);
    if (!rows) {
      wrap.textContent = this.source;
      return wrap;
    }
    const lines = rowLines(this.source);
    const table = wrap.appendChild(document.createElement("table"));
    const row = (parent: HTMLElement, values: string[], tag: "th" | "td", line: number) => {
      const tr = parent.appendChild(document.createElement("tr"));
      tr.dataset.line = String(line);
      for (const value of values) tr.appendChild(document.createElement(tag)).appendChild(renderInline(value, this.dark));
    };
    row(table.appendChild(document.createElement("thead")), rows.header, "th", lines[0]);
    const body = table.appendChild(document.createElement("tbody"));
    rows.body.forEach((values, i) => row(body, values, "td", lines[i + 2]));
    // A press puts the cursor on the row pressed, which shows the source again.
    wrap.addEventListener("mousedown", (e) => {
      if (e.button !== 0) return;
      e.preventDefault();
      const start = view.posAtDOM(wrap);
      const tr = (e.target as HTMLElement).closest("tr");
      const lineOffset = Number(tr?.dataset.line ?? 0);
      const first = view.state.doc.lineAt(start).number;
      const target = view.state.doc.line(Math.min(first + lineOffset, view.state.doc.lines));
      view.dispatch({ selection: { anchor: target.to }, scrollIntoView: true });
      view.focus();
    });
    return wrap;
  }

  ignoreEvent(): boolean {
    return false;
  }
}

/** The tables that overlap [from, to), from the syntax tree: [from, to) of each. */
export function tablesOf(state: EditorState, from = 0, to = state.doc.length): { from: number; to: number }[] {
  const out: { from: number; to: number }[] = [];
  syntaxTree(state).iterate({
    from,
    to,
    enter: (node) => {
      if (node.name === "Table") {
        out.push({ from: node.from, to: node.to });
        return false;
      }
      // Tables are blocks: only block containers can hold one.
      return node.name === "Document" || node.name === "Blockquote" || node.name === "BulletList" || node.name === "OrderedList" || node.name === "ListItem";
    },
  });
  return out;
}

/**
 * The part of the document tables are looked for in: around what the view shows, so that a long
 * note costs no more than a short one. The view moves it as it scrolls.
 */
interface TableWindow {
  from: number;
  to: number;
}

const setWindow = StateEffect.define<TableWindow>();
/** How far beyond what the view shows tables are drawn, in characters. */
const MARGIN = 20_000;

interface RenderedTables {
  window: TableWindow;
  tree: Tree;
  /** The tables in the window (kept while the syntax tree and the window stay the same). */
  all: { from: number; to: number }[];
  decorations: DecorationSet;
}

function build(state: EditorState, all: { from: number; to: number }[]): DecorationSet {
  const active = activeLines(state);
  const dark = darkTheme(state);
  const builder = new RangeSetBuilder<Decoration>();
  for (const { from, to } of all) {
    const first = state.doc.lineAt(from);
    const last = state.doc.lineAt(to);
    let touched = false;
    for (let n = first.number; n <= last.number && !touched; n++) touched = active.has(n);
    if (touched) continue;
    const source = state.doc.sliceString(first.from, last.to);
    builder.add(first.from, last.to, Decoration.replace({ widget: new TableWidget(source, dark), block: true }));
  }
  return builder.finish();
}

function compute(state: EditorState, window: TableWindow, previous: RenderedTables | null): RenderedTables {
  const tree = syntaxTree(state);
  return orPlainText("[nota] live preview desligado neste estado:", { window, tree, all: [], decorations: Decoration.none }, () => {
    const same = previous && previous.tree === tree && previous.window.from === window.from && previous.window.to === window.to;
    const all = same ? previous.all : tablesOf(state, window.from, window.to);
    return { window, tree, all, decorations: build(state, all) };
  });
}

/** The tables rendered in place; `inRenderedTable` tells the other layers which lines they cover. */
export const renderedTables = StateField.define<RenderedTables>({
  create: (state) => compute(state, { from: 0, to: Math.min(state.doc.length, 2 * MARGIN) }, null),
  update: (value, tr) => {
    let window = tr.docChanged ? { from: tr.changes.mapPos(value.window.from, -1), to: tr.changes.mapPos(value.window.to, 1) } : value.window;
    for (const e of tr.effects) if (e.is(setWindow)) window = e.value;
    const focus = cursorShown(tr.startState) !== cursorShown(tr.state);
    if (!tr.docChanged && !tr.selection && !focus && window === value.window && syntaxTree(tr.state) === value.tree) return value;
    return compute(tr.state, window, value);
  },
  provide: (field) => EditorView.decorations.from(field, (v) => v.decorations),
});

/** Moves the tables' window along with what the view shows. */
const followViewport = ViewPlugin.fromClass(
  class {
    constructor(view: EditorView) {
      this.check(view);
    }
    update(u: ViewUpdate) {
      if (u.viewportChanged || u.docChanged) this.check(u.view);
    }
    check(view: EditorView) {
      const { from, to } = view.viewport;
      const window = view.state.field(renderedTables).window;
      if (from >= window.from && to <= window.to) return;
      const next = { from: Math.max(0, from - MARGIN), to: Math.min(view.state.doc.length, to + MARGIN) };
      // Not inside the view's own update.
      queueMicrotask(() => {
        const now = view.state.field(renderedTables, false)?.window;
        if (now && (now.from !== next.from || now.to !== next.to) && next.to <= view.state.doc.length) view.dispatch({ effects: setWindow.of(next) });
      });
    }
  },
);

/** Whether [from, to) lies in a table drawn as a table. */
export function inRenderedTable(state: EditorState, from: number, to: number): boolean {
  const { decorations } = state.field(renderedTables);
  let inside = false;
  decorations.between(from, to, (a, b) => {
    if (a <= from && b >= to) inside = true;
  });
  return inside;
}

export const tables: Extension = [renderedTables, followViewport];
