import { useEffect, useRef } from "react";
import { listen } from "./bridge";

/** Follows one core event while the component is mounted; the latest handler is always called. */
export function useEvent<T>(name: string, handler: (payload: T) => void): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => {
    const stop = listen<T>(name, (e) => latest.current(e.payload));
    return () => {
      void Promise.resolve(stop).then((unlisten) => unlisten());
    };
  }, [name]);
}
