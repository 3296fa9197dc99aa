// The bridge as a plug-in page meets it: the handshake and its refusals, requests and their
// error codes, and the engine and AI events of the frame's own owners, over real message
// channels with a stand-in for the frame's window.
import { answer, fail } from "../test/fakeBridge";
import { metodosDoQuadro, type AmbienteDoQuadro } from "./metodos";
import { MARCA, origemDoPlugin, Ponte, RastreadorDeDono, type PonteOptions } from "./ponte";

const ORIGEM = "https://plugins.example.com";

/** A frame's window: what the host posts to it, and the ports it was given. */
function janelaFalsa() {
  const recebidas: Array<{ msg: Record<string, unknown>; origem: string; portas: MessagePort[] }> = [];
  return {
    recebidas,
    postMessage(msg: Record<string, unknown>, origem: string, portas: MessagePort[] = []) {
      recebidas.push({ msg, origem, portas });
    },
  };
}

const abertas: MessagePort[] = [];
afterEach(() => {
  for (const p of abertas.splice(0)) p.close();
});

/** The page's end of a connection: its requests and what comes back. */
function pagina(porta: MessagePort) {
  abertas.push(porta);
  const chegou: Array<Record<string, unknown>> = [];
  porta.onmessage = (e) => chegou.push(e.data as Record<string, unknown>);
  let proximo = 0;
  return {
    chegou,
    pedir(metodo: unknown, params?: unknown) {
      const id = ++proximo;
      porta.postMessage(params === undefined ? { tipo: "pedido", id, metodo } : { tipo: "pedido", id, metodo, params });
      return id;
    },
    postar(msg: unknown) {
      porta.postMessage(msg);
    },
    async resposta(id: number) {
      await vi.waitFor(() => expect(chegou.some((m) => m.tipo === "resposta" && m.id === id)).toBe(true));
      return chegou.find((m) => m.tipo === "resposta" && m.id === id)!;
    },
  };
}

/** Lets every message in flight on the channels arrive. */
async function escoar(): Promise<void> {
  for (let i = 0; i < 5; i++) await new Promise((r) => setTimeout(r, 0));
}

function montar(extra: Partial<PonteOptions> = {}, ambiente: Partial<AmbienteDoQuadro> = {}) {
  const janela = janelaFalsa();
  let agora = 10_000;
  const donosFechados: string[] = [];
  let ids = 0;
  const novoRastreador = (tipo: string) =>
    new RastreadorDeDono({
      entregar: (evento, dados) => ponte.evento(evento, dados),
      fecharTudo: async (dono) => {
        donosFechados.push(dono);
      },
      novoId: () => `${tipo}-${++ids}`,
    });
  const motor = novoRastreador("motor");
  const ia = novoRastreador("ia");
  const estado = { visivel: true, prontos: 0, recarregou: 0 };
  const amb: AmbienteDoQuadro = {
    plugin: { id: "demo", url: `${ORIGEM}/demo/` },
    nome: () => "Demo",
    visivel: () => estado.visivel,
    plugins: () => ["demo", "outro"],
    motor: () => motor,
    ia: () => ia,
    navegar: vi.fn(),
    notificar: vi.fn(async () => undefined),
    escolherNotas: vi.fn(async () => null),
    ...ambiente,
  };
  const ponte: Ponte = new Ponte({
    origem: ORIGEM,
    janela: () => janela as unknown as MessageEventSource,
    contexto: () => ({ ponte: 1, plugin: { id: "demo" } }),
    metodos: metodosDoQuadro(amb),
    pronto: () => estado.prontos++,
    recarregou: () => {
      estado.recarregou++;
      motor.trocar();
      ia.trocar();
    },
    agora: () => agora,
    ...extra,
  });
  const conectar = (dados: unknown = { marca: MARCA, tipo: "conectar", ponte: 1 }, de: Partial<MessageEvent> = {}) =>
    ponte.receberDaJanela({ origin: ORIGEM, source: janela, data: dados, ...de } as unknown as MessageEvent);
  const conectada = () => {
    conectar();
    const ultima = janela.recebidas[janela.recebidas.length - 1];
    expect(ultima.msg.tipo).toBe("conectado");
    return pagina(ultima.portas[0]);
  };
  return {
    ponte,
    janela,
    motor,
    ia,
    amb,
    estado,
    donosFechados,
    conectar,
    conectada,
    passar: (ms: number) => {
      agora += ms;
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
  ])("%s frames from %s", (url, origem) => {
    expect(origemDoPlugin(url, "https://app.example.com")).toBe(origem);
  });
});

