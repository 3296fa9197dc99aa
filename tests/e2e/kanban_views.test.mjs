// Kanban properties, views and the card panel on a live board, with two copies of the real
// program (headless shell, each with its own data directory) against one fake backend, signed in
// as Ana and Bruno, in Chromium: Ana adds a select property shown on cards and a table view
// grouped by status; a card she creates inside the "Doing" group lands in that column and Bruno
// sees the view, the card and, once Ana picks it in the card panel, its value; Ana writes Bruno's
// name by hand in one comment (no notice) and picks him from the suggestions in the next, and
// Bruno then holds one "mention" notice, the picked comment's; editing that comment while keeping
// the mention sends none (assigning him afterwards sends an "assigned" one); an image
// pasted in the panel becomes the card's attachment and its cover on both screens. Screenshots of
// the table, timeline, calendar, chart, panel and cover are kept in the artifacts.
// Environment (set by CTest): ZEL_DESKTOP_BIN, ZEL_FAKE_BACKEND_BIN, NODE_PATH (web/node_modules),
// ZEL_ARTIFACTS_DIR (screenshots are kept there).
import path from "node:path";
import { artifacts, check, kanbanWithColumns, mustCall, pastePng, screenshotPages, startPeople, stepRunner, stopAll, until, hangLimit } from "./support.mjs";

const BOARD = "b-lancamento";
const BRUNO = "bruno.lima@zel.app";
const run = stepRunner();
const { step } = run;

const today = () => {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
};

