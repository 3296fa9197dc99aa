// Work that waits until what the page shows now is on screen: what is not in view loads after
// the first paint.
//
//   const cancel = afterNextPaint(() => void import("./BoardPage"));

/**
 * Runs `f` once after the next frame is painted (a task after the frame's callback), or after
 * `longestMs` where no frame comes first (a page without frames, or one not shown); answers a
 * function that cancels it.
 */
export function afterNextPaint(f: () => void, longestMs = 250): () => void {
  let done = false;
  const once = () => {
    if (done) return;
    done = true;
    f();
  };
  const frames = typeof requestAnimationFrame === "function" && globalThis.document?.visibilityState !== "hidden";
  let task: ReturnType<typeof setTimeout> | undefined;
  const frame = frames ? requestAnimationFrame(() => (task = setTimeout(once))) : 0;
  const fallback = setTimeout(once, frames ? longestMs : 0);
  return () => {
    done = true;
    if (frames) cancelAnimationFrame(frame);
    clearTimeout(task);
    clearTimeout(fallback);
  };
}
