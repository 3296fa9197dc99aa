// The kanban document: six Yjs maps (columns, cards, labels, properties, views, meta) on a
// board's own document, or inside a shared note under "kanban:" + id + ":". Every value is read
// defensively (a missing number is 0, a missing text empty) and every change is one transaction.
import * as Y from "yjs";
import { newOrders, type OrderedItem } from "./order";

export const MAP_NAMES = ["colunas", "cartoes", "etiquetas", "propriedades", "visoes", "meta"] as const;
export type MapName = (typeof MAP_NAMES)[number];

/** The origin of the numbering repair's transaction. */
export const NUMBERING = "numeracao";

export const COLORS = ["verde", "amarelo", "laranja", "vermelho", "roxo", "azul", "rosa", "cinza"] as const;
export type Color = (typeof COLORS)[number];

/** Each label colour's light-theme and dark-theme value. */
export const SHADES: Record<Color, { light: string; dark: string }> = {
  "vermelho": { light: "#dc2626", dark: "#f87171" },
  "laranja": { light: "#ea580c", dark: "#fb923c" },
  "amarelo": { light: "#ca8a04", dark: "#facc15" },
  "verde": { light: "#16a34a", dark: "#4ade80" },
  "azul": { light: "#2563eb", dark: "#60a5fa" },
  "roxo": { light: "#9333ea", dark: "#c084fc" },
  "rosa": { light: "#db2777", dark: "#f472b6" },
  "cinza": { light: "#6b7280", dark: "#9ca3af" },
};

/** The colour of the i-th column. */
const COLUMN_COLORS: Color[] = ["roxo", "amarelo", "verde", "azul", "rosa", "laranja"];
export const columnColor = (i: number): Color => COLUMN_COLORS[i % COLUMN_COLORS.length];

export const readColor = (v: unknown): Color => ((COLORS as readonly unknown[]).includes(v) ? (v as Color) : "cinza");

/** An id made of 8 to 64 letters or digits: the id of a kanban inside a note. */
export const isKanbanId = (id: string) => /^[A-Za-z0-9]{8,64}$/.test(id);

// ---- defensive reading ----

type YMap = Y.Map<unknown>;
export const num = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);
export const txt = (v: unknown): string => (typeof v === "string" ? v : "");
const asMap = (v: unknown): YMap | null => (v instanceof Y.Map ? (v as YMap) : null);
/** A field of a stored entry: a map, or a plain object as older documents hold it. */
export const storedField = (v: unknown, key: string): unknown => (asMap(v) ? asMap(v)!.get(key) : (v as Record<string, unknown> | null)?.[key]);
const asArray = (v: unknown): Y.Array<unknown> | null => (v instanceof Y.Array ? v : null);
const trueKeys = (v: unknown): string[] => {
  const m = asMap(v);
  return m ? [...m.entries()].filter(([, x]) => x === true).map(([k]) => k) : [];
};
const byOrder = <T extends { id: string; order: number }>(a: T, b: T) => a.order - b.order || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);

export function newId(): string {
  return globalThis.crypto.randomUUID();
}

// ---- what is read ----

export interface LaneCard {
  id: string;
  title: string;
  done: boolean;
}

export interface Lane {
  id: string;
  title: string;
  color: Color;
  cards: LaneCard[];
}

export interface Label {
  id: string;
  name: string;
  color: Color;
  order: number;
}

export interface ChecklistItem {
  id: string;
  text: string;
  done: boolean;
}

export interface Person {
  email: string;
  name: string;
}

export interface CardComment {
  id: string;
  author: string;
  name: string;
  text: string;
  at: number;
  editedAt: number | null;
  mentions: Person[];
}

export interface Attachment {
  id: string;
  name: string;
  type: string;
  at: number;
  author: string;
}

export interface Card {
  id: string;
  title: string;
  done: boolean;
  column: string;
  order: number;
  number: number;
  labels: string[];
  assignees: string[];
  due: string | null;
  description: string;
  hasDescription: boolean;
  checklist: ChecklistItem[];
  comments: CardComment[];
  attachments: Attachment[];
  cover: string | null;
}

/** One column as an edited lanes list gives it: an id when it exists already. */
export interface EditedLane {
  id?: string;
  title: string;
  cards: Array<{ id?: string; title: string; done: boolean }>;
}

