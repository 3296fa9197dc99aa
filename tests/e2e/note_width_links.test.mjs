// Notes as people use them every day, in the real program (headless shell) against the fake
// backend, in Chromium at 1280×800 with the sidebar open: a kanban, a whiteboard and a wide image
// in a notebook note and a kanban in a meeting's private notes keep the note's width (each block
// scrolls inside its own frame); the transcript pinned beside the notes leaves them at least
// 360 px, the people column under them; links open through the link routing (a PDF in the
// viewer, a page outside) on Ctrl+click and on a plain click off the line being edited, in the
// notebook, the private notes, the shared note and the enhanced notes; list markers are drawn as
// bullets and a task marker typed over a continued one replaces it. Screenshots are kept.
// Environment (set by CTest): ZEL_DESKTOP_BIN, ZEL_FAKE_BACKEND_BIN, NODE_PATH (web/node_modules),
// ZEL_ARTIFACTS_DIR (screenshots are kept there).
import path from "node:path";
import { artifacts, check, createMeeting, hangLimit, keepFrames, launchBrowser, mustCall, openMeeting, pageIn, pastePng, sentFrames, startApp, stepRunner, stopAll, until, waitSignedIn } from "./support.mjs";

const run = stepRunner();
const { step } = run;
const VIEWPORT = { width: 1280, height: 800 };

