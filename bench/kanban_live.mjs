// A kanban change reaching the other person, both ways: two copies of the real program in their
// headless shells (Ana's and Bruno's, each with its own data directory) against one standalone
// fake backend, both pages in one Debian Chromium with the same board open. One person ticks a
// card done (a click on its box) and the time is taken from the click to the first painted
// frame of the other's page that shows it ticked; Ana → Bruno and Bruno → Ana in turns, on
// boards of 0 (only the cards ticked), 1,000 and 10,000 cards. Beside it, the floor of the same
// path: a page's own event sent through its program and the room to the other page, whose
// handler takes it (no document, no drawing).
//
//   ZEL_DESKTOP_BIN=build/release/zel-desktop ZEL_FAKE_BACKEND_BIN=build/release/tools/zel-fake-backend \
//   NODE_PATH=web/node_modules node bench/kanban_live.mjs [--changes 10]
import { loadavg } from "node:os";
import { mustCall, startPeople, stopAll } from "../tests/e2e/support.mjs";
import { kanbanUpdate, summary } from "../web/bench/shared.mjs";

const at = process.argv.indexOf("--changes");
const CHANGES = at > 0 ? Number(process.argv[at + 1]) : 10;
const pauseAt = process.argv.indexOf("--pause");
// Between two changes, as a person pauses: long enough for the stores the first one starts.
const PAUSE_MS = pauseAt > 0 ? Number(process.argv[pauseAt + 1]) : 3000;
const SIZES = [0, 1000, 10000];
// Cards ticked back and forth, always in the first screenful of the first column.
const TICKED = 4;

/** A stored kanban of `cards` cards (at least the ticked ones) in 10 columns, as one base64 update. */
const kanbanOf = (cards) => Buffer.from(kanbanUpdate(cards, { marked: TICKED })).toString("base64");

const box = (n) => `[data-testid="cartao"][aria-label="Marcado ${n}"] input[type="checkbox"]`;

// The receiving page: resolves with the wall-clock moment of the first painted frame in which
// `check` holds, once `armed` (a promise the runner keeps in the page) is started.
function arm(page, selector, checked) {
  return page.evaluate(
    ([selector, checked]) => {
      window.__seen = new Promise((resolve, reject) => {
        const holds = () => document.querySelector(selector)?.checked === checked;
        const painted = () =>
          requestAnimationFrame(() => {
            const after = new MessageChannel();
            after.port1.onmessage = () => resolve(performance.timeOrigin + performance.now());
            after.port2.postMessage(null);
          });
        const timer = setTimeout(() => reject(new Error(`${selector} não ficou ${checked}`)), 120000);
        const observer = new MutationObserver(() => {
          if (!holds()) return;
          observer.disconnect();
          clearTimeout(timer);
          painted();
        });
        observer.observe(document.body, { childList: true, subtree: true, attributes: true });
        // A checkbox's state is a property: the change shows as a render of its card.
        const poll = () => (holds() ? (observer.disconnect(), clearTimeout(timer), painted()) : requestAnimationFrame(poll));
        requestAnimationFrame(poll);
      });
    },
    [selector, checked],
  );
}

// The sending page: clicks the box and answers the wall-clock moment of the click.
const click = (page, selector) =>
  page.evaluate((selector) => {
    const at = performance.timeOrigin + performance.now();
    document.querySelector(selector).click();
    return at;
  }, selector);

// The floor: `event` emitted by one page to the other through their programs and the room is
// not a path the program has; the nearest is the board's own relay with an update that changes
// nothing visible (an empty Yjs update), taken by a handler of the other page's own channel.
function followUpdates(page) {
  return page.evaluate(
    () =>
      new Promise((resolve, reject) => {
        const k = new URLSearchParams(location.search).get("k");
        const ws = new WebSocket(`ws://${location.host}/ipc?k=${encodeURIComponent(k)}&w=main`);
        window.__updates = { ws, arrivals: [] };
        ws.onopen = () => ws.send(JSON.stringify({ id: 1, cmd: "plugin:event|listen", args: { event: "board:update" } }));
        ws.onmessage = (m) => {
          const frame = JSON.parse(m.data);
          if (frame.id === 1) resolve();
          else if (frame.event === "board:update") window.__updates.arrivals.push(performance.timeOrigin + performance.now());
        };
        ws.onerror = () => reject(new Error("o canal falhou"));
      }),
  );
}

