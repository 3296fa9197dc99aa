// The host's side of "zel-ponte", the only way a plug-in page talks to the application: a
// handshake over window messages, then requests, answers and events on a private message
// channel. One `Ponte` per plug-in frame; it knows nothing of React.
//
// What a page can reach is exactly the method table it is given: the page never sees the
// command bridge, and a message that does not come from this frame's own window, from the
// plug-in's origin, is never looked at.

export const PONTE = 1;
export const MARCA = "zel-ponte";
/** A second "conectar" within this time of the last accepted one is ignored. */
export const RELIGAR_MS = 1500;

/** Granted to every plug-in, in this order. */
export const CAPACIDADES = [
  "api.v1",
  "navegar.v1",
  "notificar.v1",
  "arquivo.v1",
  "link.v1",
  "motor.v1",
  "dados.v1",
  "janela.v1",
  "anotacoes.v1",
  "ia.v1",
  "agentes.v1",
] as const;

/**
 * The origin a plug-in's page may be framed from: https, and never the interface's own (a frame
 * of our origin with "allow-same-origin" would hold every power of the page around it).
 */
export function origemDoPlugin(url: string, nossa: string): string | null {
  try {
    const u = new URL(url);
    if (u.protocol !== "https:" || u.origin === nossa) return null;
    return u.origin;
  } catch {
    return null;
  }
}

/** A failure a handler answers the page with. */
export class ErroDaPonte extends Error {
  constructor(
    readonly codigo: string,
    readonly mensagem: string,
  ) {
    super(`${codigo}: ${mensagem}`);
  }
}

export type Metodo = (params: unknown) => unknown;

export interface PonteOptions {
  /** The origin of the plug-in's url. */
  origem: string;
  /** The frame's own window; messages from any other source are ignored. */
  janela: () => MessageEventSource | null;
  /** The context, built afresh for every connection. */
  contexto: () => unknown;
  metodos: Readonly<Record<string, Metodo>>;
  /** The page said "pronto". */
  pronto: () => void;
  /** The page connected again (it reloaded): the frame is not ready and takes new owners. */
  recarregou: () => void;
  agora?: () => number;
}

type Porta = Pick<MessagePort, "postMessage" | "close"> & { onmessage: ((e: MessageEvent) => void) | null };

function objeto(v: unknown): Record<string, unknown> | null {
  return v !== null && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : null;
}

export class Ponte {
  private porta: Porta | null = null;
  private ultima = -Infinity;
  private readonly agora: () => number;

  constructor(private readonly o: PonteOptions) {
    this.agora = o.agora ?? (() => Date.now());
  }

  /** Every message the host window receives goes through here. */
  receberDaJanela = (e: MessageEvent): void => {
    if (e.origin !== this.o.origem) return;
    const janela = this.o.janela();
    if (!janela || e.source !== janela) return;
    const m = objeto(e.data);
    if (!m || m.marca !== MARCA || m.tipo !== "conectar") return;
    if (this.porta && this.agora() - this.ultima < RELIGAR_MS) return;
    if (this.porta) {
      this.porta.onmessage = null;
      this.porta.close();
      this.porta = null;
      this.o.recarregou();
    }
    const destino = janela as Window;
    if (typeof m.ponte !== "number" || Number.isNaN(m.ponte) || m.ponte > PONTE) {
      destino.postMessage(
        { marca: MARCA, tipo: "recusado", erro: { codigo: "ponte_incompativel", mensagem: `o ZEL fala a ponte ${PONTE}` } },
        this.o.origem,
      );
      return;
    }
    this.ultima = this.agora();
    const canal = new MessageChannel();
    const porta = canal.port1 as Porta;
    porta.onmessage = (ev) => void this.atender(porta, ev.data);
    this.porta = porta;
    destino.postMessage({ marca: MARCA, tipo: "conectado", contexto: this.o.contexto() }, this.o.origem, [canal.port2]);
  };

  /** Whether a page is connected now. */
  get conectada(): boolean {
    return this.porta !== null;
  }

  /** An event to the connected page (lost when none is). */
  evento(evento: string, dados: unknown): void {
    this.porta?.postMessage({ tipo: "evento", evento, dados });
  }

  /** Closes the channel; the frame is going away. */
  fechar(): void {
    if (!this.porta) return;
    this.porta.onmessage = null;
    this.porta.close();
    this.porta = null;
  }

