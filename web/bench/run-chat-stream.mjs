// A chat answer streamed into the chat page, in Debian's Chromium: by default 20,000 characters
// as 2,000 deltas at 200 a second through the stream events, drawn by the page's live answer
// (at most once per display frame, only its last paragraph parsed again). Prints p50/p99 of the
// display frames' intervals while it streams and the main thread's total time on the deltas and
// the renders, beside the baseline of rendering the final text once.
//   cd web && node bench/run-chat-stream.mjs [--size 20000] [--pieces 2000] [--rate 200]
import { loadavg } from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";
import { servePage, summary, web } from "./servePage.mjs";

const arg = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at > 0 ? Number(process.argv[at + 1]) : fallback;
};
const size = arg("--size", 20_000);
const pieces = arg("--pieces", 2_000);
const rate = arg("--rate", 200);

// The page hears the stream through the interface tests' stand-in bridge.
const fakeBridge = {
  name: "zel-bench-fake-bridge",
  enforce: "pre",
  resolveId(source, importer) {
    if (!importer || !source.startsWith(".")) return null;
    const target = path.resolve(path.dirname(importer), source).replace(/\.ts$/, "");
    return target === path.join(web, "src", "lib", "bridge") ? path.join(web, "src", "test", "fakeBridge.ts") : null;
  },
};

const served = await servePage("chat-stream.html", { plugins: [fakeBridge] });
const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: ["--no-sandbox", "--no-first-run"] });
let result;
try {
  const page = await browser.newPage({ viewport: { width: 1000, height: 800 } });
  page.on("pageerror", (e) => console.error(e.message));
  await page.goto(served.url);
  await page.waitForFunction(() => "bench" in window);
  const baseline = await page.evaluate((s) => window.bench.once(s), size);
  const run = await page.evaluate(([s, p, r]) => window.bench.streaming(s, p, r), [size, pieces, rate]);
  result = {
    frames: run.frames.length,
    frameIntervalMs: summary(run.frames),
    renders: run.renders,
    mainThreadMs: { deltas: +run.handlerMs.toFixed(1), renders: +run.renderMs.toFixed(1), total: +(run.handlerMs + run.renderMs).toFixed(1) },
    baselineRenderOnceMs: +baseline.toFixed(2),
  };
  await page.close();
} finally {
  await browser.close();
  served.close();
}
console.log(JSON.stringify({ size, pieces, rate, load: loadavg().map((l) => +l.toFixed(1)), result }, null, 2));
