// Shared whiteboards between two copies of the real program (headless shell, each with its own
// data directory) against one fake backend, in Chromium. On a whiteboard board: strokes and a
// pasted image drawn by Ana appear in Bruno's editor, with Bruno's pointer on Ana's. In a
// meeting's shared note: a whiteboard block Ana draws in reaches Bruno through the note's
// document, and an image Bruno pastes reaches Ana through the meeting's room files.
// Not in the suite yet (the name keeps CTest from running it): in this run Ana's strokes on the
// board page never register and Bruno's note never shows the block; the pointer does reach the
// other side. Run it by hand with the same environment as the other scripts.
// Environment (set by CTest): ZEL_DESKTOP_BIN, ZEL_FAKE_BACKEND_BIN, NODE_PATH (web/node_modules),
// ZEL_ARTIFACTS_DIR (screenshots are kept there).
import path from "node:path";
import { artifacts, check, launchBrowser, mustCall, openMeeting, startBackend, startProgram, stepRunner, stopAll, until, waitSignedIn } from "./support.mjs";

const ANA = "ana.souza@zel.app";
const BRUNO = "bruno.lima@zel.app";

const run = stepRunner();
const { step } = run;

/** Pastes a small PNG into the page (the whiteboard takes pastes from the document). */
function pasteImage(page, colour) {
  return page.evaluate(async (colour) => {
    const canvas = document.createElement("canvas");
    canvas.width = 120;
    canvas.height = 80;
    const g = canvas.getContext("2d");
    g.fillStyle = colour;
    g.fillRect(0, 0, 120, 80);
    const blob = await new Promise((resolve) => canvas.toBlob(resolve, "image/png"));
    const data = new DataTransfer();
    data.items.add(new File([blob], "image.png", { type: "image/png" }));
    document.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
  }, colour);
}

/** Draws a rectangle by dragging across the whiteboard, from (x, y) inside it. */
async function drawRectangle(page, x, y) {
  const box = await page.getByTestId("lousa").boundingBox();
  // A press on the canvas gives the drawing the keyboard; "r" picks the rectangle.
  await page.mouse.click(box.x + x - 40, box.y + y - 40);
  await page.keyboard.press("r");
  await page.mouse.move(box.x + x, box.y + y);
  await page.mouse.down();
  await page.mouse.move(box.x + x + 80, box.y + y + 50, { steps: 5 });
  await page.mouse.move(box.x + x + 160, box.y + y + 100, { steps: 5 });
  await page.mouse.up();
  await page.keyboard.press("Escape");
}

const counted = async (page, attr) => Number((await page.getByTestId("lousa").getAttribute(`data-${attr}`)) ?? "0");

