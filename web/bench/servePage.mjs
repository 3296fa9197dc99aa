// What the browser benchmarks' runners share: one page of bench/ built with Vite into a temporary
// folder and served on the loopback, and the percentiles they print (from shared.mjs).
import { createServer } from "node:http";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import react from "@vitejs/plugin-react";
import { build } from "vite";
import { summary } from "./shared.mjs";

export { percentile, summary } from "./shared.mjs";

export const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");

/**
 * Builds <dir>/<page> (a folder of web/: bench/ unless `dir` says otherwise), with more Vite
 * `plugins` if any, and serves it; answers its address and a function that stops serving.
 */
export async function servePage(page, { dir = "bench", plugins = [] } = {}) {
  const out = mkdtempSync(path.join(tmpdir(), "zel-bench-"));
  await build({
    root: web,
    configFile: false,
    logLevel: "warn",
    plugins: [...plugins, react()],
    build: { outDir: out, emptyOutDir: true, rollupOptions: { input: path.join(web, dir, page) } },
  });
  const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".woff2": "font/woff2" };
  const server = createServer((req, res) => {
    const file = path.join(out, decodeURIComponent(new URL(req.url, "http://x").pathname));
    if (!file.startsWith(out)) return res.writeHead(403).end();
    let body;
    try {
      body = readFileSync(file);
    } catch {
      return res.writeHead(404).end();
    }
    res.writeHead(200, { "content-type": types[path.extname(file)] ?? "application/octet-stream" }).end(body);
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  return {
    url: `http://127.0.0.1:${server.address().port}/${dir}/${page}`,
    close: () => {
      server.close();
      rmSync(out, { recursive: true, force: true });
    },
  };
}

/**
 * Serves `page` and runs each of `window.bench[what]` for `whats` in a fresh Chromium page, `runs`
 * times, in turns (run after run, which one goes first rotates); each is given the run's number,
 * so a case and its baseline in one page can take turns at going first. Prints the median, the
 * 99th percentile and the worst of every figure they answer, with the machine's load.
 */
export async function runBenchPage(page, whats, runs) {
  const { chromium } = await import("playwright-core");
  const { loadavg } = await import("node:os");
  const served = await servePage(page);
  const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: ["--no-sandbox", "--no-first-run"] });
  const collected = Object.fromEntries(whats.map((w) => [w, {}]));
  try {
    for (let i = 0; i < runs; i++) {
      for (let turn = 0; turn < whats.length; turn++) {
        const what = whats[(i + turn) % whats.length];
        const tab = await browser.newPage({ viewport: { width: 1600, height: 900 } });
        tab.on("pageerror", (e) => console.error(`[${what}]`, e.message));
        await tab.goto(served.url);
        await tab.waitForFunction(() => "bench" in window);
        const r = await tab.evaluate(([w, run]) => window.bench[w](run), [what, i]);
        for (const [k, v] of Object.entries(r)) (collected[what][k] ??= []).push(v);
        await tab.close();
      }
    }
  } finally {
    await browser.close();
    served.close();
  }
  const results = Object.fromEntries(Object.entries(collected).map(([w, m]) => [w, Object.fromEntries(Object.entries(m).map(([k, v]) => [k, summary(v)]))]));
  console.log(JSON.stringify({ runs, load: loadavg().map((l) => +l.toFixed(1)), results }, null, 2));
}
