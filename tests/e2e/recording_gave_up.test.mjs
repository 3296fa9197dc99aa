// A recording whose room does not come back, in the real program's headless shell against the
// fake backend and a private PulseAudio daemon, driven by Chromium: the room drops the recording
// and refuses it for longer than the program keeps trying (its eight attempts wait 82 s in all,
// on the program's own clock, so the run waits for what the pages show, never for a time); on
// another page the header pill says the recording stopped, and it leads to the meeting, whose
// record bar gives the reason and what to do; what was transcribed before is still there, and
// recording again works once the room takes connections again.
// A machine without the PulseAudio tools or espeak-ng skips the run (exit 77) with its reason.
// Environment (set by CTest): ZEL_DESKTOP_BIN, ZEL_FAKE_BACKEND_BIN, NODE_PATH (web/node_modules),
// ZEL_ARTIFACTS_DIR (screenshots are kept there).
import path from "node:path";
import { pulseStepRun } from "./pulse.mjs";
import { artifacts, check, createMeeting, fakeControls, mustCall, openMeeting, stepRunner, hangLimit } from "./support.mjs";

const run = stepRunner();
const { step } = run;
// The program's whole schedule of attempts, with room to spare on a loaded machine.
const GIVING_UP_MS = 240_000;

await pulseStepRun(run, "desistiu", { shot: "recording_gave_up-failure.png" }, async ({ page, pulse, backendUrl }) => {
  const fake = fakeControls(backendUrl);

  const title = `Desistiu E2E ${Date.now()}`;
  const meetingId = await createMeeting(page, title);

  const record = page.getByTestId("botao-gravar");
  const pill = page.getByTestId("pilula-gravacao");
  const recording = (pressed, timeout = 30000) =>
    page.waitForFunction((p) => document.querySelector('[data-testid="botao-gravar"]')?.getAttribute("aria-pressed") === p, String(pressed), {
      timeout,
    });
  const gaveUp = "The connection to transcription dropped and didn't come back, so recording stopped. Record again to continue. What was already transcribed is saved.";
  let spoken = "";

  await step("records and the room transcribes a line of speech", async () => {
    await openMeeting(page, title, meetingId);
    await record.click();
    await recording(true);
    await pulse.say("Bom dia a todos, vamos começar a reunião de hoje.");
    await page.getByRole("button", { name: /Transcript/ }).click();
    const first = page.getByTestId("linhas-transcricao").locator("li").first();
    await first.waitFor({ timeout: hangLimit(30000) });
    spoken = ((await first.locator("p").textContent()) ?? "").trim();
    check(spoken.length > 0, "a primeira fala veio vazia");
    await page.keyboard.press("Escape");
  });

  await step("the room drops and does not come back: on the home, the pill says the recording stopped", async () => {
    await page.getByTestId("barra-lateral").getByRole("button", { name: "Meetings", exact: true }).click();
    await page.getByTestId("pagina-reuniao").waitFor({ state: "detached" });
    await page.locator('[data-testid="pilula-gravacao"][data-state="gravando"]').waitFor();
    const refused = await fake("POST", "/__fake/rooms/refuse", { refuse: true });
    check(refused.rooms >= 1, `nenhuma sala para recusar: ${JSON.stringify(refused)}`);
    const dropped = await fake("POST", "/__fake/rooms/drop");
    check(dropped.dropped >= 1, `nenhuma conexão da sala para derrubar: ${JSON.stringify(dropped)}`);
    await page.locator('[data-testid="pilula-gravacao"][data-state="reconectando"]').waitFor({ timeout: hangLimit(30000) });
    await page.locator('[data-testid="pilula-gravacao"][data-state="parou"]').waitFor({ timeout: hangLimit(GIVING_UP_MS) });
    check(((await pill.textContent()) ?? "").includes(title), "a pílula não nomeia a reunião");
    check(((await pill.textContent()) ?? "").includes(gaveUp), "a pílula não diz por que parou");
    const state = await mustCall(page, "transcription_state", {});
    check(state?.recording === false, `a gravação não parou: ${JSON.stringify(state)}`);
    await page.screenshot({ path: path.join(artifacts, "recording-gave-up-home.png") });
  });

  await step("the pill leads to the meeting, whose bar says why and what to do, with the speech kept", async () => {
    await pill.getByRole("button").first().click();
    await page.locator(`[data-testid="pagina-reuniao"][data-meeting-id="${meetingId}"]`).waitFor();
    check((await pill.count()) === 0, "a pílula ficou na página da própria reunião");
    const failure = page.getByTestId("falha-gravacao");
    await failure.waitFor();
    check(((await failure.textContent()) ?? "").includes(gaveUp), `a barra diz: ${await failure.textContent()}`);
    check((await failure.getAttribute("role")) === "alert", "a falha não é anunciada como alerta");
    check((await record.getAttribute("aria-pressed")) === "false", "o botão ainda diz que grava");
    check((await record.getAttribute("aria-label")) === "Transcribe", `o botão diz ${await record.getAttribute("aria-label")}`);
    await page.getByRole("button", { name: /Transcript/ }).click();
    await page.getByTestId("linhas-transcricao").getByText(spoken).waitFor();
    await page.screenshot({ path: path.join(artifacts, "recording-gave-up-meeting.png") });
    await page.keyboard.press("Escape");
  });

  await step("with the room back, recording again works and the notice goes", async () => {
    await fake("POST", "/__fake/rooms/refuse", { refuse: false });
    await record.click();
    await recording(true);
    await page.getByTestId("falha-gravacao").waitFor({ state: "detached" });
    await pulse.say("Voltamos a gravar depois da queda.");
    await page.getByRole("button", { name: /Transcript/ }).click();
    await page.getByTestId("linhas-transcricao").locator("li").nth(1).waitFor({ timeout: hangLimit(30000) });
    await page.keyboard.press("Escape");
    await record.click();
    await recording(false);
  });
});
