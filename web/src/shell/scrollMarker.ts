// Marks the element being scrolled with `data-rolando` until 900 ms after its last scroll,
// so the stylesheet shows its scrollbar thumb only then (or while hovered).
const QUIET_MS = 900;

export function installScrollMarker(doc: Document = document): () => void {
  const timers = new Map<Element, ReturnType<typeof setTimeout>>();
  const onScroll = (e: Event) => {
    const target = e.target;
    const el = target === doc || !(target instanceof Element) ? doc.documentElement : target;
    el.setAttribute("data-rolando", "");
    clearTimeout(timers.get(el));
    timers.set(
      el,
      setTimeout(() => {
        el.removeAttribute("data-rolando");
        timers.delete(el);
      }, QUIET_MS),
    );
  };
  doc.addEventListener("scroll", onScroll, { capture: true, passive: true });
  return () => {
    doc.removeEventListener("scroll", onScroll, { capture: true });
    for (const timer of timers.values()) clearTimeout(timer);
    timers.clear();
  };
}
