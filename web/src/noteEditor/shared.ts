// What the editor's layers share: the theme they draw for, the lines the cursor is on, the
// code a position lies in, and how a failing layer steps aside.
import { syntaxTree } from "@codemirror/language";
import { Facet, StateEffect, StateField, type EditorState } from "@codemirror/state";
import { EditorView, ViewPlugin, type PluginSpec, type ViewUpdate } from "@codemirror/view";

/** Whether the editor draws for a dark theme (every resolved theme but "light"). */
export const darkFacet = Facet.define<boolean, boolean>({
  combine: (values) => (values.length ? values[values.length - 1] : false),
});

export function darkTheme(state: EditorState): boolean {
  return state.facet(darkFacet);
}

const focusChanged = StateEffect.define<boolean>();

/** Whether the editor has the focus, as state the layers and bars can follow. */
export const editorFocus = StateField.define<boolean>({
  create: () => false,
  update: (focused, tr) => {
    for (const e of tr.effects) if (e.is(focusChanged)) return e.value;
    return focused;
  },
  provide: () => EditorView.focusChangeEffect.of((_state, focusing) => focusChanged.of(focusing)),
});

/**
 * Whether the cursor shows: the editor has the focus (or, for a state without the focus field,
 * always). Off the focus no line counts as the cursor's, so the whole note shows as drawn.
 */
export function cursorShown(state: EditorState): boolean {
  return state.field(editorFocus, false) ?? true;
}

/** Numbers of the lines that hold the cursor or part of a selection, while the cursor shows. */
export function activeLines(state: EditorState): Set<number> {
  const lines = new Set<number>();
  if (!cursorShown(state)) return lines;
  for (const range of state.selection.ranges) {
    const first = state.doc.lineAt(range.from).number;
    const last = state.doc.lineAt(range.to).number;
    for (let n = first; n <= last; n++) lines.add(n);
  }
  return lines;
}

const CODE = new Set(["InlineCode", "FencedCode", "CodeBlock"]);

/** The code spans and blocks that overlap [from, to), as a test for a range inside it. */
export function codeTest(state: EditorState, from: number, to: number): (a: number, b: number) => boolean {
  const ranges: [number, number][] = [];
  syntaxTree(state).iterate({
    from,
    to,
    enter: (node) => {
      if (CODE.has(node.name)) {
        ranges.push([node.from, node.to]);
        return false;
      }
      return undefined;
    },
  });
  if (ranges.length === 0) return () => false;
  return (a, b) => ranges.some(([f, t]) => a < t && b > f);
}

/** A layer's work: when it fails, the layer shows plain text (`fallback`) and the reason goes to the console. */
export function orPlainText<T>(message: string, fallback: T, compute: () => T): T {
  try {
    return compute();
  } catch (e) {
    console.warn(message, e);
    return fallback;
  }
}

/** A layer kept by the view: computed when made and again after the updates `stale` names. */
export class Layer<T> {
  value: T;
  constructor(
    private readonly view: EditorView,
    private readonly make: LayerSpec<T>,
  ) {
    this.value = this.compute();
  }
  update(u: ViewUpdate) {
    if (this.make.stale(u)) this.value = this.compute();
  }
  private compute(): T {
    return orPlainText(this.make.failure, this.make.fallback, () => this.make.compute(this.view));
  }
}

export interface LayerSpec<T> {
  /** The warning logged when computing fails (the layer then shows `fallback`). */
  failure: string;
  fallback: T;
  compute: (view: EditorView) => T;
  stale: (u: ViewUpdate) => boolean;
}

/** A view plugin that keeps one layer. */
export function layerPlugin<T>(make: LayerSpec<T>, spec: PluginSpec<Layer<T>>) {
  return ViewPlugin.define((view) => new Layer(view, make), spec);
}

/** Whether an update moved anything a layer drawn from the syntax tree over the visible text reads. */
export function textMoved(u: ViewUpdate): boolean {
  return u.docChanged || u.viewportChanged || syntaxTree(u.startState) !== syntaxTree(u.state);
}
