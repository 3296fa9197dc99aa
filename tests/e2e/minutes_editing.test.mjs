// The real program in its headless shell, against the fake backend, with the test opener in
// place of the desktop's (ZEL_DOCUMENT_OPENER), driven by Chromium: the newest minutes open in
// "the word processor" (the opener is handed the private copy), the opener saves a change the
// way word processors do, and the card says "Sending…" then "Saved on the server" while the
// fake receives exactly one upload against the opened version; in the meeting-type editor "Edit"
// takes a template's lock and "Done" gives it back, and a template someone else is editing says
// so with "Edit" disabled. Screenshots are kept in the artifacts.
// Environment (set by CTest): ZEL_DESKTOP_BIN, ZEL_FAKE_BACKEND_BIN, NODE_PATH (web/node_modules),
// ZEL_ARTIFACTS_DIR (screenshots are kept there).
import { execFileSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import {
  artifacts,
  check,
  freshPage,
  hangLimit,
  launchBrowser,
  launchProgram,
  mustCall,
  openMeeting,
  openTypeEditor,
  scratchFolder,
  startBackend,
  stepRunner,
  stopAll,
  until,
  waitSignedIn,
} from "./support.mjs";

const run = stepRunner();
const { step } = run;
const opener = path.join(path.dirname(process.env.ZEL_FAKE_BACKEND_BIN ?? ""), "zel-test-opener");

let browser;
let page;
try {
  const backendUrl = await startBackend("edicao-ata");
  const fake = async (route, init) => {
    const r = await fetch(`${backendUrl}${route}`, init);
    check(r.ok, `${route} answered ${r.status}`);
    return r.status === 204 ? null : r.json();
  };
  // The opener records the paths it is handed in this file of the program's home.
  const home = scratchFolder("edicao-ata");
  const openedLog = path.join(home, ".zel-test-opener");
  writeFileSync(openedLog, "");
  const { url: appUrl } = await launchProgram("edicao-ata", backendUrl, { ZEL_DOCUMENT_OPENER: opener }, undefined, home);
  browser = await launchBrowser();
  page = await freshPage(browser, { viewport: { width: 1280, height: 860 } });
  await page.goto(appUrl);
  await step("signs in through the browser", () => waitSignedIn(page));

  const title = `Edição E2E ${Date.now()}`;
  const created = await mustCall(page, "create_meeting", { nova: { title } });
  const meetingId = created?.id;
  check(typeof meetingId === "string", `create_meeting answered ${JSON.stringify(created)}`);
  await mustCall(page, "set_meeting_type", { meetingId, typeId: "tipo-diaria" });
  const tab = page.getByTestId("aba-ata");
  const card = tab.getByTestId("ata-recente");

  await step("generates the meeting's minutes", async () => {
    await openMeeting(page, title, meetingId);
    await page.getByRole("tab", { name: "Minutes" }).click();
    await tab.getByRole("button", { name: "Generate the minutes" }).click();
    await card.waitFor({ timeout: hangLimit(30000) });
  });

  let copy;
  let openedHash;
  await step("opens the newest minutes in the word processor", async () => {
    const [newest] = await mustCall(page, "list_atas", { meetingId });
    openedHash = newest.contentHash;
    // Every text the card's notice shows, however briefly.
    await page.evaluate(() => {
      window.__notices = [];
      new MutationObserver(() => {
        const text = document.querySelector('[data-testid="ata-aviso"]')?.textContent ?? "";
        if (text && window.__notices.at(-1) !== text) window.__notices.push(text);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    await card.getByRole("button", { name: "Open" }).click();
    await card.getByText("Open in Word — save there and it comes back on its own").waitFor();
    const opened = readFileSync(openedLog, "utf8").split("\n").filter(Boolean);
    check(opened.length === 1, `the opener should have been called once: ${JSON.stringify(opened)}`);
    copy = opened[0];
    check(path.isAbsolute(copy) && copy.includes(`/atas/${newest.id}/`), `the copy's path: ${copy}`);
  });

  await step("the word processor saves: sending, then saved on the server, with a single upload", async () => {
    execFileSync(opener, ["--save", copy, "PK\u0003\u0004 a ata revista pelo teste"]);
    await card.getByText("Saved on the server").waitFor({ timeout: hangLimit(30000) });
    const seen = await page.evaluate(() => window.__notices);
    check(seen.includes("Sending what you saved…"), `the card should have said it was sending: ${JSON.stringify(seen)}`);
    const uploads = await fake("/__fake/atas/uploads");
    check(uploads.length === 1, `exactly one upload: ${JSON.stringify(uploads)}`);
    check(uploads[0].baseHash === openedHash, `against the opened version: ${JSON.stringify(uploads[0])} ≠ ${openedHash}`);
    await page.screenshot({ path: path.join(artifacts, "minutes-editing-saved.png") });
  });

  const templates = page.getByTestId("aba-modelos");
  const row = (name) => templates.locator("li[data-template-id]", { hasText: name });
  const holder = async (id) => (await fake(`/__fake/ata-templates/lock?templateId=${encodeURIComponent(id)}`)).holder;

  await step("in the type's editor, Edit takes the loan and Done gives it back", async () => {
    await openTypeEditor(page, "Diária", "Minutes templates");
    const defaultTemplate = row("Ata padrão");
    await defaultTemplate.waitFor();
    const id = await defaultTemplate.getAttribute("data-template-id");
    await defaultTemplate.getByRole("button", { name: "Edit" }).click();
    await defaultTemplate.getByText("Open in Word — save there and it comes back on its own").waitFor();
    check((await holder(id)) === "ana.souza@zel.app", "the lock should be taken");
    await page.screenshot({ path: path.join(artifacts, "minutes-template-editing.png") });
    await defaultTemplate.getByRole("button", { name: "Done" }).click();
    await defaultTemplate.getByRole("button", { name: "Edit" }).waitFor();
    await until("o empréstimo ser devolvido", async () => (await holder(id)) === null);
  });

  await step("a template someone else is editing says who, with Edit turned off", async () => {
    const summaryTemplate = row("Ata resumida");
    const id = await summaryTemplate.getAttribute("data-template-id");
    await fake("/__fake/ata-templates/held", {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ templateId: id, email: "ana.souza@zel.app", name: "Ana Souza" }),
    });
    // Leaving the tab and coming back asks for the list again.
    const editor = page.getByTestId("editor-de-tipo");
    await editor.getByRole("tab").first().click();
    await editor.getByRole("tab", { name: "Minutes templates" }).click();
    await row("Ata resumida").getByText("Ana Souza is editing").waitFor();
    check(await row("Ata resumida").getByRole("button", { name: "Edit" }).isDisabled(), "Edit should be disabled");
    await page.screenshot({ path: path.join(artifacts, "minutes-template-held.png") });
  });
} catch (e) {
  run.caught(e);
  await page?.screenshot({ path: path.join(artifacts, "minutes-editing-failure.png") }).catch(() => undefined);
} finally {
  await stopAll(browser);
}
run.finish();
