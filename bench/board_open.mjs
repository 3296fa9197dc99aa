// Opening a kanban board in the real program, measured end to end as a person does it: the
// program in its headless shell against the standalone fake backend, its page in Debian's
// Chromium, a click on the board in the boards column, and the time to the first painted frame
// that shows a card. Boards of 0 (the set-up alone), 1,000 and 10,000 cards in 10 columns, in
// turns (which size goes first rotates, so no size takes the warm-up); each opening in a fresh
// page (the page's code loads as on a person's first opening) and once more in the same page.
// Beside it, the floor of the same path: the board's document asked by the same command over a
// channel of the page's own and parsed (the answer's trip and the page's parse), and the
// module's first screen (the click on "Boards" to its painted home). After the first opening, the
// longest the page could not answer in the next 3 s (`--watch <ms>`; a timer due every 10 ms,
// how late it ran at worst): the board's room is joined then, and its whole state sent to it.
//
//   ZEL_DESKTOP_BIN=build/release/zel-desktop ZEL_FAKE_BACKEND_BIN=build/release/tools/zel-fake-backend \
//   NODE_PATH=web/node_modules node bench/board_open.mjs [--runs 5] [--sizes 0,1000,10000] [--watch 3000] [--profile out.cpuprofile]
// (the profile is of the last first opening of the largest size)
import { writeFileSync } from "node:fs";
import { loadavg } from "node:os";
import { launchBrowser, mustCall, pageIn, startApp, stopAll, waitSignedIn } from "../tests/e2e/support.mjs";
import { kanbanUpdate, summary } from "../web/bench/shared.mjs";
import { clickToPaint, timedCall } from "./program_page.mjs";

const argument = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at > 0 ? process.argv[at + 1] : fallback;
};
const RUNS = Number(argument("--runs", 5));
const PROFILE = argument("--profile", null);
const SIZES = argument("--sizes", "0,1000,10000").split(",").map(Number);

/** A stored kanban of `cards` cards in 10 columns, as one base64 update (as a board's page writes it). */
const kanbanOf = (cards) => Buffer.from(kanbanUpdate(cards)).toString("base64");

// The board's document asked by `board_api` over a channel of the page's own, the answer parsed.
const documentTrip = (page, boardId) => timedCall(page, "board_api", { method: "GET", path: `/boards/${boardId}/doc`, body: null });

const boardItem = (id) => `[data-area="boards"] [data-testid="item"][data-id="${id}"]`;
const BOARD_MARKS = ['[data-testid="pagina-do-board"]', '[data-testid="carregando-kanban"]', '[data-testid="kanban"]'];

const { appUrl } = await startApp("board-open");
const browser = await launchBrowser();
const context = await browser.newContext({ locale: "en-US", viewport: { width: 1600, height: 900 } });
let page = await pageIn(context);
await page.goto(appUrl);
await waitSignedIn(page);

const boards = {};
for (const size of SIZES) {
  const created = await mustCall(page, "board_api", { method: "POST", path: "/boards", body: { kind: "kanban", title: `Board de ${size}` } });
  const id = created.board.id;
  await mustCall(page, "board_api", { method: "POST", path: `/boards/${id}/doc`, body: { update: kanbanOf(size) } });
  boards[size] = id;
}

async function freshPage() {
  await page.close();
  page = await pageIn(context);
  await page.goto(appUrl);
  await waitSignedIn(page);
}

const BOARDS_MODULE = '[data-testid="barra-dos-modulos"] [data-modulo="boards"]';

async function toBoardsHome() {
  await page.locator(BOARDS_MODULE).waitFor({ timeout: 60000 });
  const home = await clickToPaint(page, BOARDS_MODULE, '[data-testid="inicio-dos-boards"]', [boardItem(boards[SIZES[0]])]);
  await page.locator(boardItem(boards[SIZES[0]])).waitFor({ timeout: 60000 });
  return home.ms;
}

// How long after a first opening the page's answers are watched (`--watch`).
const STALL_WINDOW_MS = Number(argument("--watch", 3000));
// In the page: how late, at worst, a timer due every 10 ms ran over `ms`.
const longestStall = (page, ms) =>
  page.evaluate(
    (ms) =>
      new Promise((resolve) => {
        let worst = 0;
        let last = performance.now();
        const tick = setInterval(() => {
          const now = performance.now();
          worst = Math.max(worst, now - last - 10);
          last = now;
        }, 10);
        setTimeout(() => {
          clearInterval(tick);
          resolve(worst);
        }, ms);
      }),
    ms,
  );

async function openBoard(size, stall = null) {
  await page.locator(boardItem(boards[size])).waitFor({ timeout: 60000 });
  const opened = await clickToPaint(page, `${boardItem(boards[size])} button:first-of-type`, size > 0 ? '[data-testid="cartao"]' : '[data-testid="coluna"]', BOARD_MARKS);
  if (stall) stall.push(await longestStall(page, STALL_WINDOW_MS));
  await page.getByTestId("inicio-dos-boards-na-coluna").click();
  await page.getByTestId("inicio-dos-boards").waitFor();
  return opened;
}

const results = Object.fromEntries(SIZES.map((s) => [s, { first: [], again: [], trip: [], marks: [], stall: [] }]));
const moduleFirst = [];
let cdp = null;
for (let run = 0; run < RUNS; run++) {
  for (let turn = 0; turn < SIZES.length; turn++) {
    const size = SIZES[(run + turn) % SIZES.length];
    await freshPage();
    moduleFirst.push(await toBoardsHome());
    if (PROFILE && run === RUNS - 1 && size === Math.max(...SIZES)) {
      cdp = await context.newCDPSession(page);
      await cdp.send("Profiler.enable");
      await cdp.send("Profiler.setSamplingInterval", { interval: 200 });
      await cdp.send("Profiler.start");
    }
    const first = await openBoard(size, results[size].stall);
    if (cdp) {
      const { profile } = await cdp.send("Profiler.stop");
      writeFileSync(PROFILE, JSON.stringify(profile));
      cdp = null;
    }
    results[size].first.push(first.ms);
    results[size].marks.push(first.marks);
    results[size].again.push((await openBoard(size)).ms);
    results[size].trip.push((await documentTrip(page, boards[size])).ms);
  }
}

await stopAll(browser);
const report = {
  runs: RUNS,
  load: loadavg().map((l) => +l.toFixed(1)),
  moduleFirstScreenMs: summary(moduleFirst),
  boards: Object.fromEntries(
    SIZES.map((s) => [
      `${s} cards`,
      {
        firstOpeningMs: summary(results[s].first),
        openingAgainMs: summary(results[s].again),
        longestStallAfterFirstOpeningMs: summary(results[s].stall),
        floorDocumentTripMs: summary(results[s].trip),
        firstOpeningMarksMs: Object.fromEntries(BOARD_MARKS.map((m) => [m.replace(/.*="(.*)"]/, "$1"), summary(results[s].marks.map((x) => x[m] ?? NaN))])),
      },
    ]),
  ),
};
console.log(JSON.stringify(report, null, 2));