  private async atender(porta: Porta, dados: unknown): Promise<void> {
    const m = objeto(dados);
    if (!m || m.tipo !== "pedido" || typeof m.id !== "number") return;
    const id = m.id;
    const responder = (resposta: Record<string, unknown>) => {
      if (this.porta === porta) porta.postMessage({ tipo: "resposta", id, ...resposta });
    };
    try {
      const valor = await this.executar(m.metodo, m.params === undefined ? null : m.params);
      responder({ ok: true, valor: valor === undefined ? null : valor });
    } catch (e) {
      const erro =
        e instanceof ErroDaPonte
          ? { codigo: e.codigo, mensagem: e.mensagem }
          : { codigo: "interno", mensagem: e instanceof Error ? e.message : String(e) };
      responder({ ok: false, erro });
    }
  }

  private async executar(metodo: unknown, params: unknown): Promise<unknown> {
    if (typeof metodo !== "string") throw new ErroDaPonte("parametro_invalido", "metodo");
    if (metodo === "pronto") {
      this.o.pronto();
      return null;
    }
    const ponto = metodo.indexOf(".");
    const capacidade = `${ponto < 0 ? metodo : metodo.slice(0, ponto)}.v1`;
    const granted = (CAPACIDADES as readonly string[]).includes(capacidade);
    if (!granted) throw new ErroDaPonte("sem_capacidade", capacidade);
    if (!Object.prototype.hasOwnProperty.call(this.o.metodos, metodo)) throw new ErroDaPonte("sem_capacidade", metodo);
    return this.o.metodos[metodo](params);
  }
}

// ---- owners: the engine and AI channels of one frame ----

export interface AvisoDeDono {
  dono: string;
  evento: string;
  dados: unknown;
}

/** Events that end their channel. */
const FIM_DO_CANAL = new Set(["motor.fechou", "ia.fim", "ia.erro"]);

export interface RastreadorOptions {
  /** Hands one event to the page. */
  entregar: (evento: string, dados: unknown) => void;
  /** Closes everything of an owner that is replaced (its failure is ignored). */
  fecharTudo: (dono: string) => Promise<unknown>;
  novoId?: () => string;
  /** Runs a function in a later turn of the event loop. */
  depois?: (f: () => void) => void;
}

function canalDe(dados: unknown): string | null {
  const d = objeto(dados);
  return d && typeof d.canal === "string" ? d.canal : null;
}

/**
 * One owner id (the `dono` of the engine or AI commands a frame causes) with its channels:
 * events of a channel wait until the frame has heard the channel's id, then flow in order.
 */
export class RastreadorDeDono {
  private atual: string;
  private liberados = new Set<string>();
  /** Channels that ended: their stragglers are dropped rather than held forever. */
  private encerrados = new Set<string>();
  private filas = new Map<string, unknown[][]>();
  private readonly novoId: () => string;
  private readonly depois: (f: () => void) => void;

  constructor(private readonly o: RastreadorOptions) {
    this.novoId = o.novoId ?? (() => crypto.randomUUID());
    this.depois = o.depois ?? ((f) => void setTimeout(f, 0));
    this.atual = this.novoId();
  }

  get id(): string {
    return this.atual;
  }

  receber(aviso: AvisoDeDono): void {
    if (aviso.dono !== this.atual) return;
    if (aviso.evento === "motor.baixando") {
      this.o.entregar(aviso.evento, aviso.dados);
      return;
    }
    const canal = canalDe(aviso.dados);
    if (canal === null || this.encerrados.has(canal)) return;
    if (this.liberados.has(canal)) {
      this.entregar(canal, aviso.evento, aviso.dados);
      return;
    }
    const fila = this.filas.get(canal) ?? [];
    fila.push([aviso.evento, aviso.dados]);
    this.filas.set(canal, fila);
  }

  /** The page has the channel's id now: its waiting events follow, in a later turn. */
  liberar(dono: string, canal: string): void {
    this.depois(() => {
      if (dono !== this.atual) return;
      const fila = this.filas.get(canal) ?? [];
      this.filas.delete(canal);
      this.liberados.add(canal);
      for (const [evento, dados] of fila) {
        if (!this.liberados.has(canal)) break;
        this.entregar(canal, evento as string, dados);
      }
    });
  }

  /** A new owner id; everything of the old one is closed. */
  trocar(): void {
    const velho = this.atual;
    this.atual = this.novoId();
    this.liberados = new Set();
    this.encerrados = new Set();
    this.filas = new Map();
    void this.o.fecharTudo(velho).catch(() => undefined);
  }

  private entregar(canal: string, evento: string, dados: unknown): void {
    this.o.entregar(evento, dados);
    if (FIM_DO_CANAL.has(evento)) {
      this.liberados.delete(canal);
      this.encerrados.add(canal);
    }
  }
}
