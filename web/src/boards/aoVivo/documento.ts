// One open board on this machine: its Yjs document and awareness, kept in step with everyone
// who has the board open through the board's live room, and stored on the server in batches.
// Changes the server has not taken yet outlive the board's closing and the program's end in
// the window's storage, and are stored the next time the board opens.
//
//   const vista = abrirBoard("b1", { email, name });   // one per view; views of one board share it
//   vista.documento.doc … vista.documento.atual() …    // the document and what the header shows
//   vista.fechar();                                    // the last view closes the document
import * as Y from "yjs";
import { Awareness, applyAwarenessUpdate, encodeAwarenessUpdate, removeAwarenessStates } from "y-protocols/awareness";
import type { EventName, EventPayloads } from "../../generated/commands";
import { errorCode } from "../../i18n/errors";
import { fromBase64, toBase64 } from "../../lib/base64";
import { emailColor, lightColor } from "../../sharedNote/colors";
import { ligacaoDoCore, type LigacaoDoBoard } from "./ligacao";

/** Origins of changes that are not this machine's own. */
export const DA_SALA = "sala";
export const DO_SERVIDOR = "servidor";
/** Changes kept in the window's storage from an earlier opening: sent and stored like local ones. */
export const DO_RASCUNHO = "rascunho";

export const GRAVAR_MS = 2000;
export const REGRAVAR_MS = 5000;
export const REENTRAR_MS = 6000;
export const VOLTAR_A_SALA_MS = 3000;
export const SAIR_DA_SALA_MS = 300;

/** The window-storage key of a board's changes the server has not taken. */
export const chaveDoPendente = (boardId: string) => `zel.boards.pending.${boardId}`;

export interface Usuario {
  email: string;
  name: string;
}

export interface Presente {
  email: string;
  name: string;
  color: string;
}

export interface EstadoDoBoard {
  carregando: boolean;
  /** The failure code of the load, or null. */
  falhou: string | null;
  aoVivo: boolean;
  semGravar: boolean;
  presentes: Presente[];
}

interface MudancaDePresenca {
  added: number[];
  updated: number[];
  removed: number[];
}

type Timer = ReturnType<typeof setTimeout>;

async function ouFalso(chamada: () => Promise<boolean>): Promise<boolean> {
  try {
    return (await chamada()) === true;
  } catch {
    return false;
  }
}

export class DocumentoAoVivo {
  readonly doc = new Y.Doc();
  readonly awareness = new Awareness(this.doc);

  private estado: EstadoDoBoard = { carregando: true, falhou: null, aoVivo: false, semGravar: false, presentes: [] };
  private readonly ouvintes = new Set<() => void>();
  private readonly paradas: Array<Promise<() => void>> = [];
  private fechado = false;

  private fila: Uint8Array[] = [];
  private timerDeGravar: Timer | null = null;
  private gravando = false;
  private timerDeEntrar: Timer | null = null;
  private readonly vistos = new Set<number>();
  private readonly aoSairDaJanela = () => this.guardarPendente();

  constructor(
    readonly boardId: string,
    private usuario: Usuario,
    private readonly ligacao: LigacaoDoBoard = ligacaoDoCore,
  ) {
    this.doc.on("update", (update: Uint8Array, origin: unknown) => this.mudou(update, origin));
    this.awareness.on("update", (m: MudancaDePresenca, origin: unknown) => this.presencaMudou(m, origin));
    this.awareness.on("change", (m: MudancaDePresenca, origin: unknown) => this.presentesMudaram(m, origin));
    this.darUsuario();
    this.ouvir();
    globalThis.addEventListener?.("pagehide", this.aoSairDaJanela);
    void this.carregar();
  }

  // ---- what the screen reads ----

  atual(): EstadoDoBoard {
    return this.estado;
  }

  assinar(ouvinte: () => void): () => void {
    this.ouvintes.add(ouvinte);
    return () => this.ouvintes.delete(ouvinte);
  }

  private publicar(mudanca: Partial<EstadoDoBoard>): void {
    const proximo = { ...this.estado, ...mudanca };
    const chaves = Object.keys(mudanca) as Array<keyof EstadoDoBoard>;
    if (chaves.every((k) => proximo[k] === this.estado[k])) return;
    this.estado = proximo;
    for (const o of [...this.ouvintes]) o();
  }

  setUsuario(usuario: Usuario): void {
    if (usuario.email === this.usuario.email && usuario.name === this.usuario.name) return;
    this.usuario = usuario;
    this.darUsuario();
  }

  private darUsuario(): void {
    const { email, name } = this.usuario;
    if (!email) return;
    const color = emailColor(email);
    this.awareness.setLocalStateField("user", { name: name || email, email, color, colorLight: lightColor(color) });
  }

  // ---- opening ----

