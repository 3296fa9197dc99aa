// What filtering, view conditions, sorting and grouping read of each card, kept between
// keystrokes: the card as read, its normalised search text, its raw values and sort keys by
// field, and the property definitions. A transaction drops only the cards it touched (before any
// observer of the document runs, so a view redrawn from an observer never reads an old entry); a
// change of the properties, labels or columns drops every card, and so does a change of titles
// or of which cards exist while some property relates cards (relations show other cards' titles).
import * as Y from "yjs";
import type { Cartao, Kanban } from "./document";
import { lerPropriedades, type Propriedade } from "./properties";

interface Entrada {
  cartao?: Cartao | null;
  /** The search text, normalised, and the prefix it was made with. */
  busca?: { prefixo: string; texto: string };
  brutos?: Map<string, string[]>;
  chaves?: Map<string, number | string | null>;
}

type Tipo = Y.AbstractType<unknown>;

export class IndiceDoKanban {
  private entradas = new Map<string, Entrada>();
  private propriedades: Propriedade[] | null = null;
  private colunas: string[] | null = null;
  private ordens = new Map<string, Map<string, number>>();

  constructor(private readonly kanban: Kanban) {
    kanban.doc.on("beforeObserverCalls", (t: Y.Transaction) => this.esquecer(t));
  }

  /** The card as read (null once it no longer exists). */
  cartao(id: string): Cartao | null {
    const e = this.entrada(id);
    if (e.cartao === undefined) e.cartao = this.kanban.cartao(id);
    return e.cartao;
  }

  /** The text the quick filter searches in, normalised, made by `fazer` when missing. */
  busca(id: string, prefixo: string, fazer: () => string): string {
    const e = this.entrada(id);
    if (e.busca?.prefixo !== prefixo) e.busca = { prefixo, texto: fazer() };
    return e.busca.texto;
  }

  /** A field's raw values on a card, made by `fazer` when missing. */
  brutos(id: string, campo: string, fazer: () => string[]): string[] {
    const e = this.entrada(id);
    e.brutos ??= new Map();
    let v = e.brutos.get(campo);
    if (v === undefined) e.brutos.set(campo, (v = fazer()));
    return v;
  }

  /** A card's sort key on a field, made by `fazer` when missing. */
  chave(id: string, campo: string, fazer: () => number | string | null): number | string | null {
    const e = this.entrada(id);
    e.chaves ??= new Map();
    let v = e.chaves.get(campo);
    if (v === undefined) e.chaves.set(campo, (v = fazer()));
    return v;
  }

  /** The text keys of a field over every card, ranked in locale order, made by `fazer` when missing. */
  ordemDosTextos(campo: string, fazer: () => Map<string, number>): Map<string, number> {
    let o = this.ordens.get(campo);
    if (!o) this.ordens.set(campo, (o = fazer()));
    return o;
  }

  /** The property definitions in order. */
  props(): Propriedade[] {
    return (this.propriedades ??= lerPropriedades(this.kanban));
  }

  /** The column ids in order. */
  idsDasColunas(): string[] {
    return (this.colunas ??= this.kanban.idsDasColunas());
  }

  private entrada(id: string): Entrada {
    let e = this.entradas.get(id);
    if (!e) this.entradas.set(id, (e = {}));
    return e;
  }

  private tudo(): void {
    this.entradas.clear();
    this.ordens.clear();
    this.propriedades = null;
    this.colunas = null;
  }

  private esquecer(t: Y.Transaction): void {
    const k = this.kanban;
    const relaciona = () => this.props().some((p) => p.tipo === "relacao");
    for (const [tipo, chaves] of t.changed) {
      // Walk up to the kanban's map the change is in, remembering the card it went through.
      let atual = tipo as Tipo;
      let cartao: string | null = null;
      while (atual._item) {
        const pai = atual._item.parent as Tipo;
        if (pai === k.cartoes) cartao = atual._item.parentSub;
        atual = pai;
      }
      if (atual === k.propriedades || atual === k.etiquetas || atual === k.colunas) return this.tudo();
      if (atual !== k.cartoes) continue;
      this.ordens.clear();
      if ((tipo as Tipo) === k.cartoes) {
        // Cards added, removed or replaced.
        if (relaciona()) return this.tudo();
        for (const id of chaves) if (id !== null) this.entradas.delete(id);
      } else if (cartao !== null) {
        if (tipo._item?.parent === k.cartoes && chaves.has("texto") && relaciona()) return this.tudo();
        this.entradas.delete(cartao);
      }
    }
  }
}

const indices = new WeakMap<Y.Map<unknown>, IndiceDoKanban>();

/** The one cache of a kanban (kanban objects over the same maps share it). */
export function indiceDe(kanban: Kanban): IndiceDoKanban {
  let i = indices.get(kanban.cartoes);
  if (!i) indices.set(kanban.cartoes, (i = new IndiceDoKanban(kanban)));
  return i;
}
