// A whiteboard inside a notebook note, in the real program (headless shell) against the fake
// backend, in Chromium: drawn with a rectangle, a text, a sticky note and a pasted image, saved on
// this machine with the image in the local store, described for search, and all of it back after
// the program restarts. Screenshots of the editor are kept in the artifacts (its own fonts load
// from the interface's files: the page policy allows no other).
// Environment (set by CTest): ZEL_DESKTOP_BIN, ZEL_FAKE_BACKEND_BIN, NODE_PATH (web/node_modules),
// ZEL_ARTIFACTS_DIR (screenshots are kept there).
import path from "node:path";
import { artifacts, check, launchBrowser, launchProgram, mustCall, pageIn, pastePng, startBackend, stepRunner, stopAll, until, waitSignedIn } from "./support.mjs";

const run = stepRunner();
const { step } = run;
const BOARD = "a1b2c3d4e5";

let browser;
let page;
try {
  const backendUrl = await startBackend("lousa-local");
  const first = await launchProgram("lousa-local", backendUrl);
  browser = await launchBrowser();
  const context = await browser.newContext({ locale: "en-US", viewport: { width: 1280, height: 900 } });
  const problems = [];
  const open = async (url) => {
    const p = await pageIn(context);
    // A font, script or picture the page policy refused would show here. The editor's own image
    // reduction first tries a blob: picture, which the policy refuses; it then keeps the image
    // as it came, so that refusal alone is let through.
    p.on("console", (m) => /Content Security Policy|Refused to/i.test(m.text()) && !/Loading the image 'blob:/.test(m.text()) && problems.push(m.text()));
    await p.goto(url);
    await waitSignedIn(p);
    return p;
  };
  page = await open(first.url);

  const whiteboard = () => page.getByTestId("lousa");
  const count = async (attr) => Number((await whiteboard().getAttribute(`data-${attr}`)) ?? "0");
  const stored = async () => JSON.parse((await mustCall(page, "whiteboard_get", { id: BOARD })) ?? "[]");
  let noteId;

  await step("a notebook note gets a whiteboard block", async () => {
    await page.getByTestId("barra-dos-modulos").getByRole("button", { name: "Notes" }).click();
    await page.getByTestId("inicio-das-notas").waitFor();
    await page.locator('[data-area="notes"]').getByTestId("coluna-novo").click();
    const notePage = page.getByTestId("pagina-da-nota");
    await notePage.locator(".cm-content").waitFor();
    noteId = await notePage.getAttribute("data-note-id");
    await page.evaluate((board) => {
      const el = document.querySelector('[data-testid="pagina-da-nota"] .cm-content');
      const view = (el.cmTile ?? el.cmView).view;
      view.dispatch({ changes: { from: 0, insert: "Fluxo do pedido\n```lousa\n" + board + "\n```\n" } });
    }, BOARD);
    await notePage.getByTestId("bloco-de-lousa").getByText("Empty whiteboard — click to draw").waitFor();
  });

  await step("draws a rectangle, a text, a sticky note and pastes an image", async () => {
    await page.getByTestId("abrir-lousa").click();
    await page.getByTestId("janela-da-lousa").getByRole("heading", { name: "Whiteboard" }).waitFor();
    await whiteboard().locator("canvas").first().waitFor();
    const canvas = await whiteboard().boundingBox();
    const at = (x, y) => [canvas.x + x, canvas.y + y];

    await page.getByTestId("toolbar-rectangle").click({ force: true });
    await page.mouse.move(...at(300, 200));
    await page.mouse.down();
    await page.mouse.move(...at(420, 260), { steps: 5 });
    await page.mouse.move(...at(520, 300), { steps: 5 });
    await page.mouse.up();
    await until("o retângulo", async () => (await count("elements")) === 1, 10000);

    await page.keyboard.press("Escape");
    await page.getByTestId("toolbar-text").click({ force: true });
    await page.mouse.click(...at(300, 420));
    await whiteboard().locator("textarea").waitFor();
    await page.keyboard.type("Pinguim azul");
    await page.keyboard.press("Escape");
    await until("o texto", async () => (await count("elements")) === 2, 10000);

    await page.keyboard.press("n");
    await page.mouse.click(...at(750, 300));
    await until("o post-it", async () => (await count("elements")) === 3, 10000);

    await page.mouse.move(...at(800, 550));
    // Larger than the editor keeps: it reduces it (under the page policy) before it goes in.
    await pastePng(page, { width: 2400, height: 1500, colour: "#1d4ed8", inset: { x: 300, y: 300, width: 900, height: 500, colour: "#fde68a" } });
    await until("a imagem", async () => (await count("elements")) === 4 && (await count("images")) === 1, 15000);
    await page.screenshot({ path: path.join(artifacts, "whiteboard-local-chromium.png") });
  });

  await step("the drawing and the image are kept on this machine", async () => {
    const elements = await until("o desenho guardado", async () => {
      const els = await stored();
      return els.length === 4 ? els : null;
    }, 10000);
    const sticky = elements.find((e) => e.customData?.postit === true);
    check(sticky && sticky.width === 200 && sticky.backgroundColor === "#fff9b1" && sticky.strokeColor === "transparent", JSON.stringify(sticky));
    const image = elements.find((e) => e.type === "image");
    check(/^[0-9a-f]{32}$/.test(image?.fileId ?? ""), `fileId: ${image?.fileId}`);
    await until("a imagem guardada", async () => (await mustCall(page, "whiteboard_file_list", { id: BOARD })).includes(image.fileId), 10000);
  });

  await step("on closing, the whiteboard's snapshot joins the notebook's search", async () => {
    await page.getByTestId("fechar-lousa").click();
    await page.getByTestId("janela-da-lousa").waitFor({ state: "detached" });
    const hits = await until("a lousa na busca", async () => {
      const found = await mustCall(page, "notebook_search", { text: "Pinguim" });
      return found.some((h) => h.id === noteId) ? found : null;
    }, 15000);
    check(hits.find((h) => h.id === noteId).trecho.includes("Pinguim"), JSON.stringify(hits));
    await page.getByTestId("bloco-de-lousa").locator("img").waitFor();
    check(problems.length === 0, `a política da página recusou: ${problems.join(" | ")}`);
  });

  await page.close();
  first.child.kill("SIGTERM");
  await until("o programa terminar", () => first.child.exitCode !== null || first.child.signalCode !== null);
  const second = await launchProgram("lousa-local", backendUrl, {}, undefined, first.dataHome);
  page = await open(second.url);

  await step("after a restart, the drawing and the image come back", async () => {
    await page.getByTestId("barra-dos-modulos").getByRole("button", { name: "Notes" }).click();
    await page.locator(`[data-area="notes"] [data-testid="item"][data-id="${noteId}"]`).click();
    await page.getByTestId("bloco-de-lousa").locator("img").waitFor();
    await page.getByTestId("abrir-lousa").click();
    await until("os quatro elementos e a imagem", async () => (await count("elements")) === 4 && (await count("images")) === 1, 15000);
    await page.screenshot({ path: path.join(artifacts, "whiteboard-local-restarted.png") });
  });
} catch (e) {
  run.caught(e);
  await page?.screenshot({ path: path.join(artifacts, "whiteboard-local-failure.png") }).catch(() => undefined);
} finally {
  await stopAll(browser);
}
run.finish();
