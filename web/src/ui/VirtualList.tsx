// A scrolling list of rows of one fixed height that renders only the rows in view (and a few
// around them), so a list of thousands stays as light as a list of thirty. The first frame
// draws only the rows in view, measured before it is painted; the rows around them follow once
// it is on screen.
import {
  useCallback,
  useEffect,
  useImperativeHandle,
  useLayoutEffect,
  useRef,
  useState,
  type HTMLAttributes,
  type ReactNode,
  type Ref,
} from "react";
import { afterNextPaint } from "../lib/afterPaint";

export interface VirtualListHandle {
  /** Scrolls just enough to show the row. */
  scrollToIndex: (index: number) => void;
  /** Scrolls so that the row sits at `fraction` of the height (0 top, 0.25 a quarter down). */
  scrollToIndexAt: (index: number, fraction: number) => void;
  element: () => HTMLDivElement | null;
}

/** Rows drawn when the list cannot measure itself (no layout yet, or a test page). */
const UNMEASURED_ROWS = 24;

export function visibleRange(
  scrollTop: number,
  viewport: number,
  rowHeight: number,
  count: number,
  overscan: number,
): [number, number] {
  if (count === 0) return [0, 0];
  const shown = viewport > 0 ? Math.ceil(viewport / rowHeight) : UNMEASURED_ROWS;
  const first = Math.max(0, Math.min(count - 1, Math.floor(scrollTop / rowHeight)) - overscan);
  const end = Math.min(count, Math.floor(scrollTop / rowHeight) + shown + overscan);
  return [first, Math.max(first, end)];
}

export function VirtualList({
  count,
  rowHeight,
  renderRow,
  overscan = 8,
  onRangeChange,
  handle,
  children,
  className = "",
  ...rest
}: {
  count: number;
  rowHeight: number;
  renderRow: (index: number) => ReactNode;
  overscan?: number;
  /** Told the rows drawn now: [first, end). */
  onRangeChange?: (first: number, end: number) => void;
  handle?: Ref<VirtualListHandle>;
  /** Drawn after the rows (a footer that scrolls with them). */
  children?: ReactNode;
} & Omit<HTMLAttributes<HTMLDivElement>, "children">) {
  const box = useRef<HTMLDivElement>(null);
  const [scrollTop, setScrollTop] = useState(0);
  // The height in view: null until measured (before the first paint), 0 without a layout.
  const [viewport, setViewport] = useState<number | null>(null);
  const [painted, setPainted] = useState(false);

  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    const measure = () => setViewport(el.clientHeight);
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  useEffect(() => afterNextPaint(() => setPainted(true)), []);

  const scrollTo = useCallback(
    (top: number) => {
      const el = box.current;
      if (!el) return;
      el.scrollTop = Math.max(0, top);
      setScrollTop(el.scrollTop);
    },
    [],
  );

  useImperativeHandle(
    handle,
    () => ({
      scrollToIndex(index) {
        const el = box.current;
        if (!el) return;
        const top = index * rowHeight;
        if (top < el.scrollTop) scrollTo(top);
        else if (top + rowHeight > el.scrollTop + el.clientHeight) scrollTo(top + rowHeight - el.clientHeight);
      },
      scrollToIndexAt(index, fraction) {
        const el = box.current;
        if (el) scrollTo(index * rowHeight - el.clientHeight * fraction);
      },
      element: () => box.current,
    }),
    [rowHeight, scrollTo],
  );

  const measured = viewport !== null;
  const [first, end] = measured ? visibleRange(scrollTop, viewport, rowHeight, count, viewport > 0 && !painted ? 0 : overscan) : [0, 0];
  useEffect(() => {
    if (measured) onRangeChange?.(first, end);
  }, [measured, first, end, onRangeChange]);

  const rows: ReactNode[] = [];
  for (let i = first; i < end; i++) rows.push(renderRow(i));
  return (
    <div
      ref={box}
      className={`min-h-0 overflow-auto ${className}`}
      onScroll={(e) => setScrollTop(e.currentTarget.scrollTop)}
      {...rest}
    >
      <div style={{ height: first * rowHeight }} aria-hidden />
      {rows}
      <div style={{ height: (count - end) * rowHeight }} aria-hidden />
      {children}
    </div>
  );
}
