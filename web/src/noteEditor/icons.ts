// The interface's icons as plain elements, for the parts of the editor drawn without React
// (palette rows, the "+" button). Each icon is drawn once and then copied.
import type { LucideIcon } from "lucide-react";
import { createElement } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";

const drawn = new Map<LucideIcon, Element>();

export function iconElement(icon: LucideIcon | undefined, className = "cm-palette-icon"): Node {
  if (!icon) return document.createTextNode("");
  let template = drawn.get(icon);
  if (!template) {
    const host = document.createElement("div");
    const root = createRoot(host);
    flushSync(() => root.render(createElement(icon, { "aria-hidden": true, className })));
    const svg = host.firstElementChild;
    root.unmount();
    // Inside a React update the drawing is deferred: show nothing this time and draw it next time.
    if (!svg) return document.createElement("span");
    template = svg;
    drawn.set(icon, template);
  }
  const copy = template.cloneNode(true) as Element;
  copy.setAttribute("class", className);
  return copy;
}
