// Filtering, sorting and grouping 10,000 kanban cards with 20 properties on one keystroke, in
// Debian's Chromium, beside a plain sort of the same keys and a frame's budget. Each in a fresh
// page, several runs; prints the median and the worst.
//   cd web && node bench/run-kanban-views.mjs [--runs 5]
import { loadavg } from "node:os";
import { chromium } from "playwright-core";
import { servePage, summary } from "./servePage.mjs";

const at = process.argv.indexOf("--runs");
const runs = at > 0 ? Number(process.argv[at + 1]) : 5;
const served = await servePage("kanban-views.html");
const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: ["--no-sandbox", "--no-first-run"] });
const collected = { keystroke: {} };
try {
  for (const what of ["keystroke"]) {
    for (let i = 0; i < runs; i++) {
      const page = await browser.newPage({ viewport: { width: 1600, height: 900 } });
      page.on("pageerror", (e) => console.error(`[${what}]`, e.message));
      await page.goto(served.url);
      await page.waitForFunction(() => "bench" in window);
      const r = await page.evaluate((w) => window.bench[w](), what);
      for (const [k, v] of Object.entries(r)) (collected[what][k] ??= []).push(v);
      await page.close();
    }
  }
} finally {
  await browser.close();
  served.close();
}
const results = Object.fromEntries(Object.entries(collected).map(([w, m]) => [w, Object.fromEntries(Object.entries(m).map(([k, v]) => [k, summary(v)]))]));
console.log(JSON.stringify({ runs, load: loadavg().map((l) => +l.toFixed(1)), results }, null, 2));
