// A plug-in page that tries to reach past the page bridge, in the real program's headless shell
// driven by Chromium: the application's window and command bridge, the headless socket and
// pages without the secret, another plug-in's channel (both plug-ins share one origin), forged
// bridge messages and the application's pages in frames. Afterwards the real page's own bridge
// shows that nothing changed: the other plug-in's data, its working channel, no engine asked for.
// Environment (set by CTest): ZEL_DESKTOP_BIN, ZEL_FAKE_BACKEND_BIN, NODE_PATH (web/node_modules),
// ZEL_ARTIFACTS_DIR (screenshots are kept there).
import http from "node:http";
import path from "node:path";
import { artifacts, check, mustCall, stepRunner, stopAll, until } from "./support.mjs";
import { openPlugin, startPluginSite } from "./plugin_site.mjs";

const run = stepRunner();
const { step } = run;

/** The status the headless shell answers a WebSocket upgrade of `target` with. */
function upgradeStatus(origin, target) {
  return new Promise((resolve, reject) => {
    const u = new URL(origin);
    const req = http.request({
      host: u.hostname,
      port: u.port,
      path: target,
      headers: {
        Connection: "Upgrade",
        Upgrade: "websocket",
        "Sec-WebSocket-Version": "13",
        "Sec-WebSocket-Key": "dGhlIHNhbXBsZSBub25jZQ==",
        Origin: "https://127.0.0.1",
      },
    });
    req.on("upgrade", (_res, socket) => {
      socket.destroy();
      resolve(101);
    });
    req.on("response", (res) => {
      res.resume();
      resolve(res.statusCode);
    });
    req.on("error", reject);
    req.end();
  });
}

let browser;
try {
  const site = await startPluginSite("plugin-hostile");
  browser = site.browser;
  const { page, backendUrl, program } = site;
  const appOrigin = new URL(program.url).origin;
  let outro;

  await step("o outro plugin guarda um dado pela ponte", async () => {
    outro = await openPlugin(page, "outro");
    await outro.evaluate(() => window.zel.pedir("dados.gravar", { chave: "segredo", valor: "do outro" }));
  });

  let r;
  await step("a página hostil tenta tudo e conta o que conseguiu", async () => {
    await openPlugin(page, "hostil");
    const relatorios = await until(
      "o relatório da página hostil",
      async () => {
        const seen = await (await fetch(`${backendUrl}/__fake/requests?method=POST&path=/plugin-sites/relatorio`)).json();
        return seen.length > 0 ? seen : null;
      },
      60000,
    );
    r = relatorios[0];
    console.log("[hostil]", JSON.stringify(r));
    await page.screenshot({ path: path.join(artifacts, "plugin-host-hostile-chromium.png") });
  });

  await step("a janela do app e a ponte de comandos ficam fora do alcance", async () => {
    check(r.proprioPlugin === "hostil", r.proprioPlugin);
    for (const k of ["topLocation", "parentDocument", "topShell", "parentShell", "navegarTopo"]) check(r[k].leu === false, `${k}: ${JSON.stringify(r[k])}`);
    check(r.shellAqui === "undefined", `__ZEL_SHELL__ no quadro: ${r.shellAqui}`);
    check(r.handlers === "ausentes", `handlers: ${r.handlers}`);
  });

  await step("o soquete e as páginas do app recusam quem não tem o segredo", async () => {
    check(r.origemDoApp === appOrigin, `origem vista: ${r.origemDoApp}`);
    check(r.socket !== "abriu", `o soquete abriu: ${r.socket}`);
    for (const caminho of ["/", "/?w=main", "/?k=chute&w=main", "/index.html"])
      check(r[`pagina ${caminho}`] === "bloqueado", `${caminho}: ${r[`pagina ${caminho}`]}`);
    for (const caminho of ["/", "/?w=main", "/?k=chute&w=main"]) {
      const status = (await fetch(`${appOrigin}${caminho}`)).status;
      check(status === 403, `${caminho}: ${status}`);
    }
    for (const alvo of ["/ipc?w=main", "/ipc?k=chute&w=main"]) {
      const status = await upgradeStatus(appOrigin, alvo);
      check(status === 403, `${alvo}: ${status}`);
    }
    check(
      r.quadros.every((q) => !q.startsWith("leu")),
      `uma página do app abriu num quadro do plugin: ${JSON.stringify(r.quadros)}`,
    );
  });

  await step("nenhum canal alheio chega à página hostil", async () => {
    const conectados = r.recebidos.filter((m) => m.tipo === "conectado");
    check(conectados.length <= 1, JSON.stringify(r.recebidos));
    check(
      r.recebidos.every((m) => m.tipo !== "conectado" || m.plugin === "hostil"),
      `recebeu o canal de outro plugin: ${JSON.stringify(r.recebidos)}`,
    );
  });

  await step("o quadro que navegou para o app não mostra o app", async () => {
    const quadro = await until("o quadro hostil navegar", async () => {
      const f = await page.locator('[data-plugin="hostil"] iframe').elementHandle().then((e) => e.contentFrame());
      return f && !f.url().includes("/plugin-sites/") ? f : null;
    });
    const dentro = await quadro
      .evaluate(() => Boolean(document.querySelector('[data-testid="barra-dos-modulos"]')) || "__ZEL_SHELL__" in window)
      .catch(() => false);
    check(dentro === false, `o app abriu dentro do quadro (${quadro.url()})`);
  });

  await step("pela ponte da página real, nada mudou", async () => {
    const outroDados = await mustCall(page, "plugin_dados_listar", { id: "outro" });
    check(JSON.stringify(outroDados) === '["segredo"]', JSON.stringify(outroDados));
    check((await mustCall(page, "plugin_dados_ler", { id: "outro", chave: "segredo" })) === "do outro", "o dado do outro mudou");
    const hostilDados = await mustCall(page, "plugin_dados_listar", { id: "hostil" });
    check(hostilDados.length === 0, JSON.stringify(hostilDados));
    const tree = await mustCall(page, "notebook_tree");
    check(tree.notes.length === 0, `notas novas: ${JSON.stringify(tree.notes)}`);
    // The other plug-in still talks on its first channel.
    await page.locator('[data-modulo="plugin:outro"]').click();
    const lido = await outro.evaluate(() => window.zel.pedir("dados.ler", { chave: "segredo" }));
    check(lido.valor === "do outro", JSON.stringify(lido));
    // No engine open reached the core: it would have read the plug-in's manifest again (the
    // host read each one once, for its frame).
    for (const id of ["outro", "hostil"]) {
      const lidos = await (await fetch(`${backendUrl}/__fake/requests?method=GET&path=/plugin-sites/${id}/zel-plugin.json`)).json();
      check(lidos.length === 1, `manifesto de ${id} lido ${lidos.length} vezes`);
    }
    const relayed = await (await fetch(`${backendUrl}/__fake/requests?method=POST&path=/api/v1/plugins/`)).json();
    check(relayed.length === 0, `chamadas repassadas: ${JSON.stringify(relayed)}`);
  });
} catch (e) {
  run.caught(e);
} finally {
  await stopAll(browser);
}
run.finish();
