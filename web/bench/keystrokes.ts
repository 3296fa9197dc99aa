// What the typing benchmarks measure of each key press: the milliseconds from the press to the
// first frame painted after it (the frame's callback, then a message once it has been drawn).

import { onPainted } from "./frames";

/** Starts timing every key press of this page; answers the list the times are added to. */
export function timeKeystrokes(): number[] {
  const samples: number[] = [];
  window.addEventListener(
    "keydown",
    (e) => {
      const start = e.timeStamp;
      onPainted(() => samples.push(performance.now() - start));
    },
    true,
  );
  return samples;
}
