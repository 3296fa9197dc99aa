// The viewer the interface was asked to show: at most one at a time; every request is new
// (its counter), so asking again for the same document opens it again.
import { useSyncExternalStore } from "react";
import type { FileKind } from "./links";

export type ViewerRequest = { url: string; name: string | null; kind: FileKind; host: string; n: number };

let current: ViewerRequest | null = null;
let counter = 0;
const listeners = new Set<() => void>();

function notify() {
  for (const f of [...listeners]) f();
}

export function requestViewer(request: Omit<ViewerRequest, "n">): void {
  current = { ...request, n: ++counter };
  notify();
}

/** Request `n` is over (its modal closed); a newer request stays. */
export function endRequest(n: number): void {
  if (current?.n !== n) return;
  current = null;
  notify();
}

export function currentRequest(): ViewerRequest | null {
  return current;
}

function subscribe(f: () => void): () => void {
  listeners.add(f);
  return () => {
    listeners.delete(f);
  };
}

export function useViewerRequest(): ViewerRequest | null {
  return useSyncExternalStore(subscribe, currentRequest, currentRequest);
}
