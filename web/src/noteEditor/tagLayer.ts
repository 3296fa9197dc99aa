// Inline tags in the editor: paired tags hidden and passed over as one character, the text
// between them underlined or coloured, Backspace and Delete reaching past them to the nearest
// visible character, and pairs left empty (or tags left alone) by an edit taken away with it.
import { EditorState, Prec, findClusterBreak, type ChangeSpec, type Extension, type Range, type Transaction } from "@codemirror/state";
import { Decoration, EditorView, keymap, type DecorationSet } from "@codemirror/view";
import { codeTest, darkTheme, layerPlugin, textMoved } from "./shared";
import { findTags, lookOf, pairTags, tagsToRemove, type Tag } from "./tags";

const hiddenTag = Decoration.replace({});

/** The paired tags of a line of `state`, outside code. */
export function pairedTagsOfLine(state: EditorState, lineFrom: number): Tag[] {
  const line = state.doc.lineAt(lineFrom);
  if (!line.text.includes("<")) return [];
  const { pairs } = pairTags(findTags(line.text, line.from, codeTest(state, line.from, line.to)));
  return pairs.flatMap((p) => [p.open, p.close]).sort((a, b) => a.from - b.from);
}

interface TagDecorations {
  all: DecorationSet;
  hidden: DecorationSet;
}

function decorate(view: EditorView): TagDecorations {
  const { state } = view;
  const dark = darkTheme(state);
  const styled: Range<Decoration>[] = [];
  const hidden: Range<Decoration>[] = [];
  for (const { from, to } of view.visibleRanges) {
    const inCode = codeTest(state, from, to);
    for (let pos = from; pos <= to; ) {
      const line = state.doc.lineAt(pos);
      pos = line.to + 1;
      if (!line.text.includes("<")) continue;
      const { pairs } = pairTags(findTags(line.text, line.from, inCode));
      for (const { open, close } of pairs) {
        hidden.push(hiddenTag.range(open.from, open.to), hiddenTag.range(close.from, close.to));
        if (close.from <= open.to) continue;
        const look = lookOf(open, dark);
        const css: string[] = [];
        if (look.color) css.push(`color:${look.color}`);
        if (look.background) css.push(`background-color:${look.background}`);
        const classes = ["cm-tag", look.underline && "cm-tag-u", look.chip && "cm-tag-chip"].filter(Boolean).join(" ");
        styled.push(Decoration.mark({ class: classes, attributes: css.length ? { style: css.join(";") } : undefined }).range(open.to, close.from));
      }
    }
  }
  const hiddenSet = Decoration.set(hidden, true);
  return { all: Decoration.set([...styled, ...hidden], true), hidden: hiddenSet };
}

const tagPlugin = layerPlugin(
  {
    failure: "[nota] estilos desligados neste estado:",
    fallback: { all: Decoration.none, hidden: Decoration.none } as TagDecorations,
    compute: decorate,
    stale: textMoved,
  },
  { decorations: (v) => v.value.all },
);

/**
 * Deletes the nearest visible character beyond the hidden tags next to the cursor; declines
 * (so the ordinary key runs) when no hidden tag touches the cursor on that side.
 */
export function deleteBeyondTags(forward: boolean) {
  return (view: { state: EditorState; dispatch: (tr: Transaction) => void }): boolean => {
    const { state } = view;
    const range = state.selection.main;
    if (state.readOnly || state.selection.ranges.length > 1 || !range.empty) return false;
    const tags = pairedTagsOfLine(state, range.head);
    let edge = range.head;
    for (let moved = true; moved; ) {
      const next = tags.find((t) => (forward ? t.from === edge : t.to === edge));
      moved = !!next;
      if (next) edge = forward ? next.to : next.from;
    }
    if (edge === range.head) return false;
    const line = state.doc.lineAt(edge);
    let from: number;
    let to: number;
    if (forward) {
      if (edge === line.to) [from, to] = [edge, Math.min(edge + 1, state.doc.length)];
      else [from, to] = [edge, line.from + findClusterBreak(line.text, edge - line.from, true)];
    } else if (edge === line.from) [from, to] = [Math.max(edge - 1, 0), edge];
    else [from, to] = [line.from + findClusterBreak(line.text, edge - line.from, false), edge];
    if (from === to) return true;
    view.dispatch(state.update({ changes: { from, to }, userEvent: forward ? "delete.forward" : "delete.backward", scrollIntoView: true }));
    return true;
  };
}

/**
 * After typed input or a deletion, on the lines it changed: pairs that enclose nothing go, and
 * after a deletion so do tags left without a partner. Part of the same transaction (one undo).
 */
const tidyTags = EditorState.transactionFilter.of((tr) => {
  if (!tr.docChanged) return tr;
  const deletion = tr.isUserEvent("delete");
  if (!deletion && !tr.isUserEvent("input")) return tr;
  const doc = tr.newDoc;
  const lines = new Set<number>();
  tr.changes.iterChangedRanges((_fa, _ta, fromB, toB) => {
    const first = doc.lineAt(fromB).number;
    const last = doc.lineAt(toB).number;
    for (let n = first; n <= last; n++) lines.add(n);
  });
  const removals: ChangeSpec[] = [];
  const back = tr.changes.invertedDesc;
  for (const n of [...lines].sort((a, b) => a - b)) {
    const line = doc.line(n);
    if (!line.text.includes("<")) continue;
    // Code as the document stood before the change, at the same places.
    const start = back.mapPos(line.from, -1);
    const end = back.mapPos(line.to, 1);
    const wasCode = codeTest(tr.startState, start, end);
    const inCode = (a: number, b: number) => wasCode(back.mapPos(a, 1), back.mapPos(b, -1));
    for (const tag of tagsToRemove(line.text, line.from, deletion, inCode)) removals.push({ from: tag.from, to: tag.to });
  }
  if (removals.length === 0) return tr;
  return [tr, { changes: removals, sequential: true }];
});

export const inlineTags: Extension = [
  tagPlugin,
  EditorView.atomicRanges.of((view) => view.plugin(tagPlugin)?.value.hidden ?? Decoration.none),
  Prec.highest(
    keymap.of([
      { key: "Backspace", run: deleteBeyondTags(false) },
      { key: "Delete", run: deleteBeyondTags(true) },
    ]),
  ),
  tidyTags,
];