let browser;
let page;
try {
  const { appUrl } = await startApp("nota-largura");
  browser = await launchBrowser();
  const context = await browser.newContext({ locale: "en-US", viewport: VIEWPORT });
  // Every command the page sends, to see where a link went.
  await keepFrames(context);
  page = await pageIn(context);
  const sent = async (cmd) => (await sentFrames(page, cmd)).map((f) => f.args);
  const modal = page.getByTestId("visualizador");

  /** The editor in `host` (a selector): its width against what it lays out, and every line's and block's right edge. */
  const widths = (host) =>
    page.evaluate((host) => {
      const editor = document.querySelector(`${host} .cm-editor`);
      const scroller = editor.querySelector(".cm-scroller");
      const right = editor.getBoundingClientRect().right;
      const edges = [...editor.querySelectorAll(".cm-line, .cm-block, .cm-note-image, [data-testid=tirar-bloco]")].map((e) => e.getBoundingClientRect().right);
      const lanes = editor.querySelector('[data-testid="kanban-da-nota"] .overflow-x-auto');
      return {
        width: scroller.clientWidth,
        scrollWidth: scroller.scrollWidth,
        content: Math.round(editor.querySelector(".cm-content").getBoundingClientRect().width),
        overRight: Math.max(0, ...edges.map((r) => Math.round(r - right))),
        lanes: lanes ? { width: lanes.clientWidth, scrollWidth: lanes.scrollWidth } : null,
      };
    }, host);
  const keepsWidth = async (host, what) => {
    const w = await widths(host);
    check(w.scrollWidth === w.width, `${what}: scrollWidth ${w.scrollWidth} ≠ largura ${w.width}`);
    check(w.content <= w.width, `${what}: o conteúdo (${w.content}) passa da largura (${w.width})`);
    check(w.overRight === 0, `${what}: algo passa ${w.overRight} px da borda do editor`);
    return w;
  };
  /** Chooses `label` in the "/" palette opened by typing `query`. */
  const insertBlock = async (query, label) => {
    await page.keyboard.type(query);
    const palette = page.locator(".cm-tooltip-autocomplete");
    await until(`a paleta mostrar ${label}`, async () => (await palette.getByRole("option").allTextContents()).join().startsWith(label), 10000);
    // The list takes Enter once it has been open for 75 ms (so that a quick Enter stays a line break).
    await page.waitForTimeout(150);
    await page.keyboard.press("Enter");
  };
  /** Presses `link` (with Ctrl when `ctrl`) and checks that the viewer opened for `name`, then closes it. */
  const opensViewer = async (link, name, ctrl) => {
    const before = (await sent("viewer_open")).length;
    await link.click({ modifiers: ctrl ? ["Control"] : [] });
    await modal.waitFor();
    check((await modal.textContent()).includes(name), `o modal mostra ${name}`);
    await until("viewer_open", async () => (await sent("viewer_open")).length === before + 1);
    await page.keyboard.press("Escape");
    await modal.waitFor({ state: "detached" });
  };
  const link = (host, address) => page.locator(`${host} .cm-md-link[data-href="${address}"]`).first();

  await step("signs in at 1280×800 with the sidebar open", async () => {
    await page.goto(appUrl);
    await waitSignedIn(page);
    await page.getByTestId("barra-dos-modulos").getByRole("button", { name: "Notes" }).click();
    await page.getByTestId("inicio-das-notas").waitFor();
  });

  const NOTE = '[data-testid="pagina-da-nota"]';
  await step("a kanban, a whiteboard and a wide image keep the notebook note's width", async () => {
    await page.locator('[data-area="notes"]').getByTestId("coluna-novo").click();
    await page.locator(NOTE).waitFor();
    await page.keyboard.type("Blocos largos");
    await page.keyboard.press("Enter");
    await page.keyboard.type("Um parágrafo que tem de quebrar na largura da coluna e nunca passar dela. ".repeat(3));
    await page.keyboard.press("Enter");
    await insertBlock("/kanban", "Kanban");
    await page.locator(`${NOTE} [data-testid="kanban-da-nota"]`).waitFor();
    await page.locator(`${NOTE} .cm-content`).press("Control+End");
    await insertBlock("/whiteboard", "Whiteboard");
    await page.locator(`${NOTE} [data-testid="bloco-de-lousa"]`).waitFor();
    await page.locator(`${NOTE} .cm-content`).press("Control+End");
    await pastePng(page, { width: 2400, height: 160, selector: `${NOTE} .cm-content` });
    await page.locator(`${NOTE} .cm-note-image img`).waitFor();
    const w = await keepsWidth(NOTE, "nota do caderno");
    check(w.lanes && w.lanes.scrollWidth > w.lanes.width, `as raias rolam dentro do kanban: ${JSON.stringify(w.lanes)}`);
    const remove = await page.locator(`${NOTE} [data-testid="kanban-da-nota"]`).getByRole("button", { name: "Remove from note" }).boundingBox();
    check(remove.x + remove.width <= VIEWPORT.width, `"Remove from note" fora da página: x = ${remove.x}`);
    await page.screenshot({ path: path.join(artifacts, "note-width-notebook.png") });
  });

  await step("a link in the notebook opens the viewer on Ctrl+click", async () => {
    await page.locator(`${NOTE} .cm-content`).press("Control+End");
    await page.keyboard.press("Enter");
    await page.keyboard.type("[the plan](https://docs.example.com/plan.pdf)");
    await opensViewer(link(NOTE, "https://docs.example.com/plan.pdf"), "plan.pdf", true);
  });

  const title = `Largura E2E ${Date.now()}`;
  const NOTES = '[data-testid="notas-privadas"]';
  let meetingId;
  await step("a kanban keeps the meeting's private notes' width", async () => {
    meetingId = await createMeeting(page, title);
    await page.getByTestId("barra-dos-modulos").getByRole("button", { name: "Meetings" }).click();
    await openMeeting(page, title, meetingId);
    await page.locator(`${NOTES} .cm-content`).click();
    await page.keyboard.type("Pauta da reunião, com espaço para decidir o orçamento e os próximos passos da equipe toda.");
    await page.keyboard.press("Enter");
    await insertBlock("/kanban", "Kanban");
    await page.locator(`${NOTES} [data-testid="kanban-da-nota"]`).waitFor();
    await keepsWidth(NOTES, "notas privadas");
    await page.screenshot({ path: path.join(artifacts, "note-width-meeting.png") });
  });

  await step("the transcript pinned beside the notes leaves them at least 360 px, the people column under them", async () => {
    await page.getByRole("button", { name: /Transcript/ }).click();
    await page.getByTestId("fixar-transcricao").click();
    await page.locator('[data-testid="fixar-transcricao"][aria-pressed="true"]').waitFor();
    const tabs = page.getByTestId("abas-do-caderno");
    await until("as pessoas irem para baixo das notas", async () => {
      const [notes, people] = [await tabs.boundingBox(), await page.getByTestId("pessoas").boundingBox()];
      return people.y >= notes.y + notes.height;
    });
    const notes = await tabs.boundingBox();
    const panel = await page.getByTestId("painel-transcricao").boundingBox();
    check(notes.width >= 360, `as notas ficaram com ${notes.width} px`);
    check(notes.x + notes.width <= panel.x, `as notas passam por baixo da transcrição: ${notes.x + notes.width} > ${panel.x}`);
    const list = await tabs.getByRole("tablist", { name: "Meeting sections" }).evaluate((l) => [l.clientWidth, l.scrollWidth]);
    check(list[0] === list[1], `as abas cortadas: ${list}`);
    await keepsWidth(NOTES, "notas ao lado da transcrição");
    await page.screenshot({ path: path.join(artifacts, "note-width-transcript-pinned.png") });
    await page.getByTestId("fixar-transcricao").click();
    await page.keyboard.press("Escape");
    await page.getByTestId("painel-transcricao").waitFor({ state: "detached" });
  });

  await step("private notes: a bare address is a link; Ctrl+click opens a PDF in the viewer, a plain click only off the edited line", async () => {
    await page.locator(`${NOTES} .cm-content`).press("Control+End");
    await page.keyboard.press("Enter");
    await page.keyboard.type("Ata: https://docs.example.com/ata.pdf e https://example.com/pagina");
    const pdf = link(NOTES, "https://docs.example.com/ata.pdf");
    await pdf.waitFor();
    // The line is being edited: a plain click places the cursor there.
    await pdf.click();
    await page.waitForTimeout(300);
    check((await modal.count()) === 0 && (await sent("viewer_open")).length === 1, "um clique na linha sendo editada abriu o link");
    await opensViewer(pdf, "ata.pdf", true);
    await page.locator(`${NOTES} .cm-content`).press("Control+End");
    await page.keyboard.press("Enter");
    await page.keyboard.type("fim");
    await link(NOTES, "https://example.com/pagina").click();
    await until("open_link", async () => (await sent("open_link")).some((a) => a.url === "https://example.com/pagina"));
    check((await modal.count()) === 0, "uma página comum abriu o modal");
    check(new URL(page.url()).pathname === "/", `a página saiu do lugar: ${page.url()}`);
  });

  await step("list markers are drawn as bullets and a task marker typed over a continued one replaces it", async () => {
    await page.keyboard.press("Enter");
    await page.keyboard.type("- [ ] primeira");
    await page.keyboard.press("Enter");
    await page.keyboard.type("- [ ] segunda");
    // Enter on the empty task ends the tasks.
    await page.keyboard.press("Enter");
    await page.keyboard.press("Enter");
    await page.keyboard.type("- item");
    await page.keyboard.press("Enter");
    await page.keyboard.type("- outro");
    let notes = "";
    await until(
      "o texto gravado",
      async () => (notes = (await mustCall(page, "get_meeting", { id: meetingId })).notes).endsWith("fim\n- [ ] primeira\n- [ ] segunda\n- item\n- outro"),
      10000,
    ).catch((e) => {
      throw new Error(`${e.message}: ${JSON.stringify(notes.slice(-80))}`);
    });
    const bullets = page.locator(`${NOTES} .cm-line`, { hasText: "item" }).locator(".cm-list-bullet");
    check((await bullets.textContent()) === "•", "o marcador da lista não virou um ponto");
    check((await page.locator(`${NOTES} .cm-line`, { hasText: "segunda" }).locator(".cm-task-box").count()) === 1, "a tarefa sem caixa");
    await page.screenshot({ path: path.join(artifacts, "note-lists.png") });
  });

  await step("the shared note opens its links too", async () => {
    await page.getByRole("tab", { name: "Shared note" }).click();
    const shared = '[data-testid="nota-compartilhada"][data-in-room="true"]';
    await page.locator(shared).waitFor({ timeout: hangLimit(30000) });
    await page.locator(`${shared} .cm-content`).click();
    await page.keyboard.type("Slides em https://docs.example.com/slides.pdf");
    await opensViewer(link(shared, "https://docs.example.com/slides.pdf"), "slides.pdf", true);
  });

  await step("the enhanced notes open their links too", async () => {
    // The enhancement works from the shared note, once it is stored.
    await until("a nota compartilhada gravada", async () => (await mustCall(page, "get_meeting", { id: meetingId })).sharedNotes.includes("slides.pdf"), 10000);
    await mustCall(page, "enhance_notes", { meetingId });
    await page.getByRole("tab", { name: "Enhanced notes" }).click();
    const enhanced = '[data-testid="editor-da-melhorada"]';
    await page.locator(`${enhanced} .cm-content`).click();
    await page.locator(`${enhanced} .cm-content`).press("Control+End");
    await page.keyboard.press("Enter");
    await page.keyboard.type("Relatório: https://docs.example.com/relatorio.pdf");
    await page.keyboard.press("Enter");
    // Off the edited line, a plain click opens it.
    await opensViewer(link(enhanced, "https://docs.example.com/relatorio.pdf"), "relatorio.pdf", false);
  });
} catch (e) {
  run.caught(e);
  await page?.screenshot({ path: path.join(artifacts, "note-width-failure.png") }).catch(() => undefined);
} finally {
  await stopAll(browser);
}
run.finish();
