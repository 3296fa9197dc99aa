// Whiteboard passes on a drawing of 5,000 elements, in Debian's Chromium: writing the drawing
// into the shared map after one element moved (it writes that one) beside rewriting every
// element; the description text; and the snapshot's PNG export. Prints medians and worsts.
//   cd web && node bench/run-whiteboard.mjs [--runs 21]
import { loadavg } from "node:os";
import { chromium } from "playwright-core";
import { servePage, summary } from "./servePage.mjs";

const at = process.argv.indexOf("--runs");
const runs = at > 0 ? Number(process.argv[at + 1]) : 21;
const served = await servePage("whiteboard.html");
const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: ["--no-sandbox", "--no-first-run"] });
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  page.on("pageerror", (e) => console.error("[bench]", e.message));
  await page.goto(served.url);
  await page.waitForFunction(() => "bench" in window);
  const r = await page.evaluate((n) => window.bench.run(n), runs);
  console.log(
    JSON.stringify(
      {
        runs,
        load: loadavg().map((l) => +l.toFixed(1)),
        elements: r.elements,
        entriesWrittenWhenOneMoves: r.written,
        writePassMs: summary(r.write),
        rewriteEveryElementMs: summary(r.rewrite),
        descriptionMs: summary(r.words),
        snapshotPngMs: summary(r.png),
        snapshotPngBytes: r.pngBytes,
      },
      null,
      2,
    ),
  );
} finally {
  await browser.close();
  served.close();
}
