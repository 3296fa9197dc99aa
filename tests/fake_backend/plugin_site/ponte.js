// A plug-in author's client of the ZEL page bridge ("zel-ponte", version 1): connect to the
// application around the page, call its methods and follow its events.
//
//   const zel = await ZelPonte.conectar();
//   zel.contexto.usuario.nome;                 // what the application tells the page
//   await zel.pedir("dados.gravar", { chave: "a", valor: 1 });
//   zel.ouvir("tema", (tema) => …);
//   zel.pedir("pronto");                       // the page is ready: the spinner goes away
(function () {
  "use strict";
  const MARCA = "zel-ponte";

  class Conexao {
    constructor(contexto, porta) {
      this.contexto = contexto;
      this.porta = porta;
      this.proximo = 0;
      this.esperando = new Map();
      this.ouvintes = new Map();
      porta.onmessage = (e) => this.receber(e.data);
    }

    receber(m) {
      if (!m || typeof m !== "object") return;
      if (m.tipo === "resposta") {
        const espera = this.esperando.get(m.id);
        if (!espera) return;
        this.esperando.delete(m.id);
        if (m.ok) espera.resolve(m.valor);
        else {
          const erro = new Error(`${m.erro.codigo}: ${m.erro.mensagem}`);
          erro.codigo = m.erro.codigo;
          erro.mensagem = m.erro.mensagem;
          espera.reject(erro);
        }
      } else if (m.tipo === "evento") {
        for (const ouvinte of this.ouvintes.get(m.evento) || []) ouvinte(m.dados);
        for (const ouvinte of this.ouvintes.get("*") || []) ouvinte(m.evento, m.dados);
      }
    }

    /** Calls a method; resolves with its value, rejects with an Error carrying `codigo`. */
    pedir(metodo, params) {
      const id = ++this.proximo;
      return new Promise((resolve, reject) => {
        this.esperando.set(id, { resolve, reject });
        this.porta.postMessage({ tipo: "pedido", id, metodo, params: params === undefined ? null : params });
      });
    }

    /** Follows an event ("*": every event, with its name). */
    ouvir(evento, ouvinte) {
      const lista = this.ouvintes.get(evento) || [];
      lista.push(ouvinte);
      this.ouvintes.set(evento, lista);
    }
  }

  /** Connects to the application; rejects with {codigo, mensagem} when it refuses. */
  function conectar(versao) {
    const ponte = versao === undefined ? 1 : versao;
    return new Promise((resolve, reject) => {
      function ouvir(e) {
        if (e.source !== window.parent) return;
        const m = e.data;
        if (!m || m.marca !== MARCA) return;
        if (m.tipo === "recusado") {
          window.removeEventListener("message", ouvir);
          reject(m.erro);
        } else if (m.tipo === "conectado" && e.ports[0]) {
          window.removeEventListener("message", ouvir);
          resolve(new Conexao(m.contexto, e.ports[0]));
        }
      }
      window.addEventListener("message", ouvir);
      // The page does not know the application's origin; the application checks this page's.
      window.parent.postMessage({ marca: MARCA, tipo: "conectar", ponte }, "*");
    });
  }

  window.ZelPonte = { conectar };
})();
