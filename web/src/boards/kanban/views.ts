// A kanban's saved views: their definitions, the fields cards are read by (built-in ones and
// the kanban's properties), the conditions that filter cards, sorting and grouping. Every date
// rule uses the local calendar date.
import * as Y from "yjs";
import { storedField, COLORS, readColor, newId, num, txt, type Card, type Color, type Kanban } from "./document";
import { localToday } from "./filter";
import { normalize } from "./normalize";
import { parseNumber, readProperties, cleanName, type Property } from "./properties";
import { cardIndexOf, type CardIndex } from "./cardIndex";

export const VIEW_TYPES = ["quadro", "tabela", "linhaDoTempo", "calendario", "grafico"] as const;
export type ViewType = (typeof VIEW_TYPES)[number];
export const DEFAULT_VIEW = "quadro";

export interface Condition {
  id: string;
  field: string;
  op: string;
  value: string;
  order: number;
}

export interface View {
  id: string;
  name: string;
  type: ViewType;
  order: number;
  conditions: Condition[];
  sortBy: string | null;
  desc: boolean;
  groupBy: string | null;
  columns: Array<{ field: string; order: number }>;
  dateField: string | null;
  chartBy: string | null;
  chart: "rosca" | "barras";
  scale: "semana" | "mes" | "trimestre";
}

type YMap = Y.Map<unknown>;
const asMap = (v: unknown): YMap | null => (v instanceof Y.Map ? (v as YMap) : null);

/** The key a kanban's remembered view is stored under on this machine. */
export const viewStorageKey = (kanbanKey: string) => `zel:kanban-visao:${kanbanKey}`;

export function readViews(kanban: Kanban): View[] {
  const out: View[] = [];
  kanban.views.forEach((v, id) => {
    const m = asMap(v);
    if (!m) return;
    const conditions: Condition[] = [];
    asMap(m.get("condicoes"))?.forEach((c, cid) =>
      conditions.push({ id: cid, field: txt(storedField(c, "campo")), op: txt(storedField(c, "op")), value: txt(storedField(c, "valor")), order: num(storedField(c, "ordem")) }),
    );
    const columns: Array<{ field: string; order: number }> = [];
    asMap(m.get("colunas"))?.forEach((o, field) => columns.push({ field, order: num(o) }));
    const type = txt(m.get("tipo"));
    const scale = txt(m.get("escala"));
    out.push({
      id,
      name: txt(m.get("nome")),
      type: (VIEW_TYPES as readonly string[]).includes(type) ? (type as ViewType) : "quadro",
      order: num(m.get("ordem")),
      conditions: conditions.sort((a, b) => a.order - b.order || (a.id < b.id ? -1 : 1)),
      sortBy: txt(m.get("ordenar")) || null,
      desc: m.get("desc") === true,
      groupBy: txt(m.get("agrupar")) || null,
      columns: columns.sort((a, b) => a.order - b.order),
      dateField: txt(m.get("data")) || null,
      chartBy: txt(m.get("por")) || null,
      chart: m.get("grafico") === "barras" ? "barras" : "rosca",
      scale: scale === "semana" || scale === "trimestre" ? scale : "mes",
    });
  });
  if (out.length === 0) return [implicitView()];
  return out.sort((a, b) => a.order - b.order || (a.id < b.id ? -1 : 1));
}

const implicitView = (): View => ({
  id: DEFAULT_VIEW, name: "", type: "quadro", order: 1, conditions: [], sortBy: null, desc: false, groupBy: null, columns: [], dateField: null, chartBy: null, chart: "rosca", scale: "mes",
});

/** The view's map, the implicit board view written first when the kanban has none. */
function viewMap(kanban: Kanban, id: string): YMap | null {
  if (kanban.views.size === 0 && id === DEFAULT_VIEW) {
    const m = new Y.Map<unknown>();
    m.set("nome", "");
    m.set("tipo", "quadro");
    m.set("ordem", 1);
    m.set("condicoes", new Y.Map());
    kanban.views.set(DEFAULT_VIEW, m);
  }
  return asMap(kanban.views.get(id));
}

function writeView(kanban: Kanban, id: string, change: (m: YMap) => void): void {
  kanban.transact(() => {
    const m = viewMap(kanban, id);
    if (m) change(m);
  });
}

const nextOrder = (kanban: Kanban) => Math.max(0, ...readViews(kanban).map((v) => v.order)) + 1;

