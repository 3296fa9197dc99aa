// Taking a block (an image line, a kanban or whiteboard block) out of a note.
import { isolateHistory } from "@codemirror/commands";
import type { EditorState } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";

/**
 * The range that removes the lines [from, to] (from a line start to a line end) with one line
 * break: the one after them, or the one before when they end the text.
 */
export function removalRange(state: EditorState, from: number, to: number): { from: number; to: number } {
  if (to < state.doc.length) return { from, to: to + 1 };
  if (from > 0) return { from: from - 1, to };
  return { from, to };
}

/** Removes the lines [from, to] and one adjacent line break, as an undo step of its own. */
export function removeLines(view: EditorView, from: number, to: number): void {
  view.dispatch({ changes: removalRange(view.state, from, to), userEvent: "delete", annotations: isolateHistory.of("full") });
}
