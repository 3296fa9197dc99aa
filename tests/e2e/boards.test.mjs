// The boards core in the real program's headless shell against the standalone fake backend,
// driven by Chromium: a board image and a meeting image go up through the bridge, land in the
// fake's object storage byte for byte and come back as the same data URL; a board notice added
// on the fake after start reaches the desktop's notification service (a stand-in on a private
// bus), and a click on it marks it read on the fake.
// Environment (set by CTest): ZEL_DESKTOP_BIN, ZEL_FAKE_BACKEND_BIN, NODE_PATH (web/node_modules),
// ZEL_ARTIFACTS_DIR (screenshots are kept there).
import { spawn } from "node:child_process";
import path from "node:path";
import { createInterface } from "node:readline";
import {
  artifacts,
  callCore,
  check,
  freshPage,
  hangLimit,
  launchBrowser,
  mustCall,
  startBackend,
  startProgram,
  stepRunner,
  stopAll,
  until,
  waitSignedIn,
} from "./support.mjs";

const run = stepRunner();
const { step } = run;

/** The stand-in notification service on a private bus: its address, what it was given, and a way to click. */
function startNotifications() {
  const bin = path.join(path.dirname(process.env.ZEL_FAKE_BACKEND_BIN), "zel-fake-notifications");
  const child = spawn(bin, [], { stdio: ["pipe", "pipe", "pipe"] });
  child.stderr.on("data", (d) => process.stderr.write(`[zel-fake-notifications] ${d}`));
  const posted = [];
  const address = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("o serviço de notificações não subiu")), hangLimit(30000));
    child.on("exit", (code) => reject(new Error(`zel-fake-notifications terminou (${code})`)));
    createInterface({ input: child.stdout }).on("line", (line) => {
      if (line.startsWith("DBUS_SESSION_BUS_ADDRESS=")) {
        clearTimeout(timer);
        resolve(line.slice("DBUS_SESSION_BUS_ADDRESS=".length));
      } else if (line.startsWith("{")) {
        posted.push(JSON.parse(line));
      }
    });
  });
  return {
    child,
    address,
    posted,
    click: (id) => child.stdin.write(`invoke ${id} default\n`),
    stop: () => child.kill("SIGTERM"),
  };
}

// Two small images: a PNG header and a WebP one, as the interface would read them.
const png = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUg==";
const webp = "data:image/webp;base64,UklGRhYAAABXRUJQ";

