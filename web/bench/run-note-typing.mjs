// Typing latency in a long note, in Debian's Chromium: the note editor as the meeting page hosts
// it against a bare CodeMirror with only the Markdown language, over the same 1 MB of text.
// Both pages are open side by side and take turns (a round of keys, then of cursor moves, in
// each; which goes first alternates), after a warm-up in each, so the machine's load and the
// browser's warm-up fall on both alike. Prints p50 and p99 of key press to painted frame, and of
// the update a cursor move causes.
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
const WARM = 20;
const ROUND = 20; // keys or moves per turn

const served = await servePage("note-typing.html");
const url = served.url;

/** Presses `count` keys, each waited for until its frame is painted; answers their times. */
async function type(page, count, first) {
  const from = await page.evaluate(() => window.bench.samples.length);
  for (let i = 0; i < count; i++) {
    const before = await page.evaluate(() => window.bench.samples.length);
    await page.keyboard.press((first + i) % 7 === 6 ? "Space" : "a");
    await page.waitForFunction((n) => window.bench.samples.length > n, before);
  }
  return (await page.evaluate(() => window.bench.samples)).slice(from);
}

const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: ["--no-sandbox", "--no-first-run"] });
const kinds = ["bare", "note"];
const open = {};
const results = {};
try {
  for (const kind of kinds) {
    const page = await browser.newPage({ viewport: { width: 1000, height: 800 } });
    page.on("pageerror", (e) => console.error(`[${kind}]`, e.message));
    await page.goto(url);
    await page.waitForFunction(() => "bench" in window);
    const mounted = await page.evaluate(([k, s]) => window.bench.mount(k, s), [kind, size]);
    await page.evaluate((n) => window.bench.place(n), Math.floor(mounted.lines / 2));
    open[kind] = { page, mounted, typed: [], moved: [] };
  }
  for (const kind of kinds) {
    await type(open[kind].page, WARM, 0);
    await open[kind].page.evaluate((n) => window.bench.moves(n), WARM);
  }
  for (let done = 0, round = 0; done < Math.max(keys, moveCount); done += ROUND, round++) {
    for (const kind of round % 2 === 0 ? kinds : [...kinds].reverse()) {
      const o = open[kind];
      const k = Math.min(ROUND, keys - done);
      if (k > 0) o.typed.push(...(await type(o.page, k, done)));
      const m = Math.min(ROUND, moveCount - done);
      if (m > 0) o.moved.push(...(await o.page.evaluate((n) => window.bench.moves(n), m)));
    }
  }
  for (const kind of kinds) {
    const o = open[kind];
    results[kind] = { ...o.mounted, keystroke: summary(o.typed), cursorMove: summary(o.moved) };
    if (kind === "note") results[kind].handedOver = await o.page.evaluate(() => window.bench.handed() === window.bench.docLength());
  }
} finally {
  await browser.close();
  served.close();
}
console.log(JSON.stringify({ size, keys, moves: moveCount, load: loadavg().map((l) => +l.toFixed(1)), results }, null, 2));
