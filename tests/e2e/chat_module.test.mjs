// The chat module in the real program (headless shell) against the fake backend, in Chromium:
// a folder and a chat in it made from the column, a Word document made here read by the core,
// images prepared on the page's canvas (a large PNG kept a PNG at 2048 × 1536 when that fits,
// a noisy one sent as a JPEG renamed ".jpg", a small JPEG unchanged) through a real drop and a
// real paste, the search sources kept per chat, and a sentence dictated through the fake
// dictation socket with the microphone of a private sound server.
// Environment (set by CTest): ZEL_DESKTOP_BIN, ZEL_FAKE_BACKEND_BIN, NODE_PATH (web/node_modules),
// ZEL_ARTIFACTS_DIR (screenshots are kept there). A machine without the PulseAudio tools skips
// the run (exit 77) with its reason.
import path from "node:path";
import { pulseStepRun } from "./pulse.mjs";
import { artifacts, check, fakeControls, mustCall, stepRunner, until } from "./support.mjs";
import { zip } from "./zip.mjs";

const run = stepRunner();
const { step } = run;

const W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"';
const docx = zip([["word/document.xml", `<w:document ${W}><w:body><w:p><w:r><w:t>Pauta da reunião de março</w:t></w:r></w:p></w:body></w:document>`]]);

