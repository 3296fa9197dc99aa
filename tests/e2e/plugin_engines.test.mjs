// A plug-in's native engine in the real program's headless shell against the standalone fake
// backend: the test engine packed and signed with minisign, served from the fake's https engine
// server; opened through the page's command channel ("motor.baixando", then the channel), a
// line sent and heard back in "motor.linha", closed with one "motor.fechou" 0; an engine that
// floods its output (one "motor.linha" a line, many to a socket message) while the page's calls
// and its close answer; then, with the engine server
// gone, the program started again on the same data opens it without downloading. An engine that
// leaves a process in a session of its own and kills the process that started it (`kill -9
// $PPID`) leaves nothing running once it is closed, nor once the program has ended.
// Environment (set by CTest): ZEL_DESKTOP_BIN, ZEL_FAKE_BACKEND_BIN, ZEL_TEST_ENGINE_BIN, NODE_PATH.
import { readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import {
  check,
  commandOn,
  eventsOn,
  followEvent,
  launchBrowser,
  launchProgram,
  pageIn,
  scratchFolder,
  skipRun,
  startBackend,
  stepRunner,
  stopAll,
  until,
  waitSignedIn,
} from "./support.mjs";
import { canPublishEngines, publishEngine } from "./engines.mjs";

const run = stepRunner();
const { step } = run;

if (!canPublishEngines()) skipRun("sem o motor de teste, o minisign ou o tar");

const command = (page, cmd, args) => commandOn(page, "__motor", cmd, args, 60000);
const seen = (page) => eventsOn(page, "__motor");

// Whether a process runs (not a zombie waiting to be reaped).
function running(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return stat.slice(stat.lastIndexOf(")") + 2, stat.lastIndexOf(")") + 3) !== "Z";
  } catch {
    return false;
  }
}

