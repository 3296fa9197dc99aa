// Typing latency in a long note, in Debian's Chromium: the note editor as the meeting page hosts
// it against a bare CodeMirror with only the Markdown language, over the same 1 MB of text.
// Prints p50 and p99 of key press to painted frame, and of the update a cursor move causes.
//   cd web && node bench/run-note-typing.mjs [--size 1048576] [--keys 300] [--moves 300]
import { loadavg } from "node:os";
import { chromium } from "playwright-core";
import { servePage, summary } from "./servePage.mjs";

const arg = (name, fallback) => {
  const at = process.argv.indexOf(`--${name}`);
  return at > 0 ? Number(process.argv[at + 1]) : fallback;
};
const size = arg("size", 1024 * 1024);
const keys = arg("keys", 300);
const moveCount = arg("moves", 300);

const served = await servePage("note-typing.html");
const url = served.url;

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
  served.close();
}
console.log(JSON.stringify({ size, keys, moves: moveCount, load: loadavg().map((l) => +l.toFixed(1)), results }, null, 2));
