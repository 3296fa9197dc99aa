// A plug-in's AI sessions in the real program's headless shell against the standalone fake
// backend, through the page's command channel: the agent list, a session whose answer arrives
// as "ia.texto" pieces and ends in one "ia.fim", and a session stopped mid-stream that ends in
// one "parada" while the fake sees its connection closed.
// Environment (set by CTest): ZEL_DESKTOP_BIN, ZEL_FAKE_BACKEND_BIN, NODE_PATH (web/node_modules).
import {
  check,
  commandOn,
  eventsOn,
  followEvent,
  launchBrowser,
  signedInPage,
  startApp,
  stepRunner,
  stopAll,
  until,
} from "./support.mjs";

const run = stepRunner();
const { step } = run;

const follow = (page) => followEvent(page, "plugin-ia", "__pluginIa");
const command = (page, cmd, args) => commandOn(page, "__pluginIa", cmd, args);

/** The channel's events so far. */
function eventsOf(page, canal) {
  return eventsOn(page, "__pluginIa").then((seen) => seen.filter((e) => e.dados?.canal === canal));
}

const finals = (events) => events.filter((e) => e.evento === "ia.fim" || e.evento === "ia.erro");

let browser;
try {
  const { appUrl, backendUrl } = await startApp("plugin-ia");
  browser = await launchBrowser();
  const page = await signedInPage(browser, appUrl);
  await follow(page);

  await step("the list of agents comes from the backend", async () => {
    const reply = await command(page, "plugin_agentes", { id: "demo", categoria: "geral" });
    check(reply.ok?.agentes?.[0]?.id === "assistente", JSON.stringify(reply));
  });

  await step("a session arrives in pieces and ends with one ia.fim", async () => {
    const reply = await command(page, "plugin_ia_abrir", {
      id: "demo",
      dono: "quadro-1",
      pedido: { agente: "assistente", mensagem: "Qual é a pauta?" },
    });
    const canal = reply.ok;
    check(typeof canal === "string" && canal.length === 36, JSON.stringify(reply));
    await until("o ia.fim", async () => finals(await eventsOf(page, canal)).length > 0);
    const events = await eventsOf(page, canal);
    const pieces = events.filter((e) => e.evento === "ia.texto").map((e) => e.dados.texto);
    const end = events[events.length - 1];
    check(pieces.length >= 2, `pedaços: ${pieces.length}`);
    check(end.evento === "ia.fim" && end.dados.texto === pieces.join(""), JSON.stringify(end));
    check(end.dados.texto.includes("Qual é a pauta?") && end.dados.custo > 0, JSON.stringify(end));
    check(finals(events).length === 1, "mais de um evento final");
    check(events.every((e) => e.dono === "quadro-1"), "evento de outro dono");
  });

  await step("stopped midway: a single stop and the fake's connection closed", async () => {
    const reply = await command(page, "plugin_ia_abrir", {
      id: "demo",
      dono: "quadro-1",
      pedido: { agente: "assistente", mensagem: "Responda devagar, por favor" },
    });
    const canal = reply.ok;
    await until("dois pedaços", async () => (await eventsOf(page, canal)).filter((e) => e.evento === "ia.texto").length >= 2);
    const other = await command(page, "plugin_ia_parar", { dono: "quadro-2", canal });
    check(other.ok === null && finals(await eventsOf(page, canal)).length === 0, "outro dono parou a sessão");
    const stopped = await command(page, "plugin_ia_parar", { dono: "quadro-1", canal });
    check(stopped.ok === null, JSON.stringify(stopped));
    await until("o fake ver a conexão fechada", async () => {
      const streams = await (await fetch(`${backendUrl}/__fake/plugins/ia/streams`)).json();
      return streams.length === 1 && streams[0].clientGone;
    });
    const events = await eventsOf(page, canal);
    const ends = finals(events);
    check(ends.length === 1 && ends[0].evento === "ia.erro" && ends[0].dados.codigo === "parada", JSON.stringify(ends));
    check(!("custo" in ends[0].dados), "parada com custo");
    check(events[events.length - 1] === ends[0], "evento depois da parada");
  });
} catch (e) {
  run.caught(e);
} finally {
  await stopAll(browser);
}
run.finish();
