// The plug-in page bridge, measured end to end in headless Chromium against the real program and
// the standalone fake's test plug-in site:
//  - a "dados.ler" round trip from the plug-in page (page → host → core → host → page), p50 and
//    p99, beside the baseline: the host page calling `plugin_dados_ler` over its own channel;
//  - engine lines delivered into the frame a second (the test engine printing 20,000 lines of 32
//    bytes), each its own "motor.linha" for the plug-in's page, beside the same lines heard by
//    the host page's own channel through "plugin-motor" (taking several frames a socket message,
//    as the page's channel does; the engines' own benchmark, bench_engines, measures them at the
//    core's event sink).
// With `--beside <program>`, another build of the program (an earlier commit's, say) runs the same
// measures in turns with this one (`--rounds`, 3 by default, each program once a round, which
// goes first alternating); each program's figures are the median of its rounds.
//
//   ZEL_DESKTOP_BIN=build/release/zel-desktop ZEL_FAKE_BACKEND_BIN=build/release/tools/zel-fake-backend \
//   ZEL_TEST_ENGINE_BIN=build/release/tests/zel-test-engine NODE_PATH=web/node_modules node bench/plugin_bridge.mjs \
//   [--beside <program>] [--rounds 3]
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

function argument(name, fallback) {
  const i = process.argv.indexOf(name);
  return i >= 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}
const BESIDE = argument("--beside", null);
const ROUNDS = Number(argument("--rounds", BESIDE ? "3" : "1"));
const PROGRAMS = BESIDE ? [["program", process.env.ZEL_DESKTOP_BIN], ["beside", BESIDE]] : [["program", process.env.ZEL_DESKTOP_BIN]];

// Every measure on one program, started afresh with its own fake backend and browser.
async function measure(name, bin) {
  const site = await startPluginSite(name, { engine: true, bin });
  const { page } = site;
  const browser = site.browser;
  try {
    return await measureOn(site, page);
  } finally {
    await stopAll(browser);
  }
}

async function measureOn(site, page) {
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
          const ws = new WebSocket(`ws://${location.host}/ipc?k=${encodeURIComponent(k)}&w=main&m=1`);
          let seen = 0;
          let events = 0;
          let messages = 0;
          let first = 0;
          ws.onopen = () => ws.send(JSON.stringify({ id: 1, cmd: "plugin:event|listen", args: { event: "plugin-motor" } }));
          ws.onerror = () => reject(new Error("socket"));
          ws.onmessage = (m) => {
            let counted = false;
            for (const text of m.data.split("\n")) {
              const frame = JSON.parse(text);
              if (frame.id === 1) window.__followingEngine = true;
              if (frame.event !== "plugin-motor") continue;
              // One line an event ("motor.linha"); a build that sent the lines of one read
              // together ("motor.linhas") is counted the same way.
              const kind = frame.payload["evento"];
              const lines = kind === "motor.linha" ? 1 : kind === "motor.linhas" ? frame.payload["dados"]["linhas"].length : 0;
              if (lines === 0) continue;
              if (seen === 0) first = performance.now();
              seen += lines;
              events++;
              counted = true;
            }
            if (counted) messages++;
            if (seen >= count) {
              ws.close();
              resolve({ lines: seen, events, messages, seconds: (performance.now() - first) / 1000 });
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
      messages: page_.messages,
      linesPerS: rate(page_),
    });
  } else {
    console.log("sem o motor de teste, o minisign ou o tar: linhas do motor não medidas");
  }
  return results;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

try {
  const rounds = new Map(PROGRAMS.map(([name]) => [name, []]));
  for (let round = 0; round < ROUNDS; round++) {
    const order = round % 2 === 0 ? PROGRAMS : [...PROGRAMS].reverse();
    for (const [name, bin] of order) rounds.get(name).push(await measure(`bench-plugin-bridge-${name}-${round}`, bin));
  }
  // Each program's figures: per path, the median of each number over its rounds.
  const report = {};
  for (const [name, bin] of PROGRAMS) {
    const all = rounds.get(name);
    report[`${name} (${bin})`] = all[0].map((first, i) => {
      const out = { ...first };
      for (const [key, value] of Object.entries(first)) {
        if (typeof value === "number") out[key] = median(all.map((r) => r[i][key]));
      }
      return out;
    });
  }
  console.log(JSON.stringify(report, null, 2));
} catch (e) {
  console.error(e);
  process.exitCode = 1;
}
