// The demo plug-in: connects, greets the person, says it is ready and keeps every event it
// hears in `window.eventos`. `window.zel` is its connection, `window.usarTudo()` calls every
// method of the bridge once and answers what each gave.
(async function () {
  "use strict";
  const registro = document.getElementById("registro");
  let anotadas = 0;
  const anotar = (texto) => {
    // The first lines only: a page flooded by its engine stays light.
    if (++anotadas <= 40) registro.textContent += texto + "\n";
  };
  window.eventos = [];
  const zel = await ZelPonte.conectar();
  window.zel = zel;
  const ctx = zel.contexto;
  document.getElementById("ola").textContent = `Olá, ${ctx.usuario.nome}! Tema ${ctx.tema}, idioma ${ctx.idioma}.`;
  document.body.classList.toggle("escuro", ctx.tema !== "light");
  zel.ouvir("*", (evento, dados) => {
    window.eventos.push({ evento, dados });
    if (evento === "tema") document.body.classList.toggle("escuro", dados !== "light");
    if (evento === "motor.linha" || evento === "ia.texto") anotar(`${evento}: ${JSON.stringify(dados)}`);
  });
  await zel.pedir("pronto");
  anotar("pronto");

  const tentar = async (metodo, params) => {
    try {
      return { ok: true, valor: await zel.pedir(metodo, params) };
    } catch (e) {
      return { ok: false, codigo: e.codigo, mensagem: e.mensagem };
    }
  };
  window.tentar = tentar;
  window.usarTudo = async () => ({
    api: await tentar("api", { metodo: "POST", caminho: "/itens", corpo: { quantos: 3 } }),
    gravar: await tentar("dados.gravar", { chave: "preferencias/cor", valor: { cor: "verde" } }),
    ler: await tentar("dados.ler", { chave: "preferencias/cor" }),
    listar: await tentar("dados.listar", { prefixo: "preferencias/" }),
    apagar: await tentar("dados.apagar", { chave: "rascunho" }),
    nota: await tentar("anotacoes.salvar", { pasta: ["Plugins", "Demo"], titulo: "Resumo", texto: "Três itens" }),
    agentes: await tentar("agentes.listar", { categoria: "vendas" }),
    notificar: await tentar("notificar", { titulo: "Pronto", corpo: "Tudo certo" }),
    link: await tentar("link.abrir", { url: "https://exemplo.com.br/ajuda" }),
    navegar: await tentar("navegar", { modulo: "demo" }),
    janela: await tentar("janela.maximizar", {}),
  });
})();
