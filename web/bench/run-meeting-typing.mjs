// Typing on a meeting's page while its transcript is long, in Debian's Chromium: the meeting page
// with the transcript panel pinned open beside the private notes, over a stand-in core whose
// stored transcript holds 0 (the baseline: the same typing with an empty transcript), 2,000 and
// 10,000 segments. Prints p50, p99 and the worst of key press to painted frame, typing in the
// notes and typing a query into the transcript's search field, and how many rows are in the page;
// beside them, the renderer's main-thread busy time per key (less swayed by a loaded machine).
//   cd web && node bench/run-meeting-typing.mjs [--sizes 0,2000,10000] [--keys 200]
import { loadavg } from "node:os";
import { chromium } from "playwright-core";
import { servePage, summary } from "./servePage.mjs";

const arg = (name, fallback) => {
  const at = process.argv.indexOf(`--${name}`);
  return at > 0 ? process.argv[at + 1] : fallback;
};
const sizes = arg("sizes", "0,2000,10000").split(",").map(Number);
const keys = Number(arg("keys", 200));
const WARM = 20;

const served = await servePage("meeting-typing.html");
const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: ["--no-sandbox", "--no-first-run"] });

/** The renderer's main-thread busy seconds so far (Chromium's own count of its tasks). */
async function busy(cdp) {
  const { metrics } = await cdp.send("Performance.getMetrics");
  return metrics.find((m) => m.name === "TaskDuration").value;
}

/** Presses `count` keys, each waited for until its frame is painted; answers their times. */
async function type(page, count, key) {
  const from = await page.evaluate(() => window.bench.samples.length);
  for (let i = 0; i < count; i++) {
    const before = await page.evaluate(() => window.bench.samples.length);
    await page.keyboard.press(key(i));
    await page.waitForFunction((n) => window.bench.samples.length > n, before);
  }
  return (await page.evaluate(() => window.bench.samples)).slice(from);
}

const results = {};
try {
  for (const size of sizes) {
    const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
    page.on("pageerror", (e) => console.error(`[${size}]`, e.message));
    await page.goto(served.url);
    await page.waitForFunction(() => "bench" in window);
    const mounted = await page.evaluate((n) => window.bench.mount(n), size);
    await page.getByRole("button", { name: "Transcript" }).click();
    if (size > 0) await page.getByTestId("linhas-transcricao").locator("li").first().waitFor();
    await page.locator('[data-testid="notas-privadas"] .cm-content').click();
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("Performance.enable");
    const letters = "reuniao de hoje com o cliente ";
    const notesFrom = await busy(cdp);
    const notes = (await type(page, keys + WARM, (i) => (letters[i % letters.length] === " " ? "Space" : letters[i % letters.length]))).slice(WARM);
    const notesBusy = (await busy(cdp)) - notesFrom;
    const result = { ...mounted, ...(await page.evaluate(() => window.bench.rows())), notesKeystroke: summary(notes), notesBusyMsPerKey: +((notesBusy * 1000) / (keys + WARM)).toFixed(2) };
    if (size > 0) {
      // A query typed, cleared and typed again: each key filters every row.
      const search = page.getByRole("searchbox", { name: "Search the transcript" });
      await search.click();
      const query = "orcamento cliente"; // folded: it finds "orçamento"
      const typed = [];
      const searchFrom = await busy(cdp);
      while (typed.length < keys + WARM) {
        typed.push(...(await type(page, query.length, (i) => (query[i] === " " ? "Space" : query[i]))));
        await search.fill("");
      }
      result.searchKeystroke = summary(typed.slice(WARM, WARM + keys));
      result.searchBusyMsPerKey = +((((await busy(cdp)) - searchFrom) * 1000) / typed.length).toFixed(2);
    }
    results[size] = result;
    await page.close();
  }
} finally {
  await browser.close();
  served.close();
}
console.log(JSON.stringify({ keys, load: loadavg().map((l) => +l.toFixed(1)), frameMs: 16.7, results }, null, 2));
