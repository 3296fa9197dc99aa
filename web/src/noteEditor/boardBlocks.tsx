// Kanban and whiteboard blocks drawn by the boards' components, in the slots the editor gives
// them: a block widget in place of each block's fence lines. A kanban block that references a
// document shows that document and takes its text copy back into the note; a Markdown kanban is
// turned into a document once when a kanban source is there, and otherwise drawn as lanes whose
// changes are written back as Markdown. Whiteboard blocks are atomic and guarded against edits
// that would break them. Without the boards' components none of this runs.
import { Facet, StateEffect, StateField, Transaction, type EditorState, type Extension, type Range } from "@codemirror/state";
import { Decoration, EditorView, ViewPlugin, WidgetType, type DecorationSet } from "@codemirror/view";
import { createElement, type ReactElement } from "react";
import { createRoot, type Root } from "react-dom/client";
import { I18nextProvider } from "react-i18next";
import i18n from "i18next";
import { removeLines } from "./blockRemove";
import { blockList, blocksOf, isKanban, kanbanReference, lineChanges, readLanes, referenceBody, whiteboardId, writeLanes, type FencedBlock, type Lane } from "./blocks";
import { newImageId } from "./images";
import { RemoveButton } from "./RemoveButton";
import type { BoardComponents, KanbanSource, WhiteboardSource } from "./sources";
import { whiteboardGuard } from "./whiteboardGuard";

interface Boards {
  components: BoardComponents;
  kanban: KanbanSource | null;
  whiteboards: WhiteboardSource | null;
}

/** Whether the components can show kanban documents and turn Markdown kanbans into them. */
const convertible = ({ components: c }: Boards) => Boolean(c.NoteKanban && c.importLanes && c.textCopy);

const boardsFacet = Facet.define<Boards, Boards | null>({ combine: (v) => v[v.length - 1] ?? null });

/** The block at `pos` now, as the text has it (blocks move as the note changes). */
function blockAt(state: EditorState, pos: number): FencedBlock | null {
  return blocksOf(state).find((b) => b.from <= pos && pos <= b.to) ?? null;
}

/** Writes a block's new body, changing only the lines that differ. */
export function rewriteBody(view: EditorView, block: FencedBlock, body: string, inHistory: boolean): void {
  const changes = block.hasBody ? lineChanges(block.body, body, block.bodyFrom) : body === "" ? [] : [{ from: block.bodyFrom, insert: `${body}\n` }];
  if (Array.isArray(changes) && changes.length === 0) return;
  view.dispatch({ changes, annotations: inHistory ? [] : [Transaction.addToHistory.of(false)] });
}

// ---- React inside a widget ----

abstract class ReactWidget extends WidgetType {
  abstract render(view: EditorView, dom: HTMLElement): ReactElement;
  abstract readonly kind: string;
  toDOM(view: EditorView): HTMLElement {
    const dom = document.createElement("div");
    dom.className = `cm-block cm-block-${this.kind}`;
    dom.dataset.testid = `bloco-${this.kind}`;
    const root = createRoot(dom);
    root.render(createElement(I18nextProvider, { i18n }, this.render(view, dom)));
    (dom as HTMLElement & { root?: Root }).root = root;
    return dom;
  }
  destroy(dom: HTMLElement) {
    const root = (dom as HTMLElement & { root?: Root }).root;
    // Unmounted after the editor's own update, never inside it.
    if (root) queueMicrotask(() => root.unmount());
  }
  ignoreEvent() {
    return true;
  }
}

const where = (view: EditorView, dom: HTMLElement) => blockAt(view.state, view.posAtDOM(dom));

class KanbanDocumentWidget extends ReactWidget {
  readonly kind = "kanban";
  constructor(readonly documentId: string) {
    super();
  }
  eq(other: KanbanDocumentWidget) {
    return other instanceof KanbanDocumentWidget && other.documentId === this.documentId;
  }
  render(view: EditorView, dom: HTMLElement) {
    const { components, kanban } = view.state.facet(boardsFacet)!;
    const remove = () => {
      const b = where(view, dom);
      if (b) removeLines(view, b.from, b.to);
    };
    return createElement(components.NoteKanban!, {
      documentId: this.documentId,
      source: kanban!,
      onCopy: (copy: string) => {
        const b = where(view, dom);
        if (!b || kanbanReference(b.body) !== this.documentId) return;
        rewriteBody(view, b, referenceBody(this.documentId, copy), false);
      },
      actions: createElement(RemoveButton, { onRemove: remove }),
    });
  }
}

