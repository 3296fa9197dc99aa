// What the typing benchmarks measure of each key press: the milliseconds from the press to the
// first frame painted after it (the frame's callback, then a message once it has been drawn).

/** Starts timing every key press of this page; answers the list the times are added to. */
export function timeKeystrokes(): number[] {
  const samples: number[] = [];
  window.addEventListener(
    "keydown",
    (e) => {
      const start = e.timeStamp;
      requestAnimationFrame(() => {
        const after = new MessageChannel();
        after.port1.onmessage = () => samples.push(performance.now() - start);
        after.port2.postMessage(null);
      });
    },
    true,
  );
  return samples;
}
