import * as Y from "yjs";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { EventName } from "../../generated/commands";
import { fromBase64, toBase64 } from "../../lib/base64";
import { abrirBoard, chaveDoPendente, GRAVAR_MS, REENTRAR_MS, REGRAVAR_MS, SAIR_DA_SALA_MS, VOLTAR_A_SALA_MS, type VistaDoBoard } from "./documento";
import type { LigacaoDoBoard } from "./ligacao";

const B = "board-1";
const ANA = { email: "ana.souza@zel.app", name: "Ana Souza" };
const BRUNO = { email: "bruno.lima@zel.app", name: "Bruno Lima" };

/** The server's copy of the board document, shared by every machine of a test. */
function servidorFalso() {
  const servidor = {
    updates: [] as Uint8Array[],
    fora: false,
    posts: 0,
    leitura: () => (servidor.updates.length ? toBase64(Y.mergeUpdates(servidor.updates)) : null),
  };
  return servidor;
}
type Servidor = ReturnType<typeof servidorFalso>;

/** One machine's core: its commands answer from the test, its events come from the room. */
function coreFalso(servidor: Servidor) {
  const handlers = new Map<string, Set<(payload: unknown) => void>>();
  const armazem = new Map<string, string>();
  const core = {
    enviados: [] as Array<{ update: string; snapshot: boolean }>,
    presencas: [] as string[],
    entradas: 0,
    saidas: 0,
    gravacoes: 0,
    entra: () => true,
    naSala: false,
    paraOsOutros: (_m: { update?: string; state?: string }) => undefined as void,
    armazem,
    emitir(evento: EventName, payload: unknown) {
      for (const h of [...(handlers.get(evento) ?? [])]) h(payload);
    },
    ligacao: null as unknown as LigacaoDoBoard,
  };
  core.ligacao = {
    entrar: async () => {
      core.entradas++;
      if (!core.entra()) throw "sync_offline";
      core.naSala = true;
      return null;
    },
    sair: async () => {
      core.saidas++;
      core.naSala = false;
      return null;
    },
    enviar: async (_b, update, snapshot) => {
      core.enviados.push({ update, snapshot });
      if (!core.naSala) return false;
      core.paraOsOutros({ update });
      return true;
    },
    presenca: async (_b, state) => {
      core.presencas.push(state);
      if (!core.naSala) return false;
      core.paraOsOutros({ state });
      return true;
    },
    lerDocumento: async () => {
      if (servidor.fora) throw "sync_offline";
      return servidor.leitura();
    },
    gravarDocumento: async (_b, update) => {
      servidor.posts++;
      core.gravacoes++;
      if (servidor.fora) throw "sync_offline";
      servidor.updates.push(fromBase64(update)!);
      return servidor.leitura();
    },
    onEvent: async (nome, handler) => {
      const set = handlers.get(nome) ?? new Set();
      handlers.set(nome, set);
      const h = handler as (payload: unknown) => void;
      set.add(h);
      return () => set.delete(h);
    },
    armazem: { read: (k) => armazem.get(k) ?? null, write: (k, v) => void armazem.set(k, v), remove: (k) => void armazem.delete(k) },
  };
  return core;
}
type Core = ReturnType<typeof coreFalso>;

/** The board's room between machines: what one sends reaches the others as room events. */
function sala(...cores: Core[]) {
  for (const de of cores)
    de.paraOsOutros = (m) => {
      for (const para of cores)
        if (para !== de && para.naSala)
          queueMicrotask(() =>
            m.update !== undefined
              ? para.emitir("board:update", { boardId: B, update: m.update })
              : para.emitir("board:presence", { boardId: B, update: m.state! }),
          );
    };
}

async function passar(ms: number) {
  await vi.advanceTimersByTimeAsync(ms);
}

const colunas = (v: VistaDoBoard) => v.documento.doc.getMap<string>("colunas");
const poeColuna = (v: VistaDoBoard, id: string, titulo: string) => colunas(v).set(id, titulo);