export class Kanban {
  readonly columns: Y.Map<unknown>;
  readonly cards: Y.Map<unknown>;
  readonly labels: Y.Map<unknown>;
  readonly properties: Y.Map<unknown>;
  readonly views: Y.Map<unknown>;
  readonly meta: Y.Map<unknown>;

  /** `prefix`: "" on a board's own document, "kanban:" + id + ":" inside a shared note. */
  constructor(
    readonly doc: Y.Doc,
    readonly prefix = "",
  ) {
    this.columns = doc.getMap(`${prefix}colunas`);
    this.cards = doc.getMap(`${prefix}cartoes`);
    this.labels = doc.getMap(`${prefix}etiquetas`);
    this.properties = doc.getMap(`${prefix}propriedades`);
    this.views = doc.getMap(`${prefix}visoes`);
    this.meta = doc.getMap(`${prefix}meta`);
  }

  /** One transaction (the origin marks changes made by the program itself). */
  transact<T>(run: () => T, origin?: unknown): T {
    let out!: T;
    this.doc.transact(() => {
      out = run();
    }, origin);
    return out;
  }

  /** Follows every change of the six maps, deep; answers the function that stops. */
  observe(onChange: (transaction: Y.Transaction) => void): () => void {
    const maps = [this.columns, this.cards, this.labels, this.properties, this.views, this.meta];
    const f = (_e: unknown, t: Y.Transaction) => onChange(t);
    for (const m of maps) m.observeDeep(f);
    return () => {
      for (const m of maps) m.unobserveDeep(f);
    };
  }

  // ---- reading ----

  private orderedColumns(): Array<{ id: string; title: string; order: number }> {
    const out: Array<{ id: string; title: string; order: number }> = [];
    this.columns.forEach((v, id) => {
      const m = asMap(v);
      if (m) out.push({ id, title: txt(m.get("titulo")), order: num(m.get("ordem")) });
    });
    return out.sort(byOrder);
  }

  /** The column ids in order (without reading the cards). */
  columnIds(): string[] {
    return this.orderedColumns().map((c) => c.id);
  }

  /** Columns in order, each with its cards in order. */
  lanes(): Lane[] {
    const columns = this.orderedColumns();
    const byColumn = new Map<string, Array<LaneCard & { order: number }>>(columns.map((c) => [c.id, []]));
    this.cards.forEach((v, id) => {
      const m = asMap(v);
      if (!m) return;
      byColumn.get(txt(m.get("coluna")))?.push({ id, title: txt(m.get("texto")), done: m.get("feito") === true, order: num(m.get("ordem")) });
    });
    return columns.map((c, i) => ({
      id: c.id,
      title: c.title,
      color: columnColor(i),
      cards: byColumn
        .get(c.id)!
        .sort(byOrder)
        .map(({ id, title, done }) => ({ id, title, done })),
    }));
  }