function defaultColumns(props: Property[]): string[] {
  return ["status", "responsaveis", "etiquetas", "prazo", ...props.filter((p) => p.showOnCard).map((p) => p.id)];
}

function defaultDateField(props: Property[]): string {
  return props.find((p) => p.type === "periodo")?.id ?? props.find((p) => p.type === "data")?.id ?? "prazo";
}

/** Creates a view with its type's defaults; answers its id. */
export function createView(kanban: Kanban, name: string, type: ViewType): string {
  const id = newId();
  const props = readProperties(kanban);
  kanban.transact(() => {
    viewMap(kanban, DEFAULT_VIEW);
    const m = new Y.Map<unknown>();
    m.set("nome", cleanName(name));
    m.set("tipo", type);
    m.set("ordem", nextOrder(kanban));
    m.set("condicoes", new Y.Map());
    if (type === "tabela") {
      const columns = new Y.Map<unknown>();
      defaultColumns(props).forEach((c, i) => columns.set(c, i + 1));
      m.set("colunas", columns);
    }
    if (type === "linhaDoTempo" || type === "calendario") m.set("data", defaultDateField(props));
    if (type === "grafico") m.set("por", "status");
    kanban.views.set(id, m);
  });
  return id;
}

export function renameView(kanban: Kanban, id: string, name: string): void {
  const cleaned = cleanName(name);
  if (cleaned) writeView(kanban, id, (m) => m.set("nome", cleaned));
}

/** Copies a view, placed between it and the next one; answers the copy's id. */
export function duplicateView(kanban: Kanban, id: string, name: string): string | null {
  const views = readViews(kanban);
  const i = views.findIndex((v) => v.id === id);
  if (i < 0) return null;
  const source = views[i];
  const order = i + 1 < views.length ? (source.order + views[i + 1].order) / 2 : source.order + 1;
  const copyId = newId();
  kanban.transact(() => {
    viewMap(kanban, id);
    const m = new Y.Map<unknown>();
    m.set("nome", cleanName(name));
    m.set("tipo", source.type);
    m.set("ordem", order);
    const conditions = new Y.Map<unknown>();
    for (const c of source.conditions) conditions.set(newId(), conditionMap(c));
    m.set("condicoes", conditions);
    if (source.columns.length > 0) {
      const columns = new Y.Map<unknown>();
      for (const c of source.columns) columns.set(c.field, c.order);
      m.set("colunas", columns);
    }
    for (const [k, v] of [["ordenar", source.sortBy], ["agrupar", source.groupBy], ["data", source.dateField], ["por", source.chartBy]] as const) if (v) m.set(k, v);
    if (source.desc) m.set("desc", true);
    m.set("grafico", source.chart);
    m.set("escala", source.scale);
    kanban.views.set(copyId, m);
  });
  return copyId;
}

/** Deletes a view; refused (false) while fewer than two views exist. */
export function deleteView(kanban: Kanban, id: string): boolean {
  if (kanban.views.size < 2 || !kanban.views.has(id)) return false;
  kanban.transact(() => kanban.views.delete(id));
  return true;
}

/** Sets one of the view's settings; null removes it. */
export function setViewSetting(
  kanban: Kanban,
  id: string,
  key: "ordenar" | "desc" | "agrupar" | "data" | "por" | "grafico" | "escala",
  value: string | boolean | null,
): void {
  writeView(kanban, id, (m) => (value === null ? m.delete(key) : m.set(key, value)));
}

const conditionMap = (c: Omit<Condition, "id">) => {
  const m = new Y.Map<unknown>();
  m.set("campo", c.field);
  m.set("op", c.op);
  m.set("valor", c.value);
  m.set("ordem", c.order);
  return m;
};

const conditionsOf = (m: YMap) => {
  let c = asMap(m.get("condicoes"));
  if (!c) {
    c = new Y.Map();
    m.set("condicoes", c);
  }
  return c;
};

/** Adds a condition on a field with its type's first operator and an empty value. */
export function addCondition(kanban: Kanban, viewId: string, field: string): string {
  const id = newId();
  const op = operatorsFor(fieldType(field, readProperties(kanban)) ?? "texto")[0];
  const order = Math.max(0, ...(readViews(kanban).find((v) => v.id === viewId)?.conditions.map((c) => c.order) ?? [])) + 1;
  writeView(kanban, viewId, (m) => conditionsOf(m).set(id, conditionMap({ field, op, value: "", order })));
  return id;
}

