// The real program in its headless shell, against the fake backend and a private PulseAudio
// daemon, driven by Chromium: a user records a meeting, switches the copilot on and talks into
// the call. The first round answers a "struggle" tip (scripted), which floats in with its voice
// mark replaced and is answered in one line; a later spoken question gets the fake's own
// "unanswered" tip, and that round's request carries the answer in `memory`. The panel lists
// both, and a tip's moment opens the transcript. The floating tips leave the title row's delete
// button free, and the question field stays clear of the docked panel. Screenshots of the pill,
// the toasts and the panel are kept in the artifacts.
// A machine without the PulseAudio tools or espeak-ng skips the run (exit 77) with its reason.
import path from "node:path";
import { pulseStepRun } from "./pulse.mjs";
import { artifacts, check, fakeControls, hangLimit, mustCall, openMeeting, stepRunner, until } from "./support.mjs";

const COPILOT = "/api/v1/meetings/copilot";
const ANSWER = "O prazo fecha na sexta";
const run = stepRunner();
const { step } = run;

/** Whether two boxes (as `boundingBox` gives them) share any pixel. */
const overlap = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

await pulseStepRun(run, "copiloto", { shot: "copilot-failure.png", viewport: { width: 1440, height: 900 } }, async ({ page, pulse, backendUrl }) => {
  const fake = fakeControls(backendUrl);
  const copilotRequests = () => fake("GET", `/__fake/requests?method=POST&path=${encodeURIComponent(COPILOT)}`);

  const title = `Copiloto E2E ${Date.now()}`;
  const created = await mustCall(page, "create_meeting", { nova: { title } });
  const meetingId = created?.id;
  check(typeof meetingId === "string", `create_meeting answered ${JSON.stringify(created)}`);

  const pill = page.getByTestId("pilula-do-copiloto");
  const toggle = pill.getByRole("button", { name: "Copilot" });
  const toasts = page.getByTestId("dicas-flutuantes");

  await step("opens the meeting and sees the copilot waiting for the recording", async () => {
    await openMeeting(page, title, meetingId);
    await pill.waitFor();
    check(await toggle.isDisabled(), "o copiloto deveria esperar a gravação");
    check((await toggle.getAttribute("title"))?.startsWith("The copilot follows the recording"), "o título do botão desligado");
  });

  await step("records and turns the copilot on", async () => {
    await page.getByTestId("botao-gravar").click();
    await page.waitForFunction(() => document.querySelector('[data-testid="botao-gravar"]')?.getAttribute("aria-pressed") === "true", null, {
      timeout: hangLimit(30000),
    });
    await until("o botão do copiloto se soltar", () => toggle.isEnabled());
    await toggle.click();
    await until("o copiloto ligar", async () => (await toggle.getAttribute("aria-pressed")) === "true");
    // The switch turns at once; the core's state follows when set_copilot answers.
    await until("copilot_state dizer ligado", async () => (await mustCall(page, "copilot_state")).on === true);
  });

  await step("a difficulty tip floats with the voice mark switched and is answered", async () => {
    const tip = { text: "@A ainda não explicou como o prazo vai ser cumprido", kind: "struggle", at: "00:01" };
    await fake("POST", "/__fake/once", { method: "POST", path: COPILOT, answer: `Segue:\n\`\`\`json\n${JSON.stringify({ tips: [tip] })}\n\`\`\`` });
    // Two phrases of the room's speech make more than ten words: a round starts.
    for (let i = 0; i < 4 && (await toasts.locator('[data-kind="struggle"]').count()) === 0; i++) {
      await pulse.say("Bom dia a todos, vamos começar a reunião de hoje.");
      await page.waitForTimeout(800); // the quiet after the phrase closes the segment
    }
    const card = toasts.locator('[data-kind="struggle"]').first();
    await card.waitFor({ timeout: hangLimit(30000) });
    const text = (await card.textContent()) ?? "";
    check(text.includes("Speaker A ainda não explicou") && !text.includes("@A"), `a marca de voz não foi trocada: ${text}`);
    // Once it has slid in, where it stays.
    await until("a dica entrar", () => card.evaluate((e) => getComputedStyle(e.parentElement).opacity === "1"));
    const remove = await page.getByTestId("apagar-reuniao").boundingBox();
    check(!overlap(await card.boundingBox(), remove), "a dica flutuante cobre o botão de apagar a reunião");
    await page.screenshot({ path: path.join(artifacts, "copilot-toasts.png") });
    await card.getByPlaceholder("Explain in one line").fill(ANSWER);
    await card.getByPlaceholder("Explain in one line").press("Enter");
    // An answered tip leaves the toasts; the answer is stored with it.
    await until("o cartão respondido sair", async () => (await toasts.locator('[data-kind="struggle"]').count()) === 0);
    await until("a resposta ser guardada", async () =>
      (await mustCall(page, "list_tips", { meetingId })).some((t) => t.kind === "struggle" && t.answer === ANSWER),
    );
  });

  await step("the next round carries the answer in its memory, and the question becomes a tip", async () => {
    const before = (await copilotRequests()).length;
    const unanswered = () => mustCall(page, "list_tips", { meetingId }).then((all) => all.some((t) => t.kind === "unanswered"));
    for (let i = 0; i < 6 && !(await unanswered()); i++) {
      await pulse.say("Alguém tem alguma dúvida até aqui?");
      await page.waitForTimeout(800);
    }
    await until("a dica da pergunta", unanswered);
    const later = (await copilotRequests()).slice(before);
    check(later.length > 0, "nenhuma rodada depois da resposta");
    check(
      later.every((body) => Array.isArray(body.memory) && body.memory.includes(ANSWER)),
      `a memória não levou a resposta: ${JSON.stringify(later.map((b) => b.memory))}`,
    );
    check(later[0].feature === "meeting", `corpo da rodada: ${JSON.stringify(later[0])}`);
  });

  await step("the panel lists the tips, filters by kind and opens the segment", async () => {
    await pill.getByRole("button", { name: "Show tips alongside" }).click();
    const panel = page.getByTestId("painel-do-copiloto");
    await panel.waitFor();
    check((await toasts.count()) === 0, "as dicas flutuantes continuam com o painel aberto");
    // In a 1280 px window the footer's centre falls near the panel's edge.
    await page.setViewportSize({ width: 1280, height: 800 });
    const docked = await panel.boundingBox();
    const questions = await page.getByTestId("perguntas-da-reuniao").boundingBox();
    check(questions.x + questions.width <= docked.x, `o campo de perguntas passa por cima do painel: ${questions.x + questions.width} > ${docked.x}`);
    await page.setViewportSize({ width: 1440, height: 900 });
    const question = panel.locator('article[data-kind="unanswered"]').first();
    await question.waitFor();
    const asked = (await question.textContent()) ?? "";
    check(asked.includes("Speaker A fez uma pergunta"), `a dica da pergunta sem a marca trocada: ${asked}`);
    const chips = panel.getByTestId("filtros-do-copiloto");
    await chips.locator('[data-kind="struggle"]').click();
    await until("o filtro esconder as perguntas", async () => (await panel.locator('article[data-kind="unanswered"]').count()) === 0);
    await chips.locator('[data-kind="struggle"]').click();
    await page.screenshot({ path: path.join(artifacts, "copilot-panel.png") });
    await question.locator("[data-opens-transcript]").click();
    await page.getByTestId("painel-transcricao").waitFor();
  });

  await step("stops the recording and the copilot lets go", async () => {
    await page.getByTestId("botao-gravar").click();
    await page.waitForFunction(() => document.querySelector('[data-testid="botao-gravar"]')?.getAttribute("aria-pressed") === "false");
    await until("o copiloto se soltar da reunião", async () => (await mustCall(page, "copilot_state")).meetingId == null);
  });
});