let browser;
let page;
let notifications;
try {
  notifications = startNotifications();
  const bus = await notifications.address;
  const backendUrl = await startBackend("boards");
  const appUrl = await startProgram("boards", backendUrl, { DBUS_SESSION_BUS_ADDRESS: bus });
  const fake = async (route, init) => {
    const r = await fetch(`${backendUrl}${route}`, init);
    check(r.ok, `${route} answered ${r.status}`);
    return r.json();
  };
  browser = await launchBrowser();
  page = await freshPage(browser, { viewport: { width: 1200, height: 800 } });
  await page.goto(appUrl);
  await waitSignedIn(page);

  await step("the board's image uploads and comes back the same", async () => {
    check((await mustCall(page, "board_file_put", { boardId: "b-lancamento", fileId: "img-1", dataUrl: png })) === null, "put");
    const stored = await fake("/__fake/boards/files?place=boards&owner=b-lancamento&file=img-1");
    check(stored.base64 === png.split(",")[1], `guardado ${stored.base64}`);
    check(stored.contentType === "image/png", `tipo ${stored.contentType}`);
    const image = await mustCall(page, "board_file_get", { boardId: "b-lancamento", fileId: "img-1" });
    check(JSON.stringify(image) === JSON.stringify({ dataUrl: png, mimeType: "image/png" }), `voltou ${JSON.stringify(image)}`);
    const missing = await mustCall(page, "board_file_get", { boardId: "b-lancamento", fileId: "nao-existe" });
    check(missing === null, "um arquivo que não existe é null");
    const refused = await callCore(page, "board_file_put", { boardId: "b-lancamento", fileId: "x", dataUrl: "data:text/plain;base64,AAAA" });
    check(refused.err === "arquivo_invalido", `recusa ${JSON.stringify(refused)}`);
  });

  await step("the meeting's image goes to its room", async () => {
    // A meeting linked to a live room, as joining the room from the meetings list makes it.
    const room = `sala-lousa-${Date.now()}`;
    const meeting = await mustCall(page, "join_live_meeting", { liveMeetingId: room, title: "Lousa da reunião" });
    const meetingId = meeting.id;
    check((await mustCall(page, "meeting_lousa_file_put", { meetingId, fileId: "img-2", dataUrl: webp })) === null, "put");
    const announced = (await fake("/__fake/boards/announced")).find((a) => a.place === "rooms" && a.fileId === "img-2");
    check(announced?.owner === room && announced.mimeType === "image/webp" && announced.size === 12, `anunciada ${JSON.stringify(announced)}`);
    const stored = await fake(`/__fake/boards/files?place=rooms&owner=${room}&file=img-2`);
    check(stored.base64 === webp.split(",")[1], `guardado ${stored.base64}`);
    const image = await mustCall(page, "meeting_lousa_file_get", { meetingId, fileId: "img-2" });
    check(image.dataUrl === webp && image.mimeType === "image/webp", `voltou ${JSON.stringify(image)}`);
    // A meeting without a room has no file store on the server.
    const alone = await mustCall(page, "create_meeting", { nova: { title: "Sem sala" } });
    const refused = await callCore(page, "meeting_lousa_file_get", { meetingId: alone.id, fileId: "img-2" });
    check(refused.err === "sem_sala", `sem sala ${JSON.stringify(refused)}`);
  });

  await step("a new notice becomes a notification and the click marks it read", async () => {
    // The page's first answer only sets what is already there; a notice added before it would
    // be part of that. So a notice is added, and another, until one is announced.
    const added = [];
    let posted;
    await until(
      "uma notificação do aviso",
      async () => {
        const notice = (
          await fake("/__fake/boards/notifications", {
            method: "POST",
            headers: { "content-type": "application/json" },
            body: JSON.stringify({ kind: "mention", cardTitle: "Aprovar o orçamento", snippet: "@Ana aprova?" }),
          })
        ).id;
        added.push(notice);
        await page.evaluate(() => window.dispatchEvent(new Event("focus")));
        const deadline = Date.now() + 4000;
        while (Date.now() < deadline) {
          posted = notifications.posted.find((n) => n.summary.includes("Aprovar o orçamento"));
          if (posted) return true;
          await new Promise((r) => setTimeout(r, 100));
        }
        return false;
      },
      60000,
    );
    check(posted.summary === "Bruno Lima mentioned you in Aprovar o orçamento", `título ${posted.summary}`);
    check(posted.body === "@Ana aprova?", `corpo ${posted.body}`);
    // The notice that was unread before the start was never announced.
    check(!notifications.posted.some((n) => n.summary.includes("Fechar o cronograma")), "avisou o que já estava lá");

    const marked = notifications.posted.filter((n) => n.summary.includes("Aprovar o orçamento")).map((n) => n.id);
    for (const id of marked) notifications.click(id);
    await until("a marca de lido chegar ao servidor", async () => (await fake("/__fake/boards/notifications/read")).length > 0);
    const marks = await fake("/__fake/boards/notifications/read");
    check(marks.length >= 1 && marks.every((m) => added.includes(m)), `marcas ${JSON.stringify(marks)} de ${added}`);
    // The click opened the notice's board.
    await page.locator('[data-testid="pagina-do-board"][data-id="b-lancamento"]').waitFor();
    await page.screenshot({ path: path.join(artifacts, "boards-notice-opened.png") });
  });
} catch (e) {
  run.caught(e);
  await page?.screenshot({ path: path.join(artifacts, "boards-failure.png") }).catch(() => undefined);
} finally {
  notifications?.stop();
  await stopAll(browser);
}
run.finish();
