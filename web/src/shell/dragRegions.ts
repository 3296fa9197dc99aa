// Elements with the class "drag-region" move the window; "no-drag" and controls inside them do not.
import { services } from "../generated/commands";

const CONTROLS = "button, a, input, textarea, select, [role='button'], [role='separator'], .no-drag, [contenteditable]";

function inDragRegion(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (target.closest(CONTROLS)) return false;
  return target.closest(".drag-region") !== null;
}

export function installDragRegions(doc: Document = document): () => void {
  const onDown = (e: MouseEvent) => {
    if (e.button !== 0 || !inDragRegion(e.target)) return;
    if (e.detail >= 2) {
      void services.window.internalToggleMaximize().catch(() => undefined);
      return;
    }
    void services.window.startDragging().catch(() => undefined);
  };
  doc.addEventListener("mousedown", onDown);
  return () => doc.removeEventListener("mousedown", onDown);
}
