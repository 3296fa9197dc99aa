// Building and first painting the boards sidebar's tree of 5,000 boards in 500 folders, in
// Debian's Chromium: with every folder closed (what opening the module draws), with every
// folder open, and a bare list of the same 5,500 rows as the baseline. Each in a fresh page,
// several runs; prints the median and the worst.
//   cd web && node bench/run-boards-tree.mjs [--runs 7]
import { loadavg } from "node:os";
import { chromium } from "playwright-core";
import { servePage, summary } from "./servePage.mjs";

const at = process.argv.indexOf("--runs");
const runs = at > 0 ? Number(process.argv[at + 1]) : 7;
const served = await servePage("boards-tree.html");
const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: ["--no-sandbox", "--no-first-run"] });
const results = {};
try {
  for (const kind of ["bare", "closed", "open"]) {
    const build = [];
    const paint = [];
    let rows = 0;
    for (let i = 0; i < runs; i++) {
      const page = await browser.newPage({ viewport: { width: 320, height: 900 } });
      page.on("pageerror", (e) => console.error(`[${kind}]`, e.message));
      await page.goto(served.url);
      await page.waitForFunction(() => "bench" in window);
      const r = await page.evaluate((k) => window.bench.mount(k), kind);
      build.push(r.buildMs);
      paint.push(r.firstPaintMs);
      rows = r.rows;
      await page.close();
    }
    results[kind] = { rows, buildMs: summary(build), firstPaintMs: summary(paint) };
  }
} finally {
  await browser.close();
  served.close();
}
console.log(JSON.stringify({ runs, load: loadavg().map((l) => +l.toFixed(1)), results }, null, 2));