class PlaceholderWidget extends WidgetType {
  eq() {
    return true;
  }
  toDOM() {
    const dom = document.createElement("div");
    dom.className = "cm-block cm-block-waiting";
    dom.dataset.testid = "bloco-esperando";
    return dom;
  }
}

class LanesWidget extends ReactWidget {
  readonly kind = "raias";
  constructor(readonly body: string) {
    super();
  }
  eq(other: LanesWidget) {
    return other instanceof LanesWidget && other.body === this.body;
  }
  render(view: EditorView, dom: HTMLElement) {
    const { components } = view.state.facet(boardsFacet)!;
    return createElement(components.KanbanLanes!, {
      lanes: readLanes(this.body),
      onChange: (edit: (lanes: Lane[]) => void) => {
        const b = where(view, dom);
        if (!b) return;
        const lanes = readLanes(b.body);
        edit(lanes);
        rewriteBody(view, b, writeLanes(lanes), true);
      },
      onEditText: () => {
        const b = where(view, dom);
        if (!b) return;
        view.dispatch({ effects: showAsText.of(b.from), selection: { anchor: b.bodyFrom } });
        view.focus();
      },
    });
  }
}

class WhiteboardWidget extends ReactWidget {
  readonly kind = "lousa";
  constructor(readonly id: string) {
    super();
  }
  eq(other: WhiteboardWidget) {
    return other instanceof WhiteboardWidget && other.id === this.id;
  }
  render(view: EditorView, dom: HTMLElement) {
    const { components, whiteboards } = view.state.facet(boardsFacet)!;
    return createElement(components.WhiteboardBlock!, {
      id: this.id,
      source: whiteboards!,
      onRemove: () => {
        const b = where(view, dom);
        if (b) removeLines(view, b.from, b.to);
      },
    });
  }
}

// ---- A Markdown kanban shown as text while the selection is in it ----

const showAsText = StateEffect.define<number>();
const asText = StateField.define<number | null>({
  create: () => null,
  update(at, tr) {
    for (const e of tr.effects) if (e.is(showAsText)) return e.value;
    if (at === null) return null;
    at = tr.changes.mapPos(at);
    const block = blockAt(tr.state, at);
    if (!block) return null;
    const inside = tr.state.selection.ranges.some((r) => r.from >= block.from && r.to <= block.to);
    return inside ? block.from : null;
  },
});

// ---- The widgets ----

function drawBlocks(state: EditorState): { decorations: DecorationSet; atomic: DecorationSet } {
  const boards = state.facet(boardsFacet);
  if (!boards) return { decorations: Decoration.none, atomic: Decoration.none };
  const list = blocksOf(state);
  if (list.length === 0) return { decorations: Decoration.none, atomic: Decoration.none };
  const out: Range<Decoration>[] = [];
  const atomic: Range<Decoration>[] = [];
  const textual = state.field(asText);
  const { NoteKanban, KanbanLanes, WhiteboardBlock } = boards.components;
  for (const block of list) {
    if (isKanban(block)) {
      const reference = kanbanReference(block.body);
      let widget: WidgetType;
      if (boards.kanban) {
        if (!NoteKanban) continue;
        if (reference) widget = new KanbanDocumentWidget(reference);
        else if (convertible(boards)) widget = new PlaceholderWidget();
        else continue;
      } else {
        if (reference || !KanbanLanes || textual === block.from) continue;
        widget = new LanesWidget(block.body);
      }
      out.push(Decoration.replace({ widget, block: true }).range(block.from, block.to));
      continue;
    }
    const id = boards.whiteboards && WhiteboardBlock ? whiteboardId(block) : null;
    if (!id) continue;
    const range = Decoration.replace({ widget: new WhiteboardWidget(id), block: true }).range(block.from, block.to);
    out.push(range);
    atomic.push(range);
  }
  return { decorations: Decoration.set(out, true), atomic: Decoration.set(atomic, true) };
}