  card(id: string): Card | null {
    const m = asMap(this.cards.get(id));
    if (!m) return null;
    const description = m.get("descricao") instanceof Y.Text ? (m.get("descricao") as Y.Text).toString() : "";
    const items = (key: string) => asArray(m.get(key))?.toArray().map(asMap).filter((x): x is YMap => x !== null) ?? [];
    const attachments = items("anexos").map((a) => ({
      id: txt(a.get("id")),
      name: txt(a.get("nome")),
      type: txt(a.get("tipo")),
      at: num(a.get("em")),
      author: txt(a.get("autor")),
    }));
    const cover = txt(m.get("capa"));
    const comments = items("comentarios")
      .map((c) => {
        const mentions = Array.isArray(c.get("mencoes")) ? (c.get("mencoes") as unknown[]) : [];
        return {
          id: txt(c.get("id")),
          author: txt(c.get("autor")),
          name: txt(c.get("nome")),
          text: txt(c.get("texto")),
          at: num(c.get("em")),
          editedAt: typeof c.get("editadoEm") === "number" ? num(c.get("editadoEm")) : null,
          mentions: mentions.flatMap((x) => {
            const p = x as { email?: unknown; "nome"?: unknown } | null;
            return p && typeof p.email === "string" ? [{ email: p.email, name: txt(p["nome"]) }] : [];
          }),
        };
      })
      .sort((a, b) => a.at - b.at || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
    const due = txt(m.get("prazo"));
    return {
      id,
      title: txt(m.get("texto")),
      done: m.get("feito") === true,
      column: txt(m.get("coluna")),
      order: num(m.get("ordem")),
      number: num(m.get("numero")),
      labels: trueKeys(m.get("etiquetas")),
      assignees: trueKeys(m.get("responsaveis")),
      due: due || null,
      description,
      hasDescription: description.trim() !== "",
      checklist: items("checklist").map((i) => ({ id: txt(i.get("id")), text: txt(i.get("texto")), done: i.get("feito") === true })),
      comments,
      attachments,
      cover: cover && attachments.some((a) => a.id === cover) ? cover : null,
    };
  }

  /** Every card (shown or not). */
  allCards(): Card[] {
    const out: Card[] = [];
    for (const id of this.cards.keys()) {
      const c = this.card(id);
      if (c) out.push(c);
    }
    return out;
  }

  /** Every e-mail responsible for some card, sorted. */
  usedAssignees(): string[] {
    const all = new Set<string>();
    this.cards.forEach((v) => {
      asMap(asMap(v)?.get("responsaveis"))?.forEach((x, email) => {
        if (x === true) all.add(email);
      });
    });
    return [...all].sort();
  }

  labelList(): Label[] {
    const out: Label[] = [];
    this.labels.forEach((v, id) => {
      const m = asMap(v);
      if (m) out.push({ id, name: txt(m.get("nome")), color: readColor(m.get("cor")), order: num(m.get("ordem")) });
    });
    return out.sort(byOrder);
  }

  // ---- columns ----

  createColumns(titles: string[]): string[] {
    return this.transact(() =>
      titles.map((title, i) => {
        const id = newId();
        const m = new Y.Map<unknown>();
        m.set("titulo", title);
        m.set("ordem", i + 1);
        this.columns.set(id, m);
        return id;
      }),
    );
  }

  // ---- card numbers ----

  private highestNumber(): number {
    let highest = 0;
    this.cards.forEach((v) => {
      const n = num(asMap(v)?.get("numero"));
      if (n > highest) highest = n;
    });
    return highest;
  }

  /** The next card number (recorded in "ultimoNumero"); inside a transaction. */
  private nextNumber(): number {
    const n = Math.max(num(this.meta.get("ultimoNumero")), this.highestNumber()) + 1;
    this.meta.set("ultimoNumero", n);
    return n;
  }

  /**
   * Gives a number to every card without a valid one or with a number seen before (cards taken
   * in id order), in display order, after the current maximum. Whether anything changed.
   */
  repairNumbers(): boolean {
    // The common case first: every number valid and seen once, with no sorting.
    const numbers = new Set<number>();
    let allValid = true;
    for (const v of this.cards.values()) {
      const m = asMap(v);
      if (!m) continue;
      const n = m.get("numero");
      if (typeof n !== "number" || !Number.isSafeInteger(n) || n <= 0 || numbers.has(n)) {
        allValid = false;
        break;
      }
      numbers.add(n);
    }
    if (allValid) return false;
    const ids = [...this.cards.keys()].sort();
    const seen = new Set<number>();
    const marked = new Set<string>();
    let highest = 0;
    for (const id of ids) {
      const n = asMap(this.cards.get(id))?.get("numero");
      if (typeof n === "number" && Number.isSafeInteger(n) && n > 0 && !seen.has(n)) {
        seen.add(n);
        if (n > highest) highest = n;
      } else if (asMap(this.cards.get(id))) marked.add(id);
    }
    if (marked.size === 0) return false;
    const position = new Map<string, number>();
    let k = 0;
    for (const lane of this.lanes()) for (const c of lane.cards) position.set(c.id, k++);
    const inOrder = [...marked].sort((a, b) => {
      const pa = position.get(a) ?? Infinity;
      const pb = position.get(b) ?? Infinity;
      return pa - pb || (a < b ? -1 : a > b ? 1 : 0);
    });
    this.transact(() => {
      let n = highest;
      for (const id of inOrder) asMap(this.cards.get(id))!.set("numero", ++n);
      this.meta.set("ultimoNumero", n);
    }, NUMBERING);
    return true;
  }

  // ---- cards ----

  private newCard(column: string, order: number, title: string, done = false): string {
    const id = newId();
    const m = new Y.Map<unknown>();
    m.set("texto", title);
    m.set("feito", done);
    m.set("coluna", column);
    m.set("ordem", order);
    m.set("numero", this.nextNumber());
    m.set("etiquetas", new Y.Map());
    m.set("responsaveis", new Y.Map());
    m.set("checklist", new Y.Array());
    m.set("comentarios", new Y.Array());
    m.set("anexos", new Y.Array());
    m.set("descricao", new Y.Text());
    this.cards.set(id, m);
    return id;
  }

  addCard(column: string, title: string): string {
    return this.transact(() => {
      let highest = 0;
      this.cards.forEach((v) => {
        const m = asMap(v);
        if (m && txt(m.get("coluna")) === column) highest = Math.max(highest, num(m.get("ordem")));
      });
      return this.newCard(column, highest + 1, title);
    });
  }

  private onCard(id: string, change: (m: YMap) => void): void {
    const m = asMap(this.cards.get(id));
    if (m) this.transact(() => change(m));
  }

  setTitle(id: string, title: string): void {
    this.onCard(id, (m) => m.set("texto", title));
  }

  toggleDone(id: string): void {
    this.onCard(id, (m) => m.set("feito", m.get("feito") !== true));
  }

  /** Deletes a card; answers the ids of its attachments (their files are to be deleted). */
  deleteCard(id: string): string[] {
    const attachments = this.card(id)?.attachments.map((a) => a.id) ?? [];
    this.transact(() => this.cards.delete(id));
    return attachments;
  }

  setDue(id: string, due: string | null): void {
    this.onCard(id, (m) => (due ? m.set("prazo", due) : m.delete("prazo")));
  }

  private toggleKey(id: string, field: string, key: string): void {
    this.onCard(id, (m) => {
      let keys = asMap(m.get(field));
      if (!keys) {
        keys = new Y.Map();
        m.set(field, keys);
      }
      if (keys.get(key) === true) keys.delete(key);
      else keys.set(key, true);
    });
  }

  toggleLabel(id: string, label: string): void {
    this.toggleKey(id, "etiquetas", label);
  }

  toggleAssignee(id: string, email: string): void {
    this.toggleKey(id, "responsaveis", email.toLowerCase());
  }

  /** The card's description, created on first use. */
  description(id: string): Y.Text | null {
    const m = asMap(this.cards.get(id));
    if (!m) return null;
    const current = m.get("descricao");
    if (current instanceof Y.Text) return current;
    const created = new Y.Text();
    this.transact(() => m.set("descricao", created));
    return created;
  }

  // ---- checklist ----

  private onArray(id: string, field: string, change: (a: Y.Array<unknown>) => void): void {
    this.onCard(id, (m) => {
      let a = asArray(m.get(field));
      if (!a) {
        a = new Y.Array();
        m.set(field, a);
      }
      change(a);
    });
  }

  private indexIn(a: Y.Array<unknown>, itemId: string): number {
    return a.toArray().findIndex((x) => txt(asMap(x)?.get("id")) === itemId);
  }

  addItem(id: string, text: string): string | null {
    const trimmed = text.trim();
    if (!trimmed) return null;
    const itemId = newId();
    this.onArray(id, "checklist", (a) => {
      const m = new Y.Map<unknown>();
      m.set("id", itemId);
      m.set("texto", trimmed);
      m.set("feito", false);
      a.push([m]);
    });
    return itemId;
  }

  toggleItem(id: string, itemId: string): void {
    this.onArray(id, "checklist", (a) => {
      const m = asMap(a.get(this.indexIn(a, itemId)));
      m?.set("feito", m.get("feito") !== true);
    });
  }

  editItem(id: string, itemId: string, text: string): void {
    const trimmed = text.trim();
    if (!trimmed) return;
    this.onArray(id, "checklist", (a) => asMap(a.get(this.indexIn(a, itemId)))?.set("texto", trimmed));
  }

  removeItem(id: string, itemId: string): void {
    this.onArray(id, "checklist", (a) => {
      const i = this.indexIn(a, itemId);
      if (i >= 0) a.delete(i, 1);
    });
  }

  // ---- comments ----

  /** Adds a comment; null when the text is blank or there is no author. */
  addComment(id: string, c: { author: string; name: string; text: string; mentions: Person[]; at: number }): string | null {
    const text = c.text.trim();
    if (!text || !c.author) return null;
    const commentId = newId();
    this.onArray(id, "comentarios", (a) => {
      const m = new Y.Map<unknown>();
      m.set("id", commentId);
      m.set("autor", c.author.toLowerCase());
      m.set("nome", c.name);
      m.set("texto", text);
      m.set("em", c.at);
      if (c.mentions.length > 0) m.set("mencoes", c.mentions.map((p) => ({ email: p.email, "nome": p.name })));
      a.push([m]);
    });
    return commentId;
  }

  /** Edits a comment when its text or mentions change; the e-mails mentioned now and not before. */
  editComment(id: string, commentId: string, text: string, mentions: Person[], at: number): string[] {
    const trimmed = text.trim();
    const before = this.card(id)?.comments.find((c) => c.id === commentId);
    if (!trimmed || !before) return [];
    const emails = (l: Person[]) => l.map((p) => p.email.toLowerCase());
    const unchanged = before.text === trimmed && emails(before.mentions).join("\n") === emails(mentions).join("\n");
    if (unchanged) return [];
    this.onArray(id, "comentarios", (a) => {
      const m = asMap(a.get(this.indexIn(a, commentId)));
      if (!m) return;
      m.set("texto", trimmed);
      m.set("editadoEm", at);
      if (mentions.length > 0) m.set("mencoes", mentions.map((p) => ({ email: p.email, "nome": p.name })));
      else m.delete("mencoes");
    });
    const had = new Set(emails(before.mentions));
    return emails(mentions).filter((e) => !had.has(e));
  }

  removeComment(id: string, commentId: string): void {
    this.onArray(id, "comentarios", (a) => {
      const i = this.indexIn(a, commentId);
      if (i >= 0) a.delete(i, 1);
    });
  }

  // ---- attachments ----

  addAttachment(id: string, attachment: Attachment): void {
    this.onArray(id, "anexos", (a) => {
      const m = new Y.Map<unknown>();
      m.set("id", attachment.id);
      m.set("nome", attachment.name);
      m.set("tipo", attachment.type);
      m.set("em", attachment.at);
      m.set("autor", attachment.author.toLowerCase());
      a.push([m]);
      if (attachment.type.startsWith("image/") && this.card(id)?.cover === null) asMap(this.cards.get(id))!.set("capa", attachment.id);
    });
  }

  removeAttachment(id: string, attachmentId: string): void {
    this.onArray(id, "anexos", (a) => {
      const i = this.indexIn(a, attachmentId);
      if (i >= 0) a.delete(i, 1);
      const m = asMap(this.cards.get(id))!;
      if (m.get("capa") === attachmentId) m.delete("capa");
    });
  }

  setCover(id: string, attachmentId: string | null): void {
    this.onCard(id, (m) => (attachmentId ? m.set("capa", attachmentId) : m.delete("capa")));
  }

  // ---- labels ----

  createLabel(name: string, color: Color): string {
    const id = newId();
    this.transact(() => {
      const m = new Y.Map<unknown>();
      m.set("nome", name.trim());
      m.set("cor", color);
      m.set("ordem", this.labelList().reduce((highest, e) => Math.max(highest, e.order), 0) + 1);
      this.labels.set(id, m);
    });
    return id;
  }

  editLabel(id: string, change: { name?: string; color?: Color }): void {
    const m = asMap(this.labels.get(id));
    if (!m) return;
    this.transact(() => {
      if (change.name !== undefined) m.set("nome", change.name.trim());
      if (change.color !== undefined) m.set("cor", change.color);
    });
  }

  deleteLabel(id: string): void {
    this.transact(() => {
      this.labels.delete(id);
      this.cards.forEach((v) => {
        const e = asMap(asMap(v)?.get("etiquetas"));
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
  applyLanes(edited: EditedLane[]): string[] {
    return this.transact(() => {
      const deleted: string[] = [];
      const keptColumns = new Set(edited.flatMap((r) => (r.id ? [r.id] : [])));
      const keptCards = new Set(edited.flatMap((r) => r.cards.flatMap((c) => (c.id ? [c.id] : []))));
      // Cards left out of the list go (those of a deleted column too, unless moved elsewhere).
      for (const id of [...this.cards.keys()]) {
        if (keptCards.has(id)) continue;
        deleted.push(...(this.card(id)?.attachments.map((a) => a.id) ?? []));
        this.cards.delete(id);
      }
      for (const id of [...this.columns.keys()]) if (!keptColumns.has(id)) this.columns.delete(id);

      // Columns.
      const columns: OrderedItem[] = [];
      const ids: string[] = [];
      for (const r of edited) {
        let m = r.id ? asMap(this.columns.get(r.id)) : null;
        if (!m) {
          m = new Y.Map<unknown>();
          m.set("titulo", r.title);
          const id = r.id ?? newId();
          this.columns.set(id, m);
          columns.push({ id, order: null });
          ids.push(id);
          continue;
        }
        if (txt(m.get("titulo")) !== r.title) m.set("titulo", r.title);
        columns.push({ id: r.id!, order: num(m.get("ordem")) });
        ids.push(r.id!);
      }
      for (const [id, order] of newOrders(columns)) asMap(this.columns.get(id))!.set("ordem", order);

      // Cards, column by column.
      edited.forEach((r, i) => {
        const column = ids[i];
        const items: OrderedItem[] = [];
        for (const c of r.cards) {
          const m = c.id ? asMap(this.cards.get(c.id)) : null;
          if (!m) {
            const id = this.newCard(column, 0, c.title, c.done);
            items.push({ id, order: null });
            continue;
          }
          if (txt(m.get("texto")) !== c.title) m.set("texto", c.title);
          if ((m.get("feito") === true) !== c.done) m.set("feito", c.done);
          const moved = txt(m.get("coluna")) !== column;
          if (moved) m.set("coluna", column);
          items.push({ id: c.id!, order: moved ? null : num(m.get("ordem")) });
        }
        for (const [id, order] of newOrders(items)) asMap(this.cards.get(id))!.set("ordem", order);
      });
      return deleted;
    });
  }

  /** The current lanes as an editable list. */
  editableLanes(): EditedLane[] {
    return this.lanes().map((r) => ({ id: r.id, title: r.title, cards: r.cards.map((c) => ({ ...c })) }));
  }

  /**
   * Moves a card to a place (an index among the column's cards, the card itself left out): the
   * card alone takes a new order number, between its new neighbours.
   */
  moveCard(cardId: string, column: string, index: number): void {
    const moving = asMap(this.cards.get(cardId));
    if (!moving || !asMap(this.columns.get(column))) return;
    const others: Array<{ id: string; order: number }> = [];
    this.cards.forEach((v, id) => {
      const m = asMap(v);
      if (m && id !== cardId && txt(m.get("coluna")) === column) others.push({ id, order: num(m.get("ordem")) });
    });
    others.sort(byOrder);
    const items: OrderedItem[] = others.map((c) => ({ id: c.id, order: c.order }));
    items.splice(Math.max(0, Math.min(index, items.length)), 0, { id: cardId, order: null });
    this.transact(() => {
      if (txt(moving.get("coluna")) !== column) moving.set("coluna", column);
      for (const [id, order] of newOrders(items)) asMap(this.cards.get(id))!.set("ordem", order);
    });
  }

  /** Moves a column to an index. */
  moveColumn(columnId: string, index: number): void {
    const lanes = this.editableLanes();
    const i = lanes.findIndex((r) => r.id === columnId);
    if (i < 0) return;
    const [column] = lanes.splice(i, 1);
    lanes.splice(Math.max(0, Math.min(index, lanes.length)), 0, column);
    this.applyLanes(lanes);
  }

  renameColumn(columnId: string, title: string): void {
    const m = asMap(this.columns.get(columnId));
    if (m && txt(m.get("titulo")) !== title) this.transact(() => m.set("titulo", title));
  }

  addColumn(title: string): string {
    const lanes = this.editableLanes();
    const id = newId();
    lanes.push({ id, title, cards: [] });
    this.applyLanes(lanes);
    return id;
  }

  /** Deletes a column with its cards; the attachment ids of those cards. */
  deleteColumn(columnId: string): string[] {
    return this.applyLanes(this.editableLanes().filter((r) => r.id !== columnId));
  }
}