function sendEmptyUpdate(page, boardId) {
  return page.evaluate((boardId) => {
    const k = new URLSearchParams(location.search).get("k");
    return new Promise((resolve) => {
      const ws = new WebSocket(`ws://${location.host}/ipc?k=${encodeURIComponent(k)}&w=main`);
      ws.onopen = () => {
        const at = performance.timeOrigin + performance.now();
        // An update with no structs and no deletions.
        ws.send(JSON.stringify({ id: 1, cmd: "board_live_send", args: { boardId, update: "AAA=", snapshot: false } }));
        ws.onmessage = () => {
          ws.close();
          resolve(at);
        };
      };
    });
  }, boardId);
}

const together = await startPeople("kanban-live", ["ana.souza@zel.app", "bruno.lima@zel.app"], { viewport: { width: 1600, height: 900 } });
const [ana, bruno] = together.pages;
const names = new Map([
  [ana, "ana"],
  [bruno, "bruno"],
]);
for (const person of together.people) await together.signIn(person);

const results = {};
for (const size of SIZES) {
  // A board of this size that Ana shares with Bruno, opened afresh by both.
  const created = await mustCall(ana, "board_api", { method: "POST", path: "/boards", body: { kind: "kanban", title: `Board de ${size}` } });
  const board = created.board.id;
  await mustCall(ana, "board_api", { method: "POST", path: `/boards/${board}/members`, body: { email: "bruno.lima@zel.app", name: "Bruno" } });
  await mustCall(ana, "board_api", { method: "POST", path: `/boards/${board}/doc`, body: { update: kanbanOf(size) } });
  for (const [i, page] of [ana, bruno].entries()) {
    await page.goto(together.people[i].url);
    await page.getByTestId("barra-dos-modulos").waitFor();
    await page.locator('[data-testid="barra-dos-modulos"] [data-modulo="boards"]').click();
    await page.locator(`[data-area="boards"] [data-testid="item"][data-id="${board}"] button`).first().click();
  }
  for (const page of [ana, bruno]) {
    await page.locator('[data-testid="estado-ao-vivo"][data-state="ao-vivo"]').waitFor({ timeout: 120000 });
    await page.locator('[data-testid="presentes"][data-count="2"]').waitFor({ timeout: 120000 });
    await page.locator(box(0)).waitFor({ timeout: 120000 });
  }
  const times = { "ana→bruno": [], "bruno→ana": [] };
  for (let i = 0; i < CHANGES; i++) {
    for (const [from, to] of i % 2 === 0 ? [[ana, bruno], [bruno, ana]] : [[bruno, ana], [ana, bruno]]) {
      const n = i % TICKED;
      const checked = !(await from.locator(box(n)).isChecked());
      await arm(to, box(n), checked);
      const sent = await click(from, box(n));
      const seen = await to.evaluate(() => window.__seen);
      times[`${names.get(from)}→${names.get(to)}`].push(seen - sent);
      // Both show it before the next change.
      await from.waitForFunction(([s, c]) => document.querySelector(s)?.checked === c, [box(n), checked]);
      await new Promise((resolve) => setTimeout(resolve, PAUSE_MS));
    }
  }
  // The floor, both ways.
  const floor = { "ana→bruno": [], "bruno→ana": [] };
  for (const page of [ana, bruno]) await followUpdates(page);
  for (let i = 0; i < CHANGES; i++) {
    for (const [from, to] of i % 2 === 0 ? [[ana, bruno], [bruno, ana]] : [[bruno, ana], [ana, bruno]]) {
      const before = await to.evaluate(() => window.__updates.arrivals.length);
      const sent = await sendEmptyUpdate(from, board);
      await to.waitForFunction((n) => window.__updates.arrivals.length > n, before);
      const seen = await to.evaluate((n) => window.__updates.arrivals[n], before);
      floor[`${names.get(from)}→${names.get(to)}`].push(seen - sent);
    }
  }
  results[`${size} cards`] = Object.fromEntries(
    Object.keys(times).map((way) => [way, { changeToPaintMs: summary(times[way]), floorRelayMs: summary(floor[way]) }]),
  );
}

await stopAll();
console.log(JSON.stringify({ changes: CHANGES, load: loadavg().map((l) => +l.toFixed(1)), results }, null, 2));