const blocks = StateField.define<{ decorations: DecorationSet; atomic: DecorationSet }>({
  create: drawBlocks,
  update: (value, tr) => {
    if (tr.effects.some((e) => e.is(showAsText)) || tr.state.field(asText) !== tr.startState.field(asText)) return drawBlocks(tr.state);
    if (!tr.docChanged) return value;
    // Typing outside the blocks only moves them: their widgets stay, moved with the text.
    if (tr.state.field(blockList).moved) return { decorations: value.decorations.map(tr.changes), atomic: value.atomic.map(tr.changes) };
    return drawBlocks(tr.state);
  },
  provide: (f) => [EditorView.decorations.from(f, (v) => v.decorations), EditorView.atomicRanges.of((view) => view.state.field(f).atomic)],
});

// ---- Turning Markdown kanbans into documents ----

const pause = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/** The Markdown kanban block that reads `body` nearest `pos`, if it still has no reference. */
function sameBlock(state: EditorState, pos: number, body: string): FencedBlock | null {
  let best: FencedBlock | null = null;
  for (const b of blocksOf(state)) {
    if (!isKanban(b) || b.body !== body || kanbanReference(b.body)) continue;
    if (!best || Math.abs(b.from - pos) < Math.abs(best.from - pos)) best = b;
  }
  return best;
}

/**
 * Turns the Markdown kanban block at `pos` into a document: a new document gets its lanes, and
 * the block, when it still has no reference after the wait, references the document with its
 * text copy. The document is released at the end.
 */
export async function convertKanban(view: EditorView, pos: number, boards: Boards, closed: () => boolean): Promise<void> {
  const { components, kanban } = boards;
  if (!kanban || !convertible(boards)) return;
  const first = blockAt(view.state, pos);
  if (!first || !isKanban(first) || kanbanReference(first.body)) return;
  const id = newImageId();
  const opened = kanban.open(id);
  try {
    components.importLanes!(opened.scope, readLanes(first.body));
    await pause();
    if (closed()) return;
    const block = sameBlock(view.state, first.from, first.body);
    if (!block) return;
    rewriteBody(view, block, referenceBody(id, components.textCopy!(opened.scope)), false);
  } finally {
    opened.release();
  }
}

const converting = ViewPlugin.define((view) => {
  let closed = false;
  const busy = new Set<number>();
  const scan = () => {
    const boards = view.state.facet(boardsFacet);
    if (!boards?.kanban || !convertible(boards)) return;
    for (const block of blocksOf(view.state)) {
      if (!isKanban(block) || kanbanReference(block.body) || busy.has(block.from)) continue;
      busy.add(block.from);
      const from = block.from;
      queueMicrotask(() => {
        void convertKanban(view, from, boards, () => closed)
          .catch((e) => console.warn("[kanban] não converteu:", e))
          .finally(() => busy.delete(from));
      });
    }
  };
  scan();
  return {
    update: (u) => {
      // Blocks that were only moved hold no new kanban to turn into a document.
      if (u.docChanged && (u.transactions.length > 1 || !u.state.field(blockList).moved)) scan();
    },
    destroy: () => {
      closed = true;
    },
  };
});

const look = EditorView.baseTheme({
  ".cm-block": { position: "relative", margin: "6px 0" },
  ".cm-block-waiting": { height: "8rem", borderRadius: "8px", background: "var(--muted)", animation: "pulse 2s cubic-bezier(0.4, 0, 0.6, 1) infinite" },
});

/** The kanban and whiteboard blocks of a note, drawn by the boards' components; none without them. */
export function boardBlocks(components: BoardComponents | null | undefined, kanban: KanbanSource | null | undefined, whiteboards: WhiteboardSource | null | undefined): Extension {
  if (!components) return [];
  return [boardsFacet.of({ components, kanban: kanban ?? null, whiteboards: whiteboards ?? null }), blockList, asText, blocks, converting, whiteboards ? whiteboardGuard : [], look];
}
