// The real program in its headless shell, against the fake backend and a private PulseAudio
// daemon (the meeting records, so it is in a live room), driven by Chromium. On a meeting with a
// shared note the user presses Enhance and watches the notes type in, then edits them: the room
// receives the edit against its base time, and an edit refused because someone else changed the
// notes first is offered back. An earlier meeting of the same project, type and group gives
// "Where we left off": it is written on opening, and a ticked item reaches the room. Screenshots
// of the enhanced tab and the recap panel are kept in the artifacts.
// A machine without the PulseAudio tools skips the run (exit 77) with its reason.
import path from "node:path";
import { pulseStepRun } from "./pulse.mjs";
import { artifacts, check, fakeControls, hangLimit, mustCall, openMeeting, stepRunner, until } from "./support.mjs";

const DAY_MS = 86_400_000;
const run = stepRunner();
const { step } = run;

await pulseStepRun(run, "melhorada", { shot: "enhanced_recap-failure.png", viewport: { width: 1440, height: 900 } }, async ({ page, backendUrl }) => {
  const fake = fakeControls(backendUrl);
  const enhancedPuts = async () =>
    (await fake("GET", `/__fake/requests?method=PUT&path=${encodeURIComponent("/api/v1/live/meetings/")}`)).filter((b) => "text" in b);

  // Two meetings of one kind: yesterday's, with open items in its shared note, and today's.
  // The kind is the ids alone: the catalogue's own lists need not hold them.
  const kind = { projectId: `e2e-projeto-${Date.now()}`, groupId: null };
  const type = { id: "e2e-tipo" };
  const stamp = Date.now();
  const source = await mustCall(page, "create_meeting", { nova: { title: `Semanal anterior ${stamp}`, startedAtMs: stamp - DAY_MS, ...kind } });
  const title = `Semanal de hoje ${stamp}`;
  const target = await mustCall(page, "create_meeting", { nova: { title, ...kind } });
  for (const m of [source, target]) await mustCall(page, "set_meeting_type", { meetingId: m.id, typeId: type.id });
  await mustCall(page, "update_meeting", { id: source.id, sharedNotes: "- Ana: enviar a proposta\n- revisar o contrato" });
  await mustCall(page, "update_meeting", { id: target.id, sharedNotes: "Pauta: proposta e contrato\n- decidir o prazo\n- fechar o escopo" });

  await step("opens today's meeting and records", async () => {
    await openMeeting(page, title, target.id);
    await page.getByTestId("botao-gravar").click();
    await page.waitForFunction(() => document.querySelector('[data-testid="botao-gravar"]')?.getAttribute("aria-pressed") === "true", null, {
      timeout: hangLimit(30000),
    });
  });

  await step("enhances the notes and watches them being written, with the dot on the tab", async () => {
    await page.getByRole("tab", { name: /Enhanced notes/ }).click();
    // The answer waits after its first event until the page has shown the run under way.
    await fake("POST", "/__fake/chat/hold", { path: "/api/v1/meetings/enhance" });
    await page.getByTestId("melhorada-vazia").getByRole("button", { name: "Enhance" }).click();
    await page.getByTestId("melhoria-em-curso").waitFor();
    await until("the held answer released", async () => (await fake("POST", "/__fake/chat/release")).released === 1, 20000);
    await page.getByTestId("editor-da-melhorada").waitFor({ timeout: hangLimit(30000) });
    await page.getByTestId("ponto-da-melhorada").waitFor();
    const text = (await page.getByTestId("editor-da-melhorada").textContent()) ?? "";
    check(text.includes("decidir o prazo"), `as notas melhoradas: ${text}`);
    await page.screenshot({ path: path.join(artifacts, "enhanced-tab.png") });
  });

  const editor = page.getByTestId("editor-da-melhorada").locator(".cm-content");
  await step("edits the enhanced notes: the room gets the text with its base version", async () => {
    await editor.click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type("\n- revisado na reunião");
    const put = await until("o PUT das notas melhoradas", async () => (await enhancedPuts()).find((b) => b.text.includes("revisado na reunião")));
    check(Number.isInteger(put.baseAtMs), `o PUT sem baseAtMs: ${JSON.stringify(put)}`);
  });

  await step("an edit refused because the room changed is offered back", async () => {
    await fake("POST", "/__fake/once", {
      method: "PUT",
      path: "/api/v1/live/meetings/{room}/enhanced",
      status: 409,
      body: JSON.stringify({ error: "melhorada_mudou", enhancedNotes: "## Versão da sala", enhancedAtMs: Date.now() + DAY_MS }),
    });
    await editor.click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type(" (minha versão)");
    const kept = page.getByTestId("edicao-guardada");
    await kept.waitFor({ timeout: hangLimit(30000) });
    await until("o editor mostrar a versão da sala", async () => ((await page.getByTestId("editor-da-melhorada").textContent()) ?? "").includes("Versão da sala"));
    await page.screenshot({ path: path.join(artifacts, "enhanced-conflict.png") });
  });

  await step("where we left off: opens, writes the summary and checks an item, which reaches the room", async () => {
    const button = page.getByTestId("botao-do-recap");
    await button.waitFor();
    check(((await button.getAttribute("title")) ?? "").startsWith("Generate the summary"), "o botão do resumo não oferece gerar");
    await button.click();
    const panel = page.getByTestId("painel-do-recap");
    await panel.waitFor();
    const item = panel.getByRole("checkbox", { name: "enviar a proposta" });
    await item.waitFor({ timeout: hangLimit(30000) });
    check(((await panel.getByTestId("origem-do-recap").textContent()) ?? "").startsWith(`Semanal anterior ${stamp} · `), "a linha da origem");
    await item.check();
    await until("o recap_check chegar à sala", async () =>
      (await fake("GET", "/__fake/rooms/messages")).some(
        ({ message }) => message?.type === "recap_check" && message.text === "enviar a proposta" && message.done === true,
      ),
    );
    check(
      (await fake("GET", "/__fake/rooms/messages")).some(({ message }) => message?.type === "recap" && typeof message.data === "string"),
      "o recap escrito não foi mandado à sala",
    );
    await page.screenshot({ path: path.join(artifacts, "recap-panel.png") });
  });

  await step("stops the recording", async () => {
    await page.getByTestId("botao-gravar").click();
    await page.waitForFunction(() => document.querySelector('[data-testid="botao-gravar"]')?.getAttribute("aria-pressed") === "false");
  });
});
