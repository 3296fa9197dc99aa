// A key's update in a long notebook note, in Debian's Chromium, at several note sizes: the note
// editor as the notebook's page hosts it against a bare CodeMirror with only the Markdown
// language over the same text, and, with --before <git ref>, the note editor of that commit
// beside today's. Every page is open at once and they take turns (a round of keys in each, the
// order rotating), after a warm-up in each, so load and warm-up fall on all alike. Prints, per
// size and case, p50/p99/max of the update (the dispatch) and of key to painted frame, and each
// case's p50 update over the bare editor's.
//   cd web && node bench/run-note-update.mjs [--sizes 10,100,300] (KB) [--keys 200] [--before main]
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { loadavg } from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";
import { servePage, summary, web } from "./servePage.mjs";

const arg = (name, fallback) => {
  const at = process.argv.indexOf(`--${name}`);
  return at > 0 ? process.argv[at + 1] : fallback;
};
const sizes = arg("sizes", "10,100,300").split(",").map((kb) => Number(kb) * 1024);
const keys = Number(arg("keys", 200));
const before = arg("before", null);
const WARM = 20;
const ROUND = 20;

/** A Vite plugin that takes every file of web/src from `tree` (a copy of another commit's web/src) where it has one. */
function fromTree(tree) {
  const src = path.join(web, "src") + path.sep;
  return {
    name: "zel-earlier-source",
    enforce: "pre",
    async resolveId(source, importer, options) {
      const found = await this.resolve(source, importer, { ...options, skipSelf: true });
      if (!found || found.external || !found.id.startsWith(src)) return found;
      const [file, query = ""] = found.id.split("?");
      const earlier = path.join(tree, file.slice(src.length));
      return existsSync(earlier) ? { ...found, id: query ? `${earlier}?${query}` : earlier } : found;
    },
  };
}

let earlier = null;
const served = { today: await servePage("note-update.html") };
if (before) {
  // Inside web/, so that the copy finds web/node_modules.
  earlier = mkdtempSync(path.join(web, ".earlier-"));
  execFileSync("sh", ["-c", `git archive ${JSON.stringify(before)} src | tar -x -C ${JSON.stringify(earlier)}`], { cwd: web });
  served.before = await servePage("note-update.html", { plugins: [fromTree(path.join(earlier, "src"))] });
}

const cases = [
  ["bare", served.today, "bare"],
  ["notebook", served.today, "notebook"],
  ...(before ? [["notebook before", served.before, "notebook"]] : []),
];
const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: ["--no-sandbox", "--no-first-run"] });
const results = {};
try {
  const open = [];
  for (const size of sizes) {
    for (const [name, page, kind] of cases) {
      const tab = await browser.newPage({ viewport: { width: 1000, height: 800 } });
      tab.on("pageerror", (e) => console.error(`[${name}]`, e.message));
      await tab.goto(page.url);
      await tab.waitForFunction(() => "bench" in window);
      const mounted = await tab.evaluate(([k, s]) => window.bench.mount(k, s), [kind, size]);
      await tab.evaluate((n) => window.bench.keys(n), WARM);
      open.push({ size, name, tab, mounted, update: [], frame: [] });
    }
  }
  for (let done = 0, round = 0; done < keys; done += ROUND, round++) {
    for (let turn = 0; turn < open.length; turn++) {
      const o = open[(round + turn) % open.length];
      await o.tab.bringToFront();
      const r = await o.tab.evaluate((n) => window.bench.keys(n), Math.min(ROUND, keys - done));
      o.update.push(...r.update);
      o.frame.push(...r.frame);
    }
  }
  for (const o of open) {
    const kb = `${o.size / 1024} KB`;
    results[kb] ??= {};
    results[kb][o.name] = { chars: o.mounted.chars, update: summary(o.update), frame: summary(o.frame) };
  }
  for (const row of Object.values(results))
    for (const [name, r] of Object.entries(row)) if (name !== "bare") r.updateOverBare = +(r.update.p50 / Math.max(row.bare.update.p50, 0.01)).toFixed(1);
} finally {
  await browser.close();
  for (const s of Object.values(served)) s.close();
  if (earlier) rmSync(earlier, { recursive: true, force: true });
}
console.log(JSON.stringify({ sizes: sizes.map((s) => s / 1024), keys, before, load: loadavg().map((l) => +l.toFixed(1)), results }, null, 2));
