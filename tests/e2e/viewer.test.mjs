// The document viewer's modal in the real program's headless shell, driven by Chromium. There a
// viewer window is only a record: what is checked is the modal's exchange with the commands.
// A link to a PDF opens the modal and a viewer over its body; resizing the window moves it;
// a second document replaces the first (whose closing the page ignores); closing the modal
// closes the viewer; Esc closes the modal; a failure offers the browser; other links go to the
// system's opener (the test browser, which records what it is given).
// Environment (set by CTest): ZEL_DESKTOP_BIN, ZEL_FAKE_BACKEND_BIN, NODE_PATH (web/node_modules),
// ZEL_ARTIFACTS_DIR (screenshots are kept there).
import path from "node:path";
import { artifacts, callCore, check, heardFrame, keepFrames, launchBrowser, pageIn, sentFrames, startApp, stepRunner, stopAll, until, waitSignedIn } from "./support.mjs";

const run = stepRunner();
const { step } = run;

let browser;
let page;
try {
  const { appUrl } = await startApp("viewer");
  browser = await launchBrowser();
  const context = await browser.newContext({ locale: "en-US", viewport: { width: 1200, height: 800 } });
  // Every frame the page sends to the core, and every answer, are kept.
  await keepFrames(context);
  page = await pageIn(context);
  const sent = (cmd) => sentFrames(page, cmd);
  const answerTo = (id) => heardFrame(page, id);
  const clickLink = (url) =>
    page.evaluate((url) => {
      const a = document.createElement("a");
      a.href = url;
      a.textContent = "link";
      document.body.appendChild(a);
      a.click();
      a.remove();
    }, url);
  const modal = page.getByTestId("visualizador");

  await step("signs in", async () => {
    await page.goto(appUrl);
    await waitSignedIn(page);
  });

  let first;
  await step("a PDF opens the modal and the viewer over its body", async () => {
    await clickLink("https://docs.velmora.com/pasta/Relat%C3%B3rio.pdf");
    await modal.waitFor();
    check((await modal.textContent()).includes("Relatório.pdf"), "o nome do arquivo no cabeçalho");
    check((await modal.textContent()).includes("docs.velmora.com"), "o host no cabeçalho");
    const opened = await until("viewer_open", async () => (await sent("viewer_open"))[0]);
    const body = await page.getByTestId("visualizador-corpo").boundingBox();
    const area = opened.args.area;
    check(opened.args.url === "https://docs.velmora.com/pasta/Relat%C3%B3rio.pdf", `url ${opened.args.url}`);
    check(
      Math.abs(area.x - body.x) < 1 && Math.abs(area.y - body.y) < 1 && Math.abs(area.width - body.width) < 1,
      `área ${JSON.stringify(area)} sobre ${JSON.stringify(body)}`,
    );
    check(area.x >= 24 && area.x <= 26, `o modal fica a 24 px da janela: ${area.x}`);
    first = (await until("o número do visualizador", () => answerTo(opened.id))).ok;
    check(first === 1, `primeiro visualizador ${first}`);
    await page.screenshot({ path: path.join(artifacts, "viewer-modal.png") });
  });

  await step("resizing the window moves the viewer", async () => {
    await page.setViewportSize({ width: 1000, height: 700 });
    const moved = await until("viewer_move", async () => (await sent("viewer_move")).at(-1));
    const body = await page.getByTestId("visualizador-corpo").boundingBox();
    check(Math.abs(moved.args.area.width - body.width) < 1, `largura ${moved.args.area.width} x ${body.width}`);
    check(Math.abs(moved.args.area.height - body.height) < 1, `altura ${moved.args.area.height} x ${body.height}`);
  });

  await step("another document takes the first one's place", async () => {
    await clickLink("https://velmora.sharepoint.com/sites/x/Plano.docx");
    await until("o segundo viewer_open", async () => (await sent("viewer_open")).length === 2);
    const second = (await sent("viewer_open"))[1];
    check(second.args.url === "https://velmora.sharepoint.com/sites/x/Plano.docx?web=1", `url ${second.args.url}`);
    await until("o modal do segundo", async () => (await modal.textContent()).includes("Plano.docx"));
    // The first modal closed its viewer when it went away.
    await until("o primeiro fechado", async () => (await sent("viewer_close")).some((f) => f.args.id === first));
    await until("o número do segundo", async () => (await answerTo(second.id))?.ok === 2);
  });

  await step("closing the modal closes the viewer", async () => {
    await modal.getByRole("button", { name: "Close" }).click();
    await modal.waitFor({ state: "detached" });
    await until("viewer_close do segundo", async () => (await sent("viewer_close")).some((f) => f.args.id === 2));
  });

  await step("Esc in the modal closes it", async () => {
    await clickLink("https://velmora.com/planta.png");
    await modal.waitFor();
    await until("o terceiro aberto", async () => (await sent("viewer_open")).length === 3);
    const third = (await sent("viewer_open"))[2];
    await until("o número do terceiro", async () => (await answerTo(third.id))?.ok === 3);
    await page.keyboard.press("Escape");
    await modal.waitFor({ state: "detached" });
    await until("viewer_close do terceiro", async () => (await sent("viewer_close")).some((f) => f.args.id === 3));
  });

  await step("a plain page and an e-mail go to the browser", async () => {
    await clickLink("https://velmora.com/pagina");
    await clickLink("mailto:ana@velmora.com");
    await until("open_link", async () => (await sent("open_link")).length === 2);
    const urls = (await sent("open_link")).map((f) => f.args.url);
    check(urls[0] === "https://velmora.com/pagina" && urls[1] === "mailto:ana@velmora.com", `abertos ${urls}`);
    check((await modal.count()) === 0, "nenhum modal para links do navegador");
    check(new URL(page.url()).pathname === "/", `a página não saiu do lugar: ${page.url()}`);
  });

  await step("the core refuses an address the viewer does not open", async () => {
    // The page would never send it; the core refuses it all the same.
    const refused = await callCore(page, "viewer_open", {
      url: "http://docs.velmora.com/a.pdf",
      area: { x: 0, y: 0, width: 10, height: 10 },
    });
    check(refused.err === "parametro_invalido", `recusa ${JSON.stringify(refused)}`);
  });

} catch (e) {
  run.caught(e);
  await page?.screenshot({ path: path.join(artifacts, "viewer-failure.png") }).catch(() => undefined);
} finally {
  await stopAll(browser);
}
run.finish();
