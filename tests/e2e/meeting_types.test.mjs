// The real program in its headless shell, against the fake backend, driven by Chromium:
// a new user signs in through the browser, opens the meeting types, creates a type with two
// topics, edits it and deletes it; then the provider refuses to renew the identity token and
// the app goes back to the sign-in screen with the expired-session notice.
// Environment (set by CTest): ZEL_DESKTOP_BIN, ZEL_FAKE_BACKEND_BIN, NODE_PATH (web/node_modules),
// ZEL_ARTIFACTS_DIR (screenshots are kept there).
import { mkdirSync } from "node:fs";
import path from "node:path";
import { artifacts, check, freshPage, hangLimit, launchBrowser, startApp, stepRunner, stopAll } from "./support.mjs";

const run = stepRunner();
const { step } = run;

let browser;
let page;
try {
  // Id tokens short enough that every backend request first renews them at the provider.
  const { backendUrl, appUrl } = await startApp("tipos", ["--token-lifetime", "30"]);

  browser = await launchBrowser();
  page = await freshPage(browser, { viewport: { width: 1280, height: 800 } });
  mkdirSync(artifacts, { recursive: true });

  const rail = page.getByTestId("barra-dos-modulos");
  const signIn = page.getByRole("button", { name: "Sign in with Microsoft" });
  const notice = page.getByTestId("aviso-login");

  await step("a new user sees the sign-in screen and signs in through the browser", async () => {
    await page.goto(appUrl);
    await signIn.waitFor();
    await page.getByRole("heading", { name: "Welcome to ZEL" }).waitFor();
    check((await notice.textContent()) === "", "a tela de entrada não deveria mostrar erro");
    await page.screenshot({ path: path.join(artifacts, "meeting_types-sign-in.png") });
    await signIn.click();
    await rail.waitFor({ timeout: hangLimit(30000) });
  });

  const list = page.getByTestId("tipos-de-reuniao");
  const row = (name) => list.locator("tr[data-type-id]", { hasText: name });

  await step("creates a type with two topics", async () => {
    await page.getByRole("button", { name: "Meeting types", exact: true }).click();
    await list.waitFor();
    await list.getByRole("button", { name: "New type" }).click();
    const editor = page.getByTestId("editor-de-tipo");
    await editor.waitFor();
    check(await editor.getByRole("button", { name: "Create" }).isDisabled(), "criar sem nome deveria estar desligado");
    await editor.getByLabel("Name").fill("Kickoff E2E");
    await editor.getByRole("button", { name: "Add topic" }).click();
    await editor.getByRole("button", { name: "Add topic" }).click();
    const titles = editor.getByLabel("Topic title");
    await titles.nth(0).fill("Objetivos");
    await titles.nth(1).fill("Próximos passos");
    await editor.getByLabel("What goes in this topic").nth(1).fill("Quem faz o quê, até quando");
    await editor.getByRole("tab", { name: /Context/ }).click();
    await editor.getByRole("textbox", { name: "Context" }).fill("Primeira reunião de um projeto.");
    await editor.getByRole("button", { name: "Create" }).click();
    await list.waitFor();
    await row("Kickoff E2E").waitFor();
    await page.screenshot({ path: path.join(artifacts, "meeting_types-list.png") });
  });

  await step("edits the type and the list shows the change", async () => {
    await row("Kickoff E2E").click();
    const editor = page.getByTestId("editor-de-tipo");
    await editor.waitFor();
    const name = editor.getByLabel("Name");
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="topico"]').length === 2);
    check((await name.inputValue()) === "Kickoff E2E", `nome: ${await name.inputValue()}`);
    const titles = editor.getByLabel("Topic title");
    check((await titles.nth(1).inputValue()) === "Próximos passos", "o segundo tópico deveria ter voltado");
    await name.fill("Kickoff do projeto");
    await editor.getByRole("button", { name: "Move up" }).nth(1).click();
    await editor.getByRole("button", { name: "Save" }).click();
    await list.waitFor();
    await row("Kickoff do projeto").waitFor();
    check((await row("Kickoff E2E").count()) === 0, "o nome antigo não deveria continuar na lista");
    await row("Kickoff do projeto").click();
    await page.getByTestId("editor-de-tipo").waitFor();
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="topico"]').length === 2);
    const first = await page.getByLabel("Topic title").nth(0).inputValue();
    check(first === "Próximos passos", `a ordem dos tópicos não foi salva: ${first}`);
    await page.screenshot({ path: path.join(artifacts, "meeting_types-editor.png") });
  });

  await step("deletes the type", async () => {
    const editor = page.getByTestId("editor-de-tipo");
    await editor.getByRole("button", { name: "Delete type" }).click();
    const dialog = page.getByRole("dialog");
    await dialog.getByText("Its children become roots").waitFor();
    await dialog.getByRole("button", { name: "Delete type" }).click();
    await list.waitFor();
    // The list has loaded once it shows rows (the seeded types) or its empty text.
    await page.waitForFunction(
      () =>
        document.querySelector('[data-testid="tipos-de-reuniao"] tr[data-type-id]') !== null ||
        document.body.innerText.includes("No meeting types yet."),
    );
    check((await row("Kickoff do projeto").count()) === 0, "o tipo apagado continua na lista");
  });

  await step("a session that does not renew goes back to the sign-in screen", async () => {
    const refused = await fetch(`${backendUrl}/__fake/refuse-refresh`, { method: "POST" });
    check(refused.status === 204, `controle do backend falso: ${refused.status}`);
    await list.getByRole("button", { name: "Refresh from the server" }).click();
    await signIn.waitFor({ timeout: hangLimit(30000) });
    await notice.getByText("Your session expired. Please sign in again.").waitFor();
    check(!(await rail.isVisible()), "o app não deveria continuar mostrando o shell");
    await page.screenshot({ path: path.join(artifacts, "meeting_types-expired.png") });
  });
} catch (e) {
  run.caught(e);
  await page?.screenshot({ path: path.join(artifacts, "meeting_types-failure.png") }).catch(() => undefined);
} finally {
  await stopAll(browser);
}
run.finish();
