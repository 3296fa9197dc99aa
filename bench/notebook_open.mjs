// Opening the notes module in the real program, measured end to end as a person does it: the
// program in its headless shell against the standalone fake backend, its page in Debian's
// Chromium, a click on "Notes" in the module rail a moment after the page shows, and the time
// to the first painted frame that shows the module's first row (the home's first recent note,
// or its empty state when the notebook is empty). Notebooks of 0, 1,000 and 10,000 notes (in
// 100 folders), one program each, in turns (which size goes first rotates); each opening in a
// fresh page, as on a person's first opening after the program starts. The moments the
// screen's parts first showed on the way are printed beside it (the page area's spinner, the
// home, the column's tree and its first row). Beside it, the floor of the same path: the tree
// asked by `notebook_tree` over a channel of the page's own and parsed (the answer's trip and
// the page's parse). With `--beside <program>`, another build of the program (an earlier
// commit's, say) gets notebooks of its own and takes its turns between this one's, so the two
// are compared under the same load. With `--module chat`, the same opening of the chat module
// instead (its home on an empty chat list; the floor is `chat_tree`'s trip).
//
//   ZEL_DESKTOP_BIN=$PWD/build/ci/zel-desktop ZEL_FAKE_BACKEND_BIN=$PWD/build/ci/tools/zel-fake-backend \
//   NODE_PATH=$PWD/web/node_modules node bench/notebook_open.mjs [--runs 5] [--settle 1000] [--beside <program>] \
//   [--module chat] [--profile out.cpuprofile]   (the profile is of this program's last opening of the largest notebook)
import { writeFileSync } from "node:fs";
import { loadavg } from "node:os";
import { launchBrowser, launchProgram, pageIn, startBackend, stopAll, waitSignedIn } from "../tests/e2e/support.mjs";
import { summary } from "../web/bench/shared.mjs";
import { clickToPaint, timedCall } from "./program_page.mjs";

const argument = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at > 0 ? process.argv[at + 1] : fallback;
};
const RUNS = Number(argument("--runs", 5));
// How long after the page shows the click comes, as a person looks before clicking.
const SETTLE_MS = Number(argument("--settle", 1000));
const PROFILE = argument("--profile", null);
const BESIDE = argument("--beside", null);
// The programs compared: the one of ZEL_DESKTOP_BIN, and the one beside it when given.
const PROGRAMS = BESIDE ? [["program", process.env.ZEL_DESKTOP_BIN], ["beside", BESIDE]] : [["program", process.env.ZEL_DESKTOP_BIN]];
const CHAT = argument("--module", "notes") === "chat";
const SIZES = CHAT ? [0] : [0, 1000, 10000];
const FOLDERS = 100;

const NOTES_MODULE = `[data-testid="barra-dos-modulos"] [data-modulo="${CHAT ? "chat" : "notes"}"]`;
const MARKS = CHAT
  ? ['[data-testid="carregando-tela"]', '[data-testid="inicio-do-chat"]', '[data-area="chat"] [data-testid="arvore-de-pastas"]']
  : [
      '[data-testid="carregando-tela"]',
      '[data-testid="inicio-das-notas"]',
      '[data-area="notes"] [data-testid="arvore-de-pastas"]',
      '[data-area="notes"] [data-testid="pasta"]',
      '[data-area="notes"] [data-testid="item"]',
    ];
const firstRow = (size) => (CHAT ? '[data-testid="inicio-do-chat"]' : size > 0 ? '[data-testid="nota-recente"]' : '[data-testid="notas-vazias"]');

/**
 * Fills the notebook of the page's program with `notes` notes in `FOLDERS` folders (none when
 * empty), over a channel of the page's own, many commands on their way at once, from a page
 * with no screen on it, so no screen reloads the tree after each note.
 */
