// Two copies of the real program (headless shell, each with its own data directory) against one
// fake backend: Ana's machine is in a meeting's live room and hands its transcript to the server;
// Bruno's machine follows the same room later, and when Bruno opens the meeting the segments he
// missed and the server's tips arrive on their own. His page also shows what the meeting cost.
// Screenshots of both pages are kept in the artifacts.
// Environment (set by CTest): ZEL_DESKTOP_BIN, ZEL_FAKE_BACKEND_BIN, NODE_PATH (web/node_modules),
// ZEL_ARTIFACTS_DIR (screenshots are kept there).
import path from "node:path";
import { artifacts, check, hangLimit, mustCall, openMeeting, screenshotPages, startPeople, stepRunner, stopAll, until } from "./support.mjs";

const ANA = "ana.souza@zel.app";
const BRUNO = "bruno.lima@zel.app";
const SAID = ["Bom dia, vamos revisar o cronograma do portal.", "A entrega da primeira fase fica para sexta.", "Eu fico com o contrato."];

const run = stepRunner();
const { step } = run;

let pages = [];
try {
  const together = await startPeople("catch-up", [ANA, BRUNO]);
  pages = together.pages;
  const { fake } = together;
  const [ana, bruno] = pages;

  await step("each program signs in as one person", async () => {
    for (const person of together.people) await together.signIn(person);
  });

  const title = `Revisão do portal ${Date.now()}`;
  const meetingKey = `catch-up-${Date.now()}`;
  let anaMeeting = "";
  let room = "";
  await step("Ana's machine joins the meeting's room and the server receives her transcript", async () => {
    anaMeeting = (await mustCall(ana, "create_meeting", { nova: { title, meetingKey } })).id;
    await openMeeting(ana, title, anaMeeting);
    await ana.getByRole("tab", { name: "Shared note" }).click();
    await ana.locator('[data-testid="nota-compartilhada"][data-in-room="true"]').waitFor({ timeout: hangLimit(30000) });
    room = await mustCall(ana, "meeting_room", { meetingId: anaMeeting });
    check(typeof room === "string" && room.length > 0, `meeting_room: ${JSON.stringify(room)}`);
    for (const [i, text] of SAID.entries())
      await mustCall(ana, "append_transcript_segment", { meetingId: anaMeeting, source: i === 2 ? "me" : "them", atMs: 60_000 + i * 600_000, text });
    // What her sync round does every 30 seconds: the queued meeting goes up with its segments.
    await mustCall(ana, "sync_meeting_with_room", { meetingId: anaMeeting });
    await until("the server holds Ana's segments", async () => {
      const batches = await fake("GET", `/__fake/requests?method=POST&path=${encodeURIComponent("/api/v1/meetings/sync/segments")}`);
      return batches.filter((b) => b.meetingId === anaMeeting).reduce((n, b) => n + b.items.length, 0) === SAID.length;
    });
  });

  let brunoMeeting = "";
  await step("Bruno's machine follows the room without what was said before", async () => {
    brunoMeeting = (await mustCall(bruno, "join_live_meeting", { liveMeetingId: room, title, meetingKey })).id;
    check(brunoMeeting !== anaMeeting, "the two machines share one local id");
    check((await mustCall(bruno, "list_transcript", { meetingId: brunoMeeting })).length === 0, "Bruno already had the segments");
    // The server's tips of the meeting, and its cost so far.
    const tips = [
      { id: 1, meetingId: brunoMeeting, kind: "pergunta", severity: "info", text: "Pergunte quem aprova a fase 1.", moment: null, atMs: 9000, answer: null },
      { id: 2, meetingId: brunoMeeting, kind: "risco", severity: "alta", text: "A data de sexta não tem folga.", moment: null, atMs: 12000, answer: null },
    ];
    await fake("POST", "/__fake/once", { method: "GET", path: "/api/v1/meetings/{id}/tips", status: 200, body: JSON.stringify({ tips }) });
    await fake("POST", "/__fake/costs", { room, cost: { total: 0.42, mine: 0, others: 0.42, parts: [{ part: "transcription", unit: "audio_seconds", quantity: 1200, usd: 0.42, mineUsd: 0, shared: true }] } });
  });

  await step("opening the meeting brings Bruno the segments he missed and the server's tips", async () => {
    await openMeeting(bruno, title, brunoMeeting);
    await bruno.getByRole("button", { name: /Transcript/ }).click();
    const panel = bruno.getByTestId("painel-transcricao");
    for (const text of SAID) await panel.getByText(text, { exact: true }).waitFor({ timeout: hangLimit(20000) });
    await until("the server's tips", async () => (await mustCall(bruno, "list_tips", { meetingId: brunoMeeting })).length === 2);
    await bruno.getByTestId("pilula-do-copiloto").getByText("2", { exact: true }).waitFor();
    const cost = bruno.getByTestId("custo-da-reuniao");
    await until("the meeting's cost", async () => ((await cost.textContent()) ?? "").includes("$0.42"));
    await cost.hover();
    await bruno.getByTestId("detalhe-do-custo").getByText(/Transcription · 20 min of audio · shared/).waitFor();
    await bruno.screenshot({ path: path.join(artifacts, "room-catch-up-bruno.png") });
    await ana.screenshot({ path: path.join(artifacts, "room-catch-up-ana.png") });
  });

  await step("the project page shows its figures and cost, and the list filters by type and period", async () => {
    await mustCall(ana, "set_meeting_project", { meetingId: anaMeeting, projectId: "proj-portal" });
    await fake("POST", "/__fake/costs", { project: "proj-portal", usd: 12.5 });
    await ana.getByTestId("barra-lateral").getByRole("button", { name: "Meetings", exact: true }).click();
    const tree = ana.getByRole("tree", { name: "Meetings by client, project and group" });
    const project = tree.locator('[role="treeitem"][data-key="proj-portal"]');
    if (!(await project.isVisible().catch(() => false))) await tree.locator('[role="treeitem"][data-key="c:cli-acme"]').click();
    await project.click();
    const figures = ana.getByTestId("numeros-do-projeto");
    await figures.waitFor();
    await until("the project's figures", async () => {
      const text = (await figures.textContent()) ?? "";
      return text.includes("Meetings1") && text.includes("Recorded21min") && /Last meeting\d\d\/\d\d\/\d{4}/.test(text) && text.includes("$12.50");
    });
    const list = ana.getByTestId("lista-reunioes");
    await ana.getByRole("combobox", { name: "Period" }).selectOption({ label: "Last 7 days" });
    await list.getByText(title).waitFor();
    await ana.getByRole("combobox", { name: "Meeting type" }).selectOption({ label: "Diária" });
    await list.getByText("No meeting here matches these filters.").waitFor();
    await ana.screenshot({ path: path.join(artifacts, "room-catch-up-project.png") });
  });
} catch (e) {
  run.caught(e);
  await screenshotPages(pages, "room_catch_up-failure");
} finally {
  await stopAll();
}
run.finish();
