// Shared whiteboards between two copies of the real program (headless shell, each with its own
// data directory) against one fake backend, in Chromium. On a whiteboard board: a rectangle and
// a pasted image Ana draws appear in Bruno's editor, a rectangle Bruno draws and Ana's rectangle
// he moves reach Ana, and Bruno's pointer shows on Ana's. In a meeting's shared note: a
// whiteboard block Ana adds reaches Bruno through the note's document with what she draws in
// it, and an image Bruno pastes into it reaches Ana through the meeting's room files.
// Screenshots of both editors are kept in the artifacts.
// Environment (set by CTest): ZEL_DESKTOP_BIN, ZEL_FAKE_BACKEND_BIN, NODE_PATH (web/node_modules),
// ZEL_ARTIFACTS_DIR (screenshots are kept there).
import path from "node:path";
import { artifacts, mustCall, openMeeting, pastePng, screenshotPages, startPeople, stepRunner, stopAll, until, hangLimit } from "./support.mjs";

const ANA = "ana.souza@zel.app";
const BRUNO = "bruno.lima@zel.app";
// Generous: two programs, a backend and a browser share a small machine.
const ARRIVES_MS = 60000;

const run = stepRunner();
const { step } = run;

/** What the page's whiteboard says it holds: its elements, images, others' pointers and the
 * version of its drawing (equal on two pages that show the same drawing). */
async function holds(page) {
  const board = page.getByTestId("lousa");
  const number = async (name) => Number((await board.getAttribute(`data-${name}`)) ?? "0");
  return {
    elements: await number("elements"),
    images: await number("images"),
    pointers: (await board.getAttribute("data-pointers")) ?? "",
    version: (await board.getAttribute("data-version")) ?? "",
  };
}

/** Draws a rectangle by dragging across the whiteboard, from (x, y) inside it (clear of the left
 * 240 px, where the editor's style panel opens once a shape tool is picked). */
async function drawRectangle(page, x, y) {
  const box = await page.getByTestId("lousa").boundingBox();
  const before = (await holds(page)).elements;
  // A press on the canvas gives the drawing the keyboard; "r" picks the rectangle.
  await page.mouse.click(box.x + x - 40, box.y + y - 40);
  await page.keyboard.press("r");
  await page.mouse.move(box.x + x, box.y + y);
  await page.mouse.down();
  await page.mouse.move(box.x + x + 80, box.y + y + 50, { steps: 5 });
  await page.mouse.move(box.x + x + 160, box.y + y + 100, { steps: 5 });
  await page.mouse.up();
  await page.keyboard.press("Escape");
  await until("o retângulo desenhado", async () => (await holds(page)).elements === before + 1, ARRIVES_MS);
}

