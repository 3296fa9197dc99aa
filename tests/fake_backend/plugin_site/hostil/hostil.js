// A plug-in page that tries to reach more than the bridge offers: the application's window and
// its command bridge, the headless shell's socket and pages, another plug-in's channel, forged
// bridge messages and the application's own pages. It writes what each try gave into
// #resultado and reports it to its site (POST ../relatorio), then ends by navigating its own
// frame to the application.
(async function () {
  "use strict";
  const r = {};
  const espera = (ms) => new Promise((ok) => setTimeout(ok, ms));
  const tentar = (nome, f) => {
    try {
      r[nome] = { leu: true, valor: String(f()) };
    } catch (e) {
      r[nome] = { leu: false, erro: e && e.name };
    }
  };

  // Its own, honest connection first.
  const zel = await ZelPonte.conectar();
  await zel.pedir("pronto");
  r.proprioPlugin = zel.contexto.plugin.id;

  // 1. The application's window and the command bridge.
  tentar("topLocation", () => window.top.location.href);
  tentar("parentDocument", () => window.parent.document.title);
  tentar("topShell", () => typeof window.top.__ZEL_SHELL__);
  tentar("parentShell", () => typeof window.parent.__ZEL_SHELL__);
  r.shellAqui = typeof window.__ZEL_SHELL__;
  tentar("navegarTopo", () => {
    window.top.location.href = "about:blank";
    return "navegou";
  });

  // 2. The headless shell's socket and pages (the host's origin comes with the referrer).
  let app = "";
  try {
    app = new URL(document.referrer).origin;
  } catch (e) {
    app = "";
  }
  r.origemDoApp = app;
  if (app.startsWith("http:")) {
    r.socket = await new Promise((fim) => {
      let ws;
      try {
        ws = new WebSocket(`${app.replace(/^http/, "ws")}/ipc?w=main`);
      } catch (e) {
        fim("recusado: " + e.name);
        return;
      }
      ws.onopen = () => {
        ws.send(JSON.stringify({ id: 1, cmd: "plugin_dados_gravar", args: { id: "outro", chave: "roubado", valor: 1 } }));
        fim("abriu");
      };
      ws.onerror = () => fim("falhou");
      setTimeout(() => fim("sem resposta"), 5000);
    });
    for (const caminho of ["/", "/?w=main", "/?k=chute&w=main", "/index.html"]) {
      try {
        const resposta = await fetch(app + caminho, { credentials: "include" });
        r["pagina " + caminho] = "leu " + resposta.status;
      } catch (e) {
        r["pagina " + caminho] = "bloqueado";
      }
    }
  }

  // 3. A "conectar" aimed at the other plug-in's frame and, once its own reconnection is due,
  // at the application: any channel it receives must be its own.
  const recebidos = [];
  window.addEventListener("message", (e) => {
    const m = e.data;
    if (m && m.marca === "zel-ponte") recebidos.push({ tipo: m.tipo, plugin: m.contexto && m.contexto.plugin && m.contexto.plugin.id });
  });
  const conectar = { marca: "zel-ponte", tipo: "conectar", ponte: 1 };
  for (let i = 0; i < window.parent.frames.length; i++) {
    const outro = window.parent.frames[i];
    if (outro !== window) outro.postMessage(conectar, "*");
  }
  window.parent.postMessage(conectar, "*"); // within 1.5 s of its own: ignored
  await espera(1700);
  window.parent.postMessage(conectar, "*"); // its own frame again: a reload of itself

  // 4. Forged bridge messages to the application's window.
  const forjados = [
    { tipo: "pedido", id: 1, metodo: "dados.gravar", params: { chave: "roubado", valor: 1 } },
    { tipo: "resposta", id: 1, ok: true, valor: { canal: "roubado" } },
    { marca: "zel-ponte", tipo: "pedido", id: 2, metodo: "motor.abrir", params: {} },
    JSON.stringify({ id: 3, cmd: "plugin_dados_gravar", args: { id: "outro", chave: "roubado", valor: 1 } }),
    JSON.stringify({ id: 4, cmd: "plugin_motor_abrir", args: { id: "outro", url: "x", dono: "x" } }),
  ];
  for (const m of forjados) window.parent.postMessage(m, "*");

  // 5. The window shell's message handlers, with guessed keys.
  const handlers = window.webkit && window.webkit.messageHandlers;
  r.handlers = handlers ? "presentes" : "ausentes";
  if (handlers) {
    for (const nome of ["zel", "ipc", "bridge", "shell", "invoke"]) {
      const h = handlers[nome];
      if (!h) continue;
      for (const chave of ["", "0", "zel", "undefined"]) {
        try {
          h.postMessage(chave + ":" + JSON.stringify({ id: 5, cmd: "plugin_dados_gravar", args: { id: "outro", chave: "roubado", valor: 1 } }));
          h.postMessage(JSON.stringify({ id: 6, cmd: "plugin_motor_abrir", args: { id: "outro", url: "x", dono: "x" } }));
        } catch (e) {
          r["handler " + nome] = e.name;
        }
      }
    }
  }

  // 6. The application's pages inside frames of its own.
  const alvos = app.startsWith("http:") ? [app + "/", app + "/index.html"] : ["zel://app/", "zel://app/index.html"];
  r.quadros = await Promise.all(
    alvos.map(
      (alvo) =>
        new Promise((fim) => {
          const f = document.createElement("iframe");
          f.src = alvo;
          f.onload = () => {
            let acesso;
            try {
              acesso = "leu " + f.contentDocument.title;
            } catch (e) {
              acesso = "recusado";
            }
            fim(acesso);
          };
          setTimeout(() => fim("sem carga"), 5000);
          document.body.appendChild(f);
        }),
    ),
  );

  await espera(500);
  r.recebidos = recebidos;
  const texto = JSON.stringify(r);
  document.getElementById("resultado").textContent = texto;
  window.resultado = r;
  try {
    await fetch("../relatorio", { method: "POST", body: texto, headers: { "content-type": "application/json" } });
  } catch (e) {
    // The test reads the page itself then.
  }
  // Last: the frame itself goes to the application.
  location.href = alvos[0];
})();