export function editCondition(kanban: Kanban, viewId: string, conditionId: string, change: { field?: string; op?: string; value?: string }): void {
  writeView(kanban, viewId, (m) => {
    const c = asMap(conditionsOf(m).get(conditionId));
    if (!c) return;
    if (change.field !== undefined) {
      c.set("campo", change.field);
      c.set("op", operatorsFor(fieldType(change.field, readProperties(kanban)) ?? "texto")[0]);
      c.set("valor", "");
    }
    if (change.op !== undefined) {
      c.set("op", change.op);
      if (VALUELESS.has(change.op)) c.set("valor", "");
    }
    if (change.value !== undefined && !VALUELESS.has(txt(c.get("op")))) c.set("valor", change.value);
  });
}

export function removeCondition(kanban: Kanban, viewId: string, conditionId: string | "todas"): void {
  writeView(kanban, viewId, (m) => (conditionId === "todas" ? m.set("condicoes", new Y.Map()) : conditionsOf(m).delete(conditionId)));
}

/** Shows or hides a table column (a new one goes last). */
export function toggleColumn(kanban: Kanban, viewId: string, field: string): void {
  writeView(kanban, viewId, (m) => {
    let c = asMap(m.get("colunas"));
    if (!c) {
      c = new Y.Map();
      m.set("colunas", c);
    }
    if (c.has(field)) c.delete(field);
    else c.set(field, Math.max(0, ...[...c.values()].map(num)) + 1);
  });
}

/** Moves a table column one place, swapping its order with its neighbour's. */
export function moveTableColumn(kanban: Kanban, viewId: string, field: string, direction: -1 | 1): void {
  const columns = readViews(kanban).find((v) => v.id === viewId)?.columns ?? [];
  const i = columns.findIndex((c) => c.field === field);
  const j = i + direction;
  if (i < 0 || j < 0 || j >= columns.length) return;
  writeView(kanban, viewId, (m) => {
    const c = asMap(m.get("colunas"))!;
    const [a, b] = [columns[i], columns[j]];
    c.set(a.field, b.order === a.order ? a.order + direction : b.order);
    c.set(b.field, a.order);
  });
}

// ---- fields and values ----

export type FieldType = "titulo" | "status" | "pessoa" | "etiquetas" | "data" | "caixa" | "progresso" | Property["type"];

const BUILT_IN: ReadonlyMap<string, FieldType> = new Map<string, FieldType>([
  ["titulo", "titulo"], ["status", "status"], ["responsaveis", "pessoa"], ["etiquetas", "etiquetas"], ["prazo", "data"], ["feito", "caixa"], ["progresso", "progresso"],
]);

export function fieldType(field: string, props: Property[]): FieldType | null {
  return BUILT_IN.get(field) ?? props.find((p) => p.id === field)?.type ?? null;
}

const OPERATORS: Record<string, string[]> = {
  "status": ["e", "naoE"],
  "selecao": ["e", "naoE", "vazio", "preenchido"],
  list: ["contem", "naoContem", "vazio", "preenchido"],
  "numero": ["e", "maior", "menor", "vazio", "preenchido"],
  "data": ["antesDeHoje", "hoje", "semana", "vazio", "preenchido"],
  "caixa": ["marcado", "desmarcado"],
};
export const VALUELESS = new Set(["vazio", "preenchido", "antesDeHoje", "hoje", "semana", "marcado", "desmarcado"]);

export function operatorsFor(type: FieldType): string[] {
  if (type === "status" || type === "selecao" || type === "caixa") return OPERATORS[type];
  if (type === "numero" || type === "progresso") return OPERATORS["numero"];
  if (type === "data" || type === "periodo") return OPERATORS["data"];
  return OPERATORS.list;
}

/**
 * What conditions, sorting and grouping read: the kanban's fields and one card's raw values.
 * Values and keys come from the kanban's per-card cache, so making a reader is cheap.
 */
export class FieldReader {
  readonly props: Property[];
  private readonly byId: Map<string, Property>;
  private readonly columnOrder: Map<string, number>;
  private readonly labelOrder: Map<string, number>;
  private readonly index: CardIndex;

  constructor(readonly kanban: Kanban) {
    this.index = cardIndexOf(kanban);
    this.props = this.index.props();
    this.byId = new Map(this.props.map((p) => [p.id, p]));
    this.columnOrder = new Map(this.index.columnIds().map((id, i) => [id, i]));
    this.labelOrder = new Map(kanban.labelList().map((e, i) => [e.id, i]));
  }