let pages = [];
try {
  const together = await startPeople("kanban-views", ["ana.souza@zel.app", BRUNO], { viewport: { width: 1400, height: 900 } });
  pages = together.pages;
  const [ana, bruno] = pages;
  const shot = (page, name) => page.screenshot({ path: path.join(artifacts, name) });
  const tab = (page, name) => page.locator(`[data-testid="barra-de-visoes"] [role="tab"]`, { hasText: name });
  const newView = async (page, kind) => {
    await page.getByTestId("nova-visao").click();
    await page.getByRole("menuitem", { name: kind, exact: true }).click();
    await tab(page, kind).waitFor();
  };
  const openBoard = async (page) => {
    await page.locator('[data-testid="barra-dos-modulos"] [data-modulo="boards"]').click();
    await page.locator(`[data-area="boards"] [data-testid="item"][data-id="${BOARD}"]`).click();
    await page.getByTestId("kanban").waitFor();
    await page.locator('[data-testid="estado-ao-vivo"][data-state="ao-vivo"]').waitFor({ timeout: hangLimit(30000) });
  };
  const mentionsForBruno = async (cardTitle) => {
    const r = await mustCall(bruno, "board_api", { method: "GET", path: "/boards/notifications" });
    return r.notifications.filter((n) => n.kind === "mention" && n.card?.title === cardTitle);
  };

  await step("each program signs in as one person and both open the board live", async () => {
    for (const person of together.people) await together.signIn(person);
    await mustCall(ana, "board_api", { method: "POST", path: `/boards/${BOARD}/doc`, body: { update: kanbanWithColumns(["To do", "Doing", "Done"]) } });
    await openBoard(ana);
    await openBoard(bruno);
    await ana.locator('[data-testid="coluna"]').nth(2).waitFor();
  });

  await step("Ana creates a select property shown on the card, with two options", async () => {
    await ana.getByTestId("abrir-propriedades").click();
    const dialog = ana.getByTestId("propriedades");
    await dialog.getByTestId("nova-propriedade").fill("Fase");
    await dialog.getByLabel("Type").last().selectOption("selecao");
    await dialog.getByRole("button", { name: "Add property" }).click();
    const prop = dialog.getByTestId("propriedade").first();
    for (const option of ["Alta", "Baixa"]) {
      await prop.getByLabel("Add an option").fill(option);
      await prop.getByLabel("Add an option").press("Enter");
      await prop.getByLabel(`Delete the option ${option}`).waitFor();
    }
    await prop.getByLabel("Show on card").check();
    await ana.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
  });

  await step("Ana creates a table grouped by status and a card inside the Doing group", async () => {
    await newView(ana, "Table");
    await ana.getByLabel("Group by").selectOption("status");
    const table = ana.getByTestId("tabela");
    await until("three status groups", async () => (await table.getByTestId("grupo").allTextContents()).join("|") === "To do0|Doing0|Done0");
    check((await table.getByRole("columnheader").allTextContents()).includes("Fase"), "the property shown on cards is a column");
    await table.getByTestId("adicionar-na-tabela").nth(1).click();
    await ana.getByTestId("novo-na-tabela").fill("Preparar a demo");
    await ana.getByTestId("novo-na-tabela").press("Enter");
    await until("the card in Doing", async () => (await table.getByTestId("grupo").allTextContents()).join("|") === "To do0|Doing1|Done0");
  });

  await step("Bruno sees the view, the property and the card in the Doing column", async () => {
    await tab(bruno, "Table").waitFor({ timeout: hangLimit(20000) });
    await bruno.locator('[data-testid="coluna"][data-title="Doing"] [data-testid="cartao"][aria-label="Preparar a demo"]').waitFor({ timeout: hangLimit(20000) });
    await tab(bruno, "Table").click();
    await until("Bruno's table grouped by status", async () => (await bruno.getByTestId("grupo").allTextContents()).join("|") === "To do0|Doing1|Done0");
    // Each row of the table is one row high (they once took the whole list's height each).
    const box = await bruno.locator('[data-testid="linha-da-tabela"]').first().boundingBox();
    check(box !== null && box.height <= 40, `a table row is ${box?.height} px high`);
  });

  await step("in the card's panel Ana picks the phase and the due date; Bruno sees the value", async () => {
    await ana.locator('[data-testid="linha-da-tabela"]', { hasText: "Preparar a demo" }).click();
    const panel = ana.getByTestId("painel-do-cartao");
    await panel.waitFor();
    await panel.getByText(/Show empty properties/).click();
    await panel.getByTestId("valores-no-painel").getByLabel("Fase").selectOption({ label: "Alta" });
    await panel.getByTestId("lado-prazo").click();
    await ana.getByTestId("prazo-do-cartao").fill(today());
    await ana.keyboard.press("Escape");
    await ana.getByTestId("prazo-do-cartao").waitFor({ state: "detached" });
    const row = bruno.locator('[data-testid="linha-da-tabela"]', { hasText: "Preparar a demo" });
    await until("Bruno sees the value", async () => (await row.textContent())?.includes("Alta"), 20000);
  });

  await step("only Bruno picked from the suggestions is told: one notice; an edit that keeps the mention does not notify again", async () => {
    const panel = ana.getByTestId("painel-do-cartao");
    const box = panel.getByTestId("novo-comentario");
    // His name typed by hand is only text.
    await box.fill("@Bruno Lima pode revisar a demo?");
    await box.press("Control+Enter");
    await panel.getByTestId("comentario").waitFor();
    // Picked from the suggestions: a mention.
    await box.pressSequentially("@Bru");
    await panel.getByTestId("sugestao-de-mencao").filter({ hasText: "Bruno Lima" }).waitFor();
    await box.press("Enter");
    check((await box.inputValue()) === "@Bruno Lima ", `the pick wrote ${JSON.stringify(await box.inputValue())}`);
    await box.pressSequentially("confere a data?");
    await box.press("Control+Enter");
    await until("Bruno's mention notice", async () => (await mentionsForBruno("Preparar a demo")).length > 0, 20000);
    // The comment typed by hand went first: had it been told, its notice would be here by now.
    const told = await mentionsForBruno("Preparar a demo");
    check(told.length === 1 && told[0].snippet === "@Bruno Lima confere a data?", `mention notices for Bruno: ${JSON.stringify(told)}`);
    await shot(ana, "kanban-views-panel.png");
    const picked = panel.getByTestId("comentario").filter({ hasText: "confere a data" });
    await picked.getByRole("button", { name: "Edit" }).click();
    await panel.getByTestId("editar-comentario").fill("@Bruno Lima confere a data hoje?");
    await panel.getByTestId("editar-comentario").press("Control+Enter");
    await picked.getByText("(edited)").waitFor();
    // Assigning Bruno afterwards sends an "assigned" notice: once it is there, a notice the edit
    // had sent would be there too.
    await panel.getByTestId("lado-membros").click();
    await ana.getByRole("dialog", { name: "Members" }).getByRole("checkbox", { name: /Bruno Lima/ }).check();
    await ana.keyboard.press("Escape");
    await ana.getByRole("dialog", { name: "Members" }).waitFor({ state: "detached" });
    await until("the assigned notice", async () => {
      const r = await mustCall(bruno, "board_api", { method: "GET", path: "/boards/notifications" });
      return r.notifications.some((n) => n.kind === "assigned" && n.card?.title === "Preparar a demo");
    }, 20000);
    const notices = await mentionsForBruno("Preparar a demo");
    check(notices.length === 1, `mention notices for Bruno: ${notices.length}`);
  });

  await step("an image pasted in the panel becomes the card's attachment and cover, on both screens", async () => {
    const panel = ana.getByTestId("painel-do-cartao");
    await pastePng(ana, { selector: '[data-testid="painel-do-cartao"] [data-testid="valores-no-painel"]' });
    await panel.getByTestId("anexo").getByTestId("e-capa").waitFor({ timeout: hangLimit(30000) });
    await ana.keyboard.press("Escape");
    await panel.waitFor({ state: "detached" });
    for (const page of [ana, bruno]) {
      await tab(page, "Board").click();
      const cover = page.locator('[data-testid="cartao"][aria-label="Preparar a demo"] [data-testid="capa"]');
      await cover.waitFor({ timeout: hangLimit(30000) });
      await until("the cover is drawn", async () => (await cover.evaluate((img) => img.complete && img.naturalWidth)) > 0, 30000);
    }
    await shot(bruno, "kanban-views-cover.png");
    for (const page of [ana, bruno]) await tab(page, "Table").click();
  });

  await step("the other views draw the same cards (screenshots)", async () => {
    await shot(ana, "kanban-views-table.png");
    await shot(bruno, "kanban-views-table-bruno.png");
    await newView(ana, "Timeline");
    await ana.locator('[data-testid="linha-do-tempo"] [data-testid="cartao-por-data"]', { hasText: "Preparar a demo" }).waitFor();
    const bar = await ana.getByTestId("barra-da-linha").first().boundingBox();
    check(bar !== null && bar.height <= 40 && bar.width > 0, `the timeline's bar: ${JSON.stringify(bar)}`);
    await shot(ana, "kanban-views-timeline.png");
    await newView(ana, "Calendar");
    const cal = ana.getByTestId("calendario");
    await cal.locator(`[data-testid="dia"][data-day="${today()}"][aria-current="date"]`).waitFor();
    await cal.locator('[data-testid="cartao-no-calendario"]', { hasText: "Preparar a demo" }).waitFor();
    await shot(ana, "kanban-views-calendar.png");
    await newView(ana, "Chart");
    await until("the chart by status", async () => (await ana.getByTestId("fatia").allTextContents()).join("|") === "Doing1");
    await shot(ana, "kanban-views-chart.png");
    await tab(bruno, "Chart").waitFor({ timeout: hangLimit(20000) });
  });
} catch (e) {
  run.caught(e);
  await screenshotPages(pages, "kanban_views-failure");
} finally {
  await stopAll();
}
run.finish();
