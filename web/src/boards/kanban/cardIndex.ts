// What filtering, view conditions, sorting and grouping read of each card, kept between
// keystrokes: the card as read, its normalised search text, its raw values and sort keys by
// field, and the property definitions. A transaction drops only the cards it touched (before any
// observer of the document runs, so a view redrawn from an observer never reads an old entry); a
// change of the properties, labels or columns drops every card, and so does a change of titles
// or of which cards exist while some property relates cards (relations show other cards' titles).
import * as Y from "yjs";
import type { Card, Kanban } from "./document";
import { readProperties, type Property } from "./properties";

interface Entry {
  card?: Card | null;
  /** The search text, normalised, and the prefix it was made with. */
  search?: { prefix: string; text: string };
  raw?: Map<string, string[]>;
  sortKeys?: Map<string, number | string | null>;
}

type YType = Y.AbstractType<unknown>;

export class CardIndex {
  private entries = new Map<string, Entry>();
  private properties: Property[] | null = null;
  private columns: string[] | null = null;
  private ranks = new Map<string, Map<string, number>>();

  constructor(private readonly kanban: Kanban) {
    kanban.doc.on("beforeObserverCalls", (t: Y.Transaction) => this.forget(t));
  }

  /** The card as read (null once it no longer exists). */
  card(id: string): Card | null {
    const e = this.entry(id);
    if (e.card === undefined) e.card = this.kanban.card(id);
    return e.card;
  }

  /** The text the quick filter searches in, normalised, made by `make` when missing. */
  search(id: string, prefix: string, make: () => string): string {
    const e = this.entry(id);
    if (e.search?.prefix !== prefix) e.search = { prefix, text: make() };
    return e.search.text;
  }

  /** A field's raw values on a card, made by `make` when missing. */
  raw(id: string, field: string, make: () => string[]): string[] {
    const e = this.entry(id);
    e.raw ??= new Map();
    let v = e.raw.get(field);
    if (v === undefined) e.raw.set(field, (v = make()));
    return v;
  }

  /** A card's sort key on a field, made by `make` when missing. */
  sortKey(id: string, field: string, make: () => number | string | null): number | string | null {
    const e = this.entry(id);
    e.sortKeys ??= new Map();
    let v = e.sortKeys.get(field);
    if (v === undefined) e.sortKeys.set(field, (v = make()));
    return v;
  }

  /** The text keys of a field over every card, ranked in locale order, made by `make` when missing. */
  textRanks(field: string, make: () => Map<string, number>): Map<string, number> {
    let o = this.ranks.get(field);
    if (!o) this.ranks.set(field, (o = make()));
    return o;
  }

  /** The property definitions in order. */
  props(): Property[] {
    return (this.properties ??= readProperties(this.kanban));
  }

  /** The column ids in order. */
  columnIds(): string[] {
    return (this.columns ??= this.kanban.columnIds());
  }

  private entry(id: string): Entry {
    let e = this.entries.get(id);
    if (!e) this.entries.set(id, (e = {}));
    return e;
  }

  private dropAll(): void {
    this.entries.clear();
    this.ranks.clear();
    this.properties = null;
    this.columns = null;
  }

  private forget(t: Y.Transaction): void {
    const k = this.kanban;
    const relates = () => this.props().some((p) => p.type === "relacao");
    for (const [type, keys] of t.changed) {
      // Walk up to the kanban's map the change is in, remembering the card it went through.
      let current = type as YType;
      let cardId: string | null = null;
      while (current._item) {
        const parent = current._item.parent as YType;
        if (parent === k.cards) cardId = current._item.parentSub;
        current = parent;
      }
      if (current === k.properties || current === k.labels || current === k.columns) return this.dropAll();
      if (current !== k.cards) continue;
      this.ranks.clear();
      if ((type as YType) === k.cards) {
        // Cards added, removed or replaced.
        if (relates()) return this.dropAll();
        for (const id of keys) if (id !== null) this.entries.delete(id);
      } else if (cardId !== null) {
        if (type._item?.parent === k.cards && keys.has("texto") && relates()) return this.dropAll();
        this.entries.delete(cardId);
      }
    }
  }
}

const indexes = new WeakMap<Y.Map<unknown>, CardIndex>();

/** The one cache of a kanban (kanban objects over the same maps share it). */
export function cardIndexOf(kanban: Kanban): CardIndex {
  let i = indexes.get(kanban.cards);
  if (!i) indexes.set(kanban.cards, (i = new CardIndex(kanban)));
  return i;
}
