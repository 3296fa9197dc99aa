// The kanban document: six Yjs maps (columns, cards, labels, properties, views, meta) on a
// board's own document, or inside a shared note under "kanban:" + id + ":". Every value is read
// defensively (a missing number is 0, a missing text empty) and every change is one transaction.
import * as Y from "yjs";
import { novasOrdens, type ItemEmOrdem } from "./order";

export const MAPAS = ["colunas", "cartoes", "etiquetas", "propriedades", "visoes", "meta"] as const;
export type NomeDoMapa = (typeof MAPAS)[number];

/** The origin of the numbering repair's transaction. */
export const NUMERACAO = "numeracao";

export const CORES = ["verde", "amarelo", "laranja", "vermelho", "roxo", "azul", "rosa", "cinza"] as const;
export type Cor = (typeof CORES)[number];

/** Each label colour's light-theme and dark-theme value. */
export const TONS: Record<Cor, { claro: string; escuro: string }> = {
  vermelho: { claro: "#dc2626", escuro: "#f87171" },
  laranja: { claro: "#ea580c", escuro: "#fb923c" },
  amarelo: { claro: "#ca8a04", escuro: "#facc15" },
  verde: { claro: "#16a34a", escuro: "#4ade80" },
  azul: { claro: "#2563eb", escuro: "#60a5fa" },
  roxo: { claro: "#9333ea", escuro: "#c084fc" },
  rosa: { claro: "#db2777", escuro: "#f472b6" },
  cinza: { claro: "#6b7280", escuro: "#9ca3af" },
};

/** The colour of the i-th column. */
const CORES_DAS_COLUNAS: Cor[] = ["roxo", "amarelo", "verde", "azul", "rosa", "laranja"];
export const corDaColuna = (i: number): Cor => CORES_DAS_COLUNAS[i % CORES_DAS_COLUNAS.length];

export const lerCor = (v: unknown): Cor => ((CORES as readonly unknown[]).includes(v) ? (v as Cor) : "cinza");

/** An id made of 8 to 64 letters or digits: the id of a kanban inside a note. */
export const idDeKanbanValido = (id: string) => /^[A-Za-z0-9]{8,64}$/.test(id);

// ---- defensive reading ----

type Mapa = Y.Map<unknown>;
export const num = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);
export const txt = (v: unknown): string => (typeof v === "string" ? v : "");
const mapa = (v: unknown): Mapa | null => (v instanceof Y.Map ? (v as Mapa) : null);
const lista = (v: unknown): Y.Array<unknown> | null => (v instanceof Y.Array ? v : null);
const chavesVerdadeiras = (v: unknown): string[] => {
  const m = mapa(v);
  return m ? [...m.entries()].filter(([, x]) => x === true).map(([k]) => k) : [];
};
const porOrdem = <T extends { id: string; ordem: number }>(a: T, b: T) => a.ordem - b.ordem || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);

export function novoId(): string {
  return globalThis.crypto.randomUUID();
}

// ---- what is read ----

export interface CartaoNaRaia {
  id: string;
  texto: string;
  feito: boolean;
}

export interface Raia {
  id: string;
  titulo: string;
  cor: Cor;
  cartoes: CartaoNaRaia[];
}

export interface Etiqueta {
  id: string;
  nome: string;
  cor: Cor;
  ordem: number;
}

export interface ItemDoChecklist {
  id: string;
  texto: string;
  feito: boolean;
}

export interface Pessoa {
  email: string;
  nome: string;
}

export interface Comentario {
  id: string;
  autor: string;
  nome: string;
  texto: string;
  em: number;
  editadoEm: number | null;
  mencoes: Pessoa[];
}

export interface Anexo {
  id: string;
  nome: string;
  tipo: string;
  em: number;
  autor: string;
}

export interface Cartao {
  id: string;
  texto: string;
  feito: boolean;
  coluna: string;
  ordem: number;
  numero: number;
  etiquetas: string[];
  responsaveis: string[];
  prazo: string | null;
  descricao: string;
  temDescricao: boolean;
  checklist: ItemDoChecklist[];
  comentarios: Comentario[];
  anexos: Anexo[];
  capa: string | null;
}

