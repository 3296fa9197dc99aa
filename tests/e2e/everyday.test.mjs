// What people run into every day, in the real program (headless shell) and Chromium, from the
// keyboard: the boards home is one Tab stop per group, the arrows moving within; Escape after
// renaming a kanban card in place leaves the keyboard on the card; a new transcript search
// starts with its first match in view, wherever the list was scrolled to; the invitation card's
// second text wraps instead of being cut.
// Environment (set by CTest): ZEL_DESKTOP_BIN, ZEL_FAKE_BACKEND_BIN, NODE_PATH (web/node_modules),
// ZEL_ARTIFACTS_DIR (screenshots are kept there).
import path from "node:path";
import { artifacts, callCore, check, freshPage, launchBrowser, mustCall, openMeeting, startApp, stepRunner, stopAll, until, waitSignedIn } from "./support.mjs";

const run = stepRunner();
const { step } = run;

let browser;
let page;
try {
  const { appUrl } = await startApp("dia-a-dia");
  browser = await launchBrowser();
  page = await freshPage(browser, { viewport: { width: 1280, height: 800 } });
  const rail = page.getByTestId("barra-dos-modulos");
  const focused = () => page.evaluate(() => document.activeElement?.getAttribute("data-testid") ?? document.activeElement?.tagName ?? "");

  await step("signs in", async () => {
    await page.goto(appUrl);
    await waitSignedIn(page);
  });

  await step("the boards home: Tab goes from group to group, the arrows within a group", async () => {
    await rail.locator('[data-modulo="boards"]').click();
    const home = page.getByTestId("inicio-dos-boards");
    await home.waitFor();
    await home.getByTestId("board-recente").first().waitFor();
    await home.getByTestId("meu-cartao").first().waitFor();
    await page.getByTestId("recarregar-inicio").focus();
    // From the refresh button to the recently updated boards: one stop per control of the
    // header, per group and per section's own button.
    const stops = [];
    for (let i = 0; i < 20 && !stops.includes("board-recente"); i++) {
      await page.keyboard.press("Tab");
      stops.push(await focused());
    }
    check(stops.includes("board-recente"), `Tab nunca chegou aos boards recentes: ${stops.join(", ")}`);
    check(stops.length <= 10, `${stops.length} paradas de Tab: ${stops.join(", ")}`);
    for (const group of ["bloco", "meu-cartao"]) check(stops.filter((s) => s === group).length === 1, `${group}: ${stops.join(", ")}`);
    // Within the group, the arrows move.
    const recent = home.getByTestId("board-recente");
    await page.keyboard.press("ArrowRight");
    check((await recent.nth(1).evaluate((el) => el === document.activeElement)) === true, "a seta não andou nos boards recentes");
  });

  await step("Escape after renaming a kanban card in place leaves the keyboard on the card", async () => {
    await page.getByTestId("board-recente").filter({ hasText: "Lançamento do portal" }).click();
    // A column with a card, made from the keyboard.
    await page.getByTestId("adicionar-coluna").click();
    await page.getByTestId("nova-coluna").fill("A fazer");
    await page.keyboard.press("Enter");
    await page.getByTestId("adicionar-cartao").first().click();
    await page.getByTestId("novo-cartao").fill("Revisar o contrato");
    await page.keyboard.press("Enter");
    const card = page.getByTestId("cartao").first();
    await card.waitFor();
    const id = await card.getAttribute("data-id");
    const title = await card.getAttribute("aria-label");
    await card.focus();
    await page.keyboard.press("Enter");
    await page.getByTestId("titulo-do-cartao").waitFor();
    await page.keyboard.type(" mudado");
    await page.keyboard.press("Escape");
    await until("o foco no cartão", () => page.evaluate((id) => document.activeElement?.getAttribute("data-id") === id, id), 5000);
    check((await page.locator(`[data-testid=cartao][data-id="${id}"]`).getAttribute("aria-label")) === title, "o Escape mudou o título");
    // Enter (and F2) renames from there again; arrows still move between cards.
    await page.keyboard.press("F2");
    await page.getByTestId("titulo-do-cartao").waitFor();
    await page.keyboard.press("Escape");
    await until("o foco de volta no cartão", () => page.evaluate((id) => document.activeElement?.getAttribute("data-id") === id, id), 5000);
  });

  await step("a new transcript search starts with its first match in view", async () => {
    const lines = ["WEBVTT", ""];
    for (let i = 0; i < 240; i++) {
      const s = 10 + i * 5;
      const at = (n) => `00:${String(Math.floor(n / 60)).padStart(2, "0")}:${String(n % 60).padStart(2, "0")}.000`;
      lines.push(`${at(s)} --> ${at(s + 4)}`, `<v ${i % 2 ? "Bruno" : "Ana"}>Linha ${i}: ${i % 40 === 7 ? "o zircônio chegou" : "nada de novo aqui"}.`, "");
    }
    const title = `Busca ${Date.now()}`;
    const meetingId = (await mustCall(page, "create_meeting", { nova: { title } })).id;
    await mustCall(page, "import_vtt", { meetingId, content: lines.join("\n") });
    await rail.locator('[data-modulo="meetings"]').click();
    await openMeeting(page, title, meetingId);
    await page.getByRole("button", { name: /Transcript/ }).first().click();
    const list = page.getByTestId("linhas-transcricao");
    await list.waitFor();
    const search = page.getByRole("searchbox", { name: "Search the transcript" });
    const firstInView = async () =>
      list.evaluate((el) => {
        const first = el.querySelector("li");
        const box = el.getBoundingClientRect();
        const row = first.getBoundingClientRect();
        return first.dataset.current === "sim" && row.top >= box.top - 1 && row.bottom <= box.bottom + 1;
      });
    const scrollFarDown = async () => {
      // More rows join as the list is scrolled, so it is scrolled a few times.
      for (let i = 0; i < 4; i++) await list.evaluate((el) => (el.scrollTop = el.scrollHeight));
      check((await list.evaluate((el) => el.scrollTop)) > 1000, "a lista não rolou");
    };
    // Scrolled far down, then a search with many matches, then another one from far down.
    await scrollFarDown();
    await search.fill("nada de novo");
    await page.getByTestId("resultado-busca").filter({ hasText: "234 lines of 240" }).waitFor();
    await until("a primeira ocorrência à vista", firstInView, 5000);
    await scrollFarDown();
    await search.fill("linha");
    await page.getByTestId("resultado-busca").filter({ hasText: "240 lines of 240" }).waitFor();
    await until("a primeira da nova busca à vista", firstInView, 5000);
    check((await list.locator("li").first().textContent()).includes("Linha 239"), await list.locator("li").first().textContent());
    // Enter steps to the next match, Shift+Enter back.
    await search.fill("zirconio");
    await page.getByTestId("resultado-busca").filter({ hasText: "6 lines of 240" }).waitFor();
    await until("a primeira do zircônio à vista", firstInView, 5000);
    await search.press("Enter");
    check((await list.locator('[data-current="sim"]').textContent()).includes("Linha 167"), "Enter não andou");
    await search.press("Shift+Enter");
    check((await list.locator('[data-current="sim"]').textContent()).includes("Linha 207"), "Shift+Enter não voltou");
    await page.screenshot({ path: path.join(artifacts, "everyday-transcript-search.png") });
  });

  await step("the invitation card's second text wraps to two lines", async () => {
    const invite = await page.context().newPage();
    await invite.setViewportSize({ width: 360, height: 320 });
    await invite.goto(`${appUrl}&w=invite`);
    await invite.locator('[data-window="invite"]').waitFor({ state: "attached" });
    const emit = (event, payload) => callCore(page, "plugin:event|emit", { event, payload });
    const app = "Microsoft Teams (work or school) for the desktop";
    const body = invite.getByTestId("corpo-convite").first();
    await until("o convite mostrar a chamada", async () => {
      await emit("call:ongoing", { app, titulo: "Reunião de alinhamento", appId: "teams-longo", desdeMs: Date.now() - 5000, avisadaMs: Date.now() });
      return body.isVisible();
    });
    const shape = await body.evaluate((el) => ({
      clamp: getComputedStyle(el).webkitLineClamp,
      overflow: getComputedStyle(el).textOverflow,
      lines: Math.round(el.getBoundingClientRect().height / parseFloat(getComputedStyle(el).lineHeight)),
    }));
    check(shape.clamp === "2" && shape.overflow !== "ellipsis" && shape.lines === 2, JSON.stringify(shape));
    await invite.screenshot({ path: path.join(artifacts, "everyday-invite.png") });
    await invite.close();
  });
} catch (e) {
  run.caught(e);
  if (page) await page.screenshot({ path: path.join(artifacts, "everyday-failure.png") }).catch(() => {});
} finally {
  await stopAll(browser);
}
run.finish();