function fill(page, notes) {
  return page.evaluate(
    ([notes, folderCount]) =>
      new Promise((resolve, reject) => {
        const k = new URLSearchParams(location.search).get("k");
        const ws = new WebSocket(`ws://${location.host}/ipc?k=${encodeURIComponent(k)}&w=main`);
        const waiting = new Map();
        let next = 1;
        const call = (cmd, args) =>
          new Promise((ok, fail) => {
            const id = next++;
            waiting.set(id, { ok, fail });
            ws.send(JSON.stringify({ id, cmd, args }));
          });
        ws.onmessage = (m) => {
          const frame = JSON.parse(m.data);
          const w = waiting.get(frame.id);
          if (!w) return;
          waiting.delete(frame.id);
          if ("err" in frame) w.fail(new Error(JSON.stringify(frame.err)));
          else w.ok(frame.ok);
        };
        ws.onerror = () => reject(new Error("o canal falhou"));
        ws.onopen = async () => {
          try {
            const folders = [];
            for (let f = 0; f < (notes > 0 ? folderCount : 0); f++) folders.push(await call("notebook_create_folder", { parentId: null, name: `Pasta ${f + 1}` }));
            const AT_ONCE = 64;
            for (let i = 0; i < notes; i += AT_ONCE) {
              const batch = [];
              for (let j = i; j < Math.min(notes, i + AT_ONCE); j++)
                batch.push(call("notebook_create_note", { folderId: folders[j % folders.length], title: `Nota ${j + 1} com um título comum` }));
              await Promise.all(batch);
            }
            ws.close();
            resolve();
          } catch (error) {
            reject(error);
          }
        };
      }),
    [notes, FOLDERS],
  );
}

const browser = await launchBrowser();
const apps = {};
const appOf = (program, size) => `${program} ${size}`;
for (const [program, bin] of PROGRAMS) for (const size of SIZES) {
  const backendUrl = await startBackend(`notebook-open-${program}-${size}`);
  const { url: appUrl } = await launchProgram(`notebook-open-${program}-${size}`, backendUrl, {}, bin);
  const context = await browser.newContext({ locale: "en-US", viewport: { width: 1600, height: 900 } });
  const page = await pageIn(context);
  await page.goto(appUrl);
  await waitSignedIn(page);
  // A page of the program's address with no screen on it (a file it does not have).
  const address = new URL(appUrl);
  await page.goto(`${address.origin}/no-screen${address.search}`);
  await fill(page, size);
  apps[appOf(program, size)] = { appUrl, context, page };
}

async function freshPage(key) {
  const app = apps[key];
  await app.page.close();
  app.page = await pageIn(app.context);
  await app.page.goto(app.appUrl);
  await waitSignedIn(app.page);
  await app.page.locator(NOTES_MODULE).waitFor({ timeout: 60000 });
  await new Promise((resolve) => setTimeout(resolve, SETTLE_MS));
  return app.page;
}

// Every (program, size) in turns; which goes first rotates from run to run.
const turns = PROGRAMS.flatMap(([program]) => SIZES.map((size) => [program, size]));
const results = Object.fromEntries(Object.keys(apps).map((key) => [key, { first: [], trip: [], chars: 0, marks: [] }]));
for (let run = 0; run < RUNS; run++) {
  for (let turn = 0; turn < turns.length; turn++) {
    const [program, size] = turns[(run + turn) % turns.length];
    const key = appOf(program, size);
    const page = await freshPage(key);
    let cdp = null;
    if (PROFILE && run === RUNS - 1 && program === "program" && size === Math.max(...SIZES)) {
      cdp = await page.context().newCDPSession(page);
      await cdp.send("Profiler.enable");
      await cdp.send("Profiler.setSamplingInterval", { interval: 200 });
      await cdp.send("Profiler.start");
    }
    const opened = await clickToPaint(page, NOTES_MODULE, firstRow(size), MARKS);
    if (cdp) writeFileSync(PROFILE, JSON.stringify((await cdp.send("Profiler.stop")).profile));
    results[key].first.push(opened.ms);
    results[key].marks.push(opened.marks);
    const trip = await timedCall(page, CHAT ? "chat_tree" : "notebook_tree", {});
    results[key].trip.push(trip.ms);
    results[key].chars = trip.chars;
  }
}

await stopAll(browser);
const report = {
  runs: RUNS,
  settleMs: SETTLE_MS,
  load: loadavg().map((l) => +l.toFixed(1)),
  programs: Object.fromEntries(PROGRAMS),
  notebooks: Object.fromEntries(
    turns.map(([program, size]) => {
      const r = results[appOf(program, size)];
      return [
        `${program}: ${CHAT ? "empty chat list" : `${size} notes`}`,
        {
          firstRowMs: summary(r.first),
          floorTreeTripMs: summary(r.trip),
          treeAnswerKiB: +(r.chars / 1024).toFixed(1),
          marksMs: Object.fromEntries(
            MARKS.map((m) => [m.replace(/.*="(.*)"]/, "$1"), r.marks.some((x) => m in x) ? summary(r.marks.filter((x) => m in x).map((x) => x[m])) : null]),
          ),
        },
      ];
    }),
  ),
};
console.log(JSON.stringify(report, null, 2));