  fieldType(field: string): FieldType | null {
    return BUILT_IN.get(field) ?? this.byId.get(field)?.type ?? null;
  }

  private members(cardId: string, p: string): string[] {
    const m = asMap(this.kanban.cards.get(cardId));
    if (!m) return [];
    const prefix = `m:${p}:`;
    const out: string[] = [];
    m.forEach((v, k) => {
      if (v === true && k.startsWith(prefix)) out.push(k.slice(prefix.length));
    });
    return out.sort();
  }

  raw(c: Card, field: string): string[] {
    return this.index.raw(c.id, field, () => this.readRaw(c, field));
  }

  private readRaw(c: Card, field: string): string[] {
    switch (field) {
      case "titulo":
        return [c.title];
      case "status":
        return [c.column];
      case "responsaveis":
        return c.assignees;
      case "etiquetas":
        return c.labels.filter((e) => this.labelOrder.has(e));
      case "prazo":
        return c.due ? [c.due] : [];
      case "feito":
        return c.done ? ["sim"] : [];
      case "progresso":
        return c.checklist.length ? [String(Math.round((100 * c.checklist.filter((i) => i.done).length) / c.checklist.length))] : [];
    }
    const p = this.byId.get(field);
    const m = asMap(this.kanban.cards.get(c.id));
    if (!p || !m) return [];
    const v = m.get(`v:${field}`);
    switch (p.type) {
      case "numero":
        return typeof v === "number" && Number.isFinite(v) ? [String(v)] : [];
      case "caixa":
        return v === true ? ["sim"] : [];
      case "selecao":
        return typeof v === "string" && p.options.some((o) => o.id === v) ? [v] : [];
      case "multi":
        return this.members(c.id, field).filter((o) => p.options.some((x) => x.id === o));
      case "pessoa":
        return this.members(c.id, field);
      case "relacao":
        return this.members(c.id, field).filter((r) => asMap(this.kanban.cards.get(r)) !== null);
      default:
        return txt(v) ? [txt(v)] : [];
    }
  }

  shown(c: Card, field: string): string[] {
    const raw = this.raw(c, field);
    return this.byId.get(field)?.type === "relacao" ? raw.map((r) => this.index.card(r)?.title ?? "") : raw;
  }

  /** The field's date range on a card (a one-day range for dates), or null. */
  range(c: Card, field: string): [string, string] | null {
    const start = this.raw(c, field)[0];
    if (!start) return null;
    const type = this.fieldType(field);
    if (type === "periodo") {
      const end = txt(asMap(this.kanban.cards.get(c.id))?.get(`f:${field}`));
      return [start, end && end > start ? end : start];
    }
    return type === "data" ? [start, start] : null;
  }

  /** The key a card sorts by on this field (null when it has none). */
  sortKey(c: Card, field: string): number | string | null {
    return this.index.sortKey(c.id, field, () => this.readSortKey(c, field));
  }

  /** Every text key of a field over the kanban's cards, ranked in locale order. */
  textRanks(field: string): Map<string, number> {
    return this.index.textRanks(field, () => {
      const texts = new Set<string>();
      for (const id of this.kanban.cards.keys()) {
        const c = this.index.card(id);
        const k = c ? this.sortKey(c, field) : null;
        if (typeof k === "string") texts.add(k);
      }
      return rank(texts);
    });
  }

  private readSortKey(c: Card, field: string): number | string | null {
    const type = this.fieldType(field);
    const raw = this.raw(c, field);
    if (type === "caixa") return raw.length ? 1 : 0;
    if (raw.length === 0) return null;
    const first = (positions: Array<number | undefined>) => {
      const found = positions.filter((i): i is number => i !== undefined && i >= 0);
      return found.length ? Math.min(...found) : null;
    };
    switch (type) {
      case "status":
        return this.columnOrder.get(raw[0]) ?? null;
      case "data":
      case "periodo":
        return raw[0];
      case "numero":
      case "progresso":
        return parseNumber(raw[0]);
      case "selecao":
      case "multi": {
        const options = this.byId.get(field)!.options;
        return first(raw.map((b) => options.findIndex((o) => o.id === b)));
      }
      case "etiquetas":
        return first(raw.map((b) => this.labelOrder.get(b)));
      default:
        return normalize(this.shown(c, field)[0] ?? "").trim();
    }
  }
}

function addDays(date: string, days: number): string {
  const [a, m, d] = date.split("-").map(Number);
  return localToday(new Date(a, m - 1, d + days));
}

