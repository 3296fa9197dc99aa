// What every end-to-end run shares: the real program in its headless shell against the
// standalone fake backend, each in a scratch home, and Debian's Chromium to drive it.
// Environment (set by CTest): ZEL_DESKTOP_BIN, ZEL_FAKE_BACKEND_BIN, NODE_PATH (web/node_modules),
// ZEL_ARTIFACTS_DIR (screenshots are kept there).
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";
import { hangLimit } from "./hang_limit.mjs";

export { hangLimit, skipRun, timeScale } from "./hang_limit.mjs";

const require = createRequire(path.join(process.env.NODE_PATH ?? path.resolve("web/node_modules"), "noop.js"));
export const { chromium } = require("playwright-core");

const desktopBin = process.env.ZEL_DESKTOP_BIN;
const fakeBin = process.env.ZEL_FAKE_BACKEND_BIN;
if (!desktopBin || !fakeBin) {
  console.error("ZEL_DESKTOP_BIN e ZEL_FAKE_BACKEND_BIN são obrigatórios");
  process.exit(2);
}

export const artifacts = process.env.ZEL_ARTIFACTS_DIR ?? path.join(tmpdir(), "zel-artifacts");
mkdirSync(artifacts, { recursive: true });

const children = [];
const scratches = [];
const adopted = [];
const browsers = [];

export function check(condition, message) {
  if (!condition) throw new Error(message);
}

/**
 * Polls `probe` until it answers something truthy (answered), or fails after `timeoutMs` (times
 * the hang scale: see hang_limit.mjs).
 */
