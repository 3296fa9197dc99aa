// Loading, storing and moving a card in a kanban board of 10,000 cards in 10 columns, in
// Debian's Chromium, each beside its baseline (Yjs's own apply and encode of the same document;
// a frame's budget for a move). Each in a fresh page, several runs; prints the median and the worst.
//   cd web && node bench/run-kanban-board.mjs [--runs 5]
import { loadavg } from "node:os";
import { chromium } from "playwright-core";
import { servePage, summary } from "./servePage.mjs";

const at = process.argv.indexOf("--runs");
const runs = at > 0 ? Number(process.argv[at + 1]) : 5;
const served = await servePage("kanban-board.html");
const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: ["--no-sandbox", "--no-first-run"] });
const collected = { load: {}, store: {}, move: {} };
try {
  for (const what of ["load", "store", "move"]) {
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
