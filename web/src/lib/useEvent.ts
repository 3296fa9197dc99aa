import { useEffect, useRef } from "react";
import type { EventName, EventPayloads } from "../generated/commands";
import { listen } from "./bridge";

/** Follows one core event while the component is mounted; the latest handler is always called.
 * The payload's type comes from the event's declaration in the core. */
export function useEvent<K extends EventName>(name: K, handler: (payload: EventPayloads[K]) => void): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => {
    const stop = listen<EventPayloads[K]>(name, (e) => latest.current(e.payload));
    return () => {
      void Promise.resolve(stop).then((unlisten) => unlisten());
    };
  }, [name]);
}
