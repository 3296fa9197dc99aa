// The Boards module in the real program (headless shell) against the standalone fake, in
// Chromium: Ana makes a folder and a kanban inside it, renames the board, drags it to another
// folder and moves it back by keyboard, deletes the folder (the board moves up; the
// confirmation says no board is deleted) and shares the board with Bruno, whose own program
// then lists it; a mention added on the fake shows in "For me" with its badge until "Mark All
// as Read"; a notice whose board was deleted opens the board page with the server's text.
// Environment (set by CTest): ZEL_DESKTOP_BIN, ZEL_FAKE_BACKEND_BIN, NODE_PATH (web/node_modules),
// ZEL_ARTIFACTS_DIR (screenshots are kept there).
import path from "node:path";
import { artifacts, check, mustCall, screenshotPages, startPeople, stepRunner, stopAll, until } from "./support.mjs";

const run = stepRunner();
const { step } = run;
const BRUNO = "bruno.lima@zel.app";

let pages = [];
try {
  const together = await startPeople("boards-module", ["ana.souza@zel.app", BRUNO]);
  const { fake, signIn } = together;
  pages = together.pages;
  const [ana, bruno] = pages;
  const column = ana.locator('[data-area="boards"]');
  const folderRow = (name) => column.getByTestId("pasta").filter({ hasText: name });
  const boardRow = (title) => column.getByTestId("item").filter({ hasText: title });
  const placeOf = async (boardId) => (await mustCall(ana, "board_folders")).places.find((p) => p.boardId === boardId)?.folderId ?? null;
  const newFolder = async (name) => {
    await column.getByTestId("coluna-nova-pasta").click();
    await column.getByTestId("campo-de-nome").fill(name);
    await ana.keyboard.press("Enter");
    await folderRow(name).waitFor();
    return folderRow(name).getAttribute("data-id");
  };
  let boardId;
  let projectsFolder;
  let clientsFolder;

  await step("Ana opens Boards and sees the server's boards", async () => {
    await signIn(together.people[0]);
    await ana.locator('[data-testid="barra-dos-modulos"] [data-modulo="boards"]').click();
    await ana.getByTestId("inicio-dos-boards").waitFor();
    await boardRow("Lançamento do portal").waitFor();
    await boardRow("Roadmap 2026").waitFor();
  });

  await step("creates two folders and a kanban inside one of them", async () => {
    projectsFolder = await newFolder("Projetos");
    clientsFolder = await newFolder("Clientes");
    await folderRow("Projetos").hover();
    await folderRow("Projetos").getByRole("button", { name: "New board here" }).click();
    await ana.getByRole("menuitem", { name: "New Kanban" }).click();
    const boardPage = ana.getByTestId("pagina-do-board");
    await boardPage.waitFor();
    boardId = await boardPage.getAttribute("data-id");
    await until("o board na pasta", async () => (await placeOf(boardId)) === projectsFolder, 10000);
    // A new board opens with its title selected: typing replaces it.
    await until("o título selecionado", () => ana.evaluate(() => document.activeElement?.getAttribute("data-testid") === "titulo-do-board"), 10000);
    await ana.keyboard.type("Quadro de testes");
    await ana.keyboard.press("Enter");
    await boardRow("Quadro de testes").waitFor();
  });

  await step("drags the board to another folder and back with the keyboard", async () => {
    await boardRow("Quadro de testes").dragTo(folderRow("Clientes"));
    await until("o board em Clientes", async () => (await placeOf(boardId)) === clientsFolder, 10000);
    await boardRow("Quadro de testes").hover();
    await boardRow("Quadro de testes").getByTestId("mais-do-item").focus();
    await ana.keyboard.press("Enter");
    await ana.getByRole("menuitem", { name: "Move to…" }).waitFor();
    await ana.keyboard.press("ArrowDown");
    await ana.getByRole("menuitem", { name: "Move to…" }).focus();
    await ana.keyboard.press("Enter");
    await ana.getByTestId("mover-para").waitFor();
    await ana.keyboard.type("proj");
    await ana.keyboard.press("Enter");
    await until("o board de volta em Projetos", async () => (await placeOf(boardId)) === projectsFolder, 10000);
  });

  await step("deletes the folder: the board moves up and the confirmation says no board is deleted", async () => {
    await folderRow("Projetos").hover();
    await folderRow("Projetos").getByTestId("mais-da-pasta").click();
    await ana.getByRole("menuitem", { name: "Delete" }).click();
    const dialog = ana.getByRole("dialog");
    await dialog.getByText("No board is deleted", { exact: false }).waitFor();
    await ana.screenshot({ path: path.join(artifacts, "boards-delete-folder.png") });
    await dialog.getByRole("button", { name: "Delete" }).click();
    await until("a pasta apagada", async () => !(await mustCall(ana, "board_folders")).folders.some((f) => f.id === projectsFolder), 10000);
    check((await placeOf(boardId)) === null, "o board ficou fora das pastas");
    await boardRow("Quadro de testes").waitFor();
  });

  await step("shares with Bruno, who sees the board in his program", async () => {
    await ana.getByTestId("compartilhar").click();
    await ana.getByTestId("email-novo").fill(BRUNO);
    await ana.getByTestId("adicionar-membro").click();
    await ana.locator(`[data-testid="membro"][data-email="${BRUNO}"]`).waitFor();
    await ana.screenshot({ path: path.join(artifacts, "boards-share.png") });
    await ana.keyboard.press("Escape");

    await signIn(together.people[1]);
    await bruno.locator('[data-testid="barra-dos-modulos"] [data-modulo="boards"]').click();
    await bruno.locator(`[data-area="boards"] [data-testid="item"][data-id="${boardId}"]`).waitFor();
  });

  await step("a new notice shows in For me with the badge, and Mark all clears it", async () => {
    await ana.getByTestId("inicio-dos-boards-na-coluna").click();
    await fake("POST", "/__fake/boards/notifications", {
      to: "ana.souza@zel.app",
      kind: "mention",
      boardId,
      boardTitle: "Quadro de testes",
      cardId: "c-e2e",
      cardTitle: "Card do teste",
      snippet: "@Ana pode revisar?",
    });
    await ana.evaluate(() => window.dispatchEvent(new Event("focus")));
    await ana.locator('[data-testid="aviso"][data-read="nao"]', { hasText: "Card do teste" }).waitFor();
    await ana.getByTestId("selo-para-mim").waitFor();
    await ana.getByTestId("selo-de-avisos").waitFor();
    await ana.screenshot({ path: path.join(artifacts, "boards-home.png") });
    await ana.getByTestId("marcar-todos").click();
    await until("sem selo", async () => (await ana.getByTestId("selo-para-mim").count()) === 0, 10000);
    check((await ana.getByTestId("selo-de-avisos").count()) === 0, "o selo da coluna continuou");
    // The page marks them read at once and tells the server after: the mark arrives a moment later.
    await until("a marca de todos no servidor", async () => (await fake("GET", "/__fake/boards/notifications/read")).includes("*"), 20000);
  });

  await step("a notice of a deleted board opens the page with the server's text", async () => {
    await fake("POST", "/__fake/boards/notifications", {
      to: "ana.souza@zel.app",
      kind: "assigned",
      boardId: "b-apagado",
      boardTitle: "Board que sumiu",
      cardId: "c-x",
      cardTitle: "Órfão",
    });
    await ana.evaluate(() => window.dispatchEvent(new Event("focus")));
    await ana.locator('[data-testid="aviso"]', { hasText: "Órfão" }).click();
    await ana.getByTestId("board-falhou").getByText("This board no longer exists.").waitFor();
    await ana.getByTestId("voltar-aos-boards").waitFor();
  });
} catch (e) {
  run.caught(e);
  await screenshotPages(pages, "boards-module-failure");
} finally {
  await stopAll();
}
run.finish();