describe("the handshake", () => {
  it.each([
    ["another origin", { marca: MARCA, tipo: "conectar", ponte: 1 }, { origin: "https://outro.example.com" }],
    ["a look-alike origin", { marca: MARCA, tipo: "conectar", ponte: 1 }, { origin: `${ORIGEM}.evil.com` }],
    ["another window on the same origin", { marca: MARCA, tipo: "conectar", ponte: 1 }, { source: janelaFalsa() }],
    ["no source", { marca: MARCA, tipo: "conectar", ponte: 1 }, { source: null }],
    ["another mark", { marca: "outra-ponte", tipo: "conectar", ponte: 1 }, {}],
    ["another kind", { marca: MARCA, tipo: "pedido", id: 1, metodo: "dados.ler" }, {}],
    ["a forged answer", { tipo: "resposta", id: 1, ok: true, valor: null }, {}],
    ["a text", "conectar", {}],
  ])("ignores a message from %s", (_caso, dados, de) => {
    const t = montar();
    t.conectar(dados, de as Partial<MessageEvent>);
    expect(t.janela.recebidas).toEqual([]);
    expect(t.ponte.conectada).toBe(false);
  });

  it("connects a page of bridge 1 with the context and one port, posted to the plug-in's origin only", () => {
    const t = montar();
    t.conectar();
    expect(t.janela.recebidas).toHaveLength(1);
    const { msg, origem, portas } = t.janela.recebidas[0];
    expect(origem).toBe(ORIGEM);
    expect(msg).toEqual({ marca: MARCA, tipo: "conectado", contexto: { ponte: 1, plugin: { id: "demo" } } });
    expect(portas).toHaveLength(1);
    abertas.push(...portas);
  });

  it.each([[2], ["1"], [null], [Number.NaN]])("refuses bridge %s with the exact refusal and no port", (ponte) => {
    const t = montar();
    t.conectar({ marca: MARCA, tipo: "conectar", ponte });
    expect(t.janela.recebidas).toEqual([
      {
        msg: { marca: MARCA, tipo: "recusado", erro: { codigo: "ponte_incompativel", mensagem: "o ZEL fala a ponte 1" } },
        origem: ORIGEM,
        portas: [],
      },
    ]);
    expect(t.ponte.conectada).toBe(false);
  });

  it("ignores a second connection within 1.5 s; a later one replaces the channel and closes the old owners", async () => {
    const t = montar();
    const primeira = t.conectada();
    const [motorAntes, iaAntes] = [t.motor.id, t.ia.id];

    t.passar(1000);
    t.conectar();
    expect(t.janela.recebidas).toHaveLength(1);
    expect(t.estado.recarregou).toBe(0);

    t.passar(1000);
    const segunda = t.conectada();
    expect(t.estado.recarregou).toBe(1);
    expect(t.donosFechados).toEqual([motorAntes, iaAntes]);
    expect(t.motor.id).not.toBe(motorAntes);
    expect(t.ia.id).not.toBe(iaAntes);

    // The old page's port is dead; the new one is served.
    primeira.pedir("pronto");
    const id = segunda.pedir("pronto");
    expect((await segunda.resposta(id)).ok).toBe(true);
    await escoar();
    expect(primeira.chegou).toEqual([]);
    expect(t.estado.prontos).toBe(1);
  });
});