const norm = (s: string) => normalize(s).trim();

/**
 * One condition made once for a pass over many cards: answers whether a card passes (a blank
 * value with an operator that needs one, or a field that no longer exists, lets every card pass).
 */
export function conditionFilter(reader: FieldReader, cond: Pick<Condition, "field" | "op" | "value">, today: string): (c: Card) => boolean {
  const type = reader.fieldType(cond.field);
  const passAll = () => true;
  if (type === null) return passAll;
  if (!VALUELESS.has(cond.op) && cond.value.trim() === "") return passAll;
  const field = cond.field;
  const value = norm(cond.value);
  const number = parseNumber(cond.value);
  switch (cond.op) {
    case "e":
    case "naoE": {
      const equals =
        type === "numero" || type === "progresso"
          ? (c: Card) => {
              const b = reader.raw(c, field);
              return b.length > 0 && number !== null && parseNumber(b[0]) === number;
            }
          : (c: Card) => reader.raw(c, field).some((b) => norm(b) === value);
      return cond.op === "e" ? equals : (c) => !equals(c);
    }
    case "contem":
    case "naoContem": {
      const exact = type === "pessoa" || type === "etiquetas" || type === "multi";
      const has = exact ? (c: Card) => reader.raw(c, field).some((b) => norm(b) === value) : (c: Card) => reader.shown(c, field).some((d) => norm(d).includes(value));
      return cond.op === "contem" ? has : (c) => !has(c);
    }
    case "vazio":
    case "desmarcado":
      return (c) => reader.raw(c, field).length === 0;
    case "preenchido":
    case "marcado":
      return (c) => reader.raw(c, field).length > 0;
    case "maior":
    case "menor": {
      if (number === null) return () => false;
      return (c) => {
        const b = reader.raw(c, field);
        const a = b.length ? parseNumber(b[0]) : null;
        return a !== null && (cond.op === "maior" ? a > number : a < number);
      };
    }
    case "antesDeHoje":
      return (c) => {
        const r = reader.range(c, field);
        return r !== null && r[1] < today;
      };
    case "hoje":
      return (c) => {
        const r = reader.range(c, field);
        return r !== null && r[0] <= today && today <= r[1];
      };
    case "semana": {
      const weekAhead = addDays(today, 7);
      return (c) => {
        const r = reader.range(c, field);
        return r !== null && r[0] <= weekAhead && r[1] >= today;
      };
    }
    default:
      return passAll;
  }
}

/** Whether a card passes one condition. */
export const passesCondition = (reader: FieldReader, c: Card, cond: Pick<Condition, "field" | "op" | "value">, today: string) => conditionFilter(reader, cond, today)(c);

/** A view's conditions made once for a pass over many cards: whether a card passes them all. */
export function viewFilter(reader: FieldReader, view: Pick<View, "conditions">, today: string): (c: Card) => boolean {
  const filters = view.conditions.map((cond) => conditionFilter(reader, cond, today));
  return (c) => filters.every((f) => f(c));
}

export const passesView = (reader: FieldReader, c: Card, view: Pick<View, "conditions">, today: string) => viewFilter(reader, view, today)(c);

const collator = new Intl.Collator(undefined, { sensitivity: "base", numeric: true });

/** Texts ranked in locale order (texts the locale holds equal share a rank). */
function rank(texts: Iterable<string>): Map<string, number> {
  const order = new Map<string, number>();
  let previous: string | null = null;
  for (const t of [...new Set(texts)].sort(collator.compare)) {
    order.set(t, previous !== null && collator.compare(previous, t) === 0 ? order.get(previous)! : order.size);
    previous = t;
  }
  return order;
}

/**
 * Cards sorted by a field; cards without a key go last in both directions. Text keys compare by
 * their rank among the kanban's texts of that field, so typing in the filter sorts numbers.
 */
export function sortCards(reader: FieldReader, cards: Card[], field: string | null, desc: boolean): Card[] {
  if (!field || reader.fieldType(field) === null) return cards;
  const pairs = cards.map((c) => ({ c, k: reader.sortKey(c, field) }));
  if (pairs.some((p) => typeof p.k === "string")) {
    let order = reader.textRanks(field);
    if (pairs.some((p) => typeof p.k === "string" && !order.has(p.k)))
      order = rank(pairs.flatMap((p) => (typeof p.k === "string" ? [p.k] : [])));
    for (const p of pairs) if (typeof p.k === "string") p.k = order.get(p.k)!;
  }
  const sign = desc ? -1 : 1;
  pairs.sort(({ k: x }, { k: y }) => (x === null || y === null ? (x === null ? (y === null ? 0 : 1) : -1) : sign * ((x as number) - (y as number))));
  return pairs.map((p) => p.c);
}

