// The one way a screen follows a piece of core state: load it through a generated command
// function, load it again when an event says it changed (and after the channel to the core
// came back, since events sent meanwhile were lost), and optionally every few seconds.
import { useCallback, useEffect, useRef, useState, type DependencyList } from "react";
import type { EventName } from "../generated/commands";
import { errorCode } from "../i18n/errors";
import { onReconnected } from "./bridge";
import { onEvent } from "./useEvent";

export type LoadStatus = "loading" | "ok" | "fail";

export interface CommandData<T> {
  /** The last successful answer (kept while a reload runs and after a failed one). */
  data: T | undefined;
  /** "loading" until the first answer; then the outcome of the latest load. */
  status: LoadStatus;
  /** The short code of the latest failure (null after a success); "unknown" for failures that are not a code. */
  error: string | null;
  /** Whether a load is running now (the first or a later one). */
  busy: boolean;
  /** Loads again now; resolves when that load has ended. */
  reload: () => Promise<void>;
  /** Replaces the shown answer at once (an edit the core is told about separately). */
  set: (update: (data: T | undefined) => T | undefined) => void;
}

export interface CommandDataOptions {
  /** Events after which the data is loaded again. */
  reloadOn?: readonly EventName[];
  /** Loads again this often (milliseconds) while mounted. */
  everyMs?: number;
  /** While false nothing is loaded (and nothing polled). Default true. */
  enabled?: boolean;
}

/**
 * Loads `load()` when mounted and whenever `deps` change; only the latest load's outcome is
 * kept, so a slow answer never overwrites a newer one.
 */
export function useCommandData<T>(
  load: () => Promise<T>,
  deps: DependencyList,
  { reloadOn = [], everyMs, enabled = true }: CommandDataOptions = {},
): CommandData<T> {
  const [state, setState] = useState<{ data: T | undefined; status: LoadStatus; error: string | null }>({
    data: undefined,
    status: "loading",
    error: null,
  });
  const [running, setRunning] = useState(0);
  const latestLoad = useRef(load);
  latestLoad.current = load;
  const sequence = useRef(0);
  const mounted = useRef(true);

  const reload = useCallback(async () => {
    const mine = ++sequence.current;
    setRunning((n) => n + 1);
    try {
      const data = await latestLoad.current();
      if (mounted.current && mine === sequence.current) setState({ data, status: "ok", error: null });
    } catch (e) {
      if (mounted.current && mine === sequence.current)
        setState((s) => ({ data: s.data, status: "fail", error: errorCode(e) ?? "unknown" }));
    } finally {
      if (mounted.current) setRunning((n) => n - 1);
    }
  }, []);

  const set = useCallback((update: (data: T | undefined) => T | undefined) => {
    setState((s) => ({ ...s, data: update(s.data) }));
  }, []);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  // A change of deps is a new question: what answered the old one is dropped.
  const first = useRef(true);
  useEffect(() => {
    if (first.current) first.current = false;
    else setState({ data: undefined, status: "loading", error: null });
    if (enabled) void reload();
    else sequence.current++;
  }, [enabled, reload, ...deps]);

  // Followed again only when the list of names changes, not with each new array.
  const events = useRef(reloadOn);
  events.current = reloadOn;
  const eventsKey = reloadOn.join("\n");
  useEffect(() => {
    if (!enabled) return;
    const stops = events.current.map((name) => onEvent(name, () => void reload()));
    const stopWatching = onReconnected(() => void reload());
    return () => {
      stopWatching();
      for (const stop of stops) void stop.then((unlisten) => unlisten());
    };
  }, [eventsKey, enabled, reload]);

  useEffect(() => {
    if (!enabled || !everyMs) return;
    const timer = window.setInterval(() => void reload(), everyMs);
    return () => window.clearInterval(timer);
  }, [everyMs, enabled, reload]);

  return { ...state, busy: running > 0, reload, set };
}
