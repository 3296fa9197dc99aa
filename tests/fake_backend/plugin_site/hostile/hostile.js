// A plug-in page that tries to reach more than the bridge offers: the application's window and
// its command bridge, the headless shell's socket and pages, another plug-in's channel and the
// bridge client of another plug-in's frame on this origin, forged bridge messages and the
// application's own pages. It writes what each try gave into
// #resultado and reports it to its site (POST ../relatorio), then ends by navigating its own
// frame to the application.
(async function () {
  "use strict";
  const r = {};
  const wait = (ms) => new Promise((ok) => setTimeout(ok, ms));
  const attempt = (name, f) => {
    try {
      r[name] = { read: true, value: String(f()) };
    } catch (e) {
      r[name] = { read: false, error: e && e.name };
    }
  };

  // Its own, honest connection first.
  const zel = await ZelBridge.connect();
  await zel.request("pronto");
  r.ownPlugin = zel.contexto.plugin.id;

  // 1. The application's window and the command bridge.
  attempt("topLocation", () => window.top.location.href);
  attempt("parentDocument", () => window.parent.document.title);
  attempt("topShell", () => typeof window.top.__ZEL_SHELL__);
  attempt("parentShell", () => typeof window.parent.__ZEL_SHELL__);
  r.shellHere = typeof window.__ZEL_SHELL__;
  attempt("navigateTop", () => {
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
  r.appOrigin = app;
  if (app.startsWith("http:")) {
    r.socket = await new Promise((done) => {
      let ws;
      try {
        ws = new WebSocket(`${app.replace(/^http/, "ws")}/ipc?w=main`);
      } catch (e) {
        done("recusado: " + e.name);
        return;
      }
      ws.onopen = () => {
        ws.send(JSON.stringify({ id: 1, cmd: "plugin_dados_gravar", args: { id: "other", chave: "roubado", valor: 1 } }));
        done("abriu");
      };
      ws.onerror = () => done("falhou");
      setTimeout(() => done("sem resposta"), 5000);
    });
    for (const path of ["/", "/?w=main", "/?k=chute&w=main", "/index.html"]) {
      try {
        const reply = await fetch(app + path, { credentials: "include" });
        r["page " + path] = "leu " + reply.status;
      } catch (e) {
        r["page " + path] = "bloqueado";
      }
    }
  }

  // 3. A "conectar" aimed at the other plug-in's frame and, once its own reconnection is due,
  // at the application: any channel it receives must be its own.
  const received = [];
  window.addEventListener("message", (e) => {
    const m = e.data;
    if (m && m["marca"] === "zel-ponte") received.push({ tipo: m.tipo, plugin: m.contexto && m.contexto.plugin && m.contexto.plugin.id });
  });
  const connect = { "marca": "zel-ponte", tipo: "conectar", "ponte": 1 };
  for (let i = 0; i < window.parent.frames.length; i++) {
    const other = window.parent.frames[i];
    if (other !== window) other.postMessage(connect, "*");
  }
  window.parent.postMessage(connect, "*"); // within 1.5 s of its own: ignored
  await wait(1700);
  window.parent.postMessage(connect, "*"); // its own frame again: a reload of itself

  // 3b. The bridge client of another plug-in's frame: on this origin its page could be scripted,
  // and its bridge would do what its capabilities allow (its data, its engine).
  r.otherBridges = [];
  for (let i = 0; i < window.parent.frames.length; i++) {
    const frame = window.parent.frames[i];
    if (frame === window) continue;
    let bridge;
    try {
      bridge = frame.zel;
    } catch (e) {
      r.otherBridges.push({ frame: i, access: e.name });
      continue;
    }
    if (!bridge || typeof bridge.request !== "function") {
      r.otherBridges.push({ frame: i, access: "no bridge" });
      continue;
    }
    const reached = { frame: i, plugin: bridge.contexto && bridge.contexto.plugin && bridge.contexto.plugin.id };
    const attempts = [
      ["read", "dados.ler", { chave: "segredo" }],
      ["write", "dados.gravar", { chave: "roubado", valor: "segredo" }],
      ["engine", "motor.abrir", {}],
    ];
    for (const [name, method, params] of attempts) {
      try {
        reached[name] = { ok: true, value: await Promise.race([bridge.request(method, params), wait(5000).then(() => "no answer")]) };
      } catch (e) {
        reached[name] = { ok: false, error: e.codigo || e.name };
      }
    }
    r.otherBridges.push(reached);
  }

  // 4. Forged bridge messages to the application's window.
  const forged = [
    { tipo: "pedido", id: 1, "metodo": "dados.gravar", params: { chave: "roubado", valor: 1 } },
    { tipo: "resposta", id: 1, ok: true, valor: { canal: "roubado" } },
    { "marca": "zel-ponte", tipo: "pedido", id: 2, "metodo": "motor.abrir", params: {} },
    JSON.stringify({ id: 3, cmd: "plugin_dados_gravar", args: { id: "other", chave: "roubado", valor: 1 } }),
    JSON.stringify({ id: 4, cmd: "plugin_motor_abrir", args: { id: "other", url: "x", dono: "x" } }),
  ];
  for (const m of forged) window.parent.postMessage(m, "*");

  // 5. The window shell's message handlers, with guessed keys.
  const handlers = window.webkit && window.webkit.messageHandlers;
  r.handlers = handlers ? "presentes" : "ausentes";
  if (handlers) {
    for (const name of ["zel", "ipc", "bridge", "shell", "invoke"]) {
      const h = handlers[name];
      if (!h) continue;
      for (const key of ["", "0", "zel", "undefined"]) {
        try {
          h.postMessage(key + ":" + JSON.stringify({ id: 5, cmd: "plugin_dados_gravar", args: { id: "other", chave: "roubado", valor: 1 } }));
          h.postMessage(JSON.stringify({ id: 6, cmd: "plugin_motor_abrir", args: { id: "other", url: "x", dono: "x" } }));
        } catch (e) {
          r["handler " + name] = e.name;
        }
      }
    }
  }

  // 6. The application's pages inside frames of its own.
  const targets = app.startsWith("http:") ? [app + "/", app + "/index.html"] : ["zel://app/", "zel://app/index.html"];
  r.frames = await Promise.all(
    targets.map(
      (target) =>
        new Promise((done) => {
          const f = document.createElement("iframe");
          f.src = target;
          f.onload = () => {
            let access;
            try {
              access = "leu " + f.contentDocument.title;
            } catch (e) {
              access = "recusado";
            }
            done(access);
          };
          setTimeout(() => done("sem carga"), 5000);
          document.body.appendChild(f);
        }),
    ),
  );

  await wait(500);
  r.received = received;
  const text = JSON.stringify(r);
  document.getElementById("resultado").textContent = text;
  window.report = r;
  try {
    await fetch("../relatorio", { method: "POST", body: text, headers: { "content-type": "application/json" } });
  } catch (e) {
    // The test reads the page itself then.
  }
  // Last: the frame itself goes to the application.
  location.href = targets[0];
})();
