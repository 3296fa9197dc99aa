// The demo plug-in: connects, greets the person, says it is ready and keeps every event it
// hears in `window.events`. `window.zel` is its connection, `window.useEverything()` calls every
// method of the bridge once and answers what each gave.
(async function () {
  "use strict";
  const log = document.getElementById("registro");
  let logged = 0;
  const note = (text) => {
    // The first lines only: a page flooded by its engine stays light.
    if (++logged <= 40) log.textContent += text + "\n";
  };
  window.events = [];
  const zel = await ZelBridge.connect();
  window.zel = zel;
  const ctx = zel.contexto;
  document.getElementById("ola").textContent = `Olá, ${ctx["usuario"].nome}! Tema ${ctx["tema"]}, idioma ${ctx["idioma"]}.`;
  document.body.classList.toggle("escuro", ctx["tema"] !== "light");
  zel.on("*", (evento, dados) => {
    window.events.push({ evento, dados });
    if (evento === "tema") document.body.classList.toggle("escuro", dados !== "light");
    if (evento === "motor.linha" || evento === "ia.texto") note(`${evento}: ${JSON.stringify(dados)}`);
  });
  await zel.request("pronto");
  note("pronto");

  const attempt = async (method, params) => {
    try {
      return { ok: true, valor: await zel.request(method, params) };
    } catch (e) {
      return { ok: false, codigo: e.codigo, mensagem: e.mensagem };
    }
  };
  window.attempt = attempt;
  window.useEverything = async () => ({
    api: await attempt("api", { "metodo": "POST", "caminho": "/itens", corpo: { "quantos": 3 } }),
    write: await attempt("dados.gravar", { chave: "preferencias/cor", valor: { "cor": "verde" } }),
    read: await attempt("dados.ler", { chave: "preferencias/cor" }),
    list: await attempt("dados.listar", { "prefixo": "preferencias/" }),
    delete: await attempt("dados.apagar", { chave: "rascunho" }),
    note: await attempt("anotacoes.salvar", { pasta: ["Plugins", "Demo"], titulo: "Resumo", texto: "Três itens" }),
    agents: await attempt("agentes.listar", { categoria: "vendas" }),
    notify: await attempt("notificar", { titulo: "Pronto", corpo: "Tudo certo" }),
    link: await attempt("link.abrir", { url: "https://exemplo.com.br/ajuda" }),
    navigate: await attempt("navegar", { modulo: "demo" }),
    window: await attempt("janela.maximizar", {}),
  });
})();
