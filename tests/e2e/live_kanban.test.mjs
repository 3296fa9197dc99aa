// Two copies of the real program (headless shell, each with its own data directory) against one
// fake backend, signed in as Ana and Bruno, open the same kanban board in Chromium: a card Ana
// adds shows on Bruno's page, Bruno drags it to "Doing" and Ana sees it move, both show "Live"
// and two people present; when the fake drops the board's room both show "Reconnecting…" and
// then "Live" again with nothing lost; both close the board and Ana finds the cards as left when
// she opens it again. Screenshots of both pages are kept in the artifacts.
// Environment (set by CTest): ZEL_DESKTOP_BIN, ZEL_FAKE_BACKEND_BIN, NODE_PATH (web/node_modules),
// ZEL_ARTIFACTS_DIR (screenshots are kept there).
import path from "node:path";
import { artifacts, check, kanbanWithColumns, mustCall, screenshotPages, startPeople, stepRunner, stopAll, hangLimit } from "./support.mjs";

const BOARD = "b-lancamento";
const BRUNO = "bruno.lima@zel.app";
const run = stepRunner();
const { step } = run;

let pages = [];
try {
  const together = await startPeople("kanban", ["ana.souza@zel.app", BRUNO]);
  const { fake, signIn } = together;
  pages = together.pages;
  const [ana, bruno] = pages;
  const column = (page, title) => page.locator(`[data-testid="coluna"][data-title="${title}"]`);
  const card = (page, title, text) => column(page, title).locator(`[data-testid="cartao"][aria-label="${text}"]`);
  const status = (page, estado) => page.locator(`[data-testid="estado-ao-vivo"][data-state="${estado}"]`);
  const openBoard = async (page) => {
    await page.locator('[data-testid="barra-dos-modulos"] [data-modulo="boards"]').click();
    await page.locator(`[data-area="boards"] [data-testid="item"][data-id="${BOARD}"]`).click();
    await page.getByTestId("kanban").waitFor();
  };

  await step("each program signs in as one person and the board has three columns", async () => {
    for (const person of together.people) await signIn(person);
    await mustCall(ana, "board_api", { method: "POST", path: `/boards/${BOARD}/doc`, body: { update: kanbanWithColumns(["To do", "Doing", "Done"]) } });
  });

  await step("both open the board, live, with two people present", async () => {
    await openBoard(ana);
    await openBoard(bruno);
    for (const page of [ana, bruno]) {
      await status(page, "ao-vivo").waitFor({ timeout: hangLimit(30000) });
      await page.locator('[data-testid="presentes"][data-count="2"]').waitFor({ timeout: hangLimit(30000) });
      check((await page.getByTestId("presente").count()) === 2, "dois avatares de presença");
      check((await page.getByTestId("estado-ao-vivo").textContent()) === "Live", "o estado diz Live");
    }
  });

  await step("Ana adds a card and Bruno sees it", async () => {
    await column(ana, "To do").getByTestId("adicionar-cartao").click();
    await ana.getByTestId("novo-cartao").fill("Escrever o briefing");
    await ana.keyboard.press("Enter");
    await ana.getByTestId("novo-cartao").fill("Publicar o site");
    await ana.keyboard.press("Enter");
    await ana.keyboard.press("Escape");
    await card(bruno, "To do", "Escrever o briefing").waitFor({ timeout: hangLimit(20000) });
    await card(bruno, "To do", "Publicar o site").waitFor({ timeout: hangLimit(20000) });
    const id = await card(bruno, "To do", "Escrever o briefing").getByTestId("identificador").textContent();
    check(id === "LP-1", `identificador: ${id}`);
  });

  await step("Bruno drags the card to Doing and Ana sees it move", async () => {
    await card(bruno, "To do", "Escrever o briefing").dragTo(column(bruno, "Doing"));
    await card(bruno, "Doing", "Escrever o briefing").waitFor({ timeout: hangLimit(10000) });
    await card(ana, "Doing", "Escrever o briefing").waitFor({ timeout: hangLimit(20000) });
    check((await card(ana, "To do", "Escrever o briefing").count()) === 0, "o cartão saiu de To do na Ana");
    await ana.screenshot({ path: path.join(artifacts, "live-kanban-ana.png") });
    await bruno.screenshot({ path: path.join(artifacts, "live-kanban-bruno.png") });
  });

  await step("the room drops: both reconnect and go back live without losing anything", async () => {
    const dropped = await fake("POST", "/__fake/rooms/drop", {});
    check(dropped.dropped >= 2, `dropped: ${JSON.stringify(dropped)}`);
    for (const page of [ana, bruno]) await status(page, "reconectando").waitFor({ timeout: hangLimit(20000) });
    for (const page of [ana, bruno]) await status(page, "ao-vivo").waitFor({ timeout: hangLimit(30000) });
    // A change after the rejoin still reaches the other side.
    await card(bruno, "To do", "Publicar o site").locator('input[type="checkbox"]').check();
    await ana.waitForFunction(
      () => document.querySelector('[data-testid="cartao"][aria-label="Publicar o site"] input[type="checkbox"]')?.checked === true,
      null,
      { timeout: hangLimit(20000) },
    );
    for (const page of [ana, bruno]) {
      await card(page, "Doing", "Escrever o briefing").waitFor();
      await card(page, "To do", "Publicar o site").waitFor();
    }
  });

  await step("both close the board and Ana reopens it as it was left", async () => {
    for (const page of [ana, bruno]) {
      await page.getByTestId("inicio-dos-boards-na-coluna").click();
      await page.getByTestId("inicio-dos-boards").waitFor();
    }
    await openBoard(ana);
    await card(ana, "Doing", "Escrever o briefing").waitFor({ timeout: hangLimit(20000) });
    await card(ana, "To do", "Publicar o site").waitFor();
    check(await card(ana, "To do", "Publicar o site").locator('input[type="checkbox"]').isChecked(), "o cartão feito continua feito");
  });
} catch (e) {
  run.caught(e);
  await screenshotPages(pages, "live_kanban-failure");
} finally {
  await stopAll();
}
run.finish();