export async function until(what, probe, timeoutMs = 30000) {
  const end = Date.now() + hangLimit(timeoutMs);
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > end) throw new Error(`não aconteceu a tempo: ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

/**
 * The named steps of one run. `step` counts a body that passes, and names a failing one before
 * passing its error on; `caught` counts an error raised outside any step (the start-up, say) when
 * no step has reported one; `finish` prints the summary line and exits, 1 when anything failed.
 */
export function stepRunner() {
  const run = { passed: 0, failed: 0 };
  run.step = async (name, body) => {
    try {
      await body();
      run.passed++;
    } catch (e) {
      run.failed++;
      console.error(`falhou: ${name}`);
      console.error(e);
      throw e;
    }
  };
  run.caught = (e) => {
    if (run.failed > 0) return;
    run.failed++;
    console.error(e);
  };
  run.summary = () => `${run.passed} passed, ${run.failed} failed`;
  run.finish = () => {
    console.log(run.summary());
    process.exit(run.failed > 0 ? 1 : 0);
  };
  return run;
}

/**
 * Starts a program and follows its standard output: `next(key)` waits for the next line
 * "<key>=<value>" and answers the value. A line nobody waits for yet is kept. Output ends when
 * every process writing to it has ended (a program that starts its next version hands it on).
 */
function startReading(bin, args, env) {
  const child = spawn(bin, args, { env, stdio: ["ignore", "pipe", "pipe"] });
  children.push(child);
  child.stderr.on("data", (d) => process.stderr.write(`[${path.basename(bin)}] ${d}`));
  const kept = [];
  const waiters = [];
  let closed = false;
  const lines = createInterface({ input: child.stdout });
  lines.on("line", (line) => {
    const at = waiters.findIndex((w) => line.startsWith(`${w.key}=`));
    if (at < 0) {
      kept.push(line);
      return;
    }
    const [w] = waiters.splice(at, 1);
    clearTimeout(w.timer);
    w.resolve(line.slice(w.key.length + 1));
  });
  lines.on("close", () => {
    closed = true;
    for (const w of waiters.splice(0)) {
      clearTimeout(w.timer);
      w.reject(new Error(`${bin} terminou (${child.exitCode}) antes de ${w.key}`));
    }
  });
  const next = (key, timeoutMs = 30000) =>
    new Promise((resolve, reject) => {
      const at = kept.findIndex((line) => line.startsWith(`${key}=`));
      if (at >= 0) return resolve(kept.splice(at, 1)[0].slice(key.length + 1));
      if (closed) return reject(new Error(`${bin} terminou (${child.exitCode}) antes de ${key}`));
      const w = { key, resolve, reject };
      w.timer = setTimeout(() => {
        waiters.splice(waiters.indexOf(w), 1);
        reject(new Error(`${bin} não escreveu ${key}`));
      }, hangLimit(timeoutMs));
      waiters.push(w);
    });
  return { child, next };
}

/**
 * The fake backend's test controls at `backendUrl`: `fake(method, route, body)` sends `body` as
 * JSON and answers the reply's JSON (null for 204); any other failure throws.
 */
export function fakeControls(backendUrl) {
  return async (method, route, body) => {
    const r = await fetch(`${backendUrl}${route}`, {
      method,
      headers: body ? { "content-type": "application/json" } : {},
      body: body ? JSON.stringify(body) : undefined,
    });
    check(r.ok, `${method} ${route}: ${r.status}`);
    return r.status === 204 ? null : r.json();
  };
}

/** Starts a program and waits for the stdout line "<key>=<value>"; answers the value. */
function startAndRead(bin, args, env, key, timeoutMs = 30000) {
  return startReading(bin, args, env).next(key, timeoutMs);
}

function scratchHome(name) {
  return homeAt(scratchFolder(name));
}

function homeAt(scratch) {
  return {
    PATH: process.env.PATH ?? "/usr/bin:/bin",
    HOME: scratch,
    APPDATA: path.join(scratch, "appdata"),
    XDG_RUNTIME_DIR: scratch,
    ZEL_LOG: process.env.ZEL_LOG ?? "warn",
  };
}

/** Starts the fake backend alone (with `fakeArgs`) in a new scratch home; answers its address. */
export function startBackend(name, fakeArgs = []) {
  return startAndRead(fakeBin, fakeArgs, scratchHome(`${name}-backend`), "ZEL_FAKE_BACKEND_URL");
}

/** As `startBackend`, answering `{ url, child }`, so a run can stop the backend midway. */
export async function launchBackend(name, fakeArgs = []) {
  const run = startReading(fakeBin, fakeArgs, scratchHome(`${name}-backend`));
  return { url: await run.next("ZEL_FAKE_BACKEND_URL"), child: run.child };
}

/** A new scratch folder, removed by `stopAll`. */
export function scratchFolder(name) {
  const scratch = mkdtempSync(path.join(tmpdir(), `zel-e2e-${name}-`));
  scratches.push(scratch);
  return scratch;
}

/** Ends, by its id, a process this run did not start itself (a program's next run, say). */
export function adopt(pid) {
  adopted.push(pid);
}

/**
 * Starts the program in its headless shell against the backend at `backendUrl`, in a new
 * scratch home (its own data directory); the program signs in through the test browser and
 * keeps the session in memory; `appEnv` adds to its environment. Answers the page's address.
 */
export function startProgram(name, backendUrl, appEnv = {}) {
  return launchProgram(name, backendUrl, appEnv).then((run) => run.url);
}

/**
 * As `startProgram`, with the program at `bin` (the one built by default) and in the scratch home
 * `home` (a new one by default; `dataHome` of an earlier answer starts the program again on the
 * same data); answers `{ url, child, next, dataDir, dataHome }`, where `next(key)` waits for a
 * later line of its output (the address of its next run after a restart, say).
 */
export async function launchProgram(name, backendUrl, appEnv = {}, bin = desktopBin, home = null) {
  const browserBin = path.join(path.dirname(fakeBin), "zel-test-browser");
  const scratch = home ?? scratchFolder(name);
  const run = startReading(bin, ["--headless"], {
    ...homeAt(scratch),
    ...appEnv,
    ZEL_BACKEND_URL: backendUrl,
    ZEL_GRAPH_URL: `${backendUrl}/graph/v1.0`,
    ZEL_BROWSER: browserBin,
    ZEL_KEYCHAIN: "memory",
  });
  const url = await run.next("ZEL_HEADLESS_URL");
  return { url, child: run.child, next: run.next, dataDir: path.join(scratch, "appdata", "app.zel.desktop"), dataHome: scratch };
}

/**
 * Starts the fake backend (with `fakeArgs`) and the program in its headless shell against it,
 * in a new scratch home; the program signs in through the test browser and keeps the session
 * in memory; `appEnv` adds to the program's environment (a sound server, say). Answers both
 * addresses.
 */
export async function startApp(name, fakeArgs = [], appEnv = {}) {
  const backendUrl = await startBackend(name, fakeArgs);
  const appUrl = await startProgram(name, backendUrl, appEnv);
  return { backendUrl, appUrl };
}

/**
 * Calls a core command as the window `label` would, over a socket of its own opened from
 * `page` (beside the page's own channel). Answers the reply frame, with `ok` (the result) or
 * `err` (the command's error); `err` too when the socket fails or no reply comes in 15 s (times
 * the hang scale).
 */
export function callCore(page, cmd, args = {}, label = "main") {
  return page.evaluate(
    ([cmd, args, label, limit]) =>
      new Promise((resolve) => {
        const k = new URLSearchParams(location.search).get("k");
        const ws = new WebSocket(`ws://${location.host}/ipc?k=${encodeURIComponent(k)}&w=${encodeURIComponent(label)}`);
        const timer = setTimeout(() => {
          ws.close();
          resolve({ err: "sem resposta" });
        }, limit);
        ws.onopen = () => ws.send(JSON.stringify({ id: 1, cmd, args }));
        ws.onmessage = (m) => {
          const frame = JSON.parse(m.data);
          if (frame.id !== 1) return;
          clearTimeout(timer);
          ws.close();
          resolve(frame);
        };
        ws.onerror = () => {
          clearTimeout(timer);
          resolve({ err: "socket" });
        };
      }),
    [cmd, args, label, hangLimit(15000)],
  );
}