  private async carregar(): Promise<void> {
    let guardado: string | null = null;
    try {
      guardado = await this.ligacao.lerDocumento(this.boardId);
    } catch (erro) {
      if (this.fechado) return;
      this.publicar({ carregando: false, falhou: errorCode(erro) ?? "unknown" });
      return;
    }
    if (this.fechado) return;
    if (guardado) this.aplicar(guardado, DO_SERVIDOR);
    this.retomarPendente();
    this.publicar({ carregando: false });
    void this.entrar();
  }

  /** Changes an earlier opening could not store: applied as this machine's own, so they are stored. */
  private retomarPendente(): void {
    const chave = chaveDoPendente(this.boardId);
    const pendente = this.ligacao.armazem.read(chave);
    if (!pendente) return;
    this.aplicar(pendente, DO_RASCUNHO);
    if (this.fila.length > 0) this.publicar({ semGravar: true });
    else this.ligacao.armazem.remove(chave);
  }

  private async entrar(): Promise<void> {
    this.timerDeEntrar = null;
    if (this.fechado) return;
    let entrou = true;
    try {
      await this.ligacao.entrar(this.boardId);
    } catch {
      entrou = false;
    }
    if (this.fechado) return;
    if (!entrou) {
      this.publicar({ aoVivo: false });
      this.timerDeEntrar = setTimeout(() => void this.entrar(), REENTRAR_MS);
      return;
    }
    this.publicar({ aoVivo: true });
    void this.enviarTudo(false);
    this.anunciar();
  }

  private ouvir(): void {
    const on = <K extends EventName>(nome: K, tratar: (payload: EventPayloads[K]) => void) => {
      this.paradas.push(
        this.ligacao.onEvent(nome, (payload) => {
          if (!this.fechado) tratar(payload);
        }),
      );
    };
    on("board:update", (p) => {
      if (p.boardId !== this.boardId) return;
      if (!this.aplicar(p.update, DA_SALA)) console.warn("[board] alteração da sala ilegível:", p.update.slice(0, 64));
    });
    on("board:presence", (p) => {
      if (p.boardId !== this.boardId) return;
      const bytes = fromBase64(p.update);
      if (!bytes) return;
      try {
        applyAwarenessUpdate(this.awareness, bytes, DA_SALA);
      } catch {
        // an unreadable presence is ignored
      }
    });
    on("board:compact", (id) => {
      if (id === this.boardId) void this.enviarTudo(true);
    });
    on("board:closed", (id) => {
      if (id !== this.boardId) return;
      this.publicar({ aoVivo: false });
      if (this.timerDeEntrar) clearTimeout(this.timerDeEntrar);
      this.timerDeEntrar = setTimeout(() => void this.entrar(), VOLTAR_A_SALA_MS);
    });
  }

  // ---- the document ----

  /** Applies a base64 update; false when it cannot be read. */
  private aplicar(update: unknown, origem: string): boolean {
    const bytes = fromBase64(update);
    if (!bytes) return false;
    try {
      Y.applyUpdate(this.doc, bytes, origem);
      return true;
    } catch {
      return false;
    }
  }

  private mudou(update: Uint8Array, origem: unknown): void {
    if (this.fechado || origem === DO_SERVIDOR) return;
    if (origem !== DA_SALA) void ouFalso(() => this.ligacao.enviar(this.boardId, toBase64(update), false));
    this.fila.push(update);
    this.armarGravacao(GRAVAR_MS);
  }

  private async enviarTudo(snapshot: boolean): Promise<void> {
    const update = toBase64(Y.encodeStateAsUpdate(this.doc));
    await ouFalso(() => this.ligacao.enviar(this.boardId, update, snapshot));
  }

  // ---- storing ----

  private armarGravacao(ms: number): void {
    if (this.timerDeGravar) clearTimeout(this.timerDeGravar);
    this.timerDeGravar = setTimeout(() => {
      this.timerDeGravar = null;
      void this.gravar();
    }, ms);
  }

  private async gravar(): Promise<void> {
    if (this.gravando || this.fila.length === 0) return;
    const levadas = this.fila;
    this.fila = [];
    this.gravando = true;
    let resposta: string | null = null;
    let falhou = false;
    try {
      resposta = await this.ligacao.gravarDocumento(this.boardId, toBase64(Y.mergeUpdates(levadas)));
    } catch {
      falhou = true;
    }
    this.gravando = false;
    if (this.fechado) return;
    if (falhou) {
      this.fila = [...levadas, ...this.fila];
      this.publicar({ semGravar: true });
      this.guardarPendente();
      this.armarGravacao(REGRAVAR_MS);
      return;
    }
    if (resposta) this.aplicar(resposta, DO_SERVIDOR);
    this.publicar({ semGravar: false });
    if (this.fila.length > 0) this.armarGravacao(GRAVAR_MS);
    else this.ligacao.armazem.remove(chaveDoPendente(this.boardId));
  }

  /** Keeps what the server has not taken in the window's storage (nothing kept when all was taken). */
  private guardarPendente(): void {
    if (this.fila.length === 0) return;
    this.ligacao.armazem.write(chaveDoPendente(this.boardId), toBase64(Y.mergeUpdates(this.fila)));
  }