let browser;
try {
  const engines = scratchFolder("motores");
  const key = publishEngine(engines);
  const backendUrl = await startBackend("plugin-engines", ["--engines", engines]);
  const pem = await (await fetch(`${backendUrl}/plugin-sites/cert.pem`)).text();
  const certFile = path.join(scratchFolder("motores-cert"), "cert.pem");
  writeFileSync(certFile, pem);
  const manifestUrl = `${backendUrl}/plugin-sites/motorzinho/zel-plugin.json`;
  const manifest = await (await fetch(manifestUrl)).json();
  const pageUrl = new URL("/plugin-sites/motorzinho/", manifest.motor.base).href;
  const home = scratchFolder("motores-home");
  const env = {
    HOME: home,
    APPDATA: path.join(home, "appdata"),
    XDG_RUNTIME_DIR: home,
    ZEL_PLUGIN_CERT: certFile,
    ZEL_PLUGIN_ENGINE_PUBKEY: key,
  };

  browser = await launchBrowser();
  const context = await browser.newContext({ locale: "en-US" });
  const open = async (url) => {
    const page = await pageIn(context);
    await page.goto(url);
    await waitSignedIn(page);
    await followEvent(page, "plugin-motor", "__motor");
    return page;
  };

  const first = await launchProgram("plugin-engines", backendUrl, env);
  let page = await open(first.url);
  let canal;

  await step("the engine downloads, is verified and starts", async () => {
    const reply = await command(page, "plugin_motor_abrir", { id: "motorzinho", url: pageUrl, dono: "quadro-1", args: ["echo"] });
    check(typeof reply.ok === "string", JSON.stringify(reply));
    canal = reply.ok;
    const events = await seen(page);
    check(events[0]?.evento === "motor.baixando" && events[0]?.dono === "quadro-1", JSON.stringify(events[0]));
  });

  await step("a line sent comes back in motor.linha", async () => {
    const reply = await command(page, "plugin_motor_enviar", { dono: "quadro-1", canal, linha: "olá, motor" });
    check(!("err" in reply), JSON.stringify(reply));
    await until("a linha de volta", async () =>
      (await seen(page)).some((e) => e.evento === "motor.linha" && e.dados.canal === canal && e.dados.linha === "olá, motor"),
    );
  });

  await step("closed, it ends with one motor.fechou 0", async () => {
    const reply = await command(page, "plugin_motor_fechar", { dono: "quadro-1", canal });
    check(!("err" in reply), JSON.stringify(reply));
    await until("o motor.fechou", async () => (await seen(page)).some((e) => e.evento === "motor.fechou"));
    const closed = (await seen(page)).filter((e) => e.evento === "motor.fechou");
    check(closed.length === 1 && closed[0].dados.canal === canal && closed[0].dados.codigo === 0, JSON.stringify(closed));
  });

  // Opens an engine that leaves a process in a session of its own and kills its parent; the
  // id of the process it left.
  const escaping = async (dono, last) => {
    const reply = await command(page, "plugin_motor_abrir", { id: "motorzinho", url: pageUrl, dono, args: ["detach", "kill-parent", last] });
    check(typeof reply.ok === "string", JSON.stringify(reply));
    let lines = [];
    await until("o motor contar o que deixou", async () => {
      lines = (await seen(page)).filter((e) => e.evento === "motor.linha" && e.dados.canal === reply.ok).map((e) => e.dados.linha);
      return lines.some((l) => l.startsWith("parent-killed:"));
    });
    const pid = Number(lines.find((l) => l.startsWith("detached:")).slice("detached:".length));
    check(pid > 0 && running(pid), `o processo deixado ${pid} não roda`);
    return { canal: reply.ok, pid };
  };

  await step("an engine that kills its parent leaves nothing running once closed", async () => {
    const { canal, pid } = await escaping("quadro-4", "echo");
    const reply = await command(page, "plugin_motor_fechar", { dono: "quadro-4", canal });
    check(!("err" in reply), JSON.stringify(reply));
    await until("o motor.fechou", async () => (await seen(page)).some((e) => e.evento === "motor.fechou" && e.dados.canal === canal));
    await until("o processo deixado acabar", () => !running(pid));
  });

  await step("an engine flooding its output does not take the page down, and closes when asked", async () => {
    // A channel of its own, taking several frames a message as the page's does, that only counts
    // the lines and the messages they came in (a flood would not fit in a list).
    await page.evaluate(
      () =>
        new Promise((resolve, reject) => {
          const k = new URLSearchParams(location.search).get("k");
          const ws = new WebSocket(`ws://${location.host}/ipc?k=${encodeURIComponent(k)}&w=main&m=1`);
          const state = { ws, lines: 0, messages: 0, closed: [], replies: {}, next: 2 };
          window.__flood = state;
          ws.onopen = () => ws.send(JSON.stringify({ id: 1, cmd: "plugin:event|listen", args: { event: "plugin-motor" } }));
          ws.onmessage = (m) => {
            state.messages++;
            for (const text of m.data.split("\n")) {
              const frame = JSON.parse(text);
              if ("event" in frame) {
                if (frame.payload.evento === "motor.linha") state.lines++;
                else if (frame.payload.evento === "motor.fechou") state.closed.push(frame.payload.dados);
              } else if (frame.id === 1) resolve();
              else state.replies[frame.id] = frame;
            }
          };
          ws.onerror = () => reject(new Error("o canal da página falhou"));
        }),
    );
    const flood = (cmd, args) => commandOn(page, "__flood", cmd, args, 60000);
    const lines = () => page.evaluate(() => window.__flood.lines);
    const reply = await flood("plugin_motor_abrir", { id: "motorzinho", url: pageUrl, dono: "quadro-3", args: ["flood"] });
    check(typeof reply.ok === "string", JSON.stringify(reply));
    const canal = reply.ok;
    await until("a enxurrada chegar", async () => (await lines()) > 20000, 60000);
    // Each line is its own event, but they travel many to a socket message.
    const messages = await page.evaluate(() => window.__flood.messages);
    check(messages < (await lines()), `${messages} mensagens`);
    // The page's other calls answer while the engine floods, on this channel and the page's own.
    const before = await lines();
    const version = await flood("app_version", {});
    check(typeof version.ok === "string", JSON.stringify(version));
    check((await command(page, "app_version", {})).ok === version.ok, "o canal da página não respondeu");
    await until("a enxurrada seguir", async () => (await lines()) > before, 60000);
    // Closed: the answer comes, and so does the end (the engine ignores its input: killed after
    // the grace).
    const closing = await flood("plugin_motor_fechar", { dono: "quadro-3", canal });
    check(!("err" in closing), JSON.stringify(closing));
    await until("o motor.fechou da enxurrada", async () => (await page.evaluate(() => window.__flood.closed.length)) > 0, 60000);
    const closed = await page.evaluate(() => window.__flood.closed);
    check(closed.length === 1 && closed[0].canal === canal && closed[0].codigo === null, JSON.stringify(closed));
    check((await command(page, "app_version", {})).ok === version.ok, "a página ficou sem resposta depois");
  });

  await step("an engine that kills its parent leaves nothing running once the program has ended", async () => {
    const { pid } = await escaping("quadro-5", "ignore");
    first.child.kill("SIGTERM");
    await until("o programa terminar", () => first.child.exitCode !== null || first.child.signalCode !== null);
    await until("o processo deixado acabar", () => !running(pid));
  });

  await step("without the engine's server, the reopened program starts the installed engine", async () => {
    await fetch(`${backendUrl}/__fake/engines/down`, { method: "POST", body: JSON.stringify({ down: true }) });
    if (first.child.exitCode === null && first.child.signalCode === null) first.child.kill("SIGTERM");
    await until("o programa terminar", () => first.child.exitCode !== null || first.child.signalCode !== null);
    const second = await launchProgram("plugin-engines", backendUrl, env);
    page = await open(second.url);
    const reply = await command(page, "plugin_motor_abrir", { id: "motorzinho", url: pageUrl, dono: "quadro-2", args: ["exit=5"] });
    check(typeof reply.ok === "string", JSON.stringify(reply));
    await until("o motor.fechou", async () => (await seen(page)).some((e) => e.evento === "motor.fechou"));
    const events = await seen(page);
    check(!events.some((e) => e.evento === "motor.baixando"), "baixou de novo");
    check(events.find((e) => e.evento === "motor.fechou").dados.codigo === 5, JSON.stringify(events));
  });
} catch (e) {
  run.caught(e);
} finally {
  await stopAll(browser);
}
run.finish();
