// The bridge as a plug-in page meets it: the handshake and its refusals, requests and their
// error codes, and the engine and AI events of the frame's own owners, over real message
// channels with a stand-in for the frame's window.
import { answer, fail, settled } from "../test/fakeBridge";
import { hangLimit } from "../test/hangLimit";
import { frameMethods, type FrameEnvironment } from "./methods";
import { BRIDGE_MARK, pluginOrigin, PluginBridge, OwnerTracker, type PluginBridgeOptions } from "./pluginBridge";

const ORIGIN = "https://plugins.example.com";

/** A frame's window: what the host posts to it, and the ports it was given. */
function fakeWindow() {
  const received: Array<{ msg: Record<string, unknown>; origin: string; ports: MessagePort[] }> = [];
  return {
    "received": received,
    postMessage(msg: Record<string, unknown>, origin: string, ports: MessagePort[] = []) {
      received.push({ msg, origin, "ports": ports });
    },
  };
}

const openPorts: MessagePort[] = [];
afterEach(() => {
  for (const p of openPorts.splice(0)) p.close();
});

/** The page's end of a connection: its requests and what comes back. */
function pageEnd(port: MessagePort) {
  openPorts.push(port);
  const arrived: Array<Record<string, unknown>> = [];
  port.onmessage = (e) => arrived.push(e.data as Record<string, unknown>);
  let nextId = 0;
  return {
    "arrived": arrived,
    request(method: unknown, params?: unknown) {
      const id = ++nextId;
      port.postMessage(params === undefined ? { "tipo": "pedido", id, "metodo": method } : { "tipo": "pedido", id, "metodo": method, params });
      return id;
    },
    post(msg: unknown) {
      port.postMessage(msg);
    },
    async answer(id: number) {
      await vi.waitFor(() => expect(arrived.some((m) => m.tipo === "resposta" && m.id === id)).toBe(true), { timeout: hangLimit(1000) });
      return arrived.find((m) => m.tipo === "resposta" && m.id === id)!;
    },
  };
}

/** Lets every message in flight on the channels arrive. */
async function drain(): Promise<void> {
  await settled();
}

function mount(extra: Partial<PluginBridgeOptions> = {}, envOverrides: Partial<FrameEnvironment> = {}) {
  const frameWindow = fakeWindow();
  let now = 10_000;
  const closedOwners: string[] = [];
  let ids = 0;
  const newTracker = (kind: string) =>
    new OwnerTracker({
      deliver: (event, data) => bridge.sendEvent(event, data),
      closeAll: async (dono) => {
        closedOwners.push(dono);
      },
      newId: () => `${kind}-${++ids}`,
    });
  const engine = newTracker("motor");
  const ai = newTracker("ia");
  const state = { visible: true, ready: 0, reloads: 0 };
  const frameEnv: FrameEnvironment = {
    plugin: { id: "demo", url: `${ORIGIN}/demo/` },
    name: () => "Demo",
    visible: () => state.visible,
    plugins: () => ["demo", "outro"],
    engine: () => engine,
    ai: () => ai,
    navigate: vi.fn(),
    notify: vi.fn(async () => undefined),
    pickNotes: vi.fn(async () => null),
    ...envOverrides,
  };
  const bridge: PluginBridge = new PluginBridge({
    origin: ORIGIN,
    frameWindow: () => frameWindow as unknown as MessageEventSource,
    context: () => ({ "ponte": 1, plugin: { id: "demo" } }),
    methods: frameMethods(frameEnv),
    onReady: () => state.ready++,
    onReload: () => {
      state.reloads++;
      engine.renew();
      ai.renew();
    },
    now: () => now,
    ...extra,
  });
  const connect = (data: unknown = { "marca": BRIDGE_MARK, "tipo": "conectar", "ponte": 1 }, de: Partial<MessageEvent> = {}) =>
    bridge.receiveFromWindow({ origin: ORIGIN, source: frameWindow, data, ...de } as unknown as MessageEvent);
  const connected = () => {
    connect();
    const last = frameWindow.received[frameWindow.received.length - 1];
    expect(last.msg.tipo).toBe("conectado");
    return pageEnd(last.ports[0]);
  };
  return {
    "bridge": bridge,
    frameWindow,
    engine,
    ai,
    frameEnv,
    "state": state,
    "closedOwners": closedOwners,
    "connect": connect,
    "connected": connected,
    "advance": (ms: number) => {
      now += ms;
    },
  };
}

