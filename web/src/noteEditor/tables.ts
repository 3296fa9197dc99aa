// Markdown tables drawn as tables while the cursor is away from them: the first row is the
// header, the separator row is skipped and every body row has the header's number of cells.
import { syntaxTree } from "@codemirror/language";
import { RangeSetBuilder, StateField, type EditorState, type Extension } from "@codemirror/state";
import { Decoration, EditorView, WidgetType, type DecorationSet } from "@codemirror/view";
import { renderInline } from "./inline";
import { activeLines, darkTheme, layerFailed } from "./shared";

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

/** The tables of the document, from its syntax tree: [from, to) of each. */
export function tablesOf(state: EditorState): { from: number; to: number }[] {
  const out: { from: number; to: number }[] = [];
  syntaxTree(state).iterate({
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

interface RenderedTables {
  /** Every table of the document (kept while the syntax tree stays the same). */
  all: { from: number; to: number }[];
  tree: unknown;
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

function compute(state: EditorState, previous: RenderedTables | null): RenderedTables {
  const tree = syntaxTree(state);
  try {
    const all = previous && previous.tree === tree ? previous.all : tablesOf(state);
    return { all, tree, decorations: build(state, all) };
  } catch (e) {
    layerFailed("[nota] live preview desligado neste estado:", e);
    return { all: [], tree, decorations: Decoration.none };
  }
}

/** The tables rendered in place; `renderedTables` tells the other layers which lines they cover. */
export const renderedTables = StateField.define<RenderedTables>({
  create: (state) => compute(state, null),
  update: (value, tr) => {
    if (!tr.docChanged && !tr.selection && syntaxTree(tr.state) === value.tree) return value;
    return compute(tr.state, value);
  },
  provide: (field) => EditorView.decorations.from(field, (v) => v.decorations),
});

/** Whether [from, to) lies in a table drawn as a table. */
export function inRenderedTable(state: EditorState, from: number, to: number): boolean {
  const { decorations } = state.field(renderedTables);
  let inside = false;
  decorations.between(from, to, (a, b) => {
    if (a <= from && b >= to) inside = true;
  });
  return inside;
}

export const tables: Extension = renderedTables;
