// Notes proposed by chat answers, in the real program (headless shell) against the fake backend,
// in Chromium: an answer that proposes a note in a folder that does not exist yet shows a card
// that says so; creating it makes the folder and the note, which opens from the card and shows in
// the notes module; undoing deletes it. An answer that rewrites an existing note shows the line
// diff and applies; after the note is edited, undoing asks first. Card states outlive a reload.
// Environment (set by CTest): ZEL_DESKTOP_BIN, ZEL_FAKE_BACKEND_BIN, NODE_PATH (web/node_modules),
// ZEL_ARTIFACTS_DIR (screenshots are kept there).
import path from "node:path";
import { artifacts, check, fakeControls, freshPage, launchBrowser, mustCall, startApp, stepRunner, stopAll, until, waitSignedIn } from "./support.mjs";

const run = stepRunner();
const { step } = run;

let browser;
let page;
try {
  const { appUrl, backendUrl } = await startApp("note-proposals");
  const fake = fakeControls(backendUrl);
  browser = await launchBrowser();
  page = await freshPage(browser, { viewport: { width: 1280, height: 900 } });

  const rail = (name) => page.getByTestId("barra-dos-modulos").getByRole("button", { name });
  const answers = page.getByTestId("mensagem-do-assistente");
  const card = () => answers.last().getByTestId("proposta");
  const noteTitled = async (title) => (await mustCall(page, "notebook_tree")).notes.find((n) => n.title === title);
  async function ask(text, answersBefore) {
    await page.getByTestId("texto-do-chat").fill(text);
    await page.getByTestId("enviar").click();
    await until("a resposta guardada", async () => (await answers.count()) > answersBefore, 20000);
  }
  let projectsFolder;
  let createdId;
  let planId;

  await step("asks the chat for a note: the card shows the new folder", async () => {
    await page.goto(appUrl);
    await waitSignedIn(page);
    projectsFolder = await mustCall(page, "notebook_create_folder", { parentId: null, name: "Projetos" });
    await rail("Chat").click();
    await page.getByTestId("inicio-do-chat").waitFor();
    await ask("Escreva as decisões numa anotação", 0);
    await card().waitFor();
    check((await card().getByTestId("proposta-titulo").textContent()) === "Resumo da conversa", "o título do cartão");
    const folderLine = card().getByTestId("proposta-pasta");
    await until("a pasta nova", async () => (await folderLine.textContent()) === "in Projetos › Portal · new folder", 10000);
    await card().getByRole("button", { name: "Show the text" }).click();
    await card().getByTestId("proposta-texto").getByText("Escreva as decisões numa anotação").waitFor();
    await page.screenshot({ path: path.join(artifacts, "note-proposal-create.png") });
  });

  await step("creates: the folder and the note show up, with the text, and the note opens from the card", async () => {
    await card().getByRole("button", { name: "Create", exact: true }).click();
    await card().getByTestId("proposta-aplicada").getByText("Created").waitFor();
    const tree = await mustCall(page, "notebook_tree");
    const portal = tree.folders.find((f) => f.name === "Portal");
    check(portal?.parentId === projectsFolder, `a pasta Portal: ${JSON.stringify(tree.folders)}`);
    const note = tree.notes.find((n) => n.title === "Resumo da conversa");
    check(note?.folderId === portal.id, `a anotação: ${JSON.stringify(tree.notes)}`);
    createdId = note.id;
    check((await mustCall(page, "notebook_get", { id: createdId })).body.includes("- Escreva as decisões numa anotação"), "o texto da anotação");
    check((await card().getByTestId("proposta-pasta").textContent()) === "in Projetos › Portal", "a pasta já existe");

    await card().getByRole("button", { name: "Open" }).click();
    const notePage = page.locator(`[data-testid="pagina-da-nota"][data-note-id="${createdId}"]`);
    await notePage.waitFor();
    await notePage.locator(".cm-content", { hasText: "Escreva as decisões numa anotação" }).waitFor();
    await page.locator('[data-area="notes"]').getByTestId("item").filter({ hasText: "Resumo da conversa" }).waitFor();
  });

  await step("undoes: the note leaves the notebook and the card offers Create again", async () => {
    await rail("Chat").click();
    await card().getByRole("button", { name: "Undo" }).click();
    await card().getByRole("button", { name: "Create", exact: true }).waitFor();
    await until("a anotação apagada", async () => !(await noteTitled("Resumo da conversa")), 10000);
  });

  await step("a proposal that rewrites a note shows the diff and applies", async () => {
    planId = await mustCall(page, "notebook_create_note", { folderId: null, title: "Plano" });
    await mustCall(page, "notebook_save_body", { id: planId, body: "linha 1\nlinha 2\nlinha 3" });
    await fake("POST", "/__fake/chat/proposal", {
      acao: "atualizar",
      id: planId,
      titulo: "Plano revisto",
      pasta: "",
      content: "linha 1\nlinha DOIS\nlinha 3",
    });
    await ask("Revise o plano", 1);
    const diff = card().getByTestId("proposta-diff");
    await diff.waitFor();
    const lines = await diff.locator("[data-line]").allTextContents();
    check(JSON.stringify(lines) === JSON.stringify(["  linha 1", "− linha 2", "+ linha DOIS", "  linha 3"]), `o diff: ${JSON.stringify(lines)}`);
    await card().getByText("Currently named «Plano»").waitFor();
    await page.screenshot({ path: path.join(artifacts, "note-proposal-update.png") });
    await card().getByRole("button", { name: "Apply" }).click();
    await card().getByTestId("proposta-aplicada").getByText("Updated").waitFor();
    const note = await mustCall(page, "notebook_get", { id: planId });
    check(note.title === "Plano revisto" && note.body === "linha 1\nlinha DOIS\nlinha 3", `a anotação: ${JSON.stringify(note)}`);
  });

  await step("the cards' states stay after a reload", async () => {
    await page.reload();
    await waitSignedIn(page);
    await rail("Chat").click();
    await page.locator('[data-area="chat"]').getByTestId("item").first().click();
    await card().getByTestId("proposta-aplicada").getByText("Updated").waitFor();
    await answers.first().getByTestId("proposta").getByRole("button", { name: "Create", exact: true }).waitFor();
  });

  await step("after the note is edited, undoing asks first", async () => {
    await card().getByRole("button", { name: "Open" }).click();
    const notePage = page.locator(`[data-testid="pagina-da-nota"][data-note-id="${planId}"]`);
    await notePage.waitFor();
    await notePage.locator(".cm-content").click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type("\nminha linha");
    await until("a edição gravada", async () => (await mustCall(page, "notebook_get", { id: planId })).body.endsWith("minha linha"), 10000);
    await rail("Chat").click();
    await card().getByRole("button", { name: "Undo" }).click();
    const question = page.getByRole("dialog");
    await question.getByText("The note changed since it was applied").waitFor();
    await page.screenshot({ path: path.join(artifacts, "note-proposal-undo-question.png") });
    await question.getByRole("button", { name: "Keep it" }).click();
    await question.waitFor({ state: "detached" });
    const note = await mustCall(page, "notebook_get", { id: planId });
    check(note.title === "Plano revisto" && note.body.endsWith("minha linha"), `a anotação mudou: ${JSON.stringify(note)}`);
    await card().getByTestId("proposta-aplicada").waitFor();
  });
} catch (e) {
  run.caught(e);
  await page?.screenshot({ path: path.join(artifacts, "note-proposals-failure.png") }).catch(() => undefined);
} finally {
  await stopAll(browser);
}
run.finish();