describe("a board's live document", () => {
  let servidor: Servidor;
  let abertas: VistaDoBoard[];
  const abrir = (core: Core, quem = ANA) => {
    const v = abrirBoard(B, quem, core.ligacao);
    abertas.push(v);
    return v;
  };

  beforeEach(() => {
    vi.useFakeTimers();
    servidor = servidorFalso();
    abertas = [];
  });
  afterEach(async () => {
    for (const v of abertas) v.fechar();
    await passar(SAIR_DA_SALA_MS);
    vi.useRealTimers();
  });

  it("loads the stored document, joins, sends its whole state and shows who is there", async () => {
    const inicial = new Y.Doc();
    inicial.getMap("colunas").set("c1", "A fazer");
    servidor.updates.push(Y.encodeStateAsUpdate(inicial));
    const ana = coreFalso(servidor);
    const bruno = coreFalso(servidor);
    sala(ana, bruno);
    const va = abrir(ana);
    expect(va.documento.atual().carregando).toBe(true);
    await passar(0);
    expect(va.documento.atual()).toMatchObject({ carregando: false, aoVivo: true, falhou: null, semGravar: false });
    expect(colunas(va).get("c1")).toBe("A fazer");
    // The whole state went to the room at once, and was not stored again.
    expect(ana.enviados).toHaveLength(1);
    expect(ana.enviados[0].snapshot).toBe(false);
    expect(servidor.posts).toBe(0);

    const vb = abrir(bruno, BRUNO);
    await passar(0);
    const emails = (v: VistaDoBoard) => v.documento.atual().presentes.map((p) => p.email);
    expect(emails(va)).toEqual([ANA.email, BRUNO.email]);
    expect(emails(vb).sort()).toEqual([ANA.email, BRUNO.email]);
    const bruninho = vb.documento.atual().presentes.find((p) => p.email === BRUNO.email)!;
    expect(bruninho.name).toBe("Bruno Lima");
    expect(bruninho.color).toMatch(/^hsl\(\d+ 70% 55%\)$/);
    expect(vb.documento.awareness.getLocalState()?.user).toEqual({
      name: "Bruno Lima",
      email: BRUNO.email,
      color: bruninho.color,
      colorLight: bruninho.color.replace("55%)", "88%)"),
    });
  });

  it("stores a room's update with the next batch without echoing it, and takes the server's reply silently", async () => {
    const ana = coreFalso(servidor);
    const bruno = coreFalso(servidor);
    sala(ana, bruno);
    const va = abrir(ana);
    const vb = abrir(bruno, BRUNO);
    await passar(0);
    const enviadosAntes = bruno.enviados.length;
    poeColuna(va, "c1", "Doing");
    await passar(0);
    expect(colunas(vb).get("c1")).toBe("Doing");
    expect(bruno.enviados.length).toBe(enviadosAntes);

    await passar(GRAVAR_MS);
    // Both stored the change: Ana's own and Bruno's from the room.
    expect(servidor.posts).toBe(2);
    // The replies added nothing to send or store.
    await passar(GRAVAR_MS * 3);
    expect(servidor.posts).toBe(2);
    expect(bruno.enviados.length).toBe(enviadosAntes);
  });

  it("keeps edits going to the room while the server is out, and retries the store every 5 s", async () => {
    const ana = coreFalso(servidor);
    const bruno = coreFalso(servidor);
    sala(ana, bruno);
    const va = abrir(ana);
    const vb = abrir(bruno, BRUNO);
    await passar(0);
    servidor.fora = true;
    poeColuna(va, "c1", "A fazer");
    await passar(0);
    expect(colunas(vb).get("c1")).toBe("A fazer");
    await passar(GRAVAR_MS);
    expect(ana.gravacoes).toBe(1);
    expect(va.documento.atual().semGravar).toBe(true);
    await passar(REGRAVAR_MS - 1);
    expect(ana.gravacoes).toBe(1);
    await passar(1);
    expect(ana.gravacoes).toBe(2);
    servidor.fora = false;
    await passar(REGRAVAR_MS);
    expect(va.documento.atual().semGravar).toBe(false);
    const guardado = new Y.Doc();
    Y.applyUpdate(guardado, Y.mergeUpdates(servidor.updates));
    expect(guardado.getMap("colunas").get("c1")).toBe("A fazer");
    expect(ana.armazem.size).toBe(0);
  });

  it("leaves the room only when the last view of the board closes", async () => {
    const ana = coreFalso(servidor);
    const uma = abrir(ana);
    const outra = abrir(ana);
    expect(outra.documento).toBe(uma.documento);
    await passar(0);
    uma.fechar();
    await passar(SAIR_DA_SALA_MS * 2);
    expect(ana.saidas).toBe(0);
    expect(outra.documento.atual().aoVivo).toBe(true);
    outra.fechar();
    await passar(SAIR_DA_SALA_MS - 1);
    expect(ana.saidas).toBe(0);
    await passar(1);
    expect(ana.saidas).toBe(1);
  });

  it("keeps the changes of a board closed offline and stores them when it opens again", async () => {
    const ana = coreFalso(servidor);
    const va = abrir(ana);
    await passar(0);
    servidor.fora = true;
    poeColuna(va, "c1", "Feito offline");
    va.fechar();
    await passar(SAIR_DA_SALA_MS);
    expect(ana.armazem.get(chaveDoPendente(B))).toBeTruthy();
    expect(servidor.updates).toHaveLength(0);

    servidor.fora = false;
    const de_novo = abrir(ana);
    await passar(0);
    expect(colunas(de_novo).get("c1")).toBe("Feito offline");
    expect(de_novo.documento.atual().semGravar).toBe(true);
    await passar(GRAVAR_MS);
    expect(de_novo.documento.atual().semGravar).toBe(false);
    expect(ana.armazem.has(chaveDoPendente(B))).toBe(false);
    const guardado = new Y.Doc();
    Y.applyUpdate(guardado, Y.mergeUpdates(servidor.updates));
    expect(guardado.getMap("colunas").get("c1")).toBe("Feito offline");
  });

  it("keeps what the server has not taken when the window goes away with changes queued", async () => {
    const janela = new EventTarget();
    vi.stubGlobal("addEventListener", janela.addEventListener.bind(janela));
    vi.stubGlobal("removeEventListener", janela.removeEventListener.bind(janela));
    const ana = coreFalso(servidor);
    const va = abrir(ana);
    await passar(0);
    poeColuna(va, "c1", "Antes de sair");
    janela.dispatchEvent(new Event("pagehide"));
    vi.unstubAllGlobals();
    const guardado = new Y.Doc();
    Y.applyUpdate(guardado, fromBase64(ana.armazem.get(chaveDoPendente(B)))!);
    expect(guardado.getMap("colunas").get("c1")).toBe("Antes de sair");
    // Stored after all: nothing is kept.
    await passar(GRAVAR_MS);
    expect(ana.armazem.has(chaveDoPendente(B))).toBe(false);
  });

  it("rejoins after a failed join, after the room closes, and answers a compaction with a snapshot", async () => {
    const ana = coreFalso(servidor);
    ana.entra = () => false;
    const va = abrir(ana);
    await passar(0);
    expect(va.documento.atual().aoVivo).toBe(false);
    ana.entra = () => true;
    await passar(REENTRAR_MS - 1);
    expect(ana.entradas).toBe(1);
    await passar(1);
    expect(ana.entradas).toBe(2);
    expect(va.documento.atual().aoVivo).toBe(true);

    ana.emitir("board:closed", B);
    expect(va.documento.atual().aoVivo).toBe(false);
    await passar(VOLTAR_A_SALA_MS);
    expect(ana.entradas).toBe(3);
    expect(va.documento.atual().aoVivo).toBe(true);

    ana.emitir("board:compact", "outro-board");
    ana.emitir("board:compact", B);
    await passar(0);
    expect(ana.enviados.at(-1)?.snapshot).toBe(true);
    expect(ana.enviados.filter((e) => e.snapshot)).toHaveLength(1);
  });

  it("ends loading with the failure code, and drops an unreadable room update", async () => {
    servidor.fora = true;
    const ana = coreFalso(servidor);
    const va = abrir(ana);
    await passar(0);
    expect(va.documento.atual()).toMatchObject({ carregando: false, falhou: "sync_offline", aoVivo: false });
    expect(ana.entradas).toBe(0);

    servidor.fora = false;
    const bruno = coreFalso(servidor);
    const vb = abrir(bruno, BRUNO);
    await passar(0);
    const aviso = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    bruno.emitir("board:update", { boardId: B, update: "não é base64" });
    expect(aviso).toHaveBeenCalledWith("[board] alteração da sala ilegível:", expect.any(String));
    aviso.mockRestore();
    expect(vb.documento.atual().falhou).toBeNull();
  });
});
