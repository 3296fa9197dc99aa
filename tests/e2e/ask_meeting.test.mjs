// Asking the AI about a meeting, in the real program (headless shell) against the fake backend,
// driven by Chromium: on a meeting with a transcript a quick prompt shows the agent's phase, then
// the answer's words arrive and render as Markdown, after a reload the thread reads back, and a
// diagram in an answer is drawn.
// Note enhancement through the page's channel: its events in their order, and the meeting then
// holds the stored text.
// Environment (set by CTest): ZEL_DESKTOP_BIN, ZEL_FAKE_BACKEND_BIN, NODE_PATH (web/node_modules),
// ZEL_ARTIFACTS_DIR (screenshots are kept there).
import path from "node:path";
import {
  artifacts,
  check,
  commandOn,
  eventsOn,
  fakeControls,
  followEvent,
  freshPage,
  launchBrowser,
  mustCall,
  openMeeting,
  startApp,
  stepRunner,
  stopAll,
  until,
  waitSignedIn,
} from "./support.mjs";

const run = stepRunner();
const { step } = run;

const VTT = `WEBVTT

00:00:01.000 --> 00:00:04.000
<v Ana>Bom dia, vamos revisar o cronograma.

00:00:05.000 --> 00:00:09.000
<v Bruno>O prazo da entrega fica para março.
`;

let browser;
let page;
try {
  const { appUrl, backendUrl } = await startApp("perguntas");
  const fake = fakeControls(backendUrl);
  browser = await launchBrowser();
  page = await freshPage(browser, { viewport: { width: 1280, height: 800 } });
  const title = `Perguntas E2E ${Date.now()}`;
  let meetingId;

  await step("signs in and creates a meeting with a transcript and a shared note", async () => {
    await page.goto(appUrl);
    await waitSignedIn(page);
    const created = await mustCall(page, "create_meeting", { nova: { title } });
    meetingId = created.id;
    await mustCall(page, "import_vtt", { meetingId, content: VTT });
    await mustCall(page, "update_meeting", { id: meetingId, sharedNotes: "Prazo combinado\nRevisar cronograma" });
  });

  const panel = () => page.getByRole("region", { name: "Chat" });

  await step("a shortcut shows the phase, then the answer arrives and becomes Markdown", async () => {
    await openMeeting(page, title, meetingId);
    await page.getByRole("textbox", { name: "Chat" }).click();
    await panel().getByText("Ask anything about this meeting.", { exact: false }).waitFor();
    // The answer waits after its phase until the phase has been seen (on a busy machine the
    // first words could otherwise replace it before anyone looked). The page may show the phase
    // before the question reaches the fake, so the release is asked for until it held one.
    await fake("POST", "/__fake/chat/hold", { path: "/api/v1/meetings/ask" });
    await panel().getByRole("button", { name: "Write tldr" }).click();
    await page.getByTestId("fase-pergunta").getByText("Thinking about the meeting…").waitFor();
    // The first words arrive while the answer is being written, and the rest waits until the
    // page has shown them …
    await until("the first words released", async () => (await fake("POST", "/__fake/chat/release", { events: 1 })).released === 1, 20000);
    await page.getByTestId("resposta-em-curso").waitFor();
    await page.screenshot({ path: path.join(artifacts, "ask-streaming.png") });
    await fake("POST", "/__fake/chat/release");
    // … and the whole answer renders: the quoted question as a block quote, the transcript as a list.
    const quote = panel().locator("blockquote", { hasText: "Summarise this meeting in a few lines." });
    await quote.waitFor();
    await until("a resposta termina", async () => (await page.getByTestId("resposta-em-curso").count()) === 0);
    await panel().locator("li li", { hasText: "O prazo da entrega fica para março." }).waitFor();
    await page.screenshot({ path: path.join(artifacts, "ask-answered.png") });
  });

  await step("after a reload, the conversation comes back from the database", async () => {
    await page.reload();
    await waitSignedIn(page);
    await openMeeting(page, title, meetingId);
    await page.getByRole("textbox", { name: "Chat" }).click();
    await panel().getByText("Summarise this meeting in a few lines.").first().waitFor();
    await panel().locator("blockquote").waitFor();
    const stored = await mustCall(page, "list_messages", { meetingId });
    check(stored.length === 2 && stored[0].role === "user" && stored[1].role === "assistant", `conversa: ${JSON.stringify(stored)}`);
    check(stored[0].id > 0, "a pergunta lida do banco tem o id do banco");
  });

  await step("a diagram asked for arrives drawn (mermaid loaded on demand, under the content policy)", async () => {
    const field = page.getByRole("textbox", { name: "Chat" });
    await field.fill("Draw a diagram of the meeting");
    await field.press("Enter");
    const diagram = panel().getByTestId("mermaid").locator("svg");
    await diagram.waitFor();
    await diagram.getByText("Pauta").first().waitFor();
    check((await panel().getByTestId("mermaid").locator("script, foreignObject").count()) === 0, "o SVG foi limpo");
    await page.screenshot({ path: path.join(artifacts, "ask-diagram.png") });
  });

  await step("enhance_notes through the page's channel: the events in order and the text stored", async () => {
    const events = ["enhance:phase", "enhance:delta", "enhance:done", "enhance:failed"];
    await followEvent(page, events, "__enhance");
    const reply = await commandOn(page, "__enhance", "enhance_notes", { meetingId });
    check(!("err" in reply) && reply.ok === null, `enhance_notes: ${JSON.stringify(reply.err)}`);
    // The events travel before the answer on the same channel: all of them are in by now.
    reply.seen = await eventsOn(page, "__enhance", { named: true });
    const names = reply.seen.map((e) => e.event);
    check(names[0] === "enhance:phase" && reply.seen[0].payload.phase === "thinking", `primeiro evento: ${JSON.stringify(reply.seen[0])}`);
    check(names[1] === "enhance:phase" && reply.seen[1].payload.phase === "answering", `segundo evento: ${JSON.stringify(reply.seen[1])}`);
    const deltas = reply.seen.filter((e) => e.event === "enhance:delta");
    check(deltas.length > 1, "a melhoria veio em pedaços");
    check(names[names.length - 1] === "enhance:done", `último evento: ${names[names.length - 1]}`);
    check(!names.includes("enhance:failed"), "nenhuma falha");
    const text = deltas.map((e) => e.payload.text).join("");
    check(reply.seen[names.length - 1].payload.text === text, "enhance:done leva o texto inteiro");
    check(reply.seen.every((e) => e.payload.meetingId === meetingId), "todos os eventos são da reunião");
    const meeting = await mustCall(page, "get_meeting", { id: meetingId });
    check(meeting.enhancedNotes === text && text.includes("- Prazo combinado"), `melhorada gravada: ${JSON.stringify(meeting.enhancedNotes)}`);
    check(typeof meeting.enhancedAtMs === "number", "com a hora");
  });
} catch (e) {
  run.caught(e);
  await page?.screenshot({ path: path.join(artifacts, "ask-failure.png") }).catch(() => undefined);
} finally {
  await stopAll(browser);
  run.finish();
}
