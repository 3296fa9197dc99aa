// A search that runs as the user types: only from `minLength` characters of trimmed text, and
// only once `delayMs` have passed since the last key; a failed search counts as no results.
import { useEffect, useRef, useState } from "react";

export interface DebouncedSearch<T> {
  results: T[];
  /** A search for the current text is running (not while it waits for the pause). */
  searching: boolean;
  /** A search for the current text has ended. */
  searched: boolean;
}

export function useDebouncedSearch<T>(
  text: string,
  search: (query: string) => Promise<T[]>,
  { minLength, delayMs }: { minLength: number; delayMs: number },
): DebouncedSearch<T> {
  const [state, setState] = useState<DebouncedSearch<T>>({ results: [], searching: false, searched: false });
  const latest = useRef(search);
  latest.current = search;
  const query = text.trim();
  useEffect(() => {
    if (query.length < minLength) {
      setState({ results: [], searching: false, searched: false });
      return;
    }
    let alive = true;
    setState((s) => ({ ...s, searching: false, searched: false }));
    const timer = window.setTimeout(() => {
      setState((s) => ({ ...s, searching: true }));
      latest
        .current(query)
        .catch(() => [] as T[])
        .then((results) => {
          if (alive) setState({ results, searching: false, searched: true });
        });
    }, delayMs);
    return () => {
      alive = false;
      window.clearTimeout(timer);
    };
  }, [query, minLength, delayMs]);
  return state;
}