/** One column as an edited lanes list gives it: an id when it exists already. */
export interface RaiaEditada {
  id?: string;
  titulo: string;
  cartoes: Array<{ id?: string; texto: string; feito: boolean }>;
}

export class Kanban {
  readonly colunas: Y.Map<unknown>;
  readonly cartoes: Y.Map<unknown>;
  readonly etiquetas: Y.Map<unknown>;
  readonly propriedades: Y.Map<unknown>;
  readonly visoes: Y.Map<unknown>;
  readonly meta: Y.Map<unknown>;

  /** `prefixo`: "" on a board's own document, "kanban:" + id + ":" inside a shared note. */
  constructor(
    readonly doc: Y.Doc,
    readonly prefixo = "",
  ) {
    this.colunas = doc.getMap(`${prefixo}colunas`);
    this.cartoes = doc.getMap(`${prefixo}cartoes`);
    this.etiquetas = doc.getMap(`${prefixo}etiquetas`);
    this.propriedades = doc.getMap(`${prefixo}propriedades`);
    this.visoes = doc.getMap(`${prefixo}visoes`);
    this.meta = doc.getMap(`${prefixo}meta`);
  }

  /** One transaction (the origin marks changes made by the program itself). */
  mudar<T>(fazer: () => T, origem?: unknown): T {
    let out!: T;
    this.doc.transact(() => {
      out = fazer();
    }, origem);
    return out;
  }

  /** Follows every change of the six maps, deep; answers the function that stops. */
  observar(mudou: (transacao: Y.Transaction) => void): () => void {
    const maps = [this.colunas, this.cartoes, this.etiquetas, this.propriedades, this.visoes, this.meta];
    const f = (_e: unknown, t: Y.Transaction) => mudou(t);
    for (const m of maps) m.observeDeep(f);
    return () => {
      for (const m of maps) m.unobserveDeep(f);
    };
  }

  // ---- reading ----

  private colunasEmOrdem(): Array<{ id: string; titulo: string; ordem: number }> {
    const out: Array<{ id: string; titulo: string; ordem: number }> = [];
    this.colunas.forEach((v, id) => {
      const m = mapa(v);
      if (m) out.push({ id, titulo: txt(m.get("titulo")), ordem: num(m.get("ordem")) });
    });
    return out.sort(porOrdem);
  }

  /** The column ids in order (without reading the cards). */
  idsDasColunas(): string[] {
    return this.colunasEmOrdem().map((c) => c.id);
  }

  /** Columns in order, each with its cards in order. */
  raias(): Raia[] {
    const colunas = this.colunasEmOrdem();
    const porColuna = new Map<string, Array<CartaoNaRaia & { ordem: number }>>(colunas.map((c) => [c.id, []]));
    this.cartoes.forEach((v, id) => {
      const m = mapa(v);
      if (!m) return;
      porColuna.get(txt(m.get("coluna")))?.push({ id, texto: txt(m.get("texto")), feito: m.get("feito") === true, ordem: num(m.get("ordem")) });
    });
    return colunas.map((c, i) => ({
      id: c.id,
      titulo: c.titulo,
      cor: corDaColuna(i),
      cartoes: porColuna
        .get(c.id)!
        .sort(porOrdem)
        .map(({ id, texto, feito }) => ({ id, texto, feito })),
    }));
  }

