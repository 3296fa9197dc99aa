// Which rows of a folder tree show: the open levels are flattened into one list of rows of one
// height, and only the rows in view of the column's scroller (and a few around them) are drawn,
// so thousands of open rows paint as fast as thirty.
import { useLayoutEffect, useRef, useState, type RefObject } from "react";
import { visibleRange } from "../ui/VirtualList";

/** The height of every row (the name inputs too), in pixels. */
export const ROW_HEIGHT = 28;
/** Rows drawn beyond each edge of the view. */
const OVERSCAN = 8;

/** Where a row sits in the box of all rows. */
export const placeOf = (index: number) => ({ position: "absolute", top: index * ROW_HEIGHT, left: 0, right: 0, height: ROW_HEIGHT }) as const;

/** The nearest ancestor that scrolls (null: the page itself). */
function scrollerOf(el: HTMLElement): HTMLElement | null {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const { overflowY } = getComputedStyle(p);
    if (overflowY === "auto" || overflowY === "scroll" || overflowY === "overlay") return p;
  }
  return null;
}

/**
 * The rows [first, end) of a box of `total` rows that show in its scroller's view, kept current
 * on scrolling and resizing. The box scrolls with whatever else the column holds; a view that
 * measures 0 (no layout yet) draws a fixed number of rows from the top.
 */
export function useVisibleRows(box: RefObject<HTMLDivElement | null>, total: number): [number, number] {
  const [view, setView] = useState({ above: 0, height: 0 });
  const measure = useRef(() => undefined as void);
  measure.current = () => {
    const el = box.current;
    if (!el) return;
    const scroller = scrollerOf(el);
    const top = el.getBoundingClientRect().top;
    const viewTop = scroller ? scroller.getBoundingClientRect().top + scroller.clientTop : 0;
    const height = (scroller ? scroller.clientHeight : window.innerHeight) || 0;
    // Only whole rows matter: a scroll within a row draws nothing new.
    const above = Math.floor(Math.max(0, viewTop - top) / ROW_HEIGHT) * ROW_HEIGHT;
    setView((v) => (v.above === above && v.height === height ? v : { above, height }));
  };
  const hasBox = total > 0;
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    const scroller = scrollerOf(el);
    const scrollTarget: HTMLElement | Window = scroller ?? window;
    const onChange = () => measure.current();
    onChange();
    scrollTarget.addEventListener("scroll", onChange, { passive: true });
    const observer = new ResizeObserver(onChange);
    if (scroller) observer.observe(scroller);
    observer.observe(el);
    return () => {
      scrollTarget.removeEventListener("scroll", onChange);
      observer.disconnect();
    };
  }, [box, hasBox]);
  // Content above the box may grow or shrink without a scroll or a resize: measure after every
  // drawing too (the state changes only when the window of rows does).
  useLayoutEffect(() => measure.current());
  return visibleRange(view.above, view.height, ROW_HEIGHT, total, OVERSCAN);
}