/**
 * Opens a channel of the page's own that listens to `event` (one name or a list) and keeps every
 * event (`seen`: payloads; `named`: `{ event, payload }`) and reply frame in `window[key]`, for
 * `commandOn` and `eventsOn`; resolves once it listens to each.
 */
export function followEvent(page, event, key) {
  const events = Array.isArray(event) ? event : [event];
  return page.evaluate(
    ([events, key]) =>
      new Promise((resolve, reject) => {
        const k = new URLSearchParams(location.search).get("k");
        const ws = new WebSocket(`ws://${location.host}/ipc?k=${encodeURIComponent(k)}&w=main`);
        const state = { ws, seen: [], named: [], replies: {}, next: events.length + 1 };
        let listening = 0;
        window[key] = state;
        ws.onopen = () =>
          events.forEach((event, i) => ws.send(JSON.stringify({ id: i + 1, cmd: "plugin:event|listen", args: { event } })));
        ws.onmessage = (m) => {
          const frame = JSON.parse(m.data);
          if ("event" in frame) {
            state.seen.push(frame.payload);
            state.named.push({ event: frame.event, payload: frame.payload });
          } else if (frame.id <= events.length) {
            if (++listening === events.length) resolve();
          } else state.replies[frame.id] = frame;
        };
        ws.onerror = () => reject(new Error("o canal da página falhou"));
      }),
    [events, key],
  );
}

/** Sends a command over the channel `followEvent` opened under `key`; answers its reply frame. */
export async function commandOn(page, key, cmd, args, timeoutMs = 30000) {
  const id = await page.evaluate(
    ([key, cmd, args]) => {
      const state = window[key];
      const id = state.next++;
      state.ws.send(JSON.stringify({ id, cmd, args }));
      return id;
    },
    [key, cmd, args],
  );
  let reply;
  await until(
    `a resposta de ${cmd}`,
    async () => {
      reply = await page.evaluate(([key, id]) => window[key].replies[id] ?? null, [key, id]);
      return reply !== null;
    },
    timeoutMs,
  );
  return reply;
}

/** The event payloads the channel under `key` has kept so far (with `{ named: true }`, each as `{ event, payload }`). */
export function eventsOn(page, key, { named = false } = {}) {
  return page.evaluate(([key, named]) => (named ? window[key].named : window[key].seen), [key, named]);
}

/** Calls a core command that must succeed (see `callCore`); answers its result. */
export async function mustCall(page, cmd, args = {}) {
  const reply = await callCore(page, cmd, args);
  check(!("err" in reply), `${cmd} falhou: ${JSON.stringify(reply.err)}`);
  return reply.ok;
}

/**
 * Pastes a PNG drawn in the page as the file "image.png": `width`×`height` of `colour`, with an
 * optional `inset` rectangle {x, y, width, height, colour}, on the element `selector` (the
 * document when none).
 */
export function pastePng(page, { width = 120, height = 80, colour = "#15803d", inset = null, selector = null } = {}) {
  return page.evaluate(
    async ([width, height, colour, inset, selector]) => {
      const canvas = document.createElement("canvas");
      canvas.width = width;
      canvas.height = height;
      const g = canvas.getContext("2d");
      g.fillStyle = colour;
      g.fillRect(0, 0, width, height);
      if (inset) {
        g.fillStyle = inset.colour;
        g.fillRect(inset.x, inset.y, inset.width, inset.height);
      }
      const blob = await new Promise((resolve) => canvas.toBlob(resolve, "image/png"));
      const data = new DataTransfer();
      data.items.add(new File([blob], "image.png", { type: "image/png" }));
      const target = selector ? document.querySelector(selector) : document;
      target.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
    },
    [width, height, colour, inset, selector],
  );
}