  cartao(id: string): Cartao | null {
    const m = mapa(this.cartoes.get(id));
    if (!m) return null;
    const descricao = m.get("descricao") instanceof Y.Text ? (m.get("descricao") as Y.Text).toString() : "";
    const itens = (nome: string) => lista(m.get(nome))?.toArray().map(mapa).filter((x): x is Mapa => x !== null) ?? [];
    const anexos = itens("anexos").map((a) => ({
      id: txt(a.get("id")),
      nome: txt(a.get("nome")),
      tipo: txt(a.get("tipo")),
      em: num(a.get("em")),
      autor: txt(a.get("autor")),
    }));
    const capa = txt(m.get("capa"));
    const comentarios = itens("comentarios")
      .map((c) => {
        const mencoes = Array.isArray(c.get("mencoes")) ? (c.get("mencoes") as unknown[]) : [];
        return {
          id: txt(c.get("id")),
          autor: txt(c.get("autor")),
          nome: txt(c.get("nome")),
          texto: txt(c.get("texto")),
          em: num(c.get("em")),
          editadoEm: typeof c.get("editadoEm") === "number" ? num(c.get("editadoEm")) : null,
          mencoes: mencoes.flatMap((x) => {
            const p = x as { email?: unknown; nome?: unknown } | null;
            return p && typeof p.email === "string" ? [{ email: p.email, nome: txt(p.nome) }] : [];
          }),
        };
      })
      .sort((a, b) => a.em - b.em || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
    const prazo = txt(m.get("prazo"));
    return {
      id,
      texto: txt(m.get("texto")),
      feito: m.get("feito") === true,
      coluna: txt(m.get("coluna")),
      ordem: num(m.get("ordem")),
      numero: num(m.get("numero")),
      etiquetas: chavesVerdadeiras(m.get("etiquetas")),
      responsaveis: chavesVerdadeiras(m.get("responsaveis")),
      prazo: prazo || null,
      descricao,
      temDescricao: descricao.trim() !== "",
      checklist: itens("checklist").map((i) => ({ id: txt(i.get("id")), texto: txt(i.get("texto")), feito: i.get("feito") === true })),
      comentarios,
      anexos,
      capa: capa && anexos.some((a) => a.id === capa) ? capa : null,
    };
  }

  /** Every card (shown or not). */
  todosOsCartoes(): Cartao[] {
    const out: Cartao[] = [];
    for (const id of this.cartoes.keys()) {
      const c = this.cartao(id);
      if (c) out.push(c);
    }
    return out;
  }

  /** Every e-mail responsible for some card, sorted. */
  responsaveisUsados(): string[] {
    const todos = new Set<string>();
    this.cartoes.forEach((v) => {
      for (const email of chavesVerdadeiras(mapa(v)?.get("responsaveis"))) todos.add(email);
    });
    return [...todos].sort();
  }

  listaDeEtiquetas(): Etiqueta[] {
    const out: Etiqueta[] = [];
    this.etiquetas.forEach((v, id) => {
      const m = mapa(v);
      if (m) out.push({ id, nome: txt(m.get("nome")), cor: lerCor(m.get("cor")), ordem: num(m.get("ordem")) });
    });
    return out.sort(porOrdem);
  }

  // ---- columns ----

  criarColunas(titulos: string[]): string[] {
    return this.mudar(() =>
      titulos.map((titulo, i) => {
        const id = novoId();
        const m = new Y.Map<unknown>();
        m.set("titulo", titulo);
        m.set("ordem", i + 1);
        this.colunas.set(id, m);
        return id;
      }),
    );
  }

  // ---- card numbers ----

  private maiorNumero(): number {
    let maior = 0;
    this.cartoes.forEach((v) => {
      const n = num(mapa(v)?.get("numero"));
      if (n > maior) maior = n;
    });
    return maior;
  }

  /** The next card number (recorded in `ultimoNumero`); inside a transaction. */
  private proximoNumero(): number {
    const n = Math.max(num(this.meta.get("ultimoNumero")), this.maiorNumero()) + 1;
    this.meta.set("ultimoNumero", n);
    return n;
  }

  /**
   * Gives a number to every card without a valid one or with a number seen before (cards taken
   * in id order), in display order, after the current maximum. Whether anything changed.
   */
  repararNumeros(): boolean {
    // The common case first: every number valid and seen once, with no sorting.
    const numeros = new Set<number>();
    let tudoCerto = true;
    for (const v of this.cartoes.values()) {
      const m = mapa(v);
      if (!m) continue;
      const n = m.get("numero");
      if (typeof n !== "number" || !Number.isSafeInteger(n) || n <= 0 || numeros.has(n)) {
        tudoCerto = false;
        break;
      }
      numeros.add(n);
    }
    if (tudoCerto) return false;
    const ids = [...this.cartoes.keys()].sort();
    const vistos = new Set<number>();
    const marcados = new Set<string>();
    let maior = 0;
    for (const id of ids) {
      const n = mapa(this.cartoes.get(id))?.get("numero");
      if (typeof n === "number" && Number.isSafeInteger(n) && n > 0 && !vistos.has(n)) {
        vistos.add(n);
        if (n > maior) maior = n;
      } else if (mapa(this.cartoes.get(id))) marcados.add(id);
    }
    if (marcados.size === 0) return false;
    const posicao = new Map<string, number>();
    let k = 0;
    for (const raia of this.raias()) for (const c of raia.cartoes) posicao.set(c.id, k++);
    const emOrdem = [...marcados].sort((a, b) => {
      const pa = posicao.get(a) ?? Infinity;
      const pb = posicao.get(b) ?? Infinity;
      return pa - pb || (a < b ? -1 : a > b ? 1 : 0);
    });
    this.mudar(() => {
      let n = maior;
      for (const id of emOrdem) mapa(this.cartoes.get(id))!.set("numero", ++n);
      this.meta.set("ultimoNumero", n);
    }, NUMERACAO);
    return true;
  }

  // ---- cards ----

  private novoCartao(coluna: string, ordem: number, texto: string, feito = false): string {
    const id = novoId();
    const m = new Y.Map<unknown>();
    m.set("texto", texto);
    m.set("feito", feito);
    m.set("coluna", coluna);
    m.set("ordem", ordem);
    m.set("numero", this.proximoNumero());
    m.set("etiquetas", new Y.Map());
    m.set("responsaveis", new Y.Map());
    m.set("checklist", new Y.Array());
    m.set("comentarios", new Y.Array());
    m.set("anexos", new Y.Array());
    m.set("descricao", new Y.Text());
    this.cartoes.set(id, m);
    return id;
  }

  adicionarCartao(coluna: string, texto: string): string {
    return this.mudar(() => {
      let maior = 0;
      this.cartoes.forEach((v) => {
        const m = mapa(v);
        if (m && txt(m.get("coluna")) === coluna) maior = Math.max(maior, num(m.get("ordem")));
      });
      return this.novoCartao(coluna, maior + 1, texto);
    });
  }

  private doCartao(id: string, fazer: (m: Mapa) => void): void {
    const m = mapa(this.cartoes.get(id));
    if (m) this.mudar(() => fazer(m));
  }

  definirTitulo(id: string, texto: string): void {
    this.doCartao(id, (m) => m.set("texto", texto));
  }

  alternarFeito(id: string): void {
    this.doCartao(id, (m) => m.set("feito", m.get("feito") !== true));
  }

  /** Deletes a card; answers the ids of its attachments (their files are to be deleted). */
  apagarCartao(id: string): string[] {
    const anexos = this.cartao(id)?.anexos.map((a) => a.id) ?? [];
    this.mudar(() => this.cartoes.delete(id));
    return anexos;
  }

  definirPrazo(id: string, prazo: string | null): void {
    this.doCartao(id, (m) => (prazo ? m.set("prazo", prazo) : m.delete("prazo")));
  }

  private alternarChave(id: string, campo: string, chave: string): void {
    this.doCartao(id, (m) => {
      let conjunto = mapa(m.get(campo));
      if (!conjunto) {
        conjunto = new Y.Map();
        m.set(campo, conjunto);
      }
      if (conjunto.get(chave) === true) conjunto.delete(chave);
      else conjunto.set(chave, true);
    });
  }

  alternarEtiqueta(id: string, etiqueta: string): void {
    this.alternarChave(id, "etiquetas", etiqueta);
  }

  alternarResponsavel(id: string, email: string): void {
    this.alternarChave(id, "responsaveis", email.toLowerCase());
  }

  /** The card's description, created on first use. */
  descricao(id: string): Y.Text | null {
    const m = mapa(this.cartoes.get(id));
    if (!m) return null;
    const atual = m.get("descricao");
    if (atual instanceof Y.Text) return atual;
    const nova = new Y.Text();
    this.mudar(() => m.set("descricao", nova));
    return nova;
  }

  // ---- checklist ----

  private doArray(id: string, campo: string, fazer: (a: Y.Array<unknown>) => void): void {
    this.doCartao(id, (m) => {
      let a = lista(m.get(campo));
      if (!a) {
        a = new Y.Array();
        m.set(campo, a);
      }
      fazer(a);
    });
  }

  private indiceDe(a: Y.Array<unknown>, itemId: string): number {
    return a.toArray().findIndex((x) => txt(mapa(x)?.get("id")) === itemId);
  }

  adicionarItem(id: string, texto: string): string | null {
    const limpo = texto.trim();
    if (!limpo) return null;
    const itemId = novoId();
    this.doArray(id, "checklist", (a) => {
      const m = new Y.Map<unknown>();
      m.set("id", itemId);
      m.set("texto", limpo);
      m.set("feito", false);
      a.push([m]);
    });
    return itemId;
  }

  alternarItem(id: string, itemId: string): void {
    this.doArray(id, "checklist", (a) => {
      const m = mapa(a.get(this.indiceDe(a, itemId)));
      m?.set("feito", m.get("feito") !== true);
    });
  }

  editarItem(id: string, itemId: string, texto: string): void {
    const limpo = texto.trim();
    if (!limpo) return;
    this.doArray(id, "checklist", (a) => mapa(a.get(this.indiceDe(a, itemId)))?.set("texto", limpo));
  }

  removerItem(id: string, itemId: string): void {
    this.doArray(id, "checklist", (a) => {
      const i = this.indiceDe(a, itemId);
      if (i >= 0) a.delete(i, 1);
    });
  }

  // ---- comments ----

  /** Adds a comment; null when the text is blank or there is no author. */
  adicionarComentario(id: string, c: { autor: string; nome: string; texto: string; mencoes: Pessoa[]; em: number }): string | null {
    const texto = c.texto.trim();
    if (!texto || !c.autor) return null;
    const comentarioId = novoId();
    this.doArray(id, "comentarios", (a) => {
      const m = new Y.Map<unknown>();
      m.set("id", comentarioId);
      m.set("autor", c.autor.toLowerCase());
      m.set("nome", c.nome);
      m.set("texto", texto);
      m.set("em", c.em);
      if (c.mencoes.length > 0) m.set("mencoes", c.mencoes.map((p) => ({ email: p.email, nome: p.nome })));
      a.push([m]);
    });
    return comentarioId;
  }

  /** Edits a comment when its text or mentions change; the e-mails mentioned now and not before. */
  editarComentario(id: string, comentarioId: string, texto: string, mencoes: Pessoa[], em: number): string[] {
    const limpo = texto.trim();
    const antes = this.cartao(id)?.comentarios.find((c) => c.id === comentarioId);
    if (!limpo || !antes) return [];
    const emails = (l: Pessoa[]) => l.map((p) => p.email.toLowerCase());
    const iguais = antes.texto === limpo && emails(antes.mencoes).join("\n") === emails(mencoes).join("\n");
    if (iguais) return [];
    this.doArray(id, "comentarios", (a) => {
      const m = mapa(a.get(this.indiceDe(a, comentarioId)));
      if (!m) return;
      m.set("texto", limpo);
      m.set("editadoEm", em);
      if (mencoes.length > 0) m.set("mencoes", mencoes.map((p) => ({ email: p.email, nome: p.nome })));
      else m.delete("mencoes");
    });
    const tinha = new Set(emails(antes.mencoes));
    return emails(mencoes).filter((e) => !tinha.has(e));
  }

  removerComentario(id: string, comentarioId: string): void {
    this.doArray(id, "comentarios", (a) => {
      const i = this.indiceDe(a, comentarioId);
      if (i >= 0) a.delete(i, 1);
    });
  }

  // ---- attachments ----

  adicionarAnexo(id: string, anexo: Anexo): void {
    this.doArray(id, "anexos", (a) => {
      const m = new Y.Map<unknown>();
      m.set("id", anexo.id);
      m.set("nome", anexo.nome);
      m.set("tipo", anexo.tipo);
      m.set("em", anexo.em);
      m.set("autor", anexo.autor.toLowerCase());
      a.push([m]);
      if (anexo.tipo.startsWith("image/") && this.cartao(id)?.capa === null) mapa(this.cartoes.get(id))!.set("capa", anexo.id);
    });
  }

  removerAnexo(id: string, anexoId: string): void {
    this.doArray(id, "anexos", (a) => {
      const i = this.indiceDe(a, anexoId);
      if (i >= 0) a.delete(i, 1);
      const m = mapa(this.cartoes.get(id))!;
      if (m.get("capa") === anexoId) m.delete("capa");
    });
  }

  definirCapa(id: string, anexoId: string | null): void {
    this.doCartao(id, (m) => (anexoId ? m.set("capa", anexoId) : m.delete("capa")));
  }

  // ---- labels ----

  criarEtiqueta(nome: string, cor: Cor): string {
    const id = novoId();
    this.mudar(() => {
      const m = new Y.Map<unknown>();
      m.set("nome", nome.trim());
      m.set("cor", cor);
      m.set("ordem", this.listaDeEtiquetas().reduce((maior, e) => Math.max(maior, e.ordem), 0) + 1);
      this.etiquetas.set(id, m);
    });
    return id;
  }

  editarEtiqueta(id: string, mudanca: { nome?: string; cor?: Cor }): void {
    const m = mapa(this.etiquetas.get(id));
    if (!m) return;
    this.mudar(() => {
      if (mudanca.nome !== undefined) m.set("nome", mudanca.nome.trim());
      if (mudanca.cor !== undefined) m.set("cor", mudanca.cor);
    });
  }

  apagarEtiqueta(id: string): void {
    this.mudar(() => {
      this.etiquetas.delete(id);
      this.cartoes.forEach((v) => {
        const e = mapa(mapa(v)?.get("etiquetas"));
        if (e?.has(id)) e.delete(id);
      });
    });
  }

  // ---- lanes edited as a whole ----

  /**
   * Applies an edited lanes list: columns and cards missing from it are deleted, titles and done
   * flags written, new ones created, and only the columns and cards that must move get a new
   * order number (moved cards always do). Answers the attachment ids of the deleted cards.
   */
  aplicarRaias(novas: RaiaEditada[]): string[] {
    return this.mudar(() => {
      const apagados: string[] = [];
      const ficamColunas = new Set(novas.flatMap((r) => (r.id ? [r.id] : [])));
      const ficamCartoes = new Set(novas.flatMap((r) => r.cartoes.flatMap((c) => (c.id ? [c.id] : []))));
      // Cards left out of the list go (those of a deleted column too, unless moved elsewhere).
      for (const id of [...this.cartoes.keys()]) {
        if (ficamCartoes.has(id)) continue;
        apagados.push(...(this.cartao(id)?.anexos.map((a) => a.id) ?? []));
        this.cartoes.delete(id);
      }
      for (const id of [...this.colunas.keys()]) if (!ficamColunas.has(id)) this.colunas.delete(id);

      // Columns.
      const colunas: ItemEmOrdem[] = [];
      const ids: string[] = [];
      for (const r of novas) {
        let m = r.id ? mapa(this.colunas.get(r.id)) : null;
        if (!m) {
          m = new Y.Map<unknown>();
          m.set("titulo", r.titulo);
          const id = r.id ?? novoId();
          this.colunas.set(id, m);
          colunas.push({ id, ordem: null });
          ids.push(id);
          continue;
        }
        if (txt(m.get("titulo")) !== r.titulo) m.set("titulo", r.titulo);
        colunas.push({ id: r.id!, ordem: num(m.get("ordem")) });
        ids.push(r.id!);
      }
      for (const [id, ordem] of novasOrdens(colunas)) mapa(this.colunas.get(id))!.set("ordem", ordem);

      // Cards, column by column.
      novas.forEach((r, i) => {
        const coluna = ids[i];
        const itens: ItemEmOrdem[] = [];
        for (const c of r.cartoes) {
          const m = c.id ? mapa(this.cartoes.get(c.id)) : null;
          if (!m) {
            const id = this.novoCartao(coluna, 0, c.texto, c.feito);
            itens.push({ id, ordem: null });
            continue;
          }
          if (txt(m.get("texto")) !== c.texto) m.set("texto", c.texto);
          if ((m.get("feito") === true) !== c.feito) m.set("feito", c.feito);
          const moveu = txt(m.get("coluna")) !== coluna;
          if (moveu) m.set("coluna", coluna);
          itens.push({ id: c.id!, ordem: moveu ? null : num(m.get("ordem")) });
        }
        for (const [id, ordem] of novasOrdens(itens)) mapa(this.cartoes.get(id))!.set("ordem", ordem);
      });
      return apagados;
    });
  }

  /** The current lanes as an editable list. */
  raiasEditaveis(): RaiaEditada[] {
    return this.raias().map((r) => ({ id: r.id, titulo: r.titulo, cartoes: r.cartoes.map((c) => ({ ...c })) }));
  }

  /**
   * Moves a card to a place (an index among the column's cards, the card itself left out): the
   * card alone takes a new order number, between its new neighbours.
   */
  moverCartao(cartaoId: string, coluna: string, indice: number): void {
    const movido = mapa(this.cartoes.get(cartaoId));
    if (!movido || !mapa(this.colunas.get(coluna))) return;
    const outros: Array<{ id: string; ordem: number }> = [];
    this.cartoes.forEach((v, id) => {
      const m = mapa(v);
      if (m && id !== cartaoId && txt(m.get("coluna")) === coluna) outros.push({ id, ordem: num(m.get("ordem")) });
    });
    outros.sort(porOrdem);
    const itens: ItemEmOrdem[] = outros.map((c) => ({ id: c.id, ordem: c.ordem }));
    itens.splice(Math.max(0, Math.min(indice, itens.length)), 0, { id: cartaoId, ordem: null });
    this.mudar(() => {
      if (txt(movido.get("coluna")) !== coluna) movido.set("coluna", coluna);
      for (const [id, ordem] of novasOrdens(itens)) mapa(this.cartoes.get(id))!.set("ordem", ordem);
    });
  }

  /** Moves a column to an index. */
  moverColuna(colunaId: string, indice: number): void {
    const raias = this.raiasEditaveis();
    const i = raias.findIndex((r) => r.id === colunaId);
    if (i < 0) return;
    const [coluna] = raias.splice(i, 1);
    raias.splice(Math.max(0, Math.min(indice, raias.length)), 0, coluna);
    this.aplicarRaias(raias);
  }

  renomearColuna(colunaId: string, titulo: string): void {
    const m = mapa(this.colunas.get(colunaId));
    if (m && txt(m.get("titulo")) !== titulo) this.mudar(() => m.set("titulo", titulo));
  }

  adicionarColuna(titulo: string): string {
    const raias = this.raiasEditaveis();
    const id = novoId();
    raias.push({ id, titulo, cartoes: [] });
    this.aplicarRaias(raias);
    return id;
  }

  /** Deletes a column with its cards; the attachment ids of those cards. */
  apagarColuna(colunaId: string): string[] {
    return this.aplicarRaias(this.raiasEditaveis().filter((r) => r.id !== colunaId));
  }
}
