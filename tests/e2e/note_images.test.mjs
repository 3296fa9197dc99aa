// Images in a notebook note, in the real program (headless shell) against the fake backend, in
// Chromium: a PNG pasted from the clipboard shows its marker and then the image; three images
// dropped at once land on three lines in drop order; an 11 MB GIF shows the "too large" marker
// and a 4000-pixel-wide JPEG is stored 1920 pixels wide; an image line taken out and put back
// with Ctrl+Z keeps its file, and image lines taken out are deleted from the local store when the
// note is left.
// Environment (set by CTest): ZEL_DESKTOP_BIN, ZEL_FAKE_BACKEND_BIN, NODE_PATH (web/node_modules),
// ZEL_ARTIFACTS_DIR (screenshots are kept there).
import path from "node:path";
import { artifacts, check, freshPage, launchBrowser, mustCall, pastePng, startApp, stepRunner, stopAll, until, waitSignedIn } from "./support.mjs";

const run = stepRunner();
const { step } = run;

let browser;
let page;
try {
  const { appUrl } = await startApp("note-images");
  browser = await launchBrowser();
  page = await freshPage(browser, { viewport: { width: 1280, height: 900 } });

  const notePage = page.getByTestId("pagina-da-nota");
  const content = notePage.locator(".cm-content");
  const docText = () =>
    page.evaluate(() => {
      const el = document.querySelector('[data-testid="pagina-da-nota"] .cm-content');
      return (el.cmTile ?? el.cmView).view.state.doc.toString();
    });
  const imageIds = async () => [...(await docText()).matchAll(/\(zel-img:([A-Za-z0-9_-]+)\)/g)].map((m) => m[1]);
  let noteId;
  let owner;
  const stored = () => mustCall(page, "whiteboard_file_list", { id: owner });

  /** Leaves the note for a new one: the editor closes and cleans up. */
  const leave = async () => {
    await page.locator('[data-area="notes"]').getByTestId("coluna-novo").click();
    await page.locator(`[data-testid="pagina-da-nota"]:not([data-note-id="${noteId}"]) .cm-content`).waitFor();
  };

  await step("opens a new notebook note", async () => {
    await page.goto(appUrl);
    await waitSignedIn(page);
    await page.getByTestId("barra-dos-modulos").getByRole("button", { name: "Notes" }).click();
    await page.getByTestId("inicio-das-notas").waitFor();
    await page.locator('[data-area="notes"]').getByTestId("coluna-novo").click();
    await notePage.waitFor();
    noteId = await notePage.getAttribute("data-note-id");
    owner = `nota:notebook:${noteId}`;
    await content.click();
    await page.keyboard.type("Tela do erro:");
  });

  await step("pastes a PNG: the upload notice, then the image", async () => {
    // The upload is held back until the marker has been seen.
    await pastePng(page, {
      width: 320,
      height: 200,
      colour: "#c9401c",
      inset: { x: 40, y: 40, width: 120, height: 60, colour: "#fff" },
      selector: '[data-testid="pagina-da-nota"] .cm-content',
    });
    await until("o aviso ou a imagem", async () => (await page.getByTestId("imagem-enviando").count()) > 0 || (await imageIds()).length === 1, 10000);
    await notePage.getByTestId("imagem-da-nota").locator("img").waitFor();
    const text = await docText();
    check(/^Tela do erro:\n!\[print-\d{4}-\d\d-\d\d-\d{4}\.png\]\(zel-img:[0-9a-f]{32}\)\n$/.test(text), `texto: ${JSON.stringify(text)}`);
    check((await stored()).length === 1, "a imagem não foi guardada");
    await page.screenshot({ path: path.join(artifacts, "note-image-pasted.png") });
  });

  await step("drops three images: three lines in the order they came", async () => {
    const before = (await imageIds()).length;
    await page.evaluate(async () => {
      const shot = async (name, colour) => {
        const canvas = document.createElement("canvas");
        canvas.width = 60;
        canvas.height = 40;
        const g = canvas.getContext("2d");
        g.fillStyle = colour;
        g.fillRect(0, 0, 60, 40);
        const blob = await new Promise((resolve) => canvas.toBlob(resolve, "image/png"));
        return new File([blob], name, { type: "image/png" });
      };
      const data = new DataTransfer();
      for (const [name, colour] of [["um.png", "#15803d"], ["dois.png", "#1d4ed8"], ["tres.png", "#b45309"]]) data.items.add(await shot(name, colour));
      const target = document.querySelector('[data-testid="pagina-da-nota"] .cm-content');
      const box = target.getBoundingClientRect();
      const at = { clientX: box.left + 20, clientY: box.bottom - 5, dataTransfer: data, bubbles: true, cancelable: true };
      target.dispatchEvent(new DragEvent("dragenter", at));
      target.dispatchEvent(new DragEvent("dragover", at));
      target.dispatchEvent(new DragEvent("drop", at));
    });
    await until("as três imagens no texto", async () => (await imageIds()).length === before + 3, 15000);
    const names = [...(await docText()).matchAll(/^!\[([^\]]*)\]\(zel-img:/gm)].map((m) => m[1]);
    check(JSON.stringify(names.slice(-3)) === JSON.stringify(["um.png", "dois.png", "tres.png"]), `ordem: ${names}`);
    await until("as imagens desenhadas", async () => (await notePage.locator('[data-testid="imagem-da-nota"] img').count()) === before + 3, 10000);
  });

  await step("an 11 MB GIF is too large; a 4000-pixel JPEG ends up at 1920", async () => {
    const before = (await imageIds()).length;
    await page.evaluate(async () => {
      const target = document.querySelector('[data-testid="pagina-da-nota"] .cm-content');
      const drop = (file) => {
        const data = new DataTransfer();
        data.items.add(file);
        const box = target.getBoundingClientRect();
        target.dispatchEvent(new DragEvent("drop", { clientX: box.left + 20, clientY: box.bottom - 5, dataTransfer: data, bubbles: true, cancelable: true }));
      };
      const gif = new Uint8Array(11 * 1000 * 1000);
      gif.set([0x47, 0x49, 0x46, 0x38, 0x39, 0x61]);
      drop(new File([gif], "grande.gif", { type: "image/gif" }));
      const canvas = document.createElement("canvas");
      canvas.width = 4000;
      canvas.height = 300;
      const g = canvas.getContext("2d");
      const grad = g.createLinearGradient(0, 0, 4000, 0);
      grad.addColorStop(0, "#f7941e");
      grad.addColorStop(1, "#f4354a");
      g.fillStyle = grad;
      g.fillRect(0, 0, 4000, 300);
      const blob = await new Promise((resolve) => canvas.toBlob(resolve, "image/jpeg", 0.9));
      drop(new File([blob], "largo.jpg", { type: "image/jpeg" }));
    });
    await page.getByTestId("imagem-falhou").filter({ hasText: "The image is over 10 MB." }).waitFor();
    await until("o JPEG no texto", async () => (await imageIds()).length === before + 1, 15000);
    const id = (await imageIds()).at(-1);
    const file = await mustCall(page, "whiteboard_file_get", { id: owner, fileId: id });
    const width = await page.evaluate(async (src) => {
      const img = new Image();
      img.src = src;
      await img.decode();
      return img.naturalWidth;
    }, file.dataUrl);
    check(width === 1920, `largura guardada: ${width}`);
  });

  await step("removing an image and undoing before leaving keeps it", async () => {
    const all = await imageIds();
    const last = notePage.getByTestId("imagem-da-nota").last();
    await last.hover();
    await last.getByTestId("tirar-imagem").click();
    await until("a linha tirada", async () => (await imageIds()).length === all.length - 1, 5000);
    await content.locator(".cm-line").first().click();
    await page.keyboard.press("Control+z");
    await until("a linha de volta", async () => JSON.stringify(await imageIds()) === JSON.stringify(all), 5000);
    await leave();
    await until("nada apagado", async () => (await stored()).length === all.length, 5000);
  });

  await step("removing the images and leaving deletes the files", async () => {
    await page.locator(`[data-area="notes"] [data-testid="item"][data-id="${noteId}"]`).click();
    await page.locator(`[data-testid="pagina-da-nota"][data-note-id="${noteId}"] .cm-content`).waitFor();
    const all = await imageIds();
    for (let n = all.length; n > 0; n--) {
      const image = notePage.getByTestId("imagem-da-nota").first();
      await image.hover();
      await image.getByTestId("tirar-imagem").click();
      await until("a linha tirada", async () => (await imageIds()).length === n - 1, 5000);
    }
    await leave();
    await until("os arquivos apagados", async () => (await stored()).length === 0, 10000);
  });
} catch (e) {
  run.caught(e);
  await page?.screenshot({ path: path.join(artifacts, "note-images-failure.png") }).catch(() => undefined);
} finally {
  await stopAll(browser);
}
run.finish();