/** Waits for the signed-in shell (its module rail); signs in first when the sign-in screen shows. */
export async function waitSignedIn(page) {
  const rail = page.getByTestId("barra-dos-modulos");
  const signIn = page.getByRole("button", { name: /Sign in with Microsoft|Entrar com a Microsoft/ });
  await Promise.race([rail.waitFor({ timeout: hangLimit(30000) }), signIn.waitFor({ timeout: hangLimit(30000) })]);
  if (await signIn.isVisible()) {
    await signIn.click();
    await rail.waitFor({ timeout: hangLimit(30000) });
  }
}

/**
 * A new page in `context` as the scripts use one: its script errors are printed under `tag`, and
 * its waits have the hang limit (scaled for a loaded machine).
 */
export async function pageIn(context, tag = "página") {
  const page = await context.newPage();
  page.on("pageerror", (e) => console.error(`[${tag}]`, e.message));
  page.setDefaultTimeout(hangLimit(20000));
  return page;
}

/**
 * A new page of `browser` (see `pageIn`) in a context of its own (`contextOptions`: locale,
 * viewport, …; English by default).
 */
export async function freshPage(browser, contextOptions = {}, tag = "página") {
  return pageIn(await browser.newContext({ locale: "en-US", ...contextOptions }), tag);
}

/**
 * Keeps, in every page of `context` from its first script on, each frame the page sends to the
 * core (`sentFrames`) and each frame it hears back (`heardFrame`).
 */
export function keepFrames(context) {
  return context.addInitScript(() => {
    window.__zelSent = [];
    window.__zelHeard = [];
    const send = WebSocket.prototype.send;
    WebSocket.prototype.send = function (data) {
      try {
        window.__zelSent.push(JSON.parse(data));
      } catch {
        // not a frame of ours
      }
      if (!this.__zelListened) {
        this.__zelListened = true;
        // The page's own channel may carry several frames in one message, a line each.
        this.addEventListener("message", (m) => {
          if (typeof m.data !== "string") return;
          for (const line of m.data.split("\n")) {
            try {
              window.__zelHeard.push(JSON.parse(line));
            } catch {
              // not a frame of ours
            }
          }
        });
      }
      return send.call(this, data);
    };
  });
}

/** The frames of the command `cmd` that `page` has sent (see `keepFrames`), oldest first. */
export function sentFrames(page, cmd) {
  return page.evaluate((cmd) => window.__zelSent.filter((f) => f.cmd === cmd), cmd);
}

/** The frame `page` heard back with the id `id` (see `keepFrames`), or null. */
export function heardFrame(page, id) {
  return page.evaluate((id) => window.__zelHeard.find((f) => f.id === id) ?? null, id);
}

/** A fresh page (see `freshPage`) at the program's `appUrl`, signed in. */
export async function signedInPage(browser, appUrl, contextOptions = {}, tag = "página") {
  const page = await freshPage(browser, contextOptions, tag);
  await page.goto(appUrl);
  await waitSignedIn(page);
  return page;
}

/** Creates a meeting titled `title` through the core; answers its id. */
export async function createMeeting(page, title) {
  const created = await mustCall(page, "create_meeting", { nova: { title } });
  check(typeof created?.id === "string", `create_meeting answered ${JSON.stringify(created)}`);
  return created.id;
}

/** Opens the meeting titled `title` from the meetings home's list, else from the search
 * palette, and checks that the page shown is the meeting `meetingId`'s. Answers the page. */
export async function openMeeting(page, title, meetingId) {
  const onHome = page.getByText(title, { exact: true }).first();
  if (await onHome.isVisible({ timeout: 5000 }).catch(() => false)) {
    await onHome.click();
  } else {
    await page.keyboard.press("Control+K");
    await page.keyboard.type(title);
    await page.getByRole("option", { name: new RegExp(title) }).first().click();
  }
  const meetingPage = page.getByTestId("pagina-reuniao");
  await meetingPage.waitFor();
  check((await meetingPage.getAttribute("data-meeting-id")) === meetingId, "abriu outra reunião");
  return meetingPage;
}

/**
 * Opens the meeting-type editor of the type named `typeName` from the rail and, when `tabName` is
 * given, its tab of that name; answers the editor.
 */