describe("requests", () => {
  it("answers only requests with a numeric id, and checks the method's type and capability", async () => {
    const t = montar();
    const p = t.conectada();
    p.postar({ tipo: "pedido", id: "1", metodo: "pronto" });
    p.postar({ tipo: "resposta", id: 2, ok: true, valor: null });
    p.postar({ tipo: "evento", evento: "tema", dados: "dark" });
    p.postar("pedido");
    await escoar();
    expect(p.chegou).toEqual([]);
    expect(t.estado.prontos).toBe(0);

    const casos: Array<[unknown, string, string]> = [
      [42, "parametro_invalido", "metodo"],
      ["janela.maximizar", "sem_capacidade", "janela.maximizar"],
      ["janela", "sem_capacidade", "janela"],
      ["sistema.executar", "sem_capacidade", "sistema.v1"],
      ["dados.constructor", "sem_capacidade", "dados.constructor"],
      ["__proto__", "sem_capacidade", "__proto__.v1"],
      ["plugin_dados_ler", "sem_capacidade", "plugin_dados_ler.v1"],
    ];
    for (const [metodo, codigo, mensagem] of casos) {
      const r = await p.resposta(p.pedir(metodo));
      expect([metodo, r]).toEqual([metodo, { tipo: "resposta", id: r.id, ok: false, erro: { codigo, mensagem } }]);
    }
  });

  it("answers each request on its own, in any order; a failure leaves the channel working", async () => {
    let soltar: (v: unknown) => void = () => undefined;
    answer("plugin_dados_ler", (args: Record<string, unknown>) =>
      args.chave === "lenta" ? new Promise((r) => (soltar = r)) : `valor de ${String(args.chave)}`,
    );
    const t = montar({}, {
      notificar: async () => {
        throw new Error("serviço caiu");
      },
    });
    const p = t.conectada();
    const lenta = p.pedir("dados.ler", { chave: "lenta" });
    const rapida = p.pedir("dados.ler", { chave: "rapida" });
    expect(await p.resposta(rapida)).toMatchObject({ ok: true, valor: { valor: "valor de rapida" } });
    expect(p.chegou.some((m) => m.id === lenta)).toBe(false);

    const quebrada = await p.resposta(p.pedir("notificar", { titulo: "Oi" }));
    expect(quebrada).toMatchObject({ ok: false, erro: { codigo: "interno", mensagem: "serviço caiu" } });

    soltar(null);
    expect(await p.resposta(lenta)).toMatchObject({ ok: true, valor: { valor: null } });
    const pronto = p.pedir("pronto");
    expect(await p.resposta(pronto)).toEqual({ tipo: "resposta", id: pronto, ok: true, valor: null });
  });
});