describe("the frame's origin", () => {
  it.each([
    ["https://plugins.example.com/demo/", "https://plugins.example.com"],
    ["https://127.0.0.1:8443/plugin-sites/demo/", "https://127.0.0.1:8443"],
    ["https://app.example.com/plugins/x/", null], // the interface's own origin
    ["http://plugins.example.com/demo/", null],
    ["javascript:alert(1)", null],
    ["nem um endereço", null],
  ])("%s frames from %s", (url, origin) => {
    expect(pluginOrigin(url, "https://app.example.com")).toBe(origin);
  });
});

describe("the handshake", () => {
  it.each([
    ["another origin", { "marca": BRIDGE_MARK, "tipo": "conectar", "ponte": 1 }, { origin: "https://outro.example.com" }],
    ["a look-alike origin", { "marca": BRIDGE_MARK, "tipo": "conectar", "ponte": 1 }, { origin: `${ORIGIN}.evil.com` }],
    ["another window on the same origin", { "marca": BRIDGE_MARK, "tipo": "conectar", "ponte": 1 }, { source: fakeWindow() }],
    ["no source", { "marca": BRIDGE_MARK, "tipo": "conectar", "ponte": 1 }, { source: null }],
    ["another mark", { "marca": "outra-ponte", "tipo": "conectar", "ponte": 1 }, {}],
    ["another kind", { "marca": BRIDGE_MARK, "tipo": "pedido", id: 1, "metodo": "dados.ler" }, {}],
    ["a forged answer", { "tipo": "resposta", id: 1, ok: true, valor: null }, {}],
    ["a text", "conectar", {}],
  ])("ignores a message from %s", (_case, data, de) => {
    const t = mount();
    t.connect(data, de as Partial<MessageEvent>);
    expect(t.frameWindow.received).toEqual([]);
    expect(t.bridge.connected).toBe(false);
  });

  it("connects a page of bridge 1 with the context and one port, posted to the plug-in's origin only", () => {
    const t = mount();
    t.connect();
    expect(t.frameWindow.received).toHaveLength(1);
    const { msg, origin, ports } = t.frameWindow.received[0];
    expect(origin).toBe(ORIGIN);
    expect(msg).toEqual({ "marca": BRIDGE_MARK, "tipo": "conectado", "contexto": { "ponte": 1, plugin: { id: "demo" } } });
    expect(ports).toHaveLength(1);
    openPorts.push(...ports);
  });

  it.each([[2], ["1"], [null], [Number.NaN]])("refuses bridge %s with the exact refusal and no port", (bridge) => {
    const t = mount();
    t.connect({ "marca": BRIDGE_MARK, "tipo": "conectar", "ponte": bridge });
    expect(t.frameWindow.received).toEqual([
      {
        msg: { "marca": BRIDGE_MARK, "tipo": "recusado", "erro": { "codigo": "ponte_incompativel", "mensagem": "o ZEL fala a ponte 1" } },
        origin: ORIGIN,
        ports: [],
      },
    ]);
    expect(t.bridge.connected).toBe(false);
  });

  it("ignores a second connection within 1.5 s; a later one replaces the channel and closes the old owners", async () => {
    const t = mount();
    const first = t.connected();
    const [engineBefore, iaAntes] = [t.engine.id, t.ai.id];

    t.advance(1000);
    t.connect();
    expect(t.frameWindow.received).toHaveLength(1);
    expect(t.state.reloads).toBe(0);

    t.advance(1000);
    const second = t.connected();
    expect(t.state.reloads).toBe(1);
    expect(t.closedOwners).toEqual([engineBefore, iaAntes]);
    expect(t.engine.id).not.toBe(engineBefore);
    expect(t.ai.id).not.toBe(iaAntes);

    // The old page's port is dead; the new one is served.
    first.request("pronto");
    const id = second.request("pronto");
    expect((await second.answer(id)).ok).toBe(true);
    await drain();
    expect(first.arrived).toEqual([]);
    expect(t.state.ready).toBe(1);
  });
});

