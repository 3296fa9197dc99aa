// The chats' core in the real program (headless shell) through the page's channel: the tree
// commands with "chats:changed" heard by the page, and attached documents made here (Word,
// Excel, PowerPoint, PDF) and a hostile archive read by the extraction program.
// Environment (set by CTest): ZEL_DESKTOP_BIN, ZEL_FAKE_BACKEND_BIN, NODE_PATH (web/node_modules).
import { callCore, check, eventsOn, followEvent, freshPage, launchBrowser, mustCall, startApp, stepRunner, stopAll, until, waitSignedIn } from "./support.mjs";
import { zip } from "./zip.mjs";

const run = stepRunner();
const { step } = run;

const W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"';
const A = 'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"';
const R = 'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"';
const RELS = 'xmlns="http://schemas.openxmlformats.org/package/2006/relationships"';

const files = {
  "ata.docx": zip([["word/document.xml", `<w:document ${W}><w:body><w:p><w:pPr><w:pStyle w:val="Heading1"/></w:pPr><w:r><w:t>Decisões</w:t></w:r></w:p></w:body></w:document>`]]),
  "vendas.xlsx": zip([
    ["xl/workbook.xml", `<workbook ${R}><sheets><sheet name="Vendas" r:id="r1"/></sheets></workbook>`],
    ["xl/_rels/workbook.xml.rels", `<Relationships ${RELS}><Relationship Id="r1" Target="worksheets/s1.xml"/></Relationships>`],
    ["xl/worksheets/s1.xml", '<worksheet><sheetData><row><c r="A1"><v>10</v></c><c r="C1" t="b"><v>1</v></c></row></sheetData></worksheet>'],
  ]),
  "slides.pptx": zip([["ppt/slides/slide1.xml", `<sld ${A}><a:p><a:r><a:t>Roteiro</a:t></a:r></a:p></sld>`]]),
  "texto.pdf": Buffer.from(
    "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n" +
      "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 300 200]/Contents 4 0 R/Resources<</Font<</F1 5 0 R>>>>>>endobj\n" +
      "4 0 obj<</Length 44>>stream\nBT /F1 12 Tf 20 100 Td (Relatorio 2024) Tj ET\nendstream endobj\n" +
      "5 0 obj<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n",
    "latin1",
  ),
};

let browser;
let page;
try {
  const { appUrl } = await startApp("chats");
  browser = await launchBrowser();
  page = await freshPage(browser, { viewport: { width: 1280, height: 800 } });

  await step("opens the program and listens for \"chats:changed\"", async () => {
    await page.goto(appUrl);
    await waitSignedIn(page);
    await followEvent(page, "chats:changed", "__chats");
  });

  const heard = async () => (await eventsOn(page, "__chats")).length;

  await step("the tree: a folder, a conversation, moved, renamed, and the folder deleted", async () => {
    const folder = await mustCall(page, "chat_folder_create", { parentId: null, name: "  Clientes " });
    const chat = await mustCall(page, "chat_create", { folderId: folder });
    await mustCall(page, "chat_rename", { id: chat, title: "Proposta" });
    let tree = await mustCall(page, "chat_tree");
    check(tree.folders.length === 1 && tree.folders[0].name === "Clientes", JSON.stringify(tree));
    check(tree.chats.length === 1 && tree.chats[0].folderId === folder && tree.chats[0].title === "Proposta", JSON.stringify(tree));
    await until("três avisos", async () => (await heard()) === 3, 10000);
    const missing = await callCore(page, "chat_delete", { id: "nenhuma" });
    check(missing.err === "not_found", JSON.stringify(missing));
    await mustCall(page, "chat_folder_delete", { id: folder });
    tree = await mustCall(page, "chat_tree");
    check(tree.folders.length === 0 && tree.chats.length === 0, JSON.stringify(tree));
    await until("um aviso a mais, nenhum pela falha", async () => (await heard()) === 4, 10000);
  });

  await step("reads the attached documents in the extraction program", async () => {
    const expected = {
      "ata.docx": ["word", "## Decisões"],
      "vendas.xlsx": ["excel", "## Planilha: Vendas\n10 |  | VERDADEIRO"],
      "slides.pptx": ["powerpoint", "## Slide 1\nRoteiro"],
      "texto.pdf": ["pdf", "Relatorio 2024"],
    };
    for (const [name, bytes] of Object.entries(files)) {
      const read = await mustCall(page, "chat_read_file", { name, data: bytes.toString("base64") });
      const [kind, text] = expected[name];
      check(read.kind === kind && read.text.includes(text) && read.size === bytes.length && read.cut === false, `${name}: ${JSON.stringify(read)}`);
    }
    const bomb = zip([["word/document.xml", "<w:document/>"]], { "word/document.xml": 200 * 1024 * 1024 });
    const refused = await callCore(page, "chat_read_file", { name: "bomba.docx", data: bomb.toString("base64") });
    check(refused.err === "arquivo_grande", JSON.stringify(refused));
    const broken = await callCore(page, "chat_read_file", { name: "a.txt", data: "YWJj\nZA==" });
    check(broken.err === "arquivo_quebrado", JSON.stringify(broken));
  });
} finally {
  await stopAll(browser);
}
run.finish();
