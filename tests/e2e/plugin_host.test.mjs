// The plug-in host in the real program's headless shell, driven by Chromium against the
// standalone fake: the test plug-in opens from the rail, connects through the page bridge, reads
// its context, keeps and reads data, saves a note and reads it, opens its signed engine and
// exchanges a line with it, runs an AI session that streams its text, and hears the new theme
// when the person switches it.
// Environment (set by CTest): ZEL_DESKTOP_BIN, ZEL_FAKE_BACKEND_BIN, NODE_PATH (web/node_modules),
// ZEL_ARTIFACTS_DIR (screenshots are kept there).
import path from "node:path";
import { artifacts, check, mustCall, stepRunner, stopAll, until } from "./support.mjs";
import { openPlugin, startPluginSite } from "./plugin_site.mjs";

const run = stepRunner();
const { step } = run;

let browser;
try {
  const site = await startPluginSite("plugin-host", { engine: true });
  browser = site.browser;
  const { page } = site;
  let demo;

  await step("the plug-in opens from the rail, connects and reads its context", async () => {
    demo = await openPlugin(page, "demo");
    const ctx = await demo.evaluate(() => window.zel.contexto);
    check(ctx.ponte === 1 && ctx.plugin.id === "demo", JSON.stringify(ctx.plugin));
    check(ctx.plugin.nome.pt === "Demonstração" && ctx.plugin.nome.en === "Demo", JSON.stringify(ctx.plugin.nome));
    check(ctx.plugin.icone?.startsWith("data:image/svg+xml"), "sem ícone no contexto");
    check(ctx.zel["plataforma"] === "linux" && /^\d+\.\d+\.\d+/.test(ctx.zel["versao"]), JSON.stringify(ctx.zel));
    check(ctx["capacidades"].length === 11 && ctx["capacidades"][0] === "api.v1", JSON.stringify(ctx["capacidades"]));
    check(ctx["usuario"].email.includes("@") && ctx["usuario"].nome !== "", JSON.stringify(ctx["usuario"]));
    check(ctx["idioma"] === "pt" && typeof ctx["tema"] === "string", `${ctx["idioma"]} ${ctx["tema"]}`);
    check(typeof ctx["janela"]["maximizada"] === "boolean", JSON.stringify(ctx["janela"]));
    await page.screenshot({ path: path.join(artifacts, "plugin-host-chromium.png") });
  });

  await step("every bridge method answers the plug-in", async () => {
    const r = await demo.evaluate(() => window.useEverything());
    check(r.api.ok && r.api.valor.status === 200 && r.api.valor.corpo.path === "/itens", JSON.stringify(r.api));
    check(r.api.valor.corpo.body["quantos"] === 3, JSON.stringify(r.api));
    check(r.write.ok && r.write.valor === null, JSON.stringify(r.write));
    check(JSON.stringify(r.read.valor) === '{"valor":{"cor":"verde"}}', JSON.stringify(r.read));
    check(JSON.stringify(r.list.valor) === '{"chaves":["preferencias/cor"]}', JSON.stringify(r.list));
    check(r.delete.ok, JSON.stringify(r.delete));
    check(r.note.ok && typeof r.note.valor.id === "string", JSON.stringify(r.note));
    check(r.agents.ok && r.agents.valor.agentes[0].id === "assistente", JSON.stringify(r.agents));
    check(r.notify.ok && r.link.ok && r.navigate.ok, JSON.stringify([r.notify, r.link, r.navigate]));
    check(!r.window.ok && r.window.codigo === "sem_capacidade", JSON.stringify(r.window));

    // The note is in the notebook and readable by its plug-in; the data is the plug-in's own.
    const readBack = await demo.evaluate((id) => window.attempt("anotacoes.ler", { id }), r.note.valor.id);
    check(readBack.ok && readBack.valor["anotacao"].titulo === "Resumo" && readBack.valor["anotacao"].texto === "Três itens", JSON.stringify(readBack));
    const tree = await mustCall(page, "notebook_tree");
    check(tree.notes.some((n) => n.id === r.note.valor.id && n.title === "Resumo"), "a nota não está no caderno");
    const valor = await mustCall(page, "plugin_dados_ler", { id: "demo", chave: "preferencias/cor" });
    check(valor?.["cor"] === "verde", JSON.stringify(valor));
  });

  await step("bad requests come back with the bridge's code, without dropping the connection", async () => {
    const r = await demo.evaluate(async () => ({
      chave: await window.attempt("dados.ler", { chave: 5 }),
      "caminho": await window.attempt("api", { "metodo": "GET", "caminho": "/a/../b" }),
      "metodo": await window.attempt("sistema.executar", {}),
      after: await window.attempt("dados.ler", { chave: "preferencias/cor" }),
    }));
    check(r.chave.codigo === "parametro_invalido" && r.chave.mensagem === "chave", JSON.stringify(r.chave));
    check(r["caminho"].codigo === "parametro_invalido" && r["caminho"].mensagem === "caminho", JSON.stringify(r["caminho"]));
    check(r["metodo"].codigo === "sem_capacidade" && r["metodo"].mensagem === "sistema.v1", JSON.stringify(r["metodo"]));
    check(r.after.ok, JSON.stringify(r.after));
  });

  await step("the plug-in's signed engine opens and exchanges a line with the page", async () => {
    if (!site.engine) {
      console.log("sem o motor de teste, o minisign ou o tar: passo pulado");
      return;
    }
    const opened = await demo.evaluate(() => window.attempt("motor.abrir", { args: ["echo"] }));
    check(opened.ok && typeof opened.valor.canal === "string", JSON.stringify(opened));
    const canal = opened.valor.canal;
    const sent = await demo.evaluate((c) => window.attempt("motor.enviar", { canal: c, linha: "olá, motor" }), canal);
    check(sent.ok, JSON.stringify(sent));
    await until("a linha voltar ao plugin", () =>
      demo.evaluate((c) => window.events.some((e) => e.evento === "motor.linha" && e.dados.canal === c && e.dados.linha === "olá, motor"), canal),
    );
    const closed = await demo.evaluate((c) => window.attempt("motor.fechar", { canal: c }), canal);
    check(closed.ok, JSON.stringify(closed));
    await until("o motor.fechou chegar", () =>
      demo.evaluate((c) => window.events.some((e) => e.evento === "motor.fechou" && e.dados.canal === c), canal),
    );
    const names = await demo.evaluate(() => window.events.map((e) => e.evento).filter((e) => e.startsWith("motor.")));
    check(names[0] === "motor.baixando", JSON.stringify(names));
    check(names.filter((n) => n === "motor.fechou").length === 1, JSON.stringify(names));
  });

  await step("an AI session receives the text in parts and the end", async () => {
    const session = await demo.evaluate(() => window.attempt("ia.conversar", { agente: "assistente", mensagem: "oi" }));
    check(session.ok && typeof session.valor.canal === "string", JSON.stringify(session));
    const canal = session.valor.canal;
    const events = await until("o fim da sessão chegar ao plugin", () =>
      demo.evaluate((c) => {
        const mine = window.events.filter((e) => e.dados && e.dados.canal === c);
        return mine.some((e) => e.evento === "ia.fim") ? mine : null;
      }, canal),
    );
    const texts = events.filter((e) => e.evento === "ia.texto");
    check(texts.length >= 2, `só ${texts.length} pedaço(s) de texto`);
    check(events[events.length - 1].evento === "ia.fim", "algo chegou depois do fim");
    const joined = texts.map((e) => e.dados.texto).join("");
    check(joined === "Olá! Aqui é o agente assistente. Você disse: oi", joined);
  });

  await step("the plug-in hears the new theme when the person switches it", async () => {
    const antes = await page.getAttribute("html", "data-theme");
    const next = antes === "velmora" ? "Escuro" : "Velmora";
    await page.getByRole("button", { name: "Tema" }).click();
    await page.getByRole("menuitemcheckbox", { name: next }).click();
    const theme = await page.getAttribute("html", "data-theme");
    check(theme !== antes, "o tema não mudou");
    await until("o evento tema chegar ao plugin", () =>
      demo.evaluate((t) => window.events.some((e) => e.evento === "tema" && e.dados === t), theme),
    );
    check(await demo.evaluate(() => document.body.classList.contains("escuro")), "a página do plugin não seguiu o tema");
  });

  await step("the hidden plug-in stays connected and comes back without reloading", async () => {
    await page.locator('[data-modulo="notes"]').click();
    check(!(await page.locator('[data-plugin="demo"]').isVisible()), "o plugin ficou à vista");
    const hidden = await demo.evaluate(() => window.attempt("arquivo.salvar", { nome: "a.txt", conteudo: "x" }));
    check(hidden.codigo === "sem_permissao" && hidden.mensagem === "o plugin não está à vista", JSON.stringify(hidden));
    await page.locator('[data-modulo="plugin:demo"]').click();
    check((await demo.evaluate(() => window.events.length)) > 0, "a página do plugin foi recarregada");
  });
} catch (e) {
  run.caught(e);
} finally {
  await stopAll(browser);
}
run.finish();
