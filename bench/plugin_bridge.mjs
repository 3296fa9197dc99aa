// The plug-in page bridge, measured end to end in headless Chromium against the real program and
// the standalone fake's test plug-in site:
//  - a "dados.ler" round trip from the plug-in page (page → host → core → host → page), p50 and
//    p99, beside the baseline: the host page calling `plugin_dados_ler` over its own channel;
//  - engine lines delivered into the frame a second (the test engine printing 20,000 lines of 32
//    bytes), each its own "motor.linha" for the plug-in's page, beside the same lines heard by
//    the host page's own channel through "plugin-motor" (the lines one read completed in one
//    "motor.linhas" event; the engines' own benchmark, bench_engines, measures them at the
//    core's event sink).
//
//   ZEL_DESKTOP_BIN=build/release/zel-desktop ZEL_FAKE_BACKEND_BIN=build/release/tools/zel-fake-backend \
//   ZEL_TEST_ENGINE_BIN=build/release/tests/zel-test-engine NODE_PATH=web/node_modules node bench/plugin_bridge.mjs
import { stopAll } from "../tests/e2e/support.mjs";
import { openPlugin, startPluginSite } from "../tests/e2e/plugin_site.mjs";

const ROUND_TRIPS = 2000;
const ENGINE_LINES = 20000;
const WARM_UP = 200;

function quantile(sorted, q) {
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
}

function summary(path, times) {
  const sorted = [...times].sort((a, b) => a - b);
  return {
    path,
    calls: times.length,
    p50ms: Number(quantile(sorted, 0.5).toFixed(3)),
    p99ms: Number(quantile(sorted, 0.99).toFixed(3)),
  };
}

let browser;
try {
  const site = await startPluginSite("bench-plugin-bridge", { engine: true });
  browser = site.browser;
  const { page } = site;
  const demo = await openPlugin(page, "demo");
  await demo.evaluate(() => window.zel.request("dados.gravar", { chave: "bench/valor", valor: { a: [1, 2, 3], b: "texto" } }));

  const viaBridge = await demo.evaluate(
    async ({ count, warm }) => {
      const times = [];
      for (let i = 0; i < count + warm; i++) {
        const t0 = performance.now();
        await window.zel.request("dados.ler", { chave: "bench/valor" });
        if (i >= warm) times.push(performance.now() - t0);
      }
      return times;
    },
    { count: ROUND_TRIPS, warm: WARM_UP },
  );

  const direct = await page.evaluate(
    ({ count, warm }) =>
      new Promise((resolve, reject) => {
        const k = new URLSearchParams(location.search).get("k");
        const ws = new WebSocket(`ws://${location.host}/ipc?k=${encodeURIComponent(k)}&w=main`);
        const times = [];
        let i = 0;
        let t0 = 0;
        const next = () => {
          t0 = performance.now();
          ws.send(JSON.stringify({ id: i + 1, cmd: "plugin_dados_ler", args: { id: "demo", chave: "bench/valor" } }));
        };
        ws.onopen = next;
        ws.onerror = () => reject(new Error("socket"));
        ws.onmessage = (m) => {
          const frame = JSON.parse(m.data);
          if (frame.id !== i + 1) return;
          if (i >= warm) times.push(performance.now() - t0);
          i++;
          if (i < count + warm) next();
          else {
            ws.close();
            resolve(times);
          }
        };
      }),
    { count: ROUND_TRIPS, warm: WARM_UP },
  );

  const results = [summary("plug-in page → bridge → core (dados.ler)", viaBridge), summary("host page → core (plugin_dados_ler)", direct)];

  if (site.engine) {
    // The host page's own channel follows "plugin-motor" beside the frame.
    const onPage = page.evaluate(
      (count) =>
        new Promise((resolve, reject) => {
          const k = new URLSearchParams(location.search).get("k");
          const ws = new WebSocket(`ws://${location.host}/ipc?k=${encodeURIComponent(k)}&w=main`);
          let seen = 0;
          let events = 0;
          let first = 0;
          ws.onopen = () => ws.send(JSON.stringify({ id: 1, cmd: "plugin:event|listen", args: { event: "plugin-motor" } }));
          ws.onerror = () => reject(new Error("socket"));
          ws.onmessage = (m) => {
            const frame = JSON.parse(m.data);
            if (frame.id === 1) window.__followingEngine = true;
            if (frame.event !== "plugin-motor" || frame.payload.evento !== "motor.linhas") return;
            // The lines one read of the engine completed come in one event.
            if (events++ === 0) first = performance.now();
            seen += frame.payload.dados.linhas.length;
            if (seen >= count) {
              ws.close();
              resolve({ lines: seen, events, seconds: (performance.now() - first) / 1000 });
            }
          };
        }),
      ENGINE_LINES,
    );
    await page.waitForFunction(() => window.__followingEngine === true);
    const inFrame = await demo.evaluate(
      (count) =>
        new Promise((resolve, reject) => {
          let seen = 0;
          let first = 0;
          window.zel.on("motor.linha", () => {
            if (seen++ === 0) first = performance.now();
            if (seen === count) resolve({ lines: seen, seconds: (performance.now() - first) / 1000 });
          });
          window.zel.request("motor.abrir", { args: [`stamped=${count}:32`] }).catch(reject);
        }),
      ENGINE_LINES,
    );
    const page_ = await onPage;
    const rate = (r) => Math.round((r.lines - 1) / r.seconds);
    results.push({ path: "engine lines into the plug-in frame (through the host)", lines: inFrame.lines, linesPerS: rate(inFrame) });
    results.push({
      path: "engine lines into the host page's own channel",
      lines: page_.lines,
      events: page_.events,
      linesPerS: rate(page_),
    });
  } else {
    console.log("sem o motor de teste, o minisign ou o tar: linhas do motor não medidas");
  }
  console.log(JSON.stringify(results, null, 2));
} catch (e) {
  console.error(e);
  process.exitCode = 1;
} finally {
  await stopAll(browser);
}
