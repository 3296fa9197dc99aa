// The chat's reply in the real program (headless shell) against the fake backend, in Chromium:
// with "Transcripts" and "Notes" checked, a question about a word said in a seeded meeting shows
// "Searching your meetings and notes…", then the answer streams in citing its sources, and the
// transcript's chip opens the meeting; the first message names the untitled chat; a Word
// document attached to a message reaches the AI with its text.
// Environment (set by CTest): ZEL_DESKTOP_BIN, ZEL_FAKE_BACKEND_BIN, NODE_PATH (web/node_modules),
// ZEL_ARTIFACTS_DIR (screenshots are kept there).
import path from "node:path";
import { artifacts, check, fakeControls, freshPage, launchBrowser, mustCall, startApp, stepRunner, stopAll, until, waitSignedIn } from "./support.mjs";
import { zip } from "./zip.mjs";

const run = stepRunner();
const { step } = run;

const VTT = `WEBVTT

00:00:01.000 --> 00:00:04.000
<v Ana>Bom dia, vamos revisar o cronograma.

00:01:05.000 --> 00:01:09.000
<v Bruno>O zircônio chega da fornecedora em março.
`;
const W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"';
const docx = zip([["word/document.xml", `<w:document ${W}><w:body><w:p><w:r><w:t>Orçamento de tântalo: 40 mil</w:t></w:r></w:p></w:body></w:document>`]]);
const CHAT = "/api/v1/chat";

let browser;
let page;
try {
  const { backendUrl, appUrl } = await startApp("chat-resposta");
  const fake = fakeControls(backendUrl);
  browser = await launchBrowser();
  page = await freshPage(browser, { viewport: { width: 1280, height: 860 } });
  const meetingTitle = `Fornecedores ${Date.now()}`;
  let meetingId;
  let chatId;
  const chatBodies = () => fake("GET", `/__fake/requests?method=POST&path=${encodeURIComponent(CHAT)}`);

  await step("signs in, records a meeting with a transcript and writes a note", async () => {
    await page.goto(appUrl);
    await waitSignedIn(page);
    meetingId = (await mustCall(page, "create_meeting", { nova: { title: meetingTitle } })).id;
    await mustCall(page, "import_vtt", { meetingId, content: VTT });
    const noteId = await mustCall(page, "notebook_create_note", { folderId: null, title: "Estoque" });
    await mustCall(page, "notebook_save_body", { id: noteId, body: "O zircônio fica no armário 3." });
  });

  await step("a new conversation, with Transcripts and Notes checked", async () => {
    await page.getByTestId("barra-dos-modulos").getByRole("button", { name: "Chat" }).click();
    await page.getByTestId("inicio-do-chat").waitFor();
    chatId = await mustCall(page, "chat_create", { folderId: null });
    const item = page.locator(`[data-area="chat"] [data-testid=item][data-id="${chatId}"]`);
    await item.click();
    await page.getByTestId("pagina-do-chat").waitFor();
    await page.getByTestId("menu-de-fontes").click();
    await page.getByRole("menuitemcheckbox", { name: "Transcripts", exact: true }).click();
    await page.getByRole("menuitemcheckbox", { name: "Notes", exact: true }).click();
    await page.keyboard.press("Escape");
    await page.getByTestId("contagem-de-fontes").filter({ hasText: "2" }).waitFor();
  });

  await step("the search shows, then the answer arrives citing its sources", async () => {
    await fake("POST", "/__fake/chat/hold");
    await page.getByTestId("texto-do-chat").fill("Onde falamos do zircônio?");
    await page.getByTestId("enviar").click();
    await page.getByTestId("fase-do-chat").filter({ hasText: "Searching your meetings and notes…" }).waitFor();
    await page.screenshot({ path: path.join(artifacts, "chat-reply-searching.png") });
    const released = await fake("POST", "/__fake/chat/release");
    check(released.released === 1, JSON.stringify(released));
    const answer = page.getByTestId("mensagem-do-assistente").last();
    await answer.getByText("Pelo que encontrei nas suas reuniões e notas", { exact: false }).waitFor();
    const chips = answer.getByTestId("fonte-citada");
    await until("duas fontes citadas", async () => (await chips.count()) === 2, 15000);
    const body = (await chatBodies()).at(-1);
    const labels = body.search.sources.map((s) => s.label);
    check(labels.some((l) => l.startsWith(`Reunião «${meetingTitle}» · `) && l.endsWith(" · transcrição 00:01")), JSON.stringify(labels));
    check(labels.includes("Anotação «Estoque»"), JSON.stringify(labels));
    check(body.notebook.index.includes("«Estoque» · raiz"), body.notebook.index);
    await page.screenshot({ path: path.join(artifacts, "chat-reply.png") });
  });

  await step("the first message names the conversation", async () => {
    await until("o título", async () => (await page.getByTestId("titulo-do-chat").textContent()) === "Onde falamos do zircônio?", 10000);
    const tree = await mustCall(page, "chat_tree");
    check(tree.chats.find((c) => c.id === chatId)?.title === "Onde falamos do zircônio?", JSON.stringify(tree));
  });

  await step("the transcript chip opens the meeting", async () => {
    const chip = page.getByTestId("mensagem-do-assistente").last().getByTestId("fonte-citada").filter({ hasText: meetingTitle });
    await chip.click();
    const meetingPage = page.getByTestId("pagina-reuniao");
    await meetingPage.waitFor();
    check((await meetingPage.getAttribute("data-meeting-id")) === meetingId, "abriu outra reunião");
  });

  await step("an attached Word document reaches the AI with its text", async () => {
    await page.getByTestId("barra-dos-modulos").getByRole("button", { name: "Chat" }).click();
    await page.locator(`[data-area="chat"] [data-testid=item][data-id="${chatId}"]`).click();
    await page.getByTestId("pagina-do-chat").waitFor();
    await page.getByTestId("seletor-de-arquivos").setInputFiles({
      name: "orcamento.docx",
      mimeType: "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
      buffer: docx,
    });
    const chip = page.getByTestId("chip-de-documento");
    await until("o documento lido", async () => (await chip.getAttribute("data-state")) === "pronto", 15000);
    const before = (await chatBodies()).length;
    await page.getByTestId("texto-do-chat").fill("Quanto custa o tântalo?");
    await page.getByTestId("enviar").click();
    await page.getByTestId("mensagem-do-assistente").last().getByText("Li o arquivo «orcamento.docx»", { exact: false }).waitFor();
    const bodies = await chatBodies();
    check(bodies.length === before + 1, `${bodies.length} pedidos`);
    const file = bodies.at(-1).files.find((f) => f.name === "orcamento.docx");
    check(file?.text?.includes("Orçamento de tântalo: 40 mil"), JSON.stringify(bodies.at(-1).files));
    check((await page.getByTestId("titulo-do-chat").textContent()) === "Onde falamos do zircônio?", "o título fica");
  });
} catch (e) {
  run.caught(e);
  if (page) await page.screenshot({ path: path.join(artifacts, "chat-reply-failure.png") }).catch(() => {});
} finally {
  await stopAll(browser);
}
run.finish();
