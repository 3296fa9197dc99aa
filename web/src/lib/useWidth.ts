// The width of an element as it is laid out, followed as it changes: a callback ref to give the
// element, and its width in CSS pixels (null until it is there, or where nothing lays it out).
import { useCallback, useLayoutEffect, useState } from "react";

export function useWidth<T extends HTMLElement>(): [(element: T | null) => void, number | null] {
  const [element, setElement] = useState<T | null>(null);
  const [width, setWidth] = useState<number | null>(null);
  const ref = useCallback((next: T | null) => setElement(next), []);
  useLayoutEffect(() => {
    if (!element || typeof ResizeObserver === "undefined") {
      setWidth(null);
      return;
    }
    const measure = () => setWidth(element.getBoundingClientRect().width);
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, [element]);
  return [ref, width];
}
