// The press on the padded area around a note editor: a left press that lands on no control puts
// the cursor into the editor, at the start above the text, at the end below it, and beside a line
// at the nearest place on that row.
import { EditorView } from "@codemirror/view";

const CONTROLS = "button, a, input, textarea, select, label, summary, [contenteditable], [role=button], [role=tab], [role=link], [role=checkbox], [role=menuitem], [role=option], [role=slider], [role=switch]";

export interface AreaPress {
  button: number;
  clientX: number;
  clientY: number;
  target: EventTarget | null;
  preventDefault(): void;
}

/** Whether the press is on the element's scroll bar rather than its content. */
function onScrollBar(press: AreaPress): boolean {
  const el = press.target;
  if (!(el instanceof HTMLElement)) return false;
  const rect = el.getBoundingClientRect();
  const barX = el.offsetWidth - el.clientWidth;
  const barY = el.offsetHeight - el.clientHeight;
  return (barX > 0 && press.clientX >= rect.right - barX) || (barY > 0 && press.clientY >= rect.bottom - barY);
}

/** Moves the cursor into the note editor inside `area` when the press is on the area itself; true when it did. */
export function pressAroundEditor(press: AreaPress, area: ParentNode): boolean {
  if (press.button !== 0) return false;
  const target = press.target;
  if (!(target instanceof Element)) return false;
  // A layer over the page (a whiteboard's, say) takes its own presses.
  if (target.closest(".cm-editor, .cm-tooltip, [role=dialog]") || target.closest(CONTROLS) || onScrollBar(press)) return false;
  const dom = area.querySelector(".cm-editor");
  const view = dom instanceof HTMLElement ? EditorView.findFromDOM(dom) : null;
  if (!view) return false;
  const content = view.contentDOM.getBoundingClientRect();
  let pos: number;
  if (press.clientY < content.top) pos = 0;
  else if (press.clientY > content.bottom) pos = view.state.doc.length;
  else {
    const x = Math.min(Math.max(press.clientX, content.left + 1), content.right - 1);
    pos = view.posAtCoords({ x, y: press.clientY }) ?? view.state.doc.length;
  }
  press.preventDefault();
  view.focus();
  view.dispatch({ selection: { anchor: pos }, scrollIntoView: true });
  return true;
}
