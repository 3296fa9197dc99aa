// Frame cost of the enhanced notes being typed in, in Debian's Chromium: a long answer that
// arrives at once is revealed by the panel's streaming view one display frame at a time (only
// the text up to the last paragraph break goes through Markdown). Prints p50 and p99 of each
// frame's work, beside the baseline of rendering the final text once as Markdown.
//   cd web && node bench/run-enhanced-typing.mjs [--size 50000]
import { loadavg } from "node:os";
import { chromium } from "playwright-core";
import { servePage, summary } from "./servePage.mjs";

const at = process.argv.indexOf("--size");
const size = at > 0 ? Number(process.argv[at + 1]) : 50_000;
const served = await servePage("enhanced-typing.html");
const url = served.url;

const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: ["--no-sandbox", "--no-first-run"] });
let result;
try {
  const page = await browser.newPage({ viewport: { width: 1000, height: 800 } });
  page.on("pageerror", (e) => console.error(e.message));
  await page.goto(url);
  await page.waitForFunction(() => "bench" in window);
  const baseline = await page.evaluate((s) => window.bench.once(s), size);
  const { frames, chars } = await page.evaluate((s) => window.bench.typing(s), size);
  result = {
    chars,
    frames: frames.length,
    frameMs: summary(frames),
    baselineRenderOnceMs: +baseline.toFixed(2),
  };
  await page.close();
} finally {
  await browser.close();
  served.close();
}
console.log(JSON.stringify({ size, load: loadavg().map((l) => +l.toFixed(1)), result }, null, 2));