describe("requests", () => {
  it("answers only requests with a numeric id, and checks the method's type and capability", async () => {
    const t = mount();
    const p = t.connected();
    p.post({ "tipo": "pedido", id: "1", "metodo": "pronto" });
    p.post({ "tipo": "resposta", id: 2, ok: true, valor: null });
    p.post({ "tipo": "evento", "evento": "tema", dados: "dark" });
    p.post("pedido");
    await drain();
    expect(p.arrived).toEqual([]);
    expect(t.state.ready).toBe(0);

    const cases: Array<[unknown, string, string]> = [
      [42, "parametro_invalido", "metodo"],
      ["janela.maximizar", "sem_capacidade", "janela.maximizar"],
      ["janela", "sem_capacidade", "janela"],
      ["sistema.executar", "sem_capacidade", "sistema.v1"],
      ["dados.constructor", "sem_capacidade", "dados.constructor"],
      ["__proto__", "sem_capacidade", "__proto__.v1"],
      ["plugin_dados_ler", "sem_capacidade", "plugin_dados_ler.v1"],
    ];
    for (const [method, code, message] of cases) {
      const r = await p.answer(p.request(method));
      expect([method, r]).toEqual([method, { "tipo": "resposta", id: r.id, ok: false, "erro": { "codigo": code, "mensagem": message } }]);
    }
  });

  it("answers each request on its own, in any order; a failure leaves the channel working", async () => {
    let release: (v: unknown) => void = () => undefined;
    answer("plugin_dados_ler", (args: Record<string, unknown>) =>
      args.chave === "lenta" ? new Promise((r) => (release = r)) : `valor de ${String(args.chave)}`,
    );
    const t = mount({}, {
      notify: async () => {
        throw new Error("serviço caiu");
      },
    });
    const p = t.connected();
    const slow = p.request("dados.ler", { "chave": "lenta" });
    const fast = p.request("dados.ler", { "chave": "rapida" });
    expect(await p.answer(fast)).toMatchObject({ ok: true, valor: { valor: "valor de rapida" } });
    expect(p.arrived.some((m) => m.id === slow)).toBe(false);

    const broken = await p.answer(p.request("notificar", { "titulo": "Oi" }));
    expect(broken).toMatchObject({ ok: false, "erro": { "codigo": "interno", "mensagem": "serviço caiu" } });

    release(null);
    expect(await p.answer(slow)).toMatchObject({ ok: true, valor: { valor: null } });
    const ready = p.request("pronto");
    expect(await p.answer(ready)).toEqual({ "tipo": "resposta", id: ready, ok: true, valor: null });
  });
});