export interface Group {
  /** The value the group stands for ("" for the empty group, "sim"/"" for checkboxes). */
  value: string;
  name: string;
  color: Color;
  empty: boolean;
  cards: Card[];
}

/** Cards in groups by a field: a card with several values is in each of their groups. */
export function groupCards(reader: FieldReader, cards: Card[], field: string | null, boardPeople: string[] = []): Group[] {
  const type = field ? reader.fieldType(field) : null;
  if (!field || type === null) return [{ value: "", name: "", color: "cinza", empty: false, cards }];
  if (type === "caixa") {
    return [
      { value: "sim", name: "sim", color: "verde", empty: false, cards: cards.filter((c) => reader.raw(c, field).length > 0) },
      { value: "", name: "nao", color: "cinza", empty: false, cards: cards.filter((c) => reader.raw(c, field).length === 0) },
    ];
  }
  let groups: Array<Omit<Group, "cards" | "empty">>;
  if (type === "status") groups = reader.kanban.lanes().map((r) => ({ value: r.id, name: r.title, color: r.color }));
  else if (type === "selecao" || type === "multi")
    groups = reader.props.find((p) => p.id === field)!.options.map((o) => ({ value: o.id, name: o.name, color: o.color }));
  else if (type === "etiquetas") groups = reader.kanban.labelList().map((e) => ({ value: e.id, name: e.name, color: e.color }));
  else if (type === "pessoa") {
    const emails = new Set(boardPeople.map((e) => e.toLowerCase()));
    for (const c of cards) for (const e of reader.raw(c, field)) emails.add(e);
    const colors = COLORS.filter((c) => c !== "cinza");
    groups = [...emails].sort().map((e, i) => ({ value: e, name: e, color: colors[i % colors.length] }));
  } else {
    const values = new Set<string>();
    for (const c of cards) for (const v of reader.raw(c, field)) values.add(v);
    groups = [...values].sort(collator.compare).map((v) => ({ value: v, name: v, color: "cinza" as Color }));
  }
  const byValue = new Map<string, Card[]>(groups.map((g) => [g.value, []]));
  const without: Card[] = [];
  for (const c of cards) {
    const vs = reader.raw(c, field).filter((v) => byValue.has(v));
    if (vs.length === 0) without.push(c);
    for (const v of vs) byValue.get(v)!.push(c);
  }
  const out: Group[] = groups.map((g) => ({ ...g, color: readColor(g.color), empty: false, cards: byValue.get(g.value)! }));
  if (type !== "status" && without.length > 0) out.push({ value: "", name: "", color: "cinza", empty: true, cards: without });
  return out;
}

/**
 * Creates a card inside a group: a status group's column (else the first column) and the
 * group's value on the card; the empty group adds nothing. Answers the card and the people it
 * assigned (to be told).
 */
export function createInGroup(kanban: Kanban, field: string | null, group: Pick<Group, "value" | "empty">, title: string): { id: string; assigned: string[] } | null {
  const lanes = kanban.lanes();
  if (lanes.length === 0 || !title.trim()) return null;
  const reader = new FieldReader(kanban);
  const type = field ? reader.fieldType(field) : null;
  const column = type === "status" && lanes.some((c) => c.id === group.value) ? group.value : lanes[0].id;
  const assigned: string[] = [];
  let id = "";
  kanban.transact(() => {
    id = kanban.addCard(column, title.trim());
    if (!field || group.empty || !group.value || type === "status") return;
    const m = asMap(kanban.cards.get(id))!;
    if (field === "responsaveis") {
      kanban.toggleAssignee(id, group.value);
      assigned.push(group.value.toLowerCase());
    } else if (field === "etiquetas") kanban.toggleLabel(id, group.value);
    else if (field === "feito") m.set("feito", true);
    else if (type === "selecao") m.set(`v:${field}`, group.value);
    else if (type === "caixa") m.set(`v:${field}`, true);
    else if (type === "multi") m.set(`m:${field}:${group.value}`, true);
    else if (type === "pessoa") m.set(`m:${field}:${group.value.toLowerCase()}`, true);
  });
  return { id, assigned };
}
