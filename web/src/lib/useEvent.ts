// The pages' way to follow core events: the payload's type comes from the event's declaration
// in the core (the generated `EventPayloads`), so a page never reads a payload by hand.
import { useEffect, useRef } from "react";
import type { EventName, EventPayloads } from "../generated/commands";
import { listen, onReconnected, type UnlistenFn } from "./bridge";

/** Follows one core event outside a component; answers the function that stops following it. */
export function onEvent<K extends EventName>(name: K, handler: (payload: EventPayloads[K]) => void): Promise<UnlistenFn> {
  return listen<EventPayloads[K]>(name, (e) => handler(e.payload));
}

/** Follows one core event while the component is mounted; the latest handler is always called. */
export function useEvent<K extends EventName>(name: K, handler: (payload: EventPayloads[K]) => void): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => {
    const stop = onEvent(name, (payload) => latest.current(payload));
    return () => {
      void stop.then((unlisten) => unlisten());
    };
  }, [name]);
}

/** Calls `handler` each time the channel to the core comes back, while the component is mounted. */
export function useReconnected(handler: () => void): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => onReconnected(() => latest.current()), []);
}
