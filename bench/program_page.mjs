// What the benchmarks that drive the real program's page share (board_open.mjs,
// notebook_open.mjs): a click timed to the first painted frame that shows its result, and a
// command timed over a channel of the page's own.

/**
 * In the page: clicks `selector` and answers `{ ms, marks }`: the milliseconds to the first
 * painted frame after `waitFor` shows, with the moments each of `marks` first showed on the way.
 */
export function clickToPaint(page, selector, waitFor, marks = []) {
  return page.evaluate(
    ([selector, waitFor, marks]) =>
      new Promise((resolve, reject) => {
        const target = document.querySelector(selector);
        if (!target) return reject(new Error(`sem ${selector}`));
        const seen = {};
        const start = performance.now();
        const look = () => {
          for (const m of marks) if (seen[m] === undefined && document.querySelector(m)) seen[m] = +(performance.now() - start).toFixed(1);
          return document.querySelector(waitFor);
        };
        const painted = () =>
          requestAnimationFrame(() => {
            const after = new MessageChannel();
            after.port1.onmessage = () => resolve({ ms: performance.now() - start, marks: seen });
            after.port2.postMessage(null);
          });
        setTimeout(() => reject(new Error(`${waitFor} não apareceu em 120 s; visto: ${JSON.stringify(seen)}`)), 120000);
        const observer = new MutationObserver(() => {
          if (!look()) return;
          observer.disconnect();
          painted();
        });
        observer.observe(document.body, { childList: true, subtree: true, attributes: true });
        target.click();
        if (look()) {
          observer.disconnect();
          painted();
        }
      }),
    [selector, waitFor, marks],
  );
}

/**
 * In the page: `cmd` with `args` over a channel of the page's own, the answer parsed; answers
 * `{ ms, chars, ok }`: the milliseconds from the send to the parsed answer, the frame's length
 * and its result.
 */
export function timedCall(page, cmd, args) {
  return page.evaluate(
    ([cmd, args]) =>
      new Promise((resolve, reject) => {
        const k = new URLSearchParams(location.search).get("k");
        const ws = new WebSocket(`ws://${location.host}/ipc?k=${encodeURIComponent(k)}&w=main`);
        let start = 0;
        ws.onopen = () => {
          start = performance.now();
          ws.send(JSON.stringify({ id: 1, cmd, args }));
        };
        ws.onmessage = (m) => {
          const frame = JSON.parse(m.data);
          if (frame.id !== 1) return;
          const ms = performance.now() - start;
          ws.close();
          if (!frame.ok && frame.err) return reject(new Error(JSON.stringify(frame.err)));
          resolve({ ms, chars: m.data.length, ok: frame.ok });
        };
        ws.onerror = () => reject(new Error("o canal falhou"));
      }),
    [cmd, args],
  );
}
