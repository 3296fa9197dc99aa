// The floating windows' pages in the real program's headless shell, driven by Chromium: the
// invitation window with the still-going question and a call prompt (native notifications are
// off here: the run has no session bus), and the mascot that a click sends away in favour of
// the main window. A test socket plays the core's events the recording would send.
// Environment (set by CTest): ZEL_DESKTOP_BIN, ZEL_FAKE_BACKEND_BIN, NODE_PATH (web/node_modules),
// ZEL_ARTIFACTS_DIR (screenshots are kept there).
import path from "node:path";
import { artifacts, callCore, check, keepFrames, launchBrowser, sentFrames, startApp, stopAll, until } from "./support.mjs";

let browser;
const pages = [];
let failed = false;
try {
  const { appUrl } = await startApp("floating");
  browser = await launchBrowser();
  const context = await browser.newContext({ locale: "en-US" });
  // Every frame a page sends to the core is kept, so the size reports can be read back.
  await keepFrames(context);
  const reports = async (page, cmd) => (await sentFrames(page, cmd)).map((f) => f.args.height);
  const open = async (label, width, height) => {
    const page = await context.newPage();
    await page.setViewportSize({ width, height });
    page.on("pageerror", (e) => console.error(`[${label}]`, e.message));
    await page.goto(label === "main" ? appUrl : `${appUrl}&w=${label}`);
    pages.push([label, page]);
    return page;
  };
  const main = await open("main", 1180, 760);
  const emit = (event, payload) => callCore(main, "plugin:event|emit", { event, payload });

  // The invitation window exists from start-up; with nothing to offer it asks to stay hidden.
  const invite = await open("invite", 360, 240);
  await invite.locator('[data-window="invite"]').waitFor({ state: "attached" });
  await until("o convite informar a altura", async () => (await reports(invite, "invite_size")).length > 0);
  check((await reports(invite, "invite_size")).every((h) => h === 0), "o convite pediu altura sem nada a oferecer");

  // The still-going question: a card with its countdown; the window shows in its corner.
  await until("o convite ouvir as perguntas", async () => {
    await emit("recording:question", { id: 1, meetingId: "m1", motivo: "hora", horas: 2, prazoMs: Date.now() + 30_000 });
    return invite.getByRole("alertdialog").isVisible();
  });
  const card = invite.getByRole("alertdialog", { name: "Is the meeting still going?" });
  check((await card.textContent()).includes("Recording has been on for 2 hours."), "motivo da pergunta");
  // The window is sized to the content and 8 pixels more.
  const content = await invite.evaluate(() => document.querySelector('[data-window="invite"]').getBoundingClientRect().height);
  await until("o convite pedir a altura do cartão", async () => (await reports(invite, "invite_size")).at(-1) === content + 8);
  await invite.screenshot({ path: path.join(artifacts, "floating-invite-question.png"), omitBackground: true });
  await invite.getByRole("button", { name: "Keep going" }).click();
  await card.waitFor({ state: "detached" });
  await until("o convite pedir para sumir", async () => (await reports(invite, "invite_size")).at(-1) === 0);

  // A call application takes the microphone: the page offers to record it; dismissed, it stays away.
  await emit("call:ongoing", { app: "Zoom", titulo: "Standup", appId: "zoom", desdeMs: Date.now() - 5000, avisadaMs: Date.now() });
  await invite.getByText("Meeting in progress on Zoom").waitFor();
  await invite.screenshot({ path: path.join(artifacts, "floating-invite-call.png"), omitBackground: true });
  await invite.getByRole("button", { name: "Dismiss" }).click();
  await invite.getByText("Meeting in progress on Zoom").waitFor({ state: "detached" });
  const dismissed = await invite.evaluate(() => Object.keys(JSON.parse(localStorage.getItem("zel.prompts.dismissed") ?? "{}")));
  check(dismissed.length === 1 && dismissed[0].startsWith("call:zoom:"), `dispensados: ${dismissed}`);

  // The mascot, turned on, is made while the main window is minimised (its page can be opened
  // by its label); a click brings the main window back.
  await callCore(main, "plugin:window|minimize");
  check((await callCore(main, "buddy_set_enabled", { enabled: true })).ok === null, "ligar o boneco");
  const buddy = await open("buddy", 92, 62);
  const mascot = buddy.getByRole("button", { name: "Open ZEL" });
  await mascot.waitFor();
  await buddy.locator("svg.zel-boneco").waitFor();
  await buddy.screenshot({ path: path.join(artifacts, "floating-buddy.png"), omitBackground: true });
  await mascot.click();
  await until("a janela principal voltar", async () => (await callCore(main, "plugin:window|is_minimized")).ok === false);

  console.log("1 passed, 0 failed");
} catch (e) {
  failed = true;
  console.error(e);
  for (const [label, page] of pages)
    await page.screenshot({ path: path.join(artifacts, `floating-failure-${label}.png`) }).catch(() => undefined);
} finally {
  await stopAll(browser);
}
process.exit(failed ? 1 : 0);