export async function openTypeEditor(page, typeName, tabName = null) {
  await page.getByRole("button", { name: "Meeting types", exact: true }).click();
  const list = page.getByTestId("tipos-de-reuniao");
  await list.waitFor();
  await list.locator("tr[data-type-id]", { hasText: typeName }).click();
  const editor = page.getByTestId("editor-de-tipo");
  await editor.waitFor();
  if (tabName) await editor.getByRole("tab", { name: tabName }).click();
  return editor;
}

export async function launchBrowser() {
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--disable-quic",
    ],
  });
  // Every page's waits default to a limit that only guards against a hang (a wait that names its
  // own limit writes it as hangLimit(ms)).
  const newContext = browser.newContext.bind(browser);
  browser.newContext = async (options) => {
    const context = await newContext(options);
    context.setDefaultTimeout(hangLimit(30000));
    return context;
  };
  browsers.push(browser);
  return browser;
}

/**
 * People working together: one fake backend, a program for each person in a scratch home of its
 * own, and one Chromium with a page for each (English, 1280×900, page errors printed, 20 s for
 * each wait). Answers `{ backendUrl, browser, fake, people, pages, signIn }`: a person is
 * `{ email, url, page }` (`pages` their pages, in order); `signIn(person)` makes the fake's next
 * sign-in theirs, opens their program's page and waits for the signed-in shell. The first e-mail
 * is the fake's default user. `stopAll` ends everything, the browser included.
 */
export async function startPeople(name, emails, { viewport = { width: 1280, height: 900 } } = {}) {
  const backendUrl = await startBackend(name);
  const urls = await Promise.all(emails.map((email) => startProgram(`${name}-${email.split(/[.@]/)[0]}`, backendUrl)));
  const browser = await launchBrowser();
  const people = [];
  for (const [i, email] of emails.entries()) {
    const context = await browser.newContext({ locale: "en-US", viewport });
    const page = await context.newPage();
    page.on("pageerror", (e) => console.error(`[página de ${email}]`, e.message));
    page.setDefaultTimeout(hangLimit(20000));
    people.push({ email, url: urls[i], page });
  }
  const fake = fakeControls(backendUrl);
  const signIn = async (person) => {
    await fake("POST", "/__fake/sign-in-as", { email: person.email });
    await person.page.goto(person.url);
    await waitSignedIn(person.page);
  };
  return { backendUrl, browser, fake, people, pages: people.map((p) => p.page), signIn };
}

/** Screenshots of `pages` into the artifacts as "<prefix>-<n>.png" (after a failure, say); never throws. */
export async function screenshotPages(pages, prefix) {
  for (const [i, page] of pages.entries()) await page.screenshot({ path: path.join(artifacts, `${prefix}-${i}.png`) }).catch(() => undefined);
}

function signal(pid, name) {
  try {
    process.kill(pid, name);
  } catch {
    // already gone
  }
}

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

/**
 * Closes the browser, stops every program started here and removes the scratch homes once they
 * have ended (a program still ending writes its log and closes its database there).
 */
export async function stopAll(browser) {
  for (const open of new Set([browser, ...browsers])) await open?.close().catch(() => undefined);
  const running = children.filter((child) => child.exitCode === null && child.signalCode === null);
  const ended = running.map((child) => new Promise((resolve) => child.once("exit", resolve)));
  for (const child of running) child.kill("SIGTERM");
  for (const pid of adopted) signal(pid, "SIGTERM");
  // An orderly end takes a moment; one that does not come is cut short.
  const limit = Date.now() + hangLimit(30000);
  await Promise.race([Promise.all(ended), new Promise((resolve) => setTimeout(resolve, hangLimit(30000)).unref())]);
  while (adopted.some(alive) && Date.now() < limit) await new Promise((resolve) => setTimeout(resolve, 50));
  for (const child of running) if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
  for (const pid of adopted) signal(pid, "SIGKILL");
  for (const dir of scratches) rmSync(dir, { recursive: true, force: true, maxRetries: 5 });
}

/** A kanban document with these columns (ids "coluna-1", "coluna-2", … in order), as base64. */
export function kanbanWithColumns(titles) {
  const Y = require("yjs");
  const doc = new Y.Doc();
  doc.transact(() => {
    titles.forEach((titulo, i) => {
      const column = new Y.Map();
      column.set("titulo", titulo);
      column.set("ordem", i + 1);
      doc.getMap("colunas").set(`coluna-${i + 1}`, column);
    });
  });
  return Buffer.from(Y.encodeStateAsUpdate(doc)).toString("base64");
}
