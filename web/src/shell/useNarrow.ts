import { useEffect, useState } from "react";

/** Below this page width (CSS pixels, so a larger text size narrows the page) the sidebar folds away. */
export const NARROW_QUERY = "(max-width: 759px)";

function matches(): boolean {
  try {
    return typeof window.matchMedia === "function" && window.matchMedia(NARROW_QUERY).matches;
  } catch {
    return false;
  }
}

/** Whether the page is narrow now; follows resizes and text size changes. */
export function useNarrow(): boolean {
  const [narrow, setNarrow] = useState(matches);
  useEffect(() => {
    if (typeof window.matchMedia !== "function") return;
    const query = window.matchMedia(NARROW_QUERY);
    const onChange = () => setNarrow(query.matches);
    query.addEventListener?.("change", onChange);
    onChange();
    return () => query.removeEventListener?.("change", onChange);
  }, []);
  return narrow;
}
