// axe-core over the pages people live in, in the real program's headless shell driven by
// Chromium: the meetings home, a meeting's page with its transcript searched, the invitation
// window (with a still-going question and a call prompt on it), the notes home (its tree empty
// at first), a note with task boxes, the chat with a failed answer under its question, the
// boards home, a kanban and a whiteboard, each in the light and the dark theme. Any serious or
// critical finding fails the run, and on the meeting page so do a missing level-one heading and
// landmarks that cannot be told apart; on the screens after those any finding does; every
// finding is printed with the elements it names.
// Environment (set by CTest): ZEL_DESKTOP_BIN, ZEL_FAKE_BACKEND_BIN, NODE_PATH (web/node_modules),
// ZEL_ARTIFACTS_DIR (screenshots are kept there).
import { createRequire } from "node:module";
import path from "node:path";
import { artifacts, callCore, check, fakeControls, launchBrowser, mustCall, openMeeting, signedInPage, startApp, stepRunner, stopAll, until } from "./support.mjs";

const require = createRequire(path.join(process.env.NODE_PATH ?? path.resolve("web/node_modules"), "noop.js"));
const axeSource = require.resolve("axe-core/axe.min.js");

const run = stepRunner();
const { step } = run;
const BLOCKING = new Set(["serious", "critical"]);

/** Runs axe over `page` as it is now; answers the blocking findings and those of the rules
 * `refused` (of any impact), or with `refused` "all" every finding, and prints every one. */
async function audit(page, where, refused = []) {
  // Wait for the transitions and entrances to settle, or contrast reads a colour halfway. Endless
  // animations (a spinner's, say) never finish, and a countdown (a question's minute to answer)
  // is no entrance: both are left alone.
  await page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((a) => {
          const timing = a.effect?.getComputedTiming();
          return timing !== undefined && timing.iterations !== Infinity && Number(timing.endTime) <= 2000;
        })
        .map((a) => a.finished.catch(() => undefined)),
    ),
  );
  await page.addScriptTag({ path: axeSource });
  const violations = await page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ["violations"] });
    return result.violations.map((v) => ({
      id: v.id,
      impact: v.impact,
      help: v.help,
      nodes: v.nodes.map((n) => `${n.target.join(" ")}: ${n.failureSummary?.split("\n").slice(1).join(" ").trim() ?? ""}`),
    }));
  });
  for (const v of violations) console.log(`[${where}] ${v.impact} ${v.id} (${v.help})\n    ${v.nodes.join("\n    ")}`);
  return violations.filter((v) => refused === "all" || BLOCKING.has(v.impact) || refused.includes(v.id));
}

async function expectClean(page, where, refused = []) {
  await page.screenshot({ path: path.join(artifacts, `a11y-${where}.png`) });
  const blocking = await audit(page, where, refused);
  check(blocking.length === 0, `${where}: ${blocking.map((v) => `${v.id} (${v.nodes.length})`).join(", ")}`);
}

