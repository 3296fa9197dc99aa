// A list marker typed over a continued one replaces it. Enter after a list item (a task, say)
// starts the next line with the same marker; a user who then types the marker they want ("- ",
// "1. ", "- [ ] ", or "> " for a quote) gets that marker, not both ("- [ ] - [ ] ").
import { EditorView } from "@codemirror/view";

const MARKER = String.raw`(?:[-*+]|\d{1,9}[.)])`;
const BOX = String.raw`\[[ xX]\]`;

/** Indentation, a marker with its optional task box, and after it a second marker, a box or a quote's mark. */
const TWO_MARKERS = new RegExp(String.raw`^(\s*)(${MARKER}) (${BOX} )?(?:(${MARKER}) (${BOX} )?|(${BOX}) |(>) )$`);

/**
 * The line a list line becomes once its last typed space completed a marker over the marker it
 * held alone: the new marker in the old one's place, at the same indentation; null when the line
 * is anything else. A box typed after a bare marker is a task being written and stays.
 */
export function markerTypedOver(line: string): string | null {
  const m = TWO_MARKERS.exec(line);
  if (!m) return null;
  const [, indent, marker, box, newMarker, newMarkerBox, newBox, quote] = m;
  if (newMarker !== undefined) return `${indent}${newMarker} ${newMarkerBox ?? ""}`;
  if (quote !== undefined) return `${indent}> `;
  // Only a box: over a task's box it replaces it; after a bare marker it makes the task.
  return box === undefined ? null : `${indent}${marker} ${newBox} `;
}

/** Replaces a continued list marker when a space typed at the line's end completes another one. */
export const markerReplacement = EditorView.inputHandler.of((view, from, to, text) => {
  if (text !== " " || from !== to || view.state.selection.ranges.length !== 1) return false;
  const line = view.state.doc.lineAt(from);
  if (from !== line.to) return false;
  const next = markerTypedOver(line.text + text);
  if (next === null) return false;
  view.dispatch({
    changes: { from: line.from, to: line.to, insert: next },
    selection: { anchor: line.from + next.length },
    userEvent: "input.type",
  });
  return true;
});