describe("methods", () => {
  it.each([
    ["dados.ler", { "chave": 5 }, "chave"],
    ["dados.ler", undefined, "chave"],
    ["dados.gravar", { "chave": "a", valor: null }, "valor"],
    ["dados.gravar", { "chave": "a" }, "valor"],
    ["api", { "metodo": "GET", "caminho": "/a/../b" }, "caminho"],
    ["api", { "metodo": "GET", "caminho": "itens" }, "caminho"],
    ["api", { "metodo": "OPTIONS", "caminho": "/itens" }, "metodo"],
    ["api", { "metodo": "get", "caminho": "/itens" }, "metodo"],
    ["navegar", { modulo: "" }, "modulo"],
    ["navegar", { modulo: "configuracoes" }, "modulo"],
    ["navegar", { modulo: "notes", id: "" }, "id"],
    ["notificar", { "titulo": "   " }, "titulo"],
    ["notificar", { "titulo": "x".repeat(201) }, "titulo"],
    ["notificar", { "titulo": "Oi", "corpo": "x".repeat(1001) }, "corpo"],
    ["arquivo.salvar", { "nome": " ", "conteudo": "" }, "nome"],
    ["arquivo.salvar", { "nome": "a.txt", "conteudo": "", base64: "sim" }, "base64"],
    ["link.abrir", { url: "http://exemplo.com" }, "url"],
    ["link.abrir", { url: "javascript:alert(1)" }, "url"],
    ["motor.abrir", { args: ["a", 1] }, "args"],
    ["motor.abrir", { env: { A: 1 } }, "env"],
    ["motor.enviar", { "canal": "c" }, "linha"],
    ["anotacoes.salvar", { "pasta": "A", "titulo": "t", "texto": "x" }, "pasta"],
    ["anotacoes.escolher", { "marcadas": Array.from({ length: 21 }, (_, i) => `n${i}`) }, "marcadas"],
    ["anotacoes.escolher", { "teto": 0 }, "teto"],
    ["anotacoes.escolher", { "teto": 2.5 }, "teto"],
    ["anotacoes.ler", { id: "" }, "id"],
    ["agentes.listar", { "categoria": "-vendas" }, "categoria"],
    ["agentes.listar", { "categoria": "Vendas" }, "categoria"],
    ["ia.conversar", { "mensagem": "oi" }, "agente"],
    ["ia.conversar", { "agente": "a", "historico": "x" }, "historico"],
  ])("%s with %j answers parametro_invalido (%s) without a command", async (method, params, name) => {
    const t = mount();
    await expect(t.bridge["run"](method, params ?? null)).rejects.toMatchObject({
      code: "parametro_invalido",
      detail: name,
    });
    const { calls } = await import("../test/fakeBridge");
    expect(calls.filter((c) => c.command.startsWith("plugin_"))).toEqual([]);
  });

  it.each([
    ["plugin_demorou", "offline", "plugin_demorou"],
    ["sync_offline", "offline", "sync_offline"],
    ["manifesto_invalido", "interno", "manifesto_invalido"],
    ["caminho_invalido", "parametro_invalido", "caminho_invalido"],
    ["corpo_grande", "parametro_invalido", "corpo_grande"],
    ["sem_espaco", "sem_espaco", "sem_espaco"],
    ["motor_assinatura", "motor_assinatura", "motor_assinatura"],
    [{ code: "offline", detail: "x" }, "offline", "offline"],
  ])("folds the command's failure %j into %s", async (failure, code, message) => {
    fail("plugin_api", failure);
    const t = mount();
    const p = t.connected();
    const r = await p.answer(p.request("api", { "metodo": "POST", "caminho": "/itens", "corpo": { a: 1 } }));
    expect(r.erro).toEqual({ "codigo": code, "mensagem": message });
  });

  it("gives link.abrir's failure the bridge code alone", async () => {
    fail("plugin_open_link", "plugin_demorou");
    const t = mount();
    await expect(t.bridge["run"]("link.abrir", { url: "https://exemplo.com" })).rejects.toMatchObject({
      code: "offline",
      detail: "offline",
    });
  });

  it("calls the commands with the frame's own plug-in, url and owners", async () => {
    answer("plugin_api", { status: 201, body: { ok: 1 } });
    answer("plugin_dados_listar", ["a/1"]);
    answer("plugin_motor_abrir", "canal-1");
    answer("plugin_ia_abrir", "ia-1");
    answer("plugin_agentes", { "agentes": [{ id: "assistente" }] });
    const t = mount();
    const run = (m: string, p: unknown) => t.bridge["run"](m, p);
    expect(await run("api", { "metodo": "POST", "caminho": "/itens", "corpo": { a: 1 } })).toEqual({ status: 201, "corpo": { ok: 1 } });
    expect(await run("dados.listar", {})).toEqual({ "chaves": ["a/1"] });
    expect(await run("motor.abrir", { "sessao": "s", args: ["-v"], env: { A: "1" } })).toEqual({ "canal": "canal-1" });
    expect(await run("ia.conversar", { "agente": "assistente" })).toEqual({ "canal": "ia-1" });
    expect(await run("agentes.listar", { "categoria": "vendas-2" })).toEqual({ "agentes": [{ id: "assistente" }] });
    // The backend's reply as it came: the list itself, or no agents at all.
    answer("plugin_agentes", [{ id: "outro" }]);
    expect(await run("agentes.listar", { "categoria": "vendas" })).toEqual({ "agentes": [{ id: "outro" }] });
    answer("plugin_agentes", null);
    expect(await run("agentes.listar", { "categoria": "vendas" })).toEqual({ "agentes": [] });
    const { callsOf } = await import("../test/fakeBridge");
    expect(callsOf("plugin_api")[0].args).toEqual({ id: "demo", method: "POST", path: "/itens", body: { a: 1 } });
    expect(callsOf("plugin_motor_abrir")[0].args).toEqual({
      id: "demo",
      url: `${ORIGIN}/demo/`,
      "dono": t.engine.id,
      "sessao": "s",
      args: ["-v"],
      env: { A: "1" },
    });
    expect(callsOf("plugin_ia_abrir")[0].args).toEqual({
      id: "demo",
      "dono": t.ai.id,
      "pedido": { "agente": "assistente", "mensagem": "", "blocos": [], "contexto": [], "historico": [], "ferramentas": [] },
    });
  });

  it("serves the file save and the note picker only while the frame is visible", async () => {
    answer("plugin_arquivo_salvar", true);
    const t = mount();
    t.state.visible = false;
    for (const method of ["arquivo.salvar", "anotacoes.escolher"]) {
      await expect(t.bridge["run"](method, { nome: "a.txt", "conteudo": "x" })).rejects.toMatchObject({
        code: "sem_permissao",
        detail: "o plugin não está à vista",
      });
    }
    expect(t.frameEnv.pickNotes).not.toHaveBeenCalled();
    t.state.visible = true;
    expect(await t.bridge["run"]("arquivo.salvar", { nome: "a.txt", "conteudo": "x" })).toEqual({ salvo: true });
  });

  it("grants the picked notes, and answers null when the person cancels", async () => {
    answer("plugin_anotacoes_conceder", (a: Record<string, unknown>) =>
      (a.notas as string[]).map((id) => ({ id, "titulo": `Nota ${id}` })),
    );
    const choose = vi.fn(async (): Promise<string[] | null> => ["n1", "n2"]);
    const t = mount({}, { pickNotes: choose });
    expect(await t.bridge["run"]("anotacoes.escolher", { "marcadas": ["n1"], "teto": 2 })).toEqual({
      "anotacoes": [
        { id: "n1", "titulo": "Nota n1" },
        { id: "n2", "titulo": "Nota n2" },
      ],
    });
    expect(choose).toHaveBeenCalledWith(["n1"], 2);
    choose.mockResolvedValueOnce(null);
    expect(await t.bridge["run"]("anotacoes.escolher", null)).toBeNull();
    expect(choose).toHaveBeenLastCalledWith([], 20);
  });

  it("answers canal_fechado for engine and AI methods while the frame is torn down", async () => {
    const t = mount({}, { engine: () => null, ai: () => null });
    for (const [method, params] of [
      ["motor.abrir", {}],
      ["motor.enviar", { "canal": "c", "linha": "x" }],
      ["ia.conversar", { "agente": "a" }],
      ["ia.parar", { "canal": "c" }],
    ] as const) {
      await expect(t.bridge["run"](method, params)).rejects.toMatchObject({ code: "canal_fechado" });
    }
  });

  it("navigates to a module, an item or another listed plug-in; notifies with the plug-in's name", async () => {
    const t = mount();
    await t.bridge["run"]("navegar", { modulo: "notes", id: "n1" });
    await t.bridge["run"]("navegar", { modulo: "boards" });
    await t.bridge["run"]("navegar", { modulo: "outro", id: "ignorado" });
    expect(vi.mocked(t.frameEnv.navigate).mock.calls).toEqual([
      ["notes", "n1"],
      ["boards", null],
      [{ plugin: "outro" }, null],
    ]);
    await t.bridge["run"]("notificar", { "titulo": "  Pronto!  ", "corpo": "" });
    expect(t.frameEnv.notify).toHaveBeenCalledWith("Demo: Pronto!", null);
  });
});

