// How a pasted or attached image is prepared, in Chromium, where decoding and encoding are real:
// a table of files made on a canvas (or of raw bytes) and what the preparation gives for each:
// kept as it came, re-encoded and reduced, or refused with its code.
// Environment (set by CTest): ZEL_DESKTOP_BIN, ZEL_FAKE_BACKEND_BIN, NODE_PATH (web/node_modules).
import { check, launchBrowser, stepRunner, stopAll } from "./support.mjs";
import { servePage } from "../../web/bench/servePage.mjs";

const run = stepRunner();
const { step } = run;
const MiB = 1024 * 1024;
const GIF = [0x47, 0x49, 0x46, 0x38, 0x39, 0x61];

const cases = [
  // [what, the case, a precondition on the file made, what must come out]
  ["a 2 MB PNG of 1000 × 800 is re-encoded", { kind: "canvas", width: 1000, height: 800, type: "image/png", noise: 1 }, (r) => r.inBytes > 1.5 * MiB, (r) => r.type === "image/webp" && r.width === 1000],
  ["a 1 MB PNG of 1000 × 800 is kept", { kind: "canvas", width: 1000, height: 800, type: "image/png", noise: 0.3 }, (r) => r.inBytes < 1.5 * MiB, (r) => r.type === "image/png" && r.same && r.width === 1000],
  ["a 4000-pixel-wide JPEG is reduced to 1920", { kind: "canvas", width: 4000, height: 300, type: "image/jpeg", noise: 0.2 }, () => true, (r) => r.type === "image/webp" && r.width === 1920],
  ["an 11 MB JPEG whose new form is under 10 MiB goes in", { kind: "canvas", width: 4000, height: 3000, type: "image/jpeg", noise: 1, quality: 1 }, (r) => r.inBytes > 10 * MiB, (r) => r.type === "image/webp" && r.width === 1920],
  ["an 11 MB GIF is too large", { kind: "bytes", size: 11 * 1000 * 1000, type: "image/gif", head: GIF }, () => true, (r) => r.code === "grande"],
  ["a small GIF is kept as it is", { kind: "bytes", size: 400, type: "image/gif", head: GIF }, () => true, (r) => r.type === "image/gif" && r.same],
  ["a file that is not an image is refused", { kind: "bytes", size: 10, type: "text/plain", head: [] }, () => true, (r) => r.code === "naoImagem"],
  ["an image that does not decode is refused", { kind: "bytes", size: 200, type: "image/png", head: [0x89, 0x50] }, () => true, (r) => r.code === "naoImagem"],
];

let browser;
let served;
try {
  served = await servePage("image-preparation.html", { dir: "src/test/pages" });
  browser = await launchBrowser();
  const page = await browser.newPage();
  page.on("pageerror", (e) => console.error("[página]", e.message));
  await page.goto(served.url);
  await page.waitForFunction(() => "prepare" in window);
  for (const [what, input, made, expected] of cases) {
    await step(what, async () => {
      const result = await page.evaluate((c) => window.prepare(c), input);
      check(made(result), `the file made does not fit the case: ${JSON.stringify(result)}`);
      check(expected(result), JSON.stringify(result));
    });
  }
} catch (e) {
  run.caught(e);
} finally {
  served?.close();
  await stopAll(browser);
}
run.finish();
