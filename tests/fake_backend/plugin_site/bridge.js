// A plug-in author's client of the ZEL page bridge ("zel-ponte", version 1): connect to the
// application around the page, call its methods and follow its events.
//
//   const zel = await ZelBridge.connect();
//   zel.contexto.usuario.nome;                 // what the application tells the page
//   await zel.request("dados.gravar", { chave: "a", valor: 1 });
//   zel.on("tema", (tema) => …);
//   zel.request("pronto");                     // the page is ready: the spinner goes away
(function () {
  "use strict";
  const MARK = "zel-ponte";

  class Connection {
    constructor(contexto, port) {
      this.contexto = contexto;
      this.port = port;
      this.lastId = 0;
      this.waiting = new Map();
      this.listeners = new Map();
      port.onmessage = (e) => this.receive(e.data);
    }

    receive(m) {
      if (!m || typeof m !== "object") return;
      if (m.tipo === "resposta") {
        const pending = this.waiting.get(m.id);
        if (!pending) return;
        this.waiting.delete(m.id);
        if (m.ok) pending.resolve(m.valor);
        else {
          const error = new Error(`${m.erro.codigo}: ${m.erro.mensagem}`);
          error.codigo = m.erro.codigo;
          error.mensagem = m.erro.mensagem;
          pending.reject(error);
        }
      } else if (m.tipo === "evento") {
        for (const listener of this.listeners.get(m.evento) || []) listener(m.dados);
        for (const listener of this.listeners.get("*") || []) listener(m.evento, m.dados);
      }
    }

    /** Calls a method; resolves with its value, rejects with an Error carrying `codigo`. */
    request(method, params) {
      const id = ++this.lastId;
      return new Promise((resolve, reject) => {
        this.waiting.set(id, { resolve, reject });
        this.port.postMessage({ tipo: "pedido", id, "metodo": method, params: params === undefined ? null : params });
      });
    }

    /** Follows an event ("*": every event, with its name). */
    on(evento, listener) {
      const list = this.listeners.get(evento) || [];
      list.push(listener);
      this.listeners.set(evento, list);
    }
  }

  /** Connects to the application; rejects with {codigo, mensagem} when it refuses. */
  function connect(version) {
    const bridgeVersion = version === undefined ? 1 : version;
    return new Promise((resolve, reject) => {
      function listen(e) {
        if (e.source !== window.parent) return;
        const m = e.data;
        if (!m || m["marca"] !== MARK) return;
        if (m.tipo === "recusado") {
          window.removeEventListener("message", listen);
          reject(m.erro);
        } else if (m.tipo === "conectado" && e.ports[0]) {
          window.removeEventListener("message", listen);
          resolve(new Connection(m.contexto, e.ports[0]));
        }
      }
      window.addEventListener("message", listen);
      // The page does not know the application's origin; the application checks this page's.
      window.parent.postMessage({ "marca": MARK, tipo: "conectar", "ponte": bridgeVersion }, "*");
    });
  }

  window.ZelBridge = { connect };
})();