let pages = [];
try {
  const together = await startPeople("lousa-comp", [ANA, BRUNO]);
  pages = together.pages;
  const [ana, bruno] = pages;
  for (const person of together.people) await together.signIn(person);

  let boardId;
  await step("Ana creates a whiteboard, shares it with Bruno and both open it live", async () => {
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
    for (const page of [ana, bruno]) await page.locator('[data-testid="lousa-do-board"][data-live="true"]').waitFor({ timeout: hangLimit(ARRIVES_MS) });
  });

  await step("Ana's rectangle and image show at Bruno's, with his pointer at Ana's", async () => {
    await drawRectangle(ana, 400, 250);
    await until("o retângulo no Bruno", async () => (await holds(bruno)).elements === 1, ARRIVES_MS);
    const box = await ana.getByTestId("lousa").boundingBox();
    await ana.mouse.move(box.x + 750, box.y + 400);
    // The whiteboard takes pastes from the document.
    await pastePng(ana, { colour: "#15803d" });
    await until("a imagem na Ana", async () => (await holds(ana)).elements === 2, ARRIVES_MS);
    // The image's file comes down from the board's files.
    await until("a imagem no Bruno", async () => {
      const now = await holds(bruno);
      return now.elements === 2 && now.images === 1;
    }, ARRIVES_MS);
    const mine = await bruno.getByTestId("lousa").boundingBox();
    await bruno.mouse.move(mine.x + 400, mine.y + 300, { steps: 4 });
    await bruno.mouse.move(mine.x + 420, mine.y + 320, { steps: 4 });
    await until("o ponteiro do Bruno na Ana", async () => (await holds(ana)).pointers.includes(BRUNO), ARRIVES_MS);
  });

  await step("what Bruno draws and moves reaches Ana", async () => {
    await drawRectangle(bruno, 400, 500);
    await until("o retângulo do Bruno na Ana", async () => (await holds(ana)).elements === 3, ARRIVES_MS);
    // Bruno drags Ana's rectangle (400,250 to 560,350 in both scenes) by its left edge.
    const before = (await holds(bruno)).version;
    const box = await bruno.getByTestId("lousa").boundingBox();
    await bruno.mouse.click(box.x + 900, box.y + 700);
    await bruno.mouse.move(box.x + 400, box.y + 300);
    await bruno.mouse.down();
    await bruno.mouse.move(box.x + 460, box.y + 330, { steps: 5 });
    await bruno.mouse.move(box.x + 500, box.y + 350, { steps: 5 });
    await bruno.mouse.up();
    await until("o retângulo movido no Bruno", async () => (await holds(bruno)).version !== before, ARRIVES_MS);
    await until("o retângulo movido na Ana", async () => {
      const [mine, theirs] = [await holds(ana), await holds(bruno)];
      return mine.version === theirs.version && mine.elements === 3;
    }, ARRIVES_MS);
    await ana.screenshot({ path: path.join(artifacts, "whiteboard-board-ana.png") });
    await bruno.screenshot({ path: path.join(artifacts, "whiteboard-board-bruno.png") });
  });

  await step("in the shared note, Ana's whiteboard reaches Bruno and Bruno's image reaches Ana", async () => {
    // The same meeting on both machines: one key, so both join the same room.
    const title = `Lousa na nota ${Date.now()}`;
    const meetingKey = `lousa-e2e-${Date.now()}`;
    const ids = [];
    for (const page of [ana, bruno]) ids.push((await mustCall(page, "create_meeting", { nova: { title, meetingKey } })).id);
    for (const [page, id] of [
      [ana, ids[0]],
      [bruno, ids[1]],
    ]) {
      // (Away from the whiteboard, whose editor takes Ctrl+K for links.)
      await page.locator('[data-testid="barra-dos-modulos"] [data-modulo="meetings"]').click();
      await openMeeting(page, title, id);
      await page.getByRole("tab", { name: "Shared note" }).click();
      await page.locator('[data-testid="nota-compartilhada"][data-in-room="true"]').waitFor({ timeout: hangLimit(ARRIVES_MS) });
    }
    for (const page of [ana, bruno]) await until("os dois na nota", async () => (await page.getByTestId("chip-presenca").count()) === 2, ARRIVES_MS);
    await ana.evaluate(() => {
      const el = document.querySelector('[data-testid="nota-compartilhada"] .cm-content');
      const view = (el.cmTile ?? el.cmView).view;
      view.dispatch({ changes: { from: view.state.doc.length, insert: "Arquitetura\n```lousa\nf0e1d2c3b4\n```\n" } });
    });
    await bruno.getByTestId("bloco-de-lousa").waitFor({ timeout: hangLimit(ARRIVES_MS) });

    await ana.getByTestId("abrir-lousa").click();
    await ana.getByTestId("lousa").locator("canvas").first().waitFor();
    await drawRectangle(ana, 400, 250);
    // The picture in Bruno's block follows the note's document.
    await bruno.getByTestId("bloco-de-lousa").locator("img").waitFor({ timeout: hangLimit(ARRIVES_MS) });

    await bruno.getByTestId("abrir-lousa").click();
    await bruno.getByTestId("lousa").locator("canvas").first().waitFor();
    await until("o retângulo da Ana no Bruno", async () => (await holds(bruno)).elements === 1, ARRIVES_MS);
    const box = await bruno.getByTestId("lousa").boundingBox();
    await bruno.mouse.move(box.x + 750, box.y + 500);
    await pastePng(bruno, { colour: "#b45309" });
    await until("a imagem do Bruno na Ana", async () => {
      const now = await holds(ana);
      return now.elements === 2 && now.images === 1;
    }, ARRIVES_MS);
    await ana.screenshot({ path: path.join(artifacts, "whiteboard-shared-note-ana.png") });
    await bruno.screenshot({ path: path.join(artifacts, "whiteboard-shared-note-bruno.png") });
  });
} catch (e) {
  run.caught(e);
  await screenshotPages(pages, "whiteboard_shared-failure");
} finally {
  await stopAll();
}
run.finish();
