// Typing on a meeting's page while its transcript is long, in Debian's Chromium: the meeting page
// with the transcript panel pinned open beside the private notes, over a stand-in core whose
// stored transcript holds 0 (the baseline: the same typing with an empty transcript), 2,000 and
// 10,000 segments. Prints p50, p99 and the worst of key press to painted frame, typing in the
// notes and typing a query into the transcript's search field, and how many rows are in the page;
// beside them, the renderer's main-thread busy time per key (less swayed by a loaded machine).
// Every size's page is open at once and they take turns, a round of keys each (which goes
// first rotates), after a warm-up in each, so the load falls on the baseline and the cases alike.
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
const open = [];
const ROUND = 20; // keys per turn
const letters = "reuniao de hoje com o cliente ";
const letterKey = (i) => (letters[i % letters.length] === " " ? "Space" : letters[i % letters.length]);
const query = "orcamento cliente"; // folded: it finds "orçamento"
try {
  for (const size of sizes) {
    const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
    page.on("pageerror", (e) => console.error(`[${size}]`, e.message));
    await page.goto(served.url);
    await page.waitForFunction(() => "bench" in window);
    const mounted = await page.evaluate((n) => window.bench.mount(n), size);
    await page.getByRole("button", { name: "Transcript" }).click();
    if (size > 0) await page.getByTestId("linhas-transcricao").locator("li").first().waitFor();
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("Performance.enable");
    open.push({ size, page, cdp, mounted, notes: [], notesBusy: 0, search: [], searchBusy: 0 });
  }
  const notesField = (o) => o.page.locator('[data-testid="notas-privadas"] .cm-content');
  const searchField = (o) => o.page.getByRole("searchbox", { name: "Search the transcript" });
  // Warm-up in every page, then turns: a round of keys in each page (which goes first rotates),
  // so the machine's load and the browser's warm-up fall on every size alike.
  for (const o of open) {
    await notesField(o).click();
    await type(o.page, WARM, letterKey);
    if (o.size > 0) {
      await searchField(o).click();
      await type(o.page, Math.min(WARM, query.length), (i) => (query[i] === " " ? "Space" : query[i]));
      await searchField(o).fill("");
    }
  }
  for (let done = 0, round = 0; done < keys; done += ROUND, round++) {
    const count = Math.min(ROUND, keys - done);
    for (let k = 0; k < open.length; k++) {
      const o = open[(k + round) % open.length];
      await notesField(o).click();
      let from = await busy(o.cdp);
      o.notes.push(...(await type(o.page, count, (i) => letterKey(done + i))));
      o.notesBusy += (await busy(o.cdp)) - from;
      if (o.size === 0) continue;
      // A query typed, cleared and typed again: each key filters every row.
      await searchField(o).click();
      from = await busy(o.cdp);
      let typed = 0;
      while (typed < count) {
        const n = Math.min(query.length, count - typed);
        o.search.push(...(await type(o.page, n, (i) => (query[i] === " " ? "Space" : query[i]))));
        typed += n;
        await searchField(o).fill("");
      }
      o.searchBusy += (await busy(o.cdp)) - from;
    }
  }
  for (const o of open) {
    const result = { ...o.mounted, ...(await o.page.evaluate(() => window.bench.rows())), notesKeystroke: summary(o.notes), notesBusyMsPerKey: +((o.notesBusy * 1000) / o.notes.length).toFixed(2) };
    if (o.size > 0) {
      result.searchKeystroke = summary(o.search);
      result.searchBusyMsPerKey = +((o.searchBusy * 1000) / o.search.length).toFixed(2);
    }
    results[o.size] = result;
  }
} finally {
  await browser.close();
  served.close();
}
console.log(JSON.stringify({ keys, load: loadavg().map((l) => +l.toFixed(1)), frameMs: 16.7, results }, null, 2));