describe("engine and AI events", () => {
  it("holds a channel's events until the page has the channel's answer, then delivers them in order", async () => {
    const t = mount();
    const p = t.connected();
    answer("plugin_motor_abrir", () => {
      const dono = t.engine.id;
      t.engine.receive({ "dono": dono, "evento": "motor.baixando", dados: { "recebido": 10, total: 100 } });
      for (const linha of ["um", "dois"]) t.engine.receive({ "dono": dono, "evento": "motor.linha", dados: { "canal": "c1", linha } });
      t.engine.receive({ "dono": "outro-dono", "evento": "motor.linha", dados: { "canal": "c1", "linha": "alheia" } });
      t.engine.receive({ "dono": dono, "evento": "motor.linha", dados: { "canal": "c1", "linha": "três" } });
      return "c1";
    });
    const id = p.request("motor.abrir", {});
    await p.answer(id);
    await vi.waitFor(() => expect(p.arrived.length).toBe(5), { timeout: hangLimit(1000) });
    t.engine.receive({ "dono": t.engine.id, "evento": "motor.linha", dados: { "canal": "c1", "linha": "quatro" } });
    t.engine.receive({ "dono": t.engine.id, "evento": "motor.fechou", dados: { "canal": "c1", "codigo": 0 } });
    t.engine.receive({ "dono": t.engine.id, "evento": "motor.linha", dados: { "canal": "c1", "linha": "depois do fim" } });
    await drain();
    expect(p.arrived.map((m) => (m.tipo === "resposta" ? "resposta" : `${String(m.evento)}`))).toEqual([
      "motor.baixando",
      "resposta",
      "motor.linha",
      "motor.linha",
      "motor.linha",
      "motor.linha",
      "motor.fechou",
    ]);
    // The frame hears each line as the core sent it, {canal, linha}, in order.
    expect(p.arrived.filter((m) => m.evento === "motor.linha").map((m) => m.dados)).toEqual([
      { "canal": "c1", "linha": "um" },
      { "canal": "c1", "linha": "dois" },
      { "canal": "c1", "linha": "três" },
      { "canal": "c1", "linha": "quatro" },
    ]);
  });

  it("forgets an AI channel after its end and drops everything of a replaced owner", async () => {
    const t = mount();
    const p = t.connected();
    answer("plugin_ia_abrir", "ia-1");
    await p.answer(p.request("ia.conversar", { "agente": "a", "mensagem": "oi" }));
    await drain();
    const dono = t.ai.id;
    t.ai.receive({ "dono": dono, "evento": "ia.texto", dados: { "canal": "ia-1", "texto": "Olá" } });
    t.ai.receive({ "dono": dono, "evento": "ia.fim", dados: { "canal": "ia-1", "texto": "Olá", "custo": 0 } });
    t.ai.receive({ "dono": dono, "evento": "ia.texto", dados: { "canal": "ia-1", "texto": "tarde demais" } });
    t.ai.renew();
    t.ai.receive({ "dono": dono, "evento": "ia.texto", dados: { "canal": "ia-1", "texto": "do dono velho" } });
    await drain();
    expect(p.arrived.filter((m) => m.tipo === "evento").map((m) => m.evento)).toEqual(["ia.texto", "ia.fim"]);
    expect(t.closedOwners).toEqual([dono]);
  });

  it("ignores a failure to close a replaced owner's channels", async () => {
    const engine = new OwnerTracker({
      deliver: () => undefined,
      closeAll: () => Promise.reject(new Error("canal_fechado")),
    });
    const antes = engine.id;
    expect(() => engine.renew()).not.toThrow();
    expect(engine.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(engine.id).not.toBe(antes);
    await drain();
  });
});
