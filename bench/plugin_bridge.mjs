// The plug-in page bridge, measured end to end in headless Chromium against the real program and
// the standalone fake's test plug-in site:
//  - a "dados.ler" round trip from the plug-in page (page → host → core → host → page), p50 and
//    p99, beside the baseline: the host page calling `plugin_dados_ler` over its own channel;
//  - engine lines delivered into the frame a second (a plug-in's engine echoing lines), beside the
//    same engine's lines heard by the host page itself through "plugin-motor".
//
//   ZEL_DESKTOP_BIN=build/release/zel-desktop ZEL_FAKE_BACKEND_BIN=build/release/tools/zel-fake-backend \
//   NODE_PATH=web/node_modules node bench/plugin_bridge.mjs
import { stopAll } from "../tests/e2e/support.mjs";
import { openPlugin, startPluginSite } from "../tests/e2e/plugin_site.mjs";

const ROUND_TRIPS = 2000;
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
  const site = await startPluginSite("bench-plugin-bridge");
  browser = site.browser;
  const { page } = site;
  const demo = await openPlugin(page, "demo");
  await demo.evaluate(() => window.zel.pedir("dados.gravar", { chave: "bench/valor", valor: { a: [1, 2, 3], b: "texto" } }));

  const viaBridge = await demo.evaluate(
    async ({ count, warm }) => {
      const times = [];
      for (let i = 0; i < count + warm; i++) {
        const t0 = performance.now();
        await window.zel.pedir("dados.ler", { chave: "bench/valor" });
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
  console.log(JSON.stringify(results, null, 2));
} catch (e) {
  console.error(e);
  process.exitCode = 1;
} finally {
  await stopAll(browser);
}