describe("methods", () => {
  it.each([
    ["dados.ler", { chave: 5 }, "chave"],
    ["dados.ler", undefined, "chave"],
    ["dados.gravar", { chave: "a", valor: null }, "valor"],
    ["dados.gravar", { chave: "a" }, "valor"],
    ["api", { metodo: "GET", caminho: "/a/../b" }, "caminho"],
    ["api", { metodo: "GET", caminho: "itens" }, "caminho"],
    ["api", { metodo: "OPTIONS", caminho: "/itens" }, "metodo"],
    ["api", { metodo: "get", caminho: "/itens" }, "metodo"],
    ["navegar", { modulo: "" }, "modulo"],
    ["navegar", { modulo: "configuracoes" }, "modulo"],
    ["navegar", { modulo: "notes", id: "" }, "id"],
    ["notificar", { titulo: "   " }, "titulo"],
    ["notificar", { titulo: "x".repeat(201) }, "titulo"],
    ["notificar", { titulo: "Oi", corpo: "x".repeat(1001) }, "corpo"],
    ["arquivo.salvar", { nome: " ", conteudo: "" }, "nome"],
    ["arquivo.salvar", { nome: "a.txt", conteudo: "", base64: "sim" }, "base64"],
    ["link.abrir", { url: "http://exemplo.com" }, "url"],
    ["link.abrir", { url: "javascript:alert(1)" }, "url"],
    ["motor.abrir", { args: ["a", 1] }, "args"],
    ["motor.abrir", { env: { A: 1 } }, "env"],
    ["motor.enviar", { canal: "c" }, "linha"],
    ["anotacoes.salvar", { pasta: "A", titulo: "t", texto: "x" }, "pasta"],
    ["anotacoes.escolher", { marcadas: Array.from({ length: 21 }, (_, i) => `n${i}`) }, "marcadas"],
    ["anotacoes.escolher", { teto: 0 }, "teto"],
    ["anotacoes.escolher", { teto: 2.5 }, "teto"],
    ["anotacoes.ler", { id: "" }, "id"],
    ["agentes.listar", { categoria: "-vendas" }, "categoria"],
    ["agentes.listar", { categoria: "Vendas" }, "categoria"],
    ["ia.conversar", { mensagem: "oi" }, "agente"],
    ["ia.conversar", { agente: "a", historico: "x" }, "historico"],
  ])("%s with %j answers parametro_invalido (%s) without a command", async (metodo, params, nome) => {
    const t = montar();
    await expect(t.ponte["executar"](metodo, params ?? null)).rejects.toMatchObject({
      codigo: "parametro_invalido",
      mensagem: nome,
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
  ])("folds the command's failure %j into %s", async (falha, codigo, mensagem) => {
    fail("plugin_api", falha);
    const t = montar();
    const p = t.conectada();
    const r = await p.resposta(p.pedir("api", { metodo: "POST", caminho: "/itens", corpo: { a: 1 } }));
    expect(r.erro).toEqual({ codigo, mensagem });
  });

  it("gives link.abrir's failure the bridge code alone", async () => {
    fail("plugin_open_link", "plugin_demorou");
    const t = montar();
    await expect(t.ponte["executar"]("link.abrir", { url: "https://exemplo.com" })).rejects.toMatchObject({
      codigo: "offline",
      mensagem: "offline",
    });
  });

  it("calls the commands with the frame's own plug-in, url and owners", async () => {
    answer("plugin_api", { status: 201, body: { ok: 1 } });
    answer("plugin_dados_listar", ["a/1"]);
    answer("plugin_motor_abrir", "canal-1");
    answer("plugin_ia_abrir", "ia-1");
    answer("plugin_agentes", { agentes: [{ id: "assistente" }] });
    const t = montar();
    const run = (m: string, p: unknown) => t.ponte["executar"](m, p);
    expect(await run("api", { metodo: "POST", caminho: "/itens", corpo: { a: 1 } })).toEqual({ status: 201, corpo: { ok: 1 } });
    expect(await run("dados.listar", {})).toEqual({ chaves: ["a/1"] });
    expect(await run("motor.abrir", { sessao: "s", args: ["-v"], env: { A: "1" } })).toEqual({ canal: "canal-1" });
    expect(await run("ia.conversar", { agente: "assistente" })).toEqual({ canal: "ia-1" });
    expect(await run("agentes.listar", { categoria: "vendas-2" })).toEqual({ agentes: [{ id: "assistente" }] });
    const { callsOf } = await import("../test/fakeBridge");
    expect(callsOf("plugin_api")[0].args).toEqual({ id: "demo", method: "POST", path: "/itens", body: { a: 1 } });
    expect(callsOf("plugin_motor_abrir")[0].args).toEqual({
      id: "demo",
      url: `${ORIGEM}/demo/`,
      dono: t.motor.id,
      sessao: "s",
      args: ["-v"],
      env: { A: "1" },
    });
    expect(callsOf("plugin_ia_abrir")[0].args).toEqual({
      id: "demo",
      dono: t.ia.id,
      pedido: { agente: "assistente", mensagem: "", blocos: [], contexto: [], historico: [], ferramentas: [] },
    });
  });

  it("serves the file save and the note picker only while the frame is visible", async () => {
    answer("plugin_arquivo_salvar", true);
    const t = montar();
    t.estado.visivel = false;
    for (const metodo of ["arquivo.salvar", "anotacoes.escolher"]) {
      await expect(t.ponte["executar"](metodo, { nome: "a.txt", conteudo: "x" })).rejects.toMatchObject({
        codigo: "sem_permissao",
        mensagem: "o plugin não está à vista",
      });
    }
    expect(t.amb.escolherNotas).not.toHaveBeenCalled();
    t.estado.visivel = true;
    expect(await t.ponte["executar"]("arquivo.salvar", { nome: "a.txt", conteudo: "x" })).toEqual({ salvo: true });
  });

  it("grants the picked notes, and answers null when the person cancels", async () => {
    answer("plugin_anotacoes_conceder", (a: Record<string, unknown>) =>
      (a.notas as string[]).map((id) => ({ id, titulo: `Nota ${id}` })),
    );
    const escolher = vi.fn(async (): Promise<string[] | null> => ["n1", "n2"]);
    const t = montar({}, { escolherNotas: escolher });
    expect(await t.ponte["executar"]("anotacoes.escolher", { marcadas: ["n1"], teto: 2 })).toEqual({
      anotacoes: [
        { id: "n1", titulo: "Nota n1" },
        { id: "n2", titulo: "Nota n2" },
      ],
    });
    expect(escolher).toHaveBeenCalledWith(["n1"], 2);
    escolher.mockResolvedValueOnce(null);
    expect(await t.ponte["executar"]("anotacoes.escolher", null)).toBeNull();
    expect(escolher).toHaveBeenLastCalledWith([], 20);
  });

  it("answers canal_fechado for engine and AI methods while the frame is torn down", async () => {
    const t = montar({}, { motor: () => null, ia: () => null });
    for (const [metodo, params] of [
      ["motor.abrir", {}],
      ["motor.enviar", { canal: "c", linha: "x" }],
      ["ia.conversar", { agente: "a" }],
      ["ia.parar", { canal: "c" }],
    ] as const) {
      await expect(t.ponte["executar"](metodo, params)).rejects.toMatchObject({ codigo: "canal_fechado" });
    }
  });

  it("navigates to a module, an item or another listed plug-in; notifies with the plug-in's name", async () => {
    const t = montar();
    await t.ponte["executar"]("navegar", { modulo: "notes", id: "n1" });
    await t.ponte["executar"]("navegar", { modulo: "boards" });
    await t.ponte["executar"]("navegar", { modulo: "outro", id: "ignorado" });
    expect(vi.mocked(t.amb.navegar).mock.calls).toEqual([
      ["notes", "n1"],
      ["boards", null],
      [{ plugin: "outro" }, null],
    ]);
    await t.ponte["executar"]("notificar", { titulo: "  Pronto!  ", corpo: "" });
    expect(t.amb.notificar).toHaveBeenCalledWith("Demo: Pronto!", null);
  });
});

describe("engine and AI events", () => {
  it("holds a channel's events until the page has the channel's answer, then delivers them in order", async () => {
    const t = montar();
    const p = t.conectada();
    answer("plugin_motor_abrir", () => {
      const dono = t.motor.id;
      t.motor.receber({ dono, evento: "motor.baixando", dados: { recebidos: 10, total: 100 } });
      t.motor.receber({ dono, evento: "motor.linha", dados: { canal: "c1", linha: "um" } });
      t.motor.receber({ dono: "outro-dono", evento: "motor.linha", dados: { canal: "c1", linha: "alheia" } });
      t.motor.receber({ dono, evento: "motor.linha", dados: { canal: "c1", linha: "dois" } });
      return "c1";
    });
    const id = p.pedir("motor.abrir", {});
    await p.resposta(id);
    await vi.waitFor(() => expect(p.chegou.length).toBe(4));
    t.motor.receber({ dono: t.motor.id, evento: "motor.linha", dados: { canal: "c1", linha: "três" } });
    t.motor.receber({ dono: t.motor.id, evento: "motor.fechou", dados: { canal: "c1", codigo: 0 } });
    t.motor.receber({ dono: t.motor.id, evento: "motor.linha", dados: { canal: "c1", linha: "depois do fim" } });
    await escoar();
    expect(p.chegou.map((m) => (m.tipo === "resposta" ? "resposta" : `${String(m.evento)}`))).toEqual([
      "motor.baixando",
      "resposta",
      "motor.linha",
      "motor.linha",
      "motor.linha",
      "motor.fechou",
    ]);
    expect(p.chegou.filter((m) => m.evento === "motor.linha").map((m) => (m.dados as { linha: string }).linha)).toEqual([
      "um",
      "dois",
      "três",
    ]);
  });

  it("forgets an AI channel after its end and drops everything of a replaced owner", async () => {
    const t = montar();
    const p = t.conectada();
    answer("plugin_ia_abrir", "ia-1");
    await p.resposta(p.pedir("ia.conversar", { agente: "a", mensagem: "oi" }));
    await escoar();
    const dono = t.ia.id;
    t.ia.receber({ dono, evento: "ia.texto", dados: { canal: "ia-1", texto: "Olá" } });
    t.ia.receber({ dono, evento: "ia.fim", dados: { canal: "ia-1", texto: "Olá", custo: 0 } });
    t.ia.receber({ dono, evento: "ia.texto", dados: { canal: "ia-1", texto: "tarde demais" } });
    t.ia.trocar();
    t.ia.receber({ dono, evento: "ia.texto", dados: { canal: "ia-1", texto: "do dono velho" } });
    await escoar();
    expect(p.chegou.filter((m) => m.tipo === "evento").map((m) => m.evento)).toEqual(["ia.texto", "ia.fim"]);
    expect(t.donosFechados).toEqual([dono]);
  });

  it("ignores a failure to close a replaced owner's channels", async () => {
    const motor = new RastreadorDeDono({
      entregar: () => undefined,
      fecharTudo: () => Promise.reject(new Error("nao_implementado")),
    });
    const antes = motor.id;
    expect(() => motor.trocar()).not.toThrow();
    expect(motor.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(motor.id).not.toBe(antes);
    await escoar();
  });
});
