// Typing latency in a long note, in Debian's Chromium: the note editor as the meeting page hosts
// it against a bare CodeMirror with only the Markdown language, over the same 1 MB of text.
// Prints p50 and p99 of key press to painted frame, and of the update a cursor move causes.
//   cd web && node bench/run-note-typing.mjs [--size 1048576] [--keys 300] [--moves 300]
import { createServer } from "node:http";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import react from "@vitejs/plugin-react";
import { chromium } from "playwright-core";
import { build } from "vite";

const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const arg = (name, fallback) => {
  const at = process.argv.indexOf(`--${name}`);
  return at > 0 ? Number(process.argv[at + 1]) : fallback;
};
const size = arg("size", 1024 * 1024);
const keys = arg("keys", 300);
const moveCount = arg("moves", 300);

const out = mkdtempSync(path.join(tmpdir(), "zel-note-bench-"));
await build({
  root: web,
  configFile: false,
  logLevel: "warn",
  plugins: [react()],
  build: { outDir: out, emptyOutDir: true, rollupOptions: { input: path.join(web, "bench/note-typing.html") } },
});

const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".woff2": "font/woff2" };
const server = createServer((req, res) => {
  const file = path.join(out, decodeURIComponent(new URL(req.url, "http://x").pathname));
  if (!file.startsWith(out)) return res.writeHead(403).end();
  try {
    const body = readFileSync(file);
    res.writeHead(200, { "content-type": types[path.extname(file)] ?? "application/octet-stream" }).end(body);
  } catch {
    res.writeHead(404).end();
  }
});
await new Promise((r) => server.listen(0, "127.0.0.1", r));
const url = `http://127.0.0.1:${server.address().port}/bench/note-typing.html`;

const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
};
const summary = (values) => ({ p50: +percentile(values, 50).toFixed(2), p99: +percentile(values, 99).toFixed(2), max: +Math.max(...values).toFixed(2) });

const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: ["--no-sandbox", "--no-first-run"] });
const results = {};
try {
  for (const kind of ["bare", "note"]) {
    const page = await browser.newPage({ viewport: { width: 1000, height: 800 } });
    page.on("pageerror", (e) => console.error(`[${kind}]`, e.message));
    await page.goto(url);
    await page.waitForFunction(() => "bench" in window);
    const mounted = await page.evaluate(([k, s]) => window.bench.mount(k, s), [kind, size]);
    await page.evaluate((n) => window.bench.place(n), Math.floor(mounted.lines / 2));
    // Warm up, then one key at a time, each waited for until its frame is painted.
    for (let i = 0; i < keys + 20; i++) {
      const before = await page.evaluate(() => window.bench.samples.length);
      await page.keyboard.press(i % 7 === 6 ? "Space" : "a");
      await page.waitForFunction((n) => window.bench.samples.length > n, before);
    }
    const typed = (await page.evaluate(() => window.bench.samples)).slice(20);
    const moved = (await page.evaluate((n) => window.bench.moves(n), moveCount + 20)).slice(20);
    results[kind] = { ...mounted, keystroke: summary(typed), cursorMove: summary(moved) };
    if (kind === "note") results[kind].handedOver = await page.evaluate(() => window.bench.handed() === window.bench.docLength());
    await page.close();
  }
} finally {
  await browser.close();
  server.close();
  rmSync(out, { recursive: true, force: true });
}
console.log(JSON.stringify({ size, keys, moves: moveCount, load: loadavg().map((l) => +l.toFixed(1)), results }, null, 2));
