// The AI streaming path, measured end to end: the fake backend writes an answer's deltas (20 to
// 40 bytes each); the real program reads the event stream and relays each one as "ask:delta"; a
// page handler in headless Chromium receives them over the headless shell's channel. The same
// stream also goes through a plug-in's AI session (the same event-stream reader, relayed as
// "plugin-ia" "ia.texto" to the plug-in host), so the plug-in path's extra cost shows beside the
// meeting question's. Baseline: the same number of events of the same size sent by the page to
// itself through the plain event path (the headless benchmark's echo).
//
// First each path is flooded (3,000 deltas written as fast as they go): what it carries a second.
// Then the paced runs, at 100, 1,000 and 5,000 deltas a second for 3 s, each kept only where every
// path carries at least twice that rate (beyond it the delays measure a queue that grows, not the
// path): deltas delivered a second and the p50/p99 delay from the write to the page's handler.
// A run whose command fails, or that hears nothing for 15 s, is reported with what it got.
//
//   ZEL_DESKTOP_BIN=build/release/zel-desktop ZEL_FAKE_BACKEND_BIN=build/release/tools/zel-fake-backend \
//   NODE_PATH=web/node_modules node bench/ai_stream.mjs
import os from "node:os";
import { launchBrowser, mustCall, startApp, stopAll, waitSignedIn } from "../tests/e2e/support.mjs";

const RATES = [100, 1000, 5000];
const SECONDS = 3;
const FLOOD = 3000;
const FLOOD_RATE = 1_000_000; // the fake writes as fast as it can
const STALL_MS = 15000;

function quantile(sorted, q) {
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
}

function summary(label, rate, { times, expected, error }) {
  const delays = times.map((t) => t.delayUs / 1000).sort((a, b) => a - b);
  const spanS = times.length > 1 ? (times[times.length - 1].atUs - times[0].atUs) / 1e6 : 0;
  return {
    path: label,
    rate,
    events: times.length === expected ? times.length : `${times.length} of ${expected}`,
    deliveredPerS: spanS > 0 ? Math.round((times.length - 1) / spanS) : 0,
    p50ms: delays.length ? Number(quantile(delays, 0.5).toFixed(2)) : null,
    p99ms: delays.length ? Number(quantile(delays, 0.99).toFixed(2)) : null,
    ...(error ? { error } : {}),
  };
}

// In the page: a channel of its own follows `event`, then `start` runs; each frame's arrival
// time is taken in the handler, with the write time read from its text. Ends with every event,
// with the command's error, or after `stallMs` without an event (with what came).
function measureInPage(page, { event, count, command, args, echo }) {
  return page.evaluate(
    ({ event, count, command, args, echo, stallMs }) =>
      new Promise((resolve) => {
        const k = new URLSearchParams(location.search).get("k");
        const ws = new WebSocket(`ws://${location.host}/ipc?k=${encodeURIComponent(k)}&w=main`);
        const nowUs = () => Math.round((performance.timeOrigin + performance.now()) * 1000);
        const times = [];
        let timer = 0;
        const end = (error) => {
          clearTimeout(timer);
          ws.close();
          resolve({ times, expected: count, error });
        };
        const watch = () => {
          clearTimeout(timer);
          timer = setTimeout(() => end(`nothing for ${stallMs / 1000} s`), stallMs);
        };
        watch();
        ws.onerror = () => end("socket");
        ws.onmessage = (m) => {
          const frame = JSON.parse(m.data);
          if (frame.id === 2 && "err" in frame) return end(`${command}: ${JSON.stringify(frame.err)}`);
          if (frame.id === 1) {
            // Following: start.
            if (command) ws.send(JSON.stringify({ id: 2, cmd: command, args }));
            if (echo) {
              let sent = 0;
              const t0 = performance.now();
              const pump = () => {
                const due = Math.min(count, Math.floor(((performance.now() - t0) * echo.rate) / 1000) + 1);
                for (; sent < due; sent++) {
                  const text = `t=${nowUs()};`.padEnd(20 + (sent % 21), "x");
                  ws.send(JSON.stringify({ id: 100 + sent, cmd: "plugin:event|emit", args: { event, payload: { text } } }));
                }
                if (sent < count) setTimeout(pump, 1);
              };
              pump();
            }
            return;
          }
          if (frame.event !== event) return;
          // A plug-in's pieces are the channel events "ia.texto"; its final event is not one.
          const text = event === "plugin-ia" ? (frame.payload.evento === "ia.texto" ? frame.payload.dados.texto : null) : frame.payload.text;
          if (text === null) return;
          const at = nowUs();
          const written = Number(/^t=(\d+);/.exec(text)?.[1]);
          times.push({ atUs: at, delayUs: at - written });
          watch();
          if (times.length === count) end();
        };
        ws.onopen = () => ws.send(JSON.stringify({ id: 1, cmd: "plugin:event|listen", args: { event } }));
      }),
    { event, count, command, args, echo, stallMs: STALL_MS },
  );
}

// The three paths at one rate (`count` deltas), each beside the others.
async function threePaths(page, backendUrl, meetingId, rate, count) {
  const rows = [];
  const scripted = await fetch(`${backendUrl}/__fake/ai/stream`, { method: "POST", body: JSON.stringify({ count, rate }) });
  if (!scripted.ok) throw new Error(`o fake recusou o roteiro (${scripted.status})`);
  const streamed = await measureInPage(page, {
    event: "ask:delta",
    count,
    command: "ask_meeting",
    args: { meetingId, question: `benchmark ${rate}` },
  });
  rows.push(summary("fake → core → page", rate, streamed));
  const forPlugin = await fetch(`${backendUrl}/__fake/ai/stream`, {
    method: "POST",
    body: JSON.stringify({ count, rate, route: "plugin" }),
  });
  if (!forPlugin.ok) throw new Error(`o fake recusou o roteiro do plugin (${forPlugin.status})`);
  const relayed = await measureInPage(page, {
    event: "plugin-ia",
    count,
    command: "plugin_ia_abrir",
    args: { id: "demo", dono: "bench", pedido: { agente: "assistente", mensagem: `benchmark ${rate}` } },
  });
  rows.push(summary("fake → core → page (plug-in AI)", rate, relayed));
  const echoed = await measureInPage(page, { event: "bench:echo", count, echo: { rate } });
  rows.push(summary("page → core → page (echo)", rate, echoed));
  return rows;
}

let browser;
try {
  const { appUrl, backendUrl } = await startApp("bench-ia");
  browser = await launchBrowser();
  const page = await (await browser.newContext()).newPage();
  await page.goto(appUrl);
  await waitSignedIn(page);
  const { id: meetingId } = await mustCall(page, "create_meeting", { nova: { title: "Benchmark da IA" } });
  const flooded = await threePaths(page, backendUrl, meetingId, FLOOD_RATE, FLOOD);
  for (const row of flooded) row.rate = "flood";
  const carried = Math.min(...flooded.map((row) => row.deliveredPerS));
  const rows = [...flooded];
  for (const rate of RATES) {
    if (rate * 2 > carried) {
      console.log(`${rate} a second left out: the slowest path carried ${carried} a second`);
      continue;
    }
    rows.push(...(await threePaths(page, backendUrl, meetingId, rate, rate * SECONDS)));
  }
  console.log(`load average ${os.loadavg()[0].toFixed(1)} on ${os.cpus().length} cores`);
  console.table(rows);
} finally {
  await stopAll(browser);
}
