// The moment the page benchmarks stop their clocks: the first frame painted after now (the
// frame's callback, then a message once it has been drawn; a message, not a timer, which
// browsers clamp).

/** Calls `f` once the next frame has been painted. */
export function onPainted(f: () => void): void {
  requestAnimationFrame(() => {
    const after = new MessageChannel();
    after.port1.onmessage = () => f();
    after.port2.postMessage(null);
  });
}

/** Resolves once the next frame has been painted. */
export const painted = (): Promise<void> => new Promise<void>((resolve) => onPainted(resolve));
