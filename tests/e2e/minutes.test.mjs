// The real program in its headless shell, against the fake backend, driven by Chromium:
// a meeting of a type with two templates generates its minutes (the writing state while the
// backend streams its progress, then the newest card, version 1) and deletes them after the
// confirmation; in the meeting-type editor a .docx is uploaded as a template, listed, and
// deleted after the confirmation. Screenshots of both tabs are kept in the artifacts.
// Environment (set by CTest): ZEL_DESKTOP_BIN, ZEL_FAKE_BACKEND_BIN, NODE_PATH (web/node_modules),
// ZEL_ARTIFACTS_DIR (screenshots are kept there).
import path from "node:path";
import { artifacts, check, freshPage, hangLimit, launchBrowser, mustCall, openMeeting, openTypeEditor, startApp, stepRunner, stopAll, waitSignedIn } from "./support.mjs";

const run = stepRunner();
const { step } = run;

let browser;
let page;
try {
  const { appUrl } = await startApp("atas");
  browser = await launchBrowser();
  page = await freshPage(browser, { viewport: { width: 1280, height: 860 } });
  await page.goto(appUrl);
  await step("signs in through the browser", () => waitSignedIn(page));

  const title = `Ata E2E ${Date.now()}`;
  const created = await mustCall(page, "create_meeting", { nova: { title } });
  const meetingId = created?.id;
  check(typeof meetingId === "string", `create_meeting answered ${JSON.stringify(created)}`);
  await mustCall(page, "set_meeting_type", { meetingId, typeId: "tipo-diaria" });

  const tab = page.getByTestId("aba-ata");

  await step("opens the minutes tab of a meeting of the Daily type", async () => {
    await openMeeting(page, title, meetingId);
    await page.getByRole("tab", { name: "Minutes" }).click();
    await tab.getByText("No minutes for this meeting yet").waitFor();
    const choice = tab.getByTestId("ata-escolha-modelo");
    check((await choice.locator("option").count()) === 2, "o tipo deveria oferecer os dois modelos");
    await choice.selectOption({ label: "Ata resumida · version 1" });
  });

  await step("generates the minutes, sees the writing state and then version 1", async () => {
    await tab.getByRole("button", { name: "Generate the minutes" }).click();
    await tab.getByTestId("ata-escrevendo").waitFor();
    await tab.getByText("Writing the minutes from the meeting…").waitFor();
    check((await tab.getByTestId("ata-barra").count()) === 8, "oito barras");
    await page.screenshot({ path: path.join(artifacts, "minutes-writing.png") });
    const card = tab.getByTestId("ata-recente");
    await card.waitFor({ timeout: hangLimit(30000) });
    check(((await tab.getByTestId("ata-selo").textContent()) ?? "").trim() === "Ver. 1", "a primeira ata é a versão 1");
    await card.getByText("Ata resumida v1").waitFor();
    check(await card.getByRole("button", { name: "Open" }).isEnabled(), "a ata pronta tem arquivo");
    await page.getByTestId("marca-atas").waitFor();
    await page.screenshot({ path: path.join(artifacts, "minutes-tab.png") });
  });

  await step("deletes the minutes after the confirmation", async () => {
    await tab.getByTestId("ata-apagar").click();
    const dialog = page.getByRole("dialog");
    await dialog.getByText("Delete this minutes document?").waitFor();
    await dialog.getByText(/The Ata resumida minutes, generated on/).waitFor();
    await dialog.getByRole("button", { name: "Delete" }).click();
    await tab.getByText("No minutes for this meeting yet").waitFor();
    await page.getByTestId("marca-atas").waitFor({ state: "detached" });
  });

  const templates = page.getByTestId("aba-modelos");
  const row = (name) => templates.locator("li[data-template-id]", { hasText: name });

  await step("uploads a .docx template in the type's editor and sees it in the list", async () => {
    const editor = await openTypeEditor(page, "Diária", "Minutes templates");
    await editor.getByText("The Word document the generated minutes must follow.", { exact: false }).waitFor();
    await row("Ata padrão").waitFor();
    const docx = Buffer.from("PK\u0003\u0004 um documento do Word de teste", "latin1");
    await templates.getByTestId("modelo-arquivo").setInputFiles({ name: "Ata de diretoria.DOCX", mimeType: "application/octet-stream", buffer: docx });
    await row("Ata de diretoria").waitFor();
    check((await templates.locator("li[data-template-id]").count()) === 3, "três modelos na lista");
    await page.screenshot({ path: path.join(artifacts, "minutes-templates-tab.png") });
  });

  await step("deletes the template after the confirmation", async () => {
    await row("Ata de diretoria").getByRole("button", { name: "Delete" }).click();
    const dialog = page.getByRole("dialog");
    await dialog.getByText("for everyone who uses this meeting type", { exact: false }).waitFor();
    await dialog.getByRole("button", { name: "Delete" }).click();
    await row("Ata de diretoria").waitFor({ state: "detached" });
    check((await templates.locator("li[data-template-id]").count()) === 2, "os dois modelos semeados ficam");
  });
} catch (e) {
  run.caught(e);
  await page?.screenshot({ path: path.join(artifacts, "minutes-failure.png") }).catch(() => undefined);
} finally {
  await stopAll(browser);
}
run.finish();