  // ---- presence ----

  private presencaMudou(m: MudancaDePresenca, origem: unknown): void {
    if (this.fechado || origem === DA_SALA) return;
    const clientes = [...m.added, ...m.updated, ...m.removed];
    if (clientes.length === 0) return;
    const state = toBase64(encodeAwarenessUpdate(this.awareness, clientes));
    void ouFalso(() => this.ligacao.presenca(this.boardId, state));
  }

  private presentesMudaram(m: MudancaDePresenca, origem: unknown): void {
    if (this.fechado) return;
    if (origem === DA_SALA) {
      // Someone new learns of this user at once.
      let novo = false;
      for (const id of [...m.added, ...m.updated]) {
        if (id === this.awareness.clientID || this.vistos.has(id)) continue;
        this.vistos.add(id);
        novo = true;
      }
      if (novo) this.anunciar();
    }
    this.atualizarPresentes();
  }

  private anunciar(): void {
    const local = this.awareness.getLocalState();
    if (local) this.awareness.setLocalState({ ...local });
  }

  private atualizarPresentes(): void {
    const porEmail = new Map<string, Presente>();
    this.awareness.getStates().forEach((state) => {
      const user = (state as { user?: { email?: unknown; name?: unknown; color?: unknown } }).user;
      if (!user || typeof user.email !== "string" || user.email === "") return;
      const chave = user.email.toLowerCase();
      if (porEmail.has(chave)) return;
      porEmail.set(chave, {
        email: user.email,
        name: typeof user.name === "string" && user.name !== "" ? user.name : user.email,
        color: typeof user.color === "string" && user.color !== "" ? user.color : emailColor(user.email),
      });
    });
    const presentes = [...porEmail.values()];
    const antes = this.estado.presentes;
    const iguais =
      presentes.length === antes.length &&
      presentes.every((p, i) => p.email === antes[i].email && p.name === antes[i].name && p.color === antes[i].color);
    if (!iguais) this.publicar({ presentes });
  }

  // ---- closing ----

  fechar(): void {
    if (this.fechado) return;
    removeAwarenessStates(this.awareness, [this.awareness.clientID], "saindo");
    this.fechado = true;
    globalThis.removeEventListener?.("pagehide", this.aoSairDaJanela);
    for (const t of [this.timerDeGravar, this.timerDeEntrar]) if (t) clearTimeout(t);
    for (const parar of this.paradas) void parar.then((p) => p());
    this.ouvintes.clear();
    if (this.fila.length > 0) {
      // Kept first: when the last store fails, the next opening stores it.
      this.guardarPendente();
      const update = Y.mergeUpdates(this.fila);
      this.fila = [];
      const chave = chaveDoPendente(this.boardId);
      const guardado = this.ligacao.armazem.read(chave);
      this.ligacao.gravarDocumento(this.boardId, toBase64(update)).then(
        () => {
          if (this.ligacao.armazem.read(chave) === guardado) this.ligacao.armazem.remove(chave);
        },
        () => undefined,
      );
    }
    this.awareness.destroy();
    this.doc.destroy();
  }
}

// ---- views ----

const abertos = new Map<string, { documento: DocumentoAoVivo; ligacao: LigacaoDoBoard; vistas: number }>();
const vistasPorBoard = new Map<string, number>();

/** How many views of the board are open in this window. */
export function vistasAbertas(boardId: string): number {
  return vistasPorBoard.get(boardId) ?? 0;
}

export interface VistaDoBoard {
  documento: DocumentoAoVivo;
  fechar(): void;
}

/** Opens a view of a board: views of one board share its document; the last one to close leaves the room. */
export function abrirBoard(boardId: string, usuario: Usuario, ligacao: LigacaoDoBoard = ligacaoDoCore): VistaDoBoard {
  vistasPorBoard.set(boardId, vistasAbertas(boardId) + 1);
  let aberto = abertos.get(boardId);
  if (!aberto || aberto.ligacao !== ligacao) {
    aberto = { documento: new DocumentoAoVivo(boardId, usuario, ligacao), ligacao, vistas: 0 };
    abertos.set(boardId, aberto);
  }
  aberto.vistas++;
  const meu = aberto;
  let fechada = false;
  return {
    documento: meu.documento,
    fechar() {
      if (fechada) return;
      fechada = true;
      meu.vistas--;
      if (meu.vistas === 0) {
        meu.documento.fechar();
        if (abertos.get(boardId) === meu) abertos.delete(boardId);
      }
      vistasPorBoard.set(boardId, vistasAbertas(boardId) - 1);
      setTimeout(() => {
        if (vistasAbertas(boardId) > 0) return;
        vistasPorBoard.delete(boardId);
        void ligacao.sair(boardId).catch(() => undefined);
      }, SAIR_DA_SALA_MS);
    },
  };
}
