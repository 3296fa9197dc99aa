// The notebook in the real program (headless shell) against the fake backend, in Chromium: the
// notes module from the rail, a folder and a note made from the column, the note's title and
// text saved, the note dragged into the folder (HTML drag and drop with the tree's own data
// type), a body word found typed without its accent, a meeting's private note opened from
// "From meetings", and the folder deleted after its confirmation.
// Environment (set by CTest): ZEL_DESKTOP_BIN, ZEL_FAKE_BACKEND_BIN, NODE_PATH (web/node_modules),
// ZEL_ARTIFACTS_DIR (screenshots are kept there).
import path from "node:path";
import { artifacts, check, freshPage, launchBrowser, mustCall, startApp, stepRunner, stopAll, until, waitSignedIn } from "./support.mjs";

const run = stepRunner();
const { step } = run;

let browser;
let page;
try {
  const { appUrl } = await startApp("notebook");
  browser = await launchBrowser();
  page = await freshPage(browser, { viewport: { width: 1280, height: 900 } });

  const column = page.locator('[data-area="notes"]');
  const folderRow = (name) => column.getByTestId("pasta").filter({ hasText: name });
  const noteRow = (title) => column.getByTestId("item").filter({ hasText: title });
  let noteId;
  let folderId;

  await step("opens the notes module from the rail", async () => {
    await page.goto(appUrl);
    await waitSignedIn(page);
    await page.getByTestId("barra-dos-modulos").getByRole("button", { name: "Notes" }).click();
    await page.getByTestId("inicio-das-notas").waitFor();
    await page.getByTestId("notas-vazias").waitFor();
  });

  await step("creates a folder from the column", async () => {
    await column.getByTestId("coluna-nova-pasta").click();
    await column.getByTestId("campo-de-nome").fill("Projetos");
    await page.keyboard.press("Enter");
    await folderRow("Projetos").waitFor();
    folderId = await folderRow("Projetos").getAttribute("data-id");
  });

  await step("creates a note, gives it a title and writes; everything is stored", async () => {
    await column.getByTestId("coluna-novo").click();
    const page_ = page.getByTestId("pagina-da-nota");
    await page_.waitFor();
    noteId = await page_.getAttribute("data-note-id");
    await until("o foco no título", () => page.evaluate(() => document.activeElement?.getAttribute("data-testid") === "titulo-da-nota"), 10000);
    await page.keyboard.type("Plano de março");
    await page.keyboard.press("Enter");
    await page.keyboard.type("Rever o orçamento com a equipe");
    await until(
      "a nota gravada",
      async () => {
        const n = await mustCall(page, "notebook_get", { id: noteId });
        return n.title === "Plano de março" && n.body === "Rever o orçamento com a equipe";
      },
      10000,
    );
    await noteRow("Plano de março").waitFor();
  });

  await step("drags the note into the folder", async () => {
    await noteRow("Plano de março").dragTo(folderRow("Projetos"));
    await until("a nota na pasta", async () => (await mustCall(page, "notebook_get", { id: noteId })).folderId === folderId, 10000);
    // The open note's folder opens, and the breadcrumb follows the move.
    await page.getByTestId("migalhas").getByText("Projetos").waitFor();
    await page.screenshot({ path: path.join(artifacts, "notebook-column.png") });
  });

  await step("searches a word of the text without its accent and opens the result", async () => {
    await column.getByTestId("busca-da-coluna").fill("orcamento");
    const hit = column.locator(`[data-testid="resultado"][data-id="${noteId}"]`);
    await hit.locator("mark", { hasText: "orçamento" }).waitFor();
    await page.screenshot({ path: path.join(artifacts, "notebook-search.png") });
    await hit.click();
    await page.locator(`[data-testid="pagina-da-nota"][data-note-id="${noteId}"]`).waitFor();
    await page.keyboard.press("Escape");
  });

  await step("opens a meeting's private note from the meetings' block", async () => {
    const meeting = await mustCall(page, "create_meeting", { nova: { title: "Reunião do caderno" } });
    await mustCall(page, "update_meeting", { id: meeting.id, notes: "Pauta da reunião" });
    await column.getByTestId("busca-da-coluna").fill("");
    const group = column.getByTestId("grupo-de-reuniao").filter({ hasText: "Private" });
    // Saving a note sends no "meetings:changed"; the list is read again when the window gains the focus.
    await until(
      "o grupo das privadas",
      async () => {
        await page.evaluate(() => window.dispatchEvent(new Event("focus")));
        return group.isVisible();
      },
      15000,
    );
    await group.click();
    await column.locator(`[data-testid="nota-de-reuniao"][data-id="privada:${meeting.id}"]`).click();
    const notePage = page.getByTestId("pagina-nota-de-reuniao");
    await notePage.waitFor();
    await notePage.locator(".cm-content", { hasText: "Pauta da reunião" }).waitFor();
  });

  await step("deletes the folder after the confirmation", async () => {
    await folderRow("Projetos").hover();
    await folderRow("Projetos").getByTestId("mais-da-pasta").click();
    await page.getByRole("menuitem", { name: "Delete" }).click();
    const dialog = page.getByRole("dialog");
    check((await dialog.textContent()).includes("The note inside goes with it"), "a confirmação não conta a nota");
    await dialog.getByRole("button", { name: "Delete" }).click();
    await folderRow("Projetos").waitFor({ state: "detached" });
    const tree = await mustCall(page, "notebook_tree");
    check(tree.folders.length === 0 && tree.notes.length === 0, `sobrou: ${JSON.stringify(tree)}`);
  });
} catch (e) {
  run.caught(e);
  await page?.screenshot({ path: path.join(artifacts, "notebook-failure.png") }).catch(() => undefined);
} finally {
  await stopAll(browser);
}
run.finish();
