// What the browser benchmarks share: one page of bench/ built with Vite into a temporary folder
// and served on the loopback, and the percentiles they print.
import { createServer } from "node:http";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import react from "@vitejs/plugin-react";
import { build } from "vite";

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

export const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
};
export const summary = (values) => ({ p50: +percentile(values, 50).toFixed(2), p99: +percentile(values, 99).toFixed(2), max: +Math.max(...values).toFixed(2) });
