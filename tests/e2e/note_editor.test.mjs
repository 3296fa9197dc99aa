// The note editor in the real program (headless shell) against the fake backend, in Chromium:
// a meeting's private notes hide a heading's marks off the cursor's line, Ctrl+B makes bold,
// "/" inserts a table whose fields Tab walks and which is drawn as a table once the cursor
// leaves it, the cursor passes a hidden tag as one character and Backspace reaches past it,
// "+" then Escape leaves the text as it was, get_meeting holds the text once typing stops, the
// bar colours a selection, and on a dark theme that colour shows in its dark variant.
// Environment (set by CTest): ZEL_DESKTOP_BIN, ZEL_FAKE_BACKEND_BIN, NODE_PATH (web/node_modules),
// ZEL_ARTIFACTS_DIR (screenshots are kept there).
import path from "node:path";
import { artifacts, check, freshPage, launchBrowser, mustCall, openMeeting, startApp, stepRunner, stopAll, until, waitSignedIn } from "./support.mjs";

const run = stepRunner();
const { step } = run;

let browser;
let page;
try {
  const { appUrl } = await startApp("nota-privada");
  browser = await launchBrowser();
  page = await freshPage(browser, { viewport: { width: 1280, height: 900 } });

  const notes = page.getByTestId("notas-privadas");
  const content = notes.locator(".cm-content");
  /** The editor's document and cursor, read from the page. */
  const editorState = () =>
    page.evaluate(() => {
      const el = document.querySelector('[data-testid="notas-privadas"] .cm-content');
      const view = (el.cmTile ?? el.cmView).view;
      return { doc: view.state.doc.toString(), head: view.state.selection.main.head };
    });
  const lineText = (n) => content.locator(".cm-line").nth(n - 1).textContent();

  const title = `Notas E2E ${Date.now()}`;
  let meetingId;
  await step("opens a new meeting on the private notes", async () => {
    await page.goto(appUrl);
    await waitSignedIn(page);
    meetingId = (await mustCall(page, "create_meeting", { nova: { title } })).id;
    await openMeeting(page, title, meetingId);
    await content.waitFor();
    check((await page.getByRole("tab", { selected: true }).textContent()) === "My notes", "a aba aberta não é a das notas privadas");
  });

  await step("the heading loses its marks off the cursor's line", async () => {
    await content.click();
    await page.keyboard.type("# Pauta");
    await page.keyboard.press("Enter");
    await page.keyboard.type("decidir o orçamento");
    check((await lineText(1)) === "Pauta", `linha 1: ${await lineText(1)}`);
    check((await content.locator(".cm-line").first().getAttribute("class")).includes("cm-md-h1"), "o título não tem o estilo do nível 1");
    await page.keyboard.press("ArrowUp");
    check((await lineText(1)) === "# Pauta", `linha 1 com o cursor: ${await lineText(1)}`);
    await page.keyboard.press("ArrowDown");
  });

  await step("Ctrl+B makes the word at the cursor bold", async () => {
    await page.keyboard.press("End");
    await page.keyboard.press("Control+b");
    const { doc } = await editorState();
    check(doc === "# Pauta\ndecidir o **orçamento**", `texto: ${JSON.stringify(doc)}`);
    await notes.locator(".cm-md-strong", { hasText: "orçamento" }).waitFor();
  });

  await step("/ inserts a table, Tab moves between cells and the table shows drawn", async () => {
    await page.keyboard.press("End");
    await page.keyboard.press("Enter");
    await page.keyboard.type("/");
    const palette = page.locator(".cm-tooltip-autocomplete");
    await palette.getByText("Checklist", { exact: true }).waitFor();
    await page.screenshot({ path: path.join(artifacts, "private-notes-palette.png") });
    await page.keyboard.type("tab");
    await until("a paleta mostrar só a tabela", async () => (await palette.getByRole("option").allTextContents()).join().startsWith("Table") && (await palette.getByRole("option").count()) === 1, 10000);
    // The list takes Enter once it has been open for 75 ms (so that a quick Enter stays a line break).
    await page.waitForTimeout(150);
    await page.keyboard.press("Enter");
    await page.keyboard.type("Nome");
    await page.keyboard.press("Tab");
    await page.keyboard.type("Papel");
    const { doc } = await editorState();
    check(doc.endsWith("\n| Nome 1 | Papel 2 |\n| --- | --- |\n| cell 1 | cell 2 |\n| cell 3 | cell 4 |\n"), `texto: ${JSON.stringify(doc)}`);
    // A line right after a table is one more row: the text goes after a blank line.
    await page.keyboard.press("Control+End");
    await page.keyboard.press("Enter");
    await page.keyboard.type("fim");
    const table = notes.locator(".cm-md-table");
    await table.waitFor();
    const header = await table.locator("th").allTextContents();
    check(JSON.stringify(header) === JSON.stringify(["Nome 1", "Papel 2"]), `cabeçalho: ${header}`);
  });

  await step("the cursor passes a hidden tag as one character and Backspace reaches the letter before it", async () => {
    await page.keyboard.press("Shift+Home");
    await page.keyboard.press("Control+u");
    await page.keyboard.press("End");
    const before = await editorState();
    check(before.doc.endsWith("<u>fim</u>") && before.head === before.doc.length, `antes: ${JSON.stringify(before)}`);
    check((await content.locator(".cm-line").last().textContent()) === "fim", "a tag deveria estar escondida");
    await page.keyboard.press("ArrowLeft");
    check((await editorState()).head === before.doc.length - "</u>".length, "o cursor não pulou a tag de uma vez");
    await page.keyboard.press("End");
    await page.keyboard.press("Backspace");
    check((await editorState()).doc.endsWith("<u>fi</u>"), `depois: ${JSON.stringify((await editorState()).doc)}`);
  });

  await step('"+" and then Escape leave the text as it was', async () => {
    const before = (await editorState()).doc;
    const plus = notes.getByTestId("botao-mais");
    await plus.waitFor({ state: "visible" });
    await plus.click();
    await page.locator(".cm-tooltip-autocomplete").waitFor();
    check((await editorState()).doc === `${before}\n`, "o + deveria abrir uma linha nova");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Escape");
    await until("a linha vazia sair", async () => (await editorState()).doc === before, 5000);
    await page.locator(".cm-tooltip-autocomplete").waitFor({ state: "detached" });
  });

  await step("get_meeting has the text once typing stops", async () => {
    const { doc } = await editorState();
    await until("o texto gravado", async () => (await mustCall(page, "get_meeting", { id: meetingId })).notes === doc, 10000);
    await page.screenshot({ path: path.join(artifacts, "private-notes.png") });
  });

  await step("the formatting bar shows over the selection and colors the word", async () => {
    await content.locator(".cm-line").nth(1).click();
    await page.keyboard.press("Home");
    await page.keyboard.press("Shift+End");
    const bar = page.getByTestId("barra-de-formatacao");
    await bar.waitFor();
    await bar.getByRole("button", { name: "Text color" }).click();
    await bar.getByRole("button", { name: "Blue" }).click();
    // The menu closes and hands the focus and the selection back before the colour lands.
    const painted = '<span style="color:#2563eb">decidir o **orçamento**</span>';
    await until("a cor na linha", async () => (await editorState()).doc.includes(painted), 10000).catch(async () =>
      check(false, `texto: ${JSON.stringify((await editorState()).doc)}`),
    );
    await until("o foco de volta no editor", () => page.evaluate(() => document.activeElement?.classList.contains("cm-content")), 10000);
    await page.screenshot({ path: path.join(artifacts, "private-notes-bar.png") });
  });

  await step("in the dark theme the palette's color shows in its dark variant", async () => {
    await until("o texto gravado", async () => (await mustCall(page, "get_meeting", { id: meetingId })).notes === (await editorState()).doc, 10000);
    await page.evaluate(() => localStorage.setItem("zel.theme", "dark"));
    await page.reload();
    await waitSignedIn(page);
    await openMeeting(page, title, meetingId);
    const colored = notes.locator(".cm-tag", { hasText: "decidir o" });
    await colored.waitFor();
    const color = await colored.evaluate((el) => getComputedStyle(el).color);
    check(color === "rgb(96, 165, 250)", `cor no tema escuro: ${color}`);
    await page.screenshot({ path: path.join(artifacts, "private-notes-dark.png") });
  });
} catch (e) {
  run.caught(e);
  await page?.screenshot({ path: path.join(artifacts, "note_editor-failure.png") }).catch(() => undefined);
} finally {
  await stopAll(browser);
}
run.finish();