let browser;
const pages = [];
try {
  const backendUrl = await startBackend("lousa-comp");
  const [appAna, appBruno] = await Promise.all([startProgram("lousa-ana", backendUrl), startProgram("lousa-bruno", backendUrl)]);
  const fake = async (route, body) => {
    const r = await fetch(`${backendUrl}${route}`, { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify(body) });
    check(r.ok, `${route} answered ${r.status}`);
  };
  browser = await launchBrowser();
  const open = async () => {
    const context = await browser.newContext({ locale: "en-US", viewport: { width: 1280, height: 900 } });
    const page = await context.newPage();
    page.on("pageerror", (e) => console.error("[página]", e.message));
    page.setDefaultTimeout(20000);
    pages.push(page);
    return page;
  };
  const ana = await open();
  await ana.goto(appAna);
  await waitSignedIn(ana);
  await fake("/__fake/sign-in-as", { email: BRUNO });
  const bruno = await open();
  await bruno.goto(appBruno);
  await waitSignedIn(bruno);

  let boardId;
  await step("a Ana cria uma lousa, compartilha com o Bruno e os dois a abrem", async () => {
    await ana.locator('[data-testid="barra-dos-modulos"] [data-modulo="boards"]').click();
    await ana.getByTestId("nova-lousa").click();
    await ana.getByTestId("lousa-do-board").waitFor();
    boardId = await ana.getByTestId("lousa-do-board").getAttribute("data-board");
    await ana.getByTestId("compartilhar").click();
    await ana.getByTestId("email-novo").fill(BRUNO);
    await ana.getByTestId("adicionar-membro").click();
    await ana.locator(`[data-testid="membro"][data-email="${BRUNO}"]`).waitFor();
    await ana.keyboard.press("Escape");
    await ana.getByTestId("lousa").locator("canvas").first().waitFor();

    await bruno.locator('[data-testid="barra-dos-modulos"] [data-modulo="boards"]').click();
    await bruno.locator(`[data-area="boards"] [data-testid="item"][data-id="${boardId}"]`).click();
    await bruno.getByTestId("lousa").locator("canvas").first().waitFor();
    await until("os dois ao vivo", async () => (await ana.getByTestId("lousa-do-board").getAttribute("data-ao-vivo")) === "true" && (await bruno.getByTestId("lousa-do-board").getAttribute("data-ao-vivo")) === "true", 20000);
  });

  await step("o traço e a imagem da Ana aparecem no Bruno, com o ponteiro dele na Ana", async () => {
    await drawRectangle(ana, 200, 150);
    await until("o retângulo no Bruno", async () => (await counted(bruno, "elementos")) === 1, 15000);
    await ana.mouse.move(700, 500);
    await pasteImage(ana, "#15803d");
    await until("a imagem no Bruno", async () => (await counted(bruno, "elementos")) === 2 && (await counted(bruno, "imagens")) === 1, 20000);
    const box = await bruno.getByTestId("lousa").boundingBox();
    await bruno.mouse.move(box.x + 400, box.y + 300, { steps: 4 });
    await bruno.mouse.move(box.x + 420, box.y + 320, { steps: 4 });
    await until("o ponteiro do Bruno na Ana", async () => ((await ana.getByTestId("lousa").getAttribute("data-ponteiros")) ?? "").includes(BRUNO), 15000);
    await ana.screenshot({ path: path.join(artifacts, "whiteboard-board-ana.png") });
    await bruno.screenshot({ path: path.join(artifacts, "whiteboard-board-bruno.png") });
  });

  await step("na nota compartilhada, a lousa da Ana chega ao Bruno e a imagem do Bruno à Ana", async () => {
    const room = `sala-lousa-${Date.now()}`;
    const title = `Lousa na nota ${Date.now()}`;
    const ids = [];
    for (const page of [ana, bruno]) ids.push((await mustCall(page, "join_live_meeting", { liveMeetingId: room, title })).id);
    for (const [page, id] of [
      [ana, ids[0]],
      [bruno, ids[1]],
    ]) {
      await openMeeting(page, title, id);
      await page.getByRole("tab", { name: "Shared note" }).click();
      await page.locator('[data-testid="nota-compartilhada"][data-in-room="true"]').waitFor({ timeout: 30000 });
    }
    await ana.evaluate(() => {
      const el = document.querySelector('[data-testid="nota-compartilhada"] .cm-content');
      const view = (el.cmTile ?? el.cmView).view;
      view.dispatch({ changes: { from: view.state.doc.length, insert: "Arquitetura\n```lousa\nf0e1d2c3b4\n```\n" } });
    });
    await bruno.getByTestId("bloco-de-lousa").waitFor({ timeout: 20000 });

    await ana.getByTestId("abrir-lousa").click();
    await ana.getByTestId("lousa").locator("canvas").first().waitFor();
    await drawRectangle(ana, 250, 200);
    // The picture in Bruno's block follows the note's document.
    await bruno.getByTestId("bloco-de-lousa").locator("img").waitFor({ timeout: 20000 });

    await bruno.getByTestId("abrir-lousa").click();
    await bruno.getByTestId("lousa").locator("canvas").first().waitFor();
    await until("o retângulo da Ana no Bruno", async () => (await counted(bruno, "elementos")) === 1, 15000);
    await bruno.mouse.move(600, 600);
    await pasteImage(bruno, "#b45309");
    await until("a imagem do Bruno na Ana", async () => (await counted(ana, "elementos")) === 2 && (await counted(ana, "imagens")) === 1, 20000);
    await ana.screenshot({ path: path.join(artifacts, "whiteboard-shared-note-ana.png") });
  });
} catch (e) {
  run.caught(e);
  for (const [i, page] of pages.entries()) await page.screenshot({ path: path.join(artifacts, `whiteboard-shared-failure-${i}.png`) }).catch(() => undefined);
} finally {
  await stopAll(browser);
}
run.finish();
