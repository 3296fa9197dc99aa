// Opening a kanban board in the real program, measured end to end as a person does it: the
// program in its headless shell against the standalone fake backend, its page in Debian's
// Chromium, a click on the board in the boards column, and the time to the first painted frame
// that shows a card. Boards of 0 (the set-up alone), 1,000 and 10,000 cards in 10 columns, in
// turns (which size goes first rotates, so no size takes the warm-up); each opening in a fresh
// page (the page's code loads as on a person's first opening) and once more in the same page.
// Beside it, the floor of the same path: the board's document asked by the same command over a
// channel of the page's own and parsed (the answer's trip and the page's parse), and the
// module's first screen (the click on "Boards" to its painted home).
//
//   ZEL_DESKTOP_BIN=build/release/zel-desktop ZEL_FAKE_BACKEND_BIN=build/release/tools/zel-fake-backend \
//   NODE_PATH=web/node_modules node bench/board_open.mjs [--runs 5] [--profile out.cpuprofile]
import { writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { loadavg } from "node:os";
import path from "node:path";
import { launchBrowser, mustCall, startApp, stopAll, waitSignedIn } from "../tests/e2e/support.mjs";

const require = createRequire(path.join(process.env.NODE_PATH ?? path.resolve("web/node_modules"), "noop.js"));
const Y = require("yjs");

const argument = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at > 0 ? process.argv[at + 1] : fallback;
};
const RUNS = Number(argument("--runs", 5));
const PROFILE = argument("--profile", null);
const SIZES = [0, 1000, 10000];
const COLUMNS = 10;

/** A stored kanban of `cards` cards in 10 columns, as one base64 update (as a board's page writes it). */
function kanbanOf(cards) {
  const doc = new Y.Doc();
  doc.transact(() => {
    const columns = doc.getMap("colunas");
    const all = doc.getMap("cartoes");
    for (let c = 0; c < COLUMNS; c++) {
      const column = new Y.Map();
      column.set("titulo", `Coluna ${c + 1}`);
      column.set("ordem", c + 1);
      columns.set(`coluna-${c + 1}`, column);
    }
    for (let i = 0; i < cards; i++) {
      const card = new Y.Map();
      card.set("texto", `Cartão ${i + 1} com um título de tamanho comum`);
      card.set("feito", false);
      card.set("coluna", `coluna-${(i % COLUMNS) + 1}`);
      card.set("ordem", Math.floor(i / COLUMNS) + 1);
      card.set("numero", i + 1);
      card.set("etiquetas", new Y.Map());
      card.set("responsaveis", new Y.Map());
      card.set("checklist", new Y.Array());
      card.set("comentarios", new Y.Array());
      card.set("anexos", new Y.Array());
      card.set("descricao", new Y.Text());
      all.set(`cartao-${i + 1}`, card);
    }
  });
  return Buffer.from(Y.encodeStateAsUpdate(doc)).toString("base64");
}

const quantile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
};
const figures = (values) => ({ p50: +quantile(values, 0.5).toFixed(1), max: +Math.max(...values).toFixed(1) });

// In the page: clicks `selector` and answers the milliseconds to the first painted frame after
// `waitFor` shows, with the moments each of `marks` first showed on the way.
function clickToPaint(page, selector, waitFor, marks = []) {
  return page.evaluate(
    ([selector, waitFor, marks]) =>
      new Promise((resolve, reject) => {
        const target = document.querySelector(selector);
        if (!target) return reject(new Error(`sem ${selector}`));
        const seen = {};
        const start = performance.now();
        const look = () => {
          for (const m of marks) if (seen[m] === undefined && document.querySelector(m)) seen[m] = +(performance.now() - start).toFixed(1);
          return document.querySelector(waitFor);
        };
        const painted = () =>
          requestAnimationFrame(() => {
            const after = new MessageChannel();
            after.port1.onmessage = () => resolve({ ms: performance.now() - start, marks: seen });
            after.port2.postMessage(null);
          });
        setTimeout(() => reject(new Error(`${waitFor} não apareceu em 120 s; visto: ${JSON.stringify(seen)}`)), 120000);
        const observer = new MutationObserver(() => {
          if (!look()) return;
          observer.disconnect();
          painted();
        });
        observer.observe(document.body, { childList: true, subtree: true, attributes: true });
        target.click();
        if (look()) {
          observer.disconnect();
          painted();
        }
      }),
    [selector, waitFor, marks],
  );
}

// In the page: the board's document asked by `board_api` over a channel of the page's own, the
// answer parsed; the milliseconds from the send to the parsed answer, and its length.
function documentTrip(page, boardId) {
  return page.evaluate(
    (boardId) =>
      new Promise((resolve, reject) => {
        const k = new URLSearchParams(location.search).get("k");
        const ws = new WebSocket(`ws://${location.host}/ipc?k=${encodeURIComponent(k)}&w=main`);
        let start = 0;
        ws.onopen = () => {
          start = performance.now();
          ws.send(JSON.stringify({ id: 1, cmd: "board_api", args: { method: "GET", path: `/boards/${boardId}/doc`, body: null } }));
        };
        ws.onmessage = (m) => {
          const frame = JSON.parse(m.data);
          if (frame.id !== 1) return;
          const ms = performance.now() - start;
          ws.close();
          if (!frame.ok) return reject(new Error(JSON.stringify(frame.err)));
          resolve({ ms, chars: frame.ok.update?.length ?? 0 });
        };
        ws.onerror = () => reject(new Error("o canal falhou"));
      }),
    boardId,
  );
}

const boardItem = (id) => `[data-area="boards"] [data-testid="item"][data-id="${id}"]`;
const BOARD_MARKS = ['[data-testid="pagina-do-board"]', '[data-testid="carregando-kanban"]', '[data-testid="kanban"]'];

const { appUrl } = await startApp("board-open");
const browser = await launchBrowser();
const context = await browser.newContext({ locale: "en-US", viewport: { width: 1600, height: 900 } });
let page = await context.newPage();
page.on("pageerror", (e) => console.error("[página]", e.message));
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
  page = await context.newPage();
  page.on("pageerror", (e) => console.error("[página]", e.message));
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

async function openBoard(size) {
  await page.locator(boardItem(boards[size])).waitFor({ timeout: 60000 });
  const opened = await clickToPaint(page, `${boardItem(boards[size])} button:first-of-type`, size > 0 ? '[data-testid="cartao"]' : '[data-testid="coluna"]', BOARD_MARKS);
  await page.getByTestId("inicio-dos-boards-na-coluna").click();
  await page.getByTestId("inicio-dos-boards").waitFor();
  return opened;
}

const results = Object.fromEntries(SIZES.map((s) => [s, { first: [], again: [], trip: [], marks: [] }]));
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
    const first = await openBoard(size);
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
  moduleFirstScreenMs: figures(moduleFirst),
  boards: Object.fromEntries(
    SIZES.map((s) => [
      `${s} cards`,
      {
        firstOpeningMs: figures(results[s].first),
        openingAgainMs: figures(results[s].again),
        floorDocumentTripMs: figures(results[s].trip),
        firstOpeningMarksMs: Object.fromEntries(BOARD_MARKS.map((m) => [m.replace(/.*="(.*)"]/, "$1"), figures(results[s].marks.map((x) => x[m] ?? NaN))])),
      },
    ]),
  ),
};
console.log(JSON.stringify(report, null, 2));
