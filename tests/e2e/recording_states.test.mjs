// What the rest of the program says about a recording, in the real program's headless shell
// against the fake backend and a private PulseAudio daemon, driven by Chromium: a meeting opened
// only to read its note (this user's, or a colleague's room) is not shown as recording on the home; the voices a recording heard can
// be named as soon as it stops, without reopening the page; and when the backend goes away in
// the middle of a recording, the home page's recording pill says so.
// A machine without the PulseAudio tools or espeak-ng skips the run (exit 77) with its reason.
// Environment (set by CTest): ZEL_DESKTOP_BIN, ZEL_FAKE_BACKEND_BIN, NODE_PATH (web/node_modules),
// ZEL_ARTIFACTS_DIR (screenshots are kept there).
import path from "node:path";
import { pulseStepRun } from "./pulse.mjs";
import { artifacts, check, createMeeting, mustCall, openMeeting, stepRunner, hangLimit } from "./support.mjs";

const run = stepRunner();
const { step } = run;

await pulseStepRun(run, "estados", { shot: "recording_states-failure.png" }, async ({ page, pulse, backend }) => {
  const title = `Estados E2E ${Date.now()}`;
  const meetingId = await createMeeting(page, title);
  await mustCall(page, "add_meeting_guest", { meetingId, name: "Carla Dias" });

  const record = page.getByTestId("botao-gravar");
  const pill = page.getByTestId("pilula-gravacao");
  const goHome = async () => {
    await page.getByTestId("barra-lateral").getByRole("button", { name: "Meetings", exact: true }).click();
    await page.getByTestId("pagina-reuniao").waitFor({ state: "detached" });
  };
  const recording = (pressed) =>
    page.waitForFunction((p) => document.querySelector('[data-testid="botao-gravar"]')?.getAttribute("aria-pressed") === p, String(pressed), {
      timeout: hangLimit(30000),
    });

  await step("a meeting opened only for its note does not show as recording on the home", async () => {
    await openMeeting(page, title, meetingId);
    check((await record.getAttribute("aria-pressed")) === "false", "a reunião não deveria estar gravando");
    await goHome();
    await page.getByText(title, { exact: true }).first().waitFor();
    // The backend's seeded room was opened by a colleague who only reads its note.
    await page.locator("main").getByText(/Opened by Bruno Lima/).first().waitFor();
    const home = (await page.locator("main").textContent()) ?? "";
    check(!/is recording|\bLive\b/.test(home), `o início diz que alguém grava: ${JSON.stringify(home)}`);
    check((await pill.count()) === 0, "a pílula de gravação apareceu sem gravação");
  });

  await step("the voices show up to be named when the recording stops, without a reload", async () => {
    await openMeeting(page, title, meetingId);
    const guest = page.getByTestId("pessoa").filter({ hasText: "Carla Dias" });
    await guest.waitFor();
    check((await guest.getByTestId("voz").count()) === 0, "havia vozes antes de gravar");
    await record.click();
    await recording(true);
    await pulse.say("Bom dia a todos, vamos começar a reunião de hoje.");
    await page.getByRole("button", { name: /Transcript/ }).click();
    await page.getByTestId("linhas-transcricao").locator("li").first().waitFor({ timeout: hangLimit(30000) });
    await page.keyboard.press("Escape");
    await record.click();
    await recording(false);
    await guest.getByTestId("voz").waitFor();
    await guest.getByTestId("voz").click();
    await page.getByTestId("voz-A").waitFor();
    await page.keyboard.press("Escape");
  });

  await step("the backend vanishes mid-recording and the home shows the interruption", async () => {
    await record.click();
    await recording(true);
    await goHome();
    await page.locator('[data-testid="pilula-gravacao"][data-state="gravando"]').waitFor();
    backend.child.kill("SIGTERM");
    await page.locator('[data-testid="pilula-gravacao"][data-state="reconectando"]').waitFor({ timeout: hangLimit(30000) });
    check(((await pill.textContent()) ?? "").includes(title), "a pílula não nomeia a reunião");
    await page.screenshot({ path: path.join(artifacts, "recording-interrupted-home.png") });
  });
});
