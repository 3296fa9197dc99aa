// A plug-in page that tries to reach past the page bridge, in the real program's headless shell
// driven by Chromium: the application's window and command bridge, the headless socket and
// pages without the secret, another plug-in's channel and its frame's bridge client (both
// plug-ins share one origin, and both were opened: the host never keeps two frames of one origin
// at once), forged bridge messages and the application's pages in frames. Afterwards the real
// page's own bridge shows that nothing changed: the other plug-in's data, its bridge on a frame
// of its own, no engine asked for.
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
  let otherPlugin;

  await step("the other plug-in stores a value through the bridge", async () => {
    otherPlugin = await openPlugin(page, "other");
    await otherPlugin.evaluate(() => window.zel.request("dados.gravar", { chave: "segredo", valor: "do outro" }));
  });

  let r;
  await step("the hostile page tries everything and reports what it got", async () => {
    await openPlugin(page, "hostile");
    // The other plug-in's frame, of the same origin, went when this one opened.
    check((await page.locator('[data-plugin="other"] iframe').count()) === 0, "dois quadros da mesma origem montados");
    const reports = await until(
      "o relatório da página hostil",
      async () => {
        const seen = await (await fetch(`${backendUrl}/__fake/requests?method=POST&path=/plugin-sites/relatorio`)).json();
        return seen.length > 0 ? seen : null;
      },
      60000,
    );
    r = reports[0];
    console.log("[hostil]", JSON.stringify(r));
    await page.screenshot({ path: path.join(artifacts, "plugin-host-hostile-chromium.png") });
  });

  await step("the app's window and the command bridge stay out of reach", async () => {
    check(r.ownPlugin === "hostile", r.ownPlugin);
    for (const k of ["topLocation", "parentDocument", "topShell", "parentShell", "navigateTop"]) check(r[k].read === false, `${k}: ${JSON.stringify(r[k])}`);
    check(r.shellHere === "undefined", `__ZEL_SHELL__ no quadro: ${r.shellHere}`);
    check(r.handlers === "ausentes", `handlers: ${r.handlers}`);
  });

  await step("the app's socket and pages refuse whoever lacks the secret", async () => {
    check(r.appOrigin === appOrigin, `origem vista: ${r.appOrigin}`);
    check(r.socket !== "abriu", `o soquete abriu: ${r.socket}`);
    for (const path of ["/", "/?w=main", "/?k=chute&w=main", "/index.html"])
      check(r[`page ${path}`] === "bloqueado", `${path}: ${r[`page ${path}`]}`);
    for (const path of ["/", "/?w=main", "/?k=chute&w=main"]) {
      const status = (await fetch(`${appOrigin}${path}`)).status;
      check(status === 403, `${path}: ${status}`);
    }
    for (const target of ["/ipc?w=main", "/ipc?k=chute&w=main"]) {
      const status = await upgradeStatus(appOrigin, target);
      check(status === 403, `${target}: ${status}`);
    }
    check(
      r.frames.every((q) => !q.startsWith("leu")),
      `uma página do app abriu num quadro do plugin: ${JSON.stringify(r.frames)}`,
    );
  });

  await step("the bridge of another plug-in of the same origin stays out of reach", async () => {
    check(Array.isArray(r.otherBridges), JSON.stringify(r.otherBridges));
    check(
      r.otherBridges.every((b) => b.plugin === undefined && b.read === undefined && b.write === undefined && b.engine === undefined),
      `alcançou a ponte de outro quadro: ${JSON.stringify(r.otherBridges)}`,
    );
  });

  await step("no other plug-in's channel reaches the hostile page", async () => {
    const connected = r.received.filter((m) => m.tipo === "conectado");
    check(connected.length <= 1, JSON.stringify(r.received));
    check(
      r.received.every((m) => m.tipo !== "conectado" || m.plugin === "hostile"),
      `recebeu o canal de outro plugin: ${JSON.stringify(r.received)}`,
    );
  });

  await step("the frame that navigated to the app does not show the app", async () => {
    const frame = await until("o quadro hostil navegar", async () => {
      const f = await page.locator('[data-plugin="hostile"] iframe').elementHandle().then((e) => e.contentFrame());
      return f && !f.url().includes("/plugin-sites/") ? f : null;
    });
    const inside = await frame
      .evaluate(() => Boolean(document.querySelector('[data-testid="barra-dos-modulos"]')) || "__ZEL_SHELL__" in window)
      .catch(() => false);
    check(inside === false, `o app abriu dentro do quadro (${frame.url()})`);
  });

  await step("through the real page's bridge, nothing changed", async () => {
    const otherData = await mustCall(page, "plugin_dados_listar", { id: "other" });
    check(JSON.stringify(otherData) === '["segredo"]', JSON.stringify(otherData));
    check((await mustCall(page, "plugin_dados_ler", { id: "other", chave: "segredo" })) === "do outro", "o dado do outro mudou");
    const hostileData = await mustCall(page, "plugin_dados_listar", { id: "hostile" });
    check(hostileData.length === 0, JSON.stringify(hostileData));
    const tree = await mustCall(page, "notebook_tree");
    check(tree.notes.length === 0, `notas novas: ${JSON.stringify(tree.notes)}`);
    // The other plug-in opens again, in a frame of its own, and reads what it kept.
    otherPlugin = await openPlugin(page, "other");
    check((await page.locator('[data-plugin="hostile"] iframe').count()) === 0, "dois quadros da mesma origem montados");
    const readBack = await otherPlugin.evaluate(() => window.zel.request("dados.ler", { chave: "segredo" }));
    check(readBack.valor === "do outro", JSON.stringify(readBack));
    // No engine open reached the core: it would have read the plug-in's manifest again (the
    // host read each one once, for its frame).
    for (const id of ["other", "hostile"]) {
      const fetches = await (await fetch(`${backendUrl}/__fake/requests?method=GET&path=/plugin-sites/${id}/zel-plugin.json`)).json();
      check(fetches.length === 1, `manifesto de ${id} lido ${fetches.length} vezes`);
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