let browser;
try {
  const { appUrl, backendUrl } = await startApp("acessibilidade");
  const fake = fakeControls(backendUrl);
  browser = await launchBrowser();
  const title = `Acessível ${Date.now()}`;
  let meetingId = null;
  let noteId = null;
  let chatId = null;

  for (const theme of ["light", "dark"]) {
    // The theme follows the system's by default: each context asks for one. The pages' policy
    // allows only their own scripts; the audit's is added past it.
    const page = await signedInPage(browser, appUrl, { colorScheme: theme, viewport: { width: 1280, height: 800 }, bypassCSP: true }, theme);
    check((await page.locator("html").getAttribute("data-theme")) === theme, `o tema não é ${theme}`);

    // A page with findings fails its step; the other pages are still audited.
    await step(`home (${theme})`, async () => {
      if (meetingId === null) {
        const created = await mustCall(page, "create_meeting", { nova: { title } });
        meetingId = created?.id;
        check(typeof meetingId === "string", `create_meeting answered ${JSON.stringify(created)}`);
      }
      await page.getByText(title, { exact: true }).first().waitFor();
      await expectClean(page, `home-${theme}`);
    }).catch(() => undefined);

    await step(`meeting page (${theme})`, async () => {
      await openMeeting(page, title, meetingId);
      await page.getByTestId("botao-gravar").waitFor();
      // The page has its level-one heading and no second landmark of one kind without a name.
      await expectClean(page, `meeting-${theme}`, ["page-has-heading-one", "landmark-unique", "landmark-complementary-is-top-level", "landmark-no-duplicate-main"]);
      // Its transcript, searched, with the arrows between the matches.
      if (theme === "light") await mustCall(page, "import_vtt", { meetingId, content: "WEBVTT\n\n00:00:01.000 --> 00:00:03.000\n<v Ana>Bom dia.\n\n00:00:04.000 --> 00:00:06.000\n<v Bruno>Bom dia, Ana.\n" });
      await page.getByRole("button", { name: /Transcript/ }).first().click();
      await page.getByRole("searchbox", { name: "Search the transcript" }).fill("bom");
      await page.getByRole("button", { name: "Next match" }).waitFor();
      await expectClean(page, `meeting-transcript-${theme}`, "all");
      await page.keyboard.press("Escape");
      await page.keyboard.press("Escape");
    }).catch(() => undefined);

    const rail = page.getByTestId("barra-dos-modulos");
    await step(`notes home and a note with task boxes (${theme})`, async () => {
      await rail.locator('[data-modulo="notes"]').click();
      await page.getByTestId("inicio-das-notas").waitFor();
      await expectClean(page, `notes-home-${theme}`, "all");
      if (noteId === null) {
        noteId = await mustCall(page, "notebook_create_note", { folderId: null, title: "Tarefas" });
        await mustCall(page, "notebook_save_body", { id: noteId, body: "Para hoje:\n\n- [ ] revisar o contrato\n- [x] mandar a proposta\n- [ ] \n" });
      }
      await page.locator(`[data-area="notes"] [data-testid=item][data-id="${noteId}"]`).click();
      await page.getByTestId("caixa-de-tarefa").first().waitFor();
      await expectClean(page, `note-tasks-${theme}`, "all");
    }).catch(() => undefined);

    await step(`chat with a failed answer (${theme})`, async () => {
      await rail.locator('[data-modulo="chat"]').click();
      await page.getByTestId("inicio-do-chat").waitFor();
      await expectClean(page, `chat-home-${theme}`, "all");
      if (chatId === null) chatId = await mustCall(page, "chat_create", { folderId: null });
      await page.locator(`[data-area="chat"] [data-testid=item][data-id="${chatId}"]`).click();
      await page.getByTestId("pagina-do-chat").waitFor();
      await fake("POST", "/__fake/once", { method: "POST", path: "/api/v1/chat", status: 429, body: "" });
      await page.getByTestId("texto-do-chat").fill(`Uma pergunta (${theme})`);
      await page.getByTestId("enviar").click();
      await page.getByTestId("resposta-que-falhou").last().waitFor();
      await page.getByTestId("texto-do-chat").focus();
      await expectClean(page, `chat-failed-${theme}`, "all");
    }).catch(() => undefined);

    await step(`boards home, a kanban and a whiteboard (${theme})`, async () => {
      await rail.locator('[data-modulo="boards"]').click();
      const home = page.getByTestId("inicio-dos-boards");
      await home.waitFor();
      await home.getByTestId("board-recente").first().waitFor();
      await expectClean(page, `boards-home-${theme}`, "all");
      await home.getByTestId("board-recente").filter({ hasText: "Lançamento do portal" }).click();
      await page.getByTestId("pagina-do-board").waitFor();
      await expectClean(page, `kanban-${theme}`, "all");
      await page.locator('[data-area="boards"] [data-testid=item]').filter({ hasText: "Mapa de ideias" }).click();
      await page.locator(".main-menu-trigger").waitFor();
      await expectClean(page, `whiteboard-${theme}`, "all");
    }).catch(() => undefined);

    await step(`invitation window (${theme})`, async () => {
      const invite = await page.context().newPage();
      invite.on("pageerror", (e) => console.error(`[invite ${theme}]`, e.message));
      await invite.setViewportSize({ width: 360, height: 320 });
      await invite.goto(`${appUrl}&w=invite`);
      await invite.locator('[data-window="invite"]').waitFor({ state: "attached" });
      const emit = (event, payload) => callCore(page, "plugin:event|emit", { event, payload });
      // The window hears events once its channel is open: send them until the question and a
      // meeting prompt (the call's, or a live room's the backend lists) show.
      await until("o convite mostrar a pergunta e um aviso de reunião", async () => {
        await emit("recording:question", { id: 1, meetingId: "m1", motivo: "hora", horas: 2, prazoMs: Date.now() + 60_000 });
        await emit("call:ongoing", { app: "Zoom", titulo: "Standup", appId: `zoom-${theme}`, desdeMs: Date.now() - 5000, avisadaMs: Date.now() });
        return (await invite.getByRole("alertdialog").first().isVisible()) && (await invite.getByRole("button", { name: "Dismiss" }).first().isVisible());
      });
      await expectClean(invite, `invite-${theme}`);
    }).catch(() => undefined);
    await page.context().close();
  }
} catch (e) {
  run.caught(e);
} finally {
  await stopAll(browser);
}
run.finish();
