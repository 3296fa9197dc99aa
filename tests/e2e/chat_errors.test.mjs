// A chat's failed answers in the real program (headless shell) against the fake backend, in
// Chromium: a refusal (403 "conteudo_recusado"), too many requests (429) and no connection each
// show their own text under their question, stay there when the next question is sent, and
// "Try again" asks the question again, whose answer then arrives; no connection also shows the
// shell's connection notice.
// Environment (set by CTest): ZEL_DESKTOP_BIN, ZEL_FAKE_BACKEND_BIN, NODE_PATH (web/node_modules),
// ZEL_ARTIFACTS_DIR (screenshots are kept there).
import path from "node:path";
import { artifacts, check, fakeControls, freshPage, launchBrowser, mustCall, startApp, stepRunner, stopAll, until, waitSignedIn } from "./support.mjs";

const run = stepRunner();
const { step } = run;
const CHAT = "/api/v1/chat";

let browser;
let page;
try {
  const { backendUrl, appUrl } = await startApp("chat-erros");
  const fake = fakeControls(backendUrl);
  browser = await launchBrowser();
  page = await freshPage(browser, { viewport: { width: 1280, height: 860 } });

  const failures = page.getByTestId("resposta-que-falhou");
  /** The texts of the list, in order: each user message, answer and failure line. */
  const listed = () =>
    page
      .getByTestId("lista-do-chat")
      .locator("[data-testid=mensagem-do-usuario], [data-testid=mensagem-do-assistente], [data-testid=erro-do-chat]")
      .allTextContents();
  const ask = async (text) => {
    await page.getByTestId("texto-do-chat").fill(text);
    await page.getByTestId("enviar").click();
  };

  await step("signs in and opens a new conversation", async () => {
    await page.goto(appUrl);
    await waitSignedIn(page);
    await page.getByTestId("barra-dos-modulos").getByRole("button", { name: "Chat" }).click();
    const chatId = await mustCall(page, "chat_create", { folderId: null });
    await page.locator(`[data-area="chat"] [data-testid=item][data-id="${chatId}"]`).click();
    await page.getByTestId("pagina-do-chat").waitFor();
  });

  await step("a refused question says so under it", async () => {
    await fake("POST", "/__fake/once", { method: "POST", path: CHAT, status: 403, body: '{"error":"conteudo_recusado"}' });
    await ask("Primeira pergunta");
    await failures.filter({ hasText: "The AI service refused to answer this message." }).waitFor();
    const items = await listed();
    check(items.at(-2) === "Primeira pergunta" && items.at(-1).startsWith("The AI service refused"), JSON.stringify(items));
  });

  await step("too many requests asks to wait a minute, and the first failure keeps its place", async () => {
    await fake("POST", "/__fake/once", { method: "POST", path: CHAT, status: 429, body: '{"error":"limite_de_uso"}' });
    await ask("Segunda pergunta");
    await failures.filter({ hasText: "Try again in a minute." }).waitFor();
    const items = await listed();
    check(items.length === 4, JSON.stringify(items));
    check(items[0] === "Primeira pergunta" && items[1].startsWith("The AI service refused"), JSON.stringify(items));
    check(items[2] === "Segunda pergunta" && items[3].startsWith("Too many requests to the AI right now. Try again in a minute."), JSON.stringify(items));
  });

  await step("no connection says so under the question and in the shell's notice", async () => {
    await fake("POST", "/__fake/once", { method: "POST", path: CHAT, drop: true });
    await ask("Terceira pergunta");
    await failures.filter({ hasText: "You're offline" }).waitFor();
    await page.getByTestId("aviso-sem-conexao").waitFor();
    check((await failures.count()) === 3, `${await failures.count()} falhas`);
    await page.screenshot({ path: path.join(artifacts, "chat-errors.png") });
  });

  await step("Try again asks the first question again and its answer arrives", async () => {
    const before = (await fake("GET", `/__fake/requests?method=POST&path=${encodeURIComponent(CHAT)}`)).length;
    await failures.filter({ hasText: "refused" }).getByRole("button", { name: "Try again" }).click();
    await page.getByTestId("mensagem-do-assistente").last().waitFor();
    await until("duas falhas", async () => (await failures.count()) === 2, 15000);
    const bodies = await fake("GET", `/__fake/requests?method=POST&path=${encodeURIComponent(CHAT)}`);
    check(bodies.length === before + 1, `${bodies.length} pedidos`);
    check(bodies.at(-1).message === "Primeira pergunta" || JSON.stringify(bodies.at(-1)).includes("Primeira pergunta"), JSON.stringify(bodies.at(-1)).slice(0, 300));
    const items = await listed();
    // The question asked again moves to the end, with its answer; it shows once.
    check(items.filter((t) => t === "Primeira pergunta").length === 1, JSON.stringify(items));
    check(items.at(-2) === "Primeira pergunta", JSON.stringify(items));
    // The answer came: the server answers again, and the shell's notice goes.
    await page.getByTestId("aviso-sem-conexao").waitFor({ state: "detached" });
  });
} catch (e) {
  run.caught(e);
  if (page) await page.screenshot({ path: path.join(artifacts, "chat-errors-failure.png") }).catch(() => {});
} finally {
  await stopAll(browser);
}
run.finish();
