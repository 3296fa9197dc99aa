// The "+" button in the left margin of the cursor's line: it opens the palette on a fresh line
// (a new one after a line with text), and takes that line away again when the palette closes
// without a choice.
import { completionStatus, pickedCompletion, startCompletion } from "@codemirror/autocomplete";
import { syntaxTree } from "@codemirror/language";
import { MapMode, StateEffect, StateField, Transaction, type EditorState, type Extension } from "@codemirror/state";
import { EditorView, ViewPlugin, type ViewUpdate } from "@codemirror/view";
import { translateFacet } from "./formatBar";

const remember = StateEffect.define<number | null>();

/** Where the line break the "+" button added sits, while the palette it opened is open. */
const addedBreak = StateField.define<number | null>({
  create: () => null,
  update: (at, tr) => {
    for (const e of tr.effects) if (e.is(remember)) return e.value;
    if (at === null || !tr.docChanged) return at;
    return tr.changes.mapPos(at, 1, MapMode.TrackDel);
  },
});

const SIZE = 20;
const SVG = "http://www.w3.org/2000/svg";

/** A plus sign drawn with two strokes. */
function plusIcon(): SVGElement {
  const svg = document.createElementNS(SVG, "svg");
  svg.setAttribute("viewBox", "0 0 24 24");
  svg.setAttribute("class", "cm-plus-icon");
  svg.setAttribute("aria-hidden", "true");
  for (const d of ["M5 12h14", "M12 5v14"]) {
    const path = document.createElementNS(SVG, "path");
    path.setAttribute("d", d);
    path.setAttribute("stroke", "currentColor");
    path.setAttribute("stroke-width", "2");
    path.setAttribute("stroke-linecap", "round");
    svg.appendChild(path);
  }
  return svg;
}

/** Whether the line is one the "+" button serves (not inside code). */
function textLine(state: EditorState, pos: number): boolean {
  const node = syntaxTree(state).resolveInner(pos, 1);
  for (let n: typeof node | null = node; n; n = n.parent) if (n.name === "FencedCode" || n.name === "CodeBlock") return false;
  return true;
}

/** The press: a fresh line after a line with text (else the line's end), then the palette. */
export function pressPlus(view: EditorView): void {
  const { state } = view;
  const line = state.doc.lineAt(state.selection.main.head);
  if (line.text.trim() !== "") {
    view.dispatch({
      changes: { from: line.to, insert: "\n" },
      selection: { anchor: line.to + 1 },
      effects: remember.of(line.to),
      annotations: Transaction.addToHistory.of(false),
      scrollIntoView: true,
    });
  } else view.dispatch({ selection: { anchor: line.to }, effects: remember.of(null) });
  startCompletion(view);
}

/** When the palette closed: without a choice, the added line goes if it is still empty. */
function paletteClosed(view: EditorView, picked: boolean): void {
  const at = view.state.field(addedBreak, false);
  if (at === null || at === undefined) return;
  const { doc } = view.state;
  const stillEmpty = at < doc.length && doc.sliceString(at, at + 1) === "\n" && doc.lineAt(at + 1).length === 0;
  if (!picked && stillEmpty) {
    view.dispatch({ changes: { from: at, to: at + 1 }, effects: remember.of(null), annotations: Transaction.addToHistory.of(false) });
  } else view.dispatch({ effects: remember.of(null) });
}

const plusPlugin = ViewPlugin.fromClass(
  class {
    readonly button: HTMLButtonElement;
    constructor(readonly view: EditorView) {
      const hint = view.state.facet(translateFacet)("meetings.palette.addHint");
      const button = document.createElement("button");
      button.type = "button";
      button.tabIndex = -1;
      button.className = "cm-plus-button";
      button.title = hint;
      button.setAttribute("aria-label", hint);
      button.dataset.testid = "botao-mais";
      button.appendChild(plusIcon());
      button.style.display = "none";
      button.addEventListener("mousedown", (e) => {
        if (e.button !== 0) return;
        e.preventDefault();
        pressPlus(view);
      });
      view.dom.appendChild(button);
      this.button = button;
      this.place();
    }

    update(u: ViewUpdate) {
      if (completionStatus(u.startState) !== null && completionStatus(u.state) === null) {
        const picked = u.transactions.some((tr) => tr.annotation(pickedCompletion) !== undefined);
        if (u.state.field(addedBreak) !== null) queueMicrotask(() => paletteClosed(u.view, picked));
      }
      if (u.docChanged || u.selectionSet || u.focusChanged || u.geometryChanged || u.viewportChanged) this.place();
    }

    place() {
      const view = this.view;
      view.requestMeasure({
        key: this,
        read: () => {
          const { state } = view;
          const range = state.selection.main;
          if (!view.hasFocus || !range.empty || !state.facet(EditorView.editable) || !textLine(state, range.head)) return null;
          const line = state.doc.lineAt(range.head);
          const coords = view.coordsAtPos(line.from, 1);
          if (!coords) return null;
          const scroller = view.scrollDOM.getBoundingClientRect();
          if (coords.bottom < scroller.top || coords.top > scroller.bottom) return null;
          const editor = view.dom.getBoundingClientRect();
          const content = view.contentDOM.getBoundingClientRect();
          return { top: (coords.top + coords.bottom) / 2 - editor.top - SIZE / 2, left: content.left - editor.left + 4 };
        },
        write: (place) => {
          this.button.style.display = place ? "" : "none";
          if (!place) return;
          this.button.style.top = `${Math.round(place.top)}px`;
          this.button.style.left = `${Math.round(place.left)}px`;
        },
      });
    }

    destroy() {
      this.button.remove();
    }
  },
);

export const plusButton: Extension = [
  addedBreak,
  plusPlugin,
  EditorView.baseTheme({
    "&": { position: "relative" },
    ".cm-plus-button": {
      position: "absolute",
      left: "4px",
      width: `${SIZE}px`,
      height: `${SIZE}px`,
      display: "flex",
      alignItems: "center",
      justifyContent: "center",
      padding: "0",
      borderRadius: "5px",
      border: "1px solid var(--border, #ddd)",
      background: "var(--card, #fff)",
      color: "var(--muted-foreground, #666)",
      cursor: "pointer",
      zIndex: "2",
    },
    ".cm-plus-button:hover": { color: "var(--foreground, #111)", background: "var(--muted, #eee)" },
    ".cm-plus-icon": { width: "14px", height: "14px" },
  }),
];