await pulseStepRun(run, "chat-modulo", { shot: "chat-module-failure.png", viewport: { width: 1280, height: 860 } }, async ({ page, backendUrl }) => {
  const fake = fakeControls(backendUrl);
  const column = page.locator('[data-area="chat"]');
  const folderRow = (name) => column.getByTestId("pasta").filter({ hasText: name });
  let chatId;

  await step("opens the chat from the rail: the welcome box has the focus", async () => {
    await page.getByTestId("barra-dos-modulos").getByRole("button", { name: "Chat" }).click();
    await page.getByTestId("inicio-do-chat").waitFor();
    await page.getByText("How can I help?").waitFor();
    await until("o foco na caixa", () => page.evaluate(() => document.activeElement?.getAttribute("data-testid") === "texto-do-chat"), 10000);
    await column.getByTestId("arvore-vazia").waitFor();
  });

  await step("creates a folder and a conversation inside it from the column", async () => {
    await column.getByTestId("coluna-nova-pasta").click();
    await column.getByTestId("campo-de-nome").fill("Clientes");
    await page.keyboard.press("Enter");
    await folderRow("Clientes").waitFor();
    const folderId = await folderRow("Clientes").getAttribute("data-id");
    await folderRow("Clientes").hover();
    await folderRow("Clientes").getByTestId("novo-aqui").click();
    await page.getByTestId("pagina-do-chat").waitFor();
    const tree = await mustCall(page, "chat_tree");
    check(tree.chats.length === 1 && tree.chats[0].folderId === folderId, JSON.stringify(tree));
    chatId = tree.chats[0].id;
    await column.locator(`[data-testid=item][data-id="${chatId}"][aria-selected=true]`).waitFor();
    check((await page.getByTestId("titulo-do-chat").textContent()) === "New chat", "o título de uma conversa sem nome");
  });

  await step("attaches a Word document: reading, then its size", async () => {
    await page.getByTestId("seletor-de-arquivos").setInputFiles({
      name: "pauta.docx",
      mimeType: "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
      buffer: docx,
    });
    const chip = page.getByTestId("chip-de-documento");
    await until("o documento lido", async () => (await chip.getAttribute("data-state")) === "pronto", 15000);
    check((await chip.getByTestId("linha-do-documento").textContent()) === `${docx.length} B`, await chip.textContent());
  });

  // Makes an image on the page's canvas and attaches it as a user would: dropped on the page, or
  // pasted into the box. Answers what the thumbnail holds: its name, its type, its size in
  // pixels and whether its data is the file's own.
  const attach = (how, spec) =>
    page.evaluate(
      async ([how, spec]) => {
        const canvas = document.createElement("canvas");
        canvas.width = spec.width;
        canvas.height = spec.height;
        const ctx = canvas.getContext("2d");
        const data = ctx.createImageData(spec.width, spec.height);
        let seed = 7;
        for (let i = 0; i < data.data.length; i += 4) {
          const x = (i / 4) % spec.width;
          seed = (seed * 1103515245 + 12345) & 0x7fffffff;
          const noise = spec.noisy ? seed & 0xff : 0;
          data.data[i] = spec.noisy ? noise : (x * 255) / spec.width;
          data.data[i + 1] = spec.noisy ? (seed >> 8) & 0xff : 128;
          data.data[i + 2] = spec.noisy ? (seed >> 16) & 0xff : 200;
          data.data[i + 3] = 255;
        }
        ctx.putImageData(data, 0, 0);
        const blob = await new Promise((r) => canvas.toBlob(r, spec.type, 0.9));
        const file = new File([blob], spec.name, { type: spec.type });
        const original = await new Promise((r) => {
          const reader = new FileReader();
          reader.onload = () => r(reader.result);
          reader.readAsDataURL(file);
        });
        const before = document.querySelectorAll("[data-testid=miniatura] img").length;
        const transfer = new DataTransfer();
        transfer.items.add(file);
        if (how === "drop") {
          const target = document.querySelector("[data-testid=pagina-do-chat]");
          for (const type of ["dragenter", "dragover", "drop"])
            target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: transfer }));
        } else {
          document
            .querySelector("[data-testid=texto-do-chat]")
            .dispatchEvent(new ClipboardEvent("paste", { bubbles: true, cancelable: true, clipboardData: transfer }));
        }
        for (let i = 0; i < 600 && document.querySelectorAll("[data-testid=miniatura] img").length === before; i++)
          await new Promise((r) => setTimeout(r, 50));
        const img = [...document.querySelectorAll("[data-testid=miniatura] img")].at(-1);
        if (!img) return null;
        await img.decode();
        return {
          size: file.size,
          name: img.alt,
          type: /^data:([^;,]+)/.exec(img.src)?.[1],
          width: img.naturalWidth,
          height: img.naturalHeight,
          unchanged: img.src === original,
        };
      },
      [how, spec],
    );

  await step("images prepared on the canvas: a large PNG reduced, a noisy one as JPEG, a small JPEG untouched", async () => {
    const smooth = await attach("drop", { name: "quadro.png", type: "image/png", width: 4000, height: 3000, noisy: false });
    check(smooth?.name === "quadro.png" && smooth.type === "image/png" && smooth.width === 2048 && smooth.height === 1536, JSON.stringify(smooth));
    const noisy = await attach("paste", { name: "foto.png", type: "image/png", width: 4000, height: 3000, noisy: true });
    check(noisy?.name === "foto.jpg" && noisy.type === "image/jpeg" && noisy.width === 2048 && noisy.height === 1536, JSON.stringify(noisy));
    const small = await attach("drop", { name: "rosto.jpeg", type: "image/jpeg", width: 1000, height: 800, noisy: true });
    check(small?.unchanged && small.name === "rosto.jpeg" && small.width === 1000 && small.size <= 2_500_000, JSON.stringify(small));
    check((await page.getByTestId("miniatura").count()) === 3, "três miniaturas");
    check(await page.getByTestId("enviar").isEnabled(), "pronto para mandar");
  });

  await step("the search sources are kept for this conversation, in the fixed order", async () => {
    await page.getByTestId("menu-de-fontes").click();
    await page.getByRole("menuitemcheckbox", { name: "Notes", exact: true }).click();
    await page.getByRole("menuitemcheckbox", { name: "Transcripts", exact: true }).click();
    await page.keyboard.press("Escape");
    await page.getByTestId("contagem-de-fontes").filter({ hasText: "2" }).waitFor();
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("zel.chat.sources") ?? "{}"));
    check(JSON.stringify(stored[chatId]) === JSON.stringify(["transcript", "notebook"]), JSON.stringify(stored));
  });

  await step("dictates a sentence through the backend's dictation socket", async () => {
    await fake("POST", "/__fake/dictation");
    const box = page.getByTestId("texto-do-chat");
    await box.fill("Sobre a pauta:  ");
    await page.getByTestId("ditar").click();
    await until("ouvindo", async () => (await page.getByTestId("ditar").getAttribute("data-state")) === "ouvindo", 15000);
    await fake("POST", "/__fake/dictation/send", { message: JSON.stringify({ type: "turn", turn: 1, text: "o que ficou", final: true }) });
    await fake("POST", "/__fake/dictation/send", { message: JSON.stringify({ type: "turn", turn: 2, text: "para abril?", final: false }) });
    await until("o texto ditado na caixa", async () => (await box.inputValue()) === "Sobre a pauta: o que ficou para abril?", 10000);
    check(await box.evaluate((el) => el.readOnly), "a caixa só lê enquanto dita");
    await page.screenshot({ path: path.join(artifacts, "chat-module-dictating.png") });
    await fake("POST", "/__fake/dictation/close", { code: 1000, reason: "silencio" });
    await until("o ditado parado", async () => (await page.getByTestId("ditar").getAttribute("data-state")) === "parado", 10000);
    await until("o texto ditado ficar na caixa", async () => (await box.inputValue()) === "Sobre a pauta: o que ficou para abril?", 10000);
    await page.getByText("Dictation stopped after 30 seconds without speech.").waitFor();
    await page.screenshot({ path: path.join(artifacts, "chat-module.png") });
  });
});
