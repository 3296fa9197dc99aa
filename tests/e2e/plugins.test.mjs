// Plug-ins in the real program's headless shell against the standalone fake backend, driven by
// Chromium: the listed demo plug-in shows in the module rail with its icon (a CSS mask of its
// data address), its manifest comes from its https site (the fake's HTTPS port, trusted through
// ZEL_PLUGIN_CERT), the plug-in's data survives a restart of the program, a note it saves is in
// the notebook and readable by it, and its relayed API call reaches the fake.
// Environment (set by CTest): ZEL_DESKTOP_BIN, ZEL_FAKE_BACKEND_BIN, NODE_PATH (web/node_modules),
// ZEL_ARTIFACTS_DIR (screenshots are kept there).
import { writeFileSync } from "node:fs";
import path from "node:path";
import {
  artifacts,
  callCore,
  check,
  launchBrowser,
  launchProgram,
  mustCall,
  pageIn,
  scratchFolder,
  startBackend,
  stepRunner,
  stopAll,
  until,
  waitSignedIn,
} from "./support.mjs";

const run = stepRunner();
const { step } = run;

let browser;
try {
  const backendUrl = await startBackend("plugins");
  const pem = await (await fetch(`${backendUrl}/plugin-sites/cert.pem`)).text();
  const certFile = path.join(scratchFolder("plugins-cert"), "cert.pem");
  writeFileSync(certFile, pem);
  // One data directory for both runs of the program.
  const home = scratchFolder("plugins-home");
  const env = { HOME: home, APPDATA: path.join(home, "appdata"), XDG_RUNTIME_DIR: home, ZEL_PLUGIN_CERT: certFile };

  browser = await launchBrowser();
  const context = await browser.newContext({ locale: "en-US", viewport: { width: 1200, height: 800 } });
  const open = async (url) => {
    const page = await pageIn(context);
    await page.goto(url);
    await waitSignedIn(page);
    return page;
  };

  const first = await launchProgram("plugins", backendUrl, env);
  let page = await open(first.url);

  await step("the listed plug-in shows in the rail with its icon", async () => {
    const button = page.locator('[data-modulo="plugin:demo"]');
    await button.waitFor();
    const mask = await button.locator("span[aria-hidden]").first().evaluate((el) => getComputedStyle(el).webkitMaskImage);
    check(mask.includes("data:image/svg+xml;base64,"), `máscara inesperada: ${mask.slice(0, 80)}`);
    check((await button.locator("svg").count()) === 0, "o ícone do plugin virou marcação");
    await page.screenshot({ path: path.join(artifacts, "plugins-trilho.png") });
  });

  const list = await mustCall(page, "plugins_list");
  const demo = list.find((p) => p.id === "demo");

  await step("the manifest comes from the plug-in's https site", async () => {
    const manifest = await mustCall(page, "plugin_manifest", { id: "demo", url: demo.url });
    check(manifest.id === "demo" && manifest.ponte === 1, JSON.stringify(manifest));
    check(manifest.icone?.startsWith("data:image/svg+xml;base64,"), `ícone: ${manifest.icone}`);
    check(manifest.motor === null, "motor inesperado");
  });

  await step("the relay reaches the plug-in's API", async () => {
    const reply = await mustCall(page, "plugin_api", { id: "demo", method: "POST", path: "/itens", body: { a: 1 } });
    check(reply.status === 200 && reply.body.path === "/itens" && reply.body.body.a === 1, JSON.stringify(reply));
  });

  let noteId;
  await step("the plug-in's note goes to the notebook", async () => {
    noteId = await mustCall(page, "plugin_anotacao_salvar", {
      id: "demo",
      pasta: ["Plugins", "Demonstração"],
      titulo: "Resumo da semana",
      texto: "Três itens",
    });
    const note = await mustCall(page, "plugin_anotacao_ler", { id: "demo", nota: noteId });
    check(note.titulo === "Resumo da semana" && note.texto === "Três itens", JSON.stringify(note));
    const other = await callCore(page, "plugin_anotacao_ler", { id: "outro", nota: noteId });
    check(other.ok === null, "outro plugin leu a anotação");
  });

  await mustCall(page, "plugin_dados_gravar", { id: "demo", chave: "preferencias/tema", valor: { b: 1, a: [true] } });
  await page.close();
  first.child.kill("SIGTERM");
  await until("o programa terminar", () => first.child.exitCode !== null || first.child.signalCode !== null);

  const second = await launchProgram("plugins", backendUrl, env);
  page = await open(second.url);

  await step("the plug-in's data comes back after a restart", async () => {
    const value = await mustCall(page, "plugin_dados_ler", { id: "demo", chave: "preferencias/tema" });
    check(JSON.stringify(value) === '{"a":[true],"b":1}', JSON.stringify(value));
    const keys = await mustCall(page, "plugin_dados_listar", { id: "demo", prefixo: "preferencias/" });
    check(keys.length === 1 && keys[0] === "preferencias/tema", JSON.stringify(keys));
    const note = await mustCall(page, "plugin_anotacao_ler", { id: "demo", nota: noteId });
    check(note?.titulo === "Resumo da semana", "a anotação não ficou no caderno");
  });
} catch (e) {
  run.caught(e);
} finally {
  await stopAll(browser);
}
run.finish();
