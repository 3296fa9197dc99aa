// The real program in its headless shell, against the fake backend and a private PulseAudio
// daemon, driven by Chromium: a user opens a meeting, presses record, a spoken phrase plays
// into the call's sink, a transcript line appears and the level meters move, then the user
// stops. While it records, the page shows the elapsed time, and another meeting's record button
// asks before it would replace the recording. A screenshot of the recording page is kept in the
// artifacts.
// A machine without the PulseAudio tools or espeak-ng skips the run (exit 77) with its reason.
// Environment (set by CTest): ZEL_DESKTOP_BIN, ZEL_FAKE_BACKEND_BIN, NODE_PATH (web/node_modules),
// ZEL_ARTIFACTS_DIR (screenshots are kept there).
import path from "node:path";
import { pulseStepRun } from "./pulse.mjs";
import { artifacts, check, hangLimit, mustCall, openMeeting, stepRunner, until } from "./support.mjs";

const run = stepRunner();
const { step } = run;

await pulseStepRun(run, "gravacao", { shot: "meeting_recording-failure.png" }, async ({ page, pulse }) => {
  const title = `Gravação E2E ${Date.now()}`;
  const created = await mustCall(page, "create_meeting", { nova: { title } });
  const meetingId = created?.id;
  check(typeof meetingId === "string", `create_meeting answered ${JSON.stringify(created)}`);

  const pageOfMeeting = page.getByTestId("pagina-reuniao");
  const record = page.getByTestId("botao-gravar");

  await step("opens the meeting", async () => {
    await openMeeting(page, title, meetingId);
    check((await record.getAttribute("aria-pressed")) === "false", "a reunião não deveria estar gravando");
  });

  await step("records, speaks in the call and sees the speech and the meters", async () => {
    await record.click();
    await page.waitForFunction(() => document.querySelector('[data-testid="botao-gravar"]')?.getAttribute("aria-pressed") === "true", null, {
      timeout: hangLimit(30000),
    });
    check((await page.getByTestId("erro-gravacao").count()) === 0, "a gravação não começou");
    // The audio card's panel shows the meters while the phrase plays.
    await page.getByRole("button", { name: "Audio", exact: true }).click();
    const panel = page.getByTestId("painel-audio");
    await panel.waitFor();
    let maxLit = 0;
    const watch = setInterval(async () => {
      const lit = await panel
        .getByTestId("medidor")
        .evaluateAll((meters) => Math.max(0, ...meters.map((m) => Number(m.getAttribute("data-lit")))))
        .catch(() => 0);
      maxLit = Math.max(maxLit, lit);
    }, 100);
    try {
      // The phrase plays again until the page has shown a meter lit, however late the meters
      // follow the sound on a busy machine.
      await until("os medidores se mexerem", async () => {
        if (maxLit === 0) await pulse.say("Bom dia a todos, vamos começar a reunião de hoje.");
        return maxLit > 0;
      });
      await page.waitForTimeout(1500); // the quiet after the phrase closes the segment
    } finally {
      clearInterval(watch);
    }
    await page.keyboard.press("Escape");
    await page.getByRole("button", { name: /Transcript/ }).click();
    const line = page.getByTestId("linhas-transcricao").locator("li").first();
    await line.waitFor({ timeout: hangLimit(30000) });
    check(((await line.textContent()) ?? "").trim() !== "", "a linha da transcrição veio vazia");
    await page.screenshot({ path: path.join(artifacts, "meeting-recording.png") });
  });

  await step("shows the recording time and asks before switching the recording to another meeting", async () => {
    const elapsed = ((await page.getByTestId("tempo-gravando").textContent()) ?? "").trim();
    check(/^\d+:\d\d$/.test(elapsed), `o tempo de gravação veio como ${JSON.stringify(elapsed)}`);
    await page.keyboard.press("Escape");
    const otherTitle = `Outra E2E ${Date.now()}`;
    const other = await mustCall(page, "create_meeting", { nova: { title: otherTitle } });
    // From one meeting's page to another's: through the search, until the other page is there.
    const goTo = async (wanted, id) => {
      await page.keyboard.press("Control+K");
      await page.keyboard.type(wanted);
      await page.getByRole("option", { name: new RegExp(wanted) }).first().click();
      await page.locator(`[data-testid="pagina-reuniao"][data-meeting-id="${id}"]`).waitFor();
    };
    await goTo(otherTitle, other.id);
    await page.getByTestId("pilula-gravacao").waitFor();
    await record.click();
    const dialog = page.getByRole("dialog");
    await dialog.waitFor();
    const asked = (await dialog.textContent()) ?? "";
    check(asked.includes(`Stop “${title}” and record this one?`), `a pergunta veio como ${JSON.stringify(asked)}`);
    await dialog.getByRole("button", { name: "Keep recording it" }).click();
    check((await record.getAttribute("aria-pressed")) === "false", "a outra reunião começou a gravar sem perguntar");
    const state = await mustCall(page, "transcription_state", {});
    check(state?.recording === true && state.meetingId === meetingId, `a primeira gravação parou: ${JSON.stringify(state)}`);
    await goTo(title, meetingId);
  });

  await step("stops the recording", async () => {
    await record.click();
    await page.waitForFunction(() => document.querySelector('[data-testid="botao-gravar"]')?.getAttribute("aria-pressed") === "false");
    await page.screenshot({ path: path.join(artifacts, "meeting-stopped.png") });
  });
});
