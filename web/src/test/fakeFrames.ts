// A display-frame clock for interface tests: `requestAnimationFrame` callbacks wait until the
// test moves the clock, each frame stamped with the clock's time.
import { vi } from "vitest";

export interface FakeFrames {
  /** Runs one frame `ms` after the previous one; answers how many callbacks ran. */
  frame: (ms?: number) => number;
  /** Runs frames of `ms` until none is requested or `limit` frames ran. */
  frames: (count: number, ms?: number) => void;
  pending: () => number;
}

export function installFakeFrames(): FakeFrames {
  let now = 1000;
  let next = 1;
  let queue = new Map<number, FrameRequestCallback>();
  vi.stubGlobal("requestAnimationFrame", (f: FrameRequestCallback) => {
    const id = next++;
    queue.set(id, f);
    return id;
  });
  vi.stubGlobal("cancelAnimationFrame", (id: number) => {
    queue.delete(id);
  });
  const frame = (ms = 16) => {
    now += ms;
    const due = queue;
    queue = new Map();
    due.forEach((f) => f(now));
    return due.size;
  };
  return {
    frame,
    frames: (count, ms = 16) => {
      for (let i = 0; i < count && queue.size > 0; i++) frame(ms);
    },
    pending: () => queue.size,
  };
}

/** Makes `prefers-reduced-motion: reduce` match or not. */
export function emulateReducedMotion(reduce: boolean): void {
  vi.stubGlobal("matchMedia", (query: string) => ({
    matches: reduce && query.includes("prefers-reduced-motion"),
    media: query,
    addEventListener: () => undefined,
    removeEventListener: () => undefined,
    addListener: () => undefined,
    removeListener: () => undefined,
    onchange: null,
    dispatchEvent: () => false,
  }));
}
