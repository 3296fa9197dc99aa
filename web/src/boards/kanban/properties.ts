// A kanban's own card properties: their definitions (name, type, options), the values cards hold
// under "v:", "f:" and "m:" keys, and the change of a property's type, which rewrites every card
// in one transaction so a co-editor never sees half-converted cards.
import * as Y from "yjs";
import { storedField, COLORS, readColor, newId, num, txt, type Color, type Kanban } from "./document";
import { normalize } from "./normalize";
import { oneStep } from "./order";

export const PROPERTY_TYPES = ["texto", "numero", "selecao", "multi", "data", "periodo", "pessoa", "caixa", "link", "relacao"] as const;
export type PropertyType = (typeof PROPERTY_TYPES)[number];
export const readType = (v: unknown): PropertyType => ((PROPERTY_TYPES as readonly unknown[]).includes(v) ? (v as PropertyType) : "texto");

/** The member-list types: their values are "m:" keys. */
export const LIST_TYPES: readonly PropertyType[] = ["multi", "pessoa", "relacao"];

export interface PropertyOption {
  id: string;
  name: string;
  color: Color;
  order: number;
}

export interface Property {
  id: string;
  name: string;
  type: PropertyType;
  showOnCard: boolean;
  order: number;
  options: PropertyOption[];
}

export type NameError = "vazio" | "reservado" | "repetido";

const RESERVED = [
  "nome", "name", "titulo", "title", "status", "responsaveis", "responsavel", "members", "owner", "etiquetas", "labels",
  "prazo", "due date", "due", "feito", "done", "progresso", "progress", "descricao", "description", "checklist",
  "comentarios", "comments", "anexos", "attachments",
];

type YMap = Y.Map<unknown>;
const asMap = (v: unknown): YMap | null => (v instanceof Y.Map ? (v as YMap) : null);
const comparable = (name: string) => normalize(name).trim();

/** A property or view name as stored: spaces collapsed, trimmed, at most 40 characters. */
export const cleanName = (name: string) => [...name.replace(/\s+/g, " ").trim()].slice(0, 40).join("").trim();

/** Why a name cannot be used (null when it can); `renamedId` is the property being renamed. */
export function validateName(kanban: Kanban, name: string, renamedId?: string): NameError | null {
  const cleaned = cleanName(name);
  if (!cleaned) return "vazio";
  const c = comparable(cleaned);
  if (RESERVED.includes(c)) return "reservado";
  if (readProperties(kanban).some((p) => p.id !== renamedId && comparable(p.name) === c)) return "repetido";
  return null;
}

const readOptions = (v: unknown): PropertyOption[] => {
  const m = asMap(v);
  if (!m) return [];
  const out: PropertyOption[] = [];
  m.forEach((o, id) => {
    out.push({ id, name: txt(storedField(o, "nome")), color: readColor(storedField(o, "cor")), order: num(storedField(o, "ordem")) });
  });
  return out.sort((a, b) => a.order - b.order || (a.id < b.id ? -1 : 1));
};

/** The properties in order. */
export function readProperties(kanban: Kanban): Property[] {
  const out: Property[] = [];
  kanban.properties.forEach((v, id) => {
    const m = asMap(v);
    if (!m) return;
    out.push({ id, name: txt(m.get("nome")), type: readType(m.get("tipo")), showOnCard: m.get("noCartao") === true, order: num(m.get("ordem")), options: readOptions(m.get("opcoes")) });
  });
  return out.sort((a, b) => a.order - b.order || (a.id < b.id ? -1 : 1));
}

export const propertyById = (kanban: Kanban, id: string) => readProperties(kanban).find((p) => p.id === id) ?? null;

const newOption = (name: string, color: Color, order: number) => {
  const m = new Y.Map<unknown>();
  m.set("nome", name);
  m.set("cor", color);
  m.set("ordem", order);
  return m;
};

/** Options typed for a new property: non-empty names, the first of each, numbered 1..n. */
function initialOptions(names: Array<{ name: string; color?: Color }>): Array<{ name: string; color: Color }> {
  const seen = new Set<string>();
  const out: Array<{ name: string; color: Color }> = [];
  for (const o of names) {
    const name = cleanName(o.name);
    if (!name || seen.has(comparable(name))) continue;
    seen.add(comparable(name));
    out.push({ name, color: o.color ?? COLORS[out.length % COLORS.length] });
  }
  return out;
}

/** Creates a property; answers its id, or the name's error. */
export function createProperty(
  kanban: Kanban,
  p: { name: string; type: PropertyType; showOnCard?: boolean; options?: Array<{ name: string; color?: Color }> },
): { id: string } | { error: NameError } {
  const error = validateName(kanban, p.name);
  if (error) return { error };
  const id = newId();
  const order = Math.max(0, ...readProperties(kanban).map((x) => x.order)) + 1;
  kanban.transact(() => {
    const m = new Y.Map<unknown>();
    m.set("nome", cleanName(p.name));
    m.set("tipo", p.type);
    m.set("noCartao", p.showOnCard === true);
    m.set("ordem", order);
    const options = new Y.Map<unknown>();
    initialOptions(p.options ?? []).forEach((o, i) => options.set(newId(), newOption(o.name, o.color, i + 1)));
    m.set("opcoes", options);
    kanban.properties.set(id, m);
  });
  return { id };
}

const cardMaps = (kanban: Kanban): Array<[string, YMap]> => {
  const out: Array<[string, YMap]> = [];
  kanban.cards.forEach((v, id) => {
    const m = asMap(v);
    if (m) out.push([id, m]);
  });
  return out;
};

const valueKeys = (card: YMap, id: string) => [...card.keys()].filter((k) => k === `v:${id}` || k === `f:${id}` || k.startsWith(`m:${id}:`));
const members = (card: YMap, id: string) =>
  [...card.keys()].filter((k) => k.startsWith(`m:${id}:`) && card.get(k) === true).map((k) => k.slice(`m:${id}:`.length));

function optionsMap(kanban: Kanban, id: string): YMap | null {
  const m = asMap(kanban.properties.get(id));
  if (!m) return null;
  let o = asMap(m.get("opcoes"));
  if (!o) {
    o = new Y.Map();
    m.set("opcoes", o);
  }
  return o;
}

/** Adds an option (at the end); null for a blank name. */
export function addOption(kanban: Kanban, propertyId: string, name: string, color?: Color): string | null {
  const cleaned = cleanName(name);
  const p = propertyById(kanban, propertyId);
  if (!cleaned || !p) return null;
  const id = newId();
  kanban.transact(() => optionsMap(kanban, propertyId)?.set(id, newOption(cleaned, color ?? COLORS[p.options.length % COLORS.length], Math.max(0, ...p.options.map((o) => o.order)) + 1)));
  return id;
}

export function editOption(kanban: Kanban, propertyId: string, optionId: string, change: { name?: string; color?: Color }): void {
  kanban.transact(() => {
    const o = asMap(optionsMap(kanban, propertyId)?.get(optionId));
    if (!o) return;
    const name = change.name === undefined ? "" : cleanName(change.name);
    if (name) o.set("nome", name);
    if (change.color) o.set("cor", change.color);
  });
}

/** Deletes an option, clearing the cards' values that hold it. */
export function deleteOption(kanban: Kanban, propertyId: string, optionId: string): void {
  kanban.transact(() => {
    optionsMap(kanban, propertyId)?.delete(optionId);
    for (const [, c] of cardMaps(kanban)) {
      if (c.get(`v:${propertyId}`) === optionId) c.delete(`v:${propertyId}`);
      c.delete(`m:${propertyId}:${optionId}`);
    }
  });
}

/**
 * Edits a property: name and shown-on-card, then its options (those no longer listed deleted,
 * listed ones updated, ones without an id added), then the type change. Answers the name's error.
 */
export function editProperty(
  kanban: Kanban,
  id: string,
  change: { name?: string; showOnCard?: boolean; options?: Array<{ id?: string; name: string; color?: Color }>; type?: PropertyType },
): NameError | null {
  const before = propertyById(kanban, id);
  if (!before) return null;
  if (change.name !== undefined) {
    const error = validateName(kanban, change.name, id);
    if (error) return error;
  }
  kanban.transact(() => {
    const m = asMap(kanban.properties.get(id))!;
    if (change.name !== undefined) m.set("nome", cleanName(change.name));
    if (change.showOnCard !== undefined) m.set("noCartao", change.showOnCard);
    if (change.options) {
      const listed = new Set(change.options.flatMap((o) => (o.id ? [o.id] : [])));
      for (const o of before.options) if (!listed.has(o.id)) deleteOption(kanban, id, o.id);
      for (const o of change.options) {
        if (o.id) editOption(kanban, id, o.id, o);
        else addOption(kanban, id, o.name, o.color);
      }
    }
    if (change.type && change.type !== before.type) convertType(kanban, id, change.type);
  });
  return null;
}

/** Moves a property one place up or down. */
export function moveProperty(kanban: Kanban, id: string, direction: -1 | 1): void {
  const props = readProperties(kanban);
  const i = props.findIndex((p) => p.id === id);
  const newOrder = i < 0 ? null : oneStep(props.map((p) => p.order), i, direction);
  if (newOrder !== null) kanban.transact(() => asMap(kanban.properties.get(id))?.set("ordem", newOrder));
}

/** Deletes a property, its values on every card and every view's reference to it. */
export function deleteProperty(kanban: Kanban, id: string): void {
  kanban.transact(() => {
    kanban.properties.delete(id);
    for (const [, c] of cardMaps(kanban)) for (const k of valueKeys(c, id)) c.delete(k);
    kanban.views.forEach((v) => {
      const view = asMap(v);
      if (!view) return;
      for (const key of ["ordenar", "agrupar", "data", "por"]) {
        if (view.get(key) === id) {
          view.delete(key);
          if (key === "ordenar") view.delete("desc");
        }
      }
      asMap(view.get("colunas"))?.delete(id);
      const conditions = asMap(view.get("condicoes"));
      conditions?.forEach((c, cid) => {
        if (txt(storedField(c, "campo")) === id) conditions.delete(cid);
      });
    });
  });
}

// ---- values ----

const DATE = /^\d{4}-\d{2}-\d{2}$/;
const isValidDate = (s: string) => {
  if (!DATE.test(s)) return false;
  const [a, m, d] = s.split("-").map(Number);
  const x = new Date(a, m - 1, d);
  return x.getFullYear() === a && x.getMonth() === m - 1 && x.getDate() === d;
};

function changeCard(kanban: Kanban, cardId: string, change: (c: YMap) => void): void {
  const c = asMap(kanban.cards.get(cardId));
  if (c) kanban.transact(() => change(c));
}

/** Text and link: line breaks normalised, trimmed; empty removes it. */
export function setText(kanban: Kanban, cardId: string, p: string, text: string): void {
  const cleaned = text.replace(/\r\n?/g, "\n").trim();
  changeCard(kanban, cardId, (c) => (cleaned ? c.set(`v:${p}`, cleaned) : c.delete(`v:${p}`)));
}

export function setNumber(kanban: Kanban, cardId: string, p: string, n: number | null): void {
  changeCard(kanban, cardId, (c) => (n !== null && Number.isFinite(n) ? c.set(`v:${p}`, n) : c.delete(`v:${p}`)));
}

export function setCheckbox(kanban: Kanban, cardId: string, p: string, checked: boolean): void {
  changeCard(kanban, cardId, (c) => (checked ? c.set(`v:${p}`, true) : c.delete(`v:${p}`)));
}

export function setDate(kanban: Kanban, cardId: string, p: string, date: string | null): void {
  changeCard(kanban, cardId, (c) => (date && isValidDate(date) ? c.set(`v:${p}`, date) : c.delete(`v:${p}`)));
}

function writePeriod(c: YMap, p: string, start: string | null, end: string | null): void {
  c.delete(`v:${p}`);
  c.delete(`f:${p}`);
  const a = start && isValidDate(start) ? start : null;
  const b = end && isValidDate(end) ? end : null;
  if (!a && !b) return;
  let [i, f] = [a ?? b!, b ?? a!];
  if (f < i) [i, f] = [f, i];
  c.set(`v:${p}`, i);
  if (f !== i) c.set(`f:${p}`, f);
}

/** A period: the end kept only when it differs from the start; an end before the start swaps them. */
export function setPeriod(kanban: Kanban, cardId: string, p: string, start: string | null, end: string | null): void {
  changeCard(kanban, cardId, (c) => writePeriod(c, p, start, end));
}

export function setSelect(kanban: Kanban, cardId: string, p: string, optionId: string | null): void {
  changeCard(kanban, cardId, (c) => (optionId ? c.set(`v:${p}`, optionId) : c.delete(`v:${p}`)));
}

/** Toggles one member of a multi, person or relation value (e-mails lower-cased; only existing cards relate). */
export function toggleMember(kanban: Kanban, cardId: string, p: string, member: string): void {
  const type = propertyById(kanban, p)?.type;
  const key = type === "pessoa" ? member.trim().toLowerCase() : member;
  if (!key || (type === "relacao" && !asMap(kanban.cards.get(key)))) return;
  changeCard(kanban, cardId, (c) => (c.get(`m:${p}:${key}`) === true ? c.delete(`m:${p}:${key}`) : c.set(`m:${p}:${key}`, true)));
}

// ---- type change ----

const TRUTHY = new Set(["sim", "yes", "x", "true", "1", "marcado", "checked"]);
const ARROW = /→|->/;
const looksLikeEmail = (s: string) => /^[^\s,@]+@[^\s,@]+$/.test(s);

/** A number read from text: trimmed, the first "," as ".", finite only. */
export function parseNumber(text: string): number | null {
  const t = text.trim().replace(",", ".");
  if (!t) return null;
  const n = Number(t);
  return Number.isFinite(n) ? n : null;
}

/** Rewrites every card's value of a property under a new type (call inside one transaction). */
function convertType(kanban: Kanban, id: string, newType: PropertyType): void {
  const before = propertyById(kanban, id)!;
  const nameOf = new Map(before.options.map((o) => [o.id, o.name]));
  const pm = asMap(kanban.properties.get(id))!;
  const options = optionsMap(kanban, id)!;
  const byName = new Map(before.options.map((o) => [comparable(o.name), o.id]));
  let count = before.options.length;
  let highest = Math.max(0, ...before.options.map((o) => o.order));
  const optionFor = (name: string): string | null => {
    const cleaned = cleanName(name);
    if (!cleaned) return null;
    const found = byName.get(comparable(cleaned));
    if (found) return found;
    const oid = newId();
    options.set(oid, newOption(cleaned, COLORS[count % COLORS.length], ++highest));
    count += 1;
    byName.set(comparable(cleaned), oid);
    return oid;
  };
  for (const [, c] of cardMaps(kanban)) {
    const v = c.get(`v:${id}`);
    const end = txt(c.get(`f:${id}`));
    let shown: string[];
    switch (before.type) {
      case "numero":
        shown = typeof v === "number" && Number.isFinite(v) ? [String(v)] : [];
        break;
      case "caixa":
        shown = v === true ? ["sim"] : [];
        break;
      case "selecao":
        shown = typeof v === "string" && nameOf.has(v) ? [nameOf.get(v)!] : [];
        break;
      case "multi":
        shown = members(c, id).flatMap((o) => (nameOf.has(o) ? [nameOf.get(o)!] : []));
        break;
      case "pessoa":
        shown = members(c, id);
        break;
      case "relacao":
        shown = members(c, id).flatMap((r) => {
          const other = asMap(kanban.cards.get(r));
          return other ? [txt(other.get("texto"))] : [];
        });
        break;
      case "periodo":
        shown = txt(v) ? [end && end !== txt(v) ? `${txt(v)} → ${end}` : txt(v)] : [];
        break;
      default:
        shown = txt(v) ? [txt(v)] : [];
    }
    const periodStart = before.type === "periodo" ? txt(v) || null : null;
    const periodEnd = before.type === "periodo" ? end || periodStart : null;
    const selected = before.type === "selecao" && typeof v === "string" && nameOf.has(v) ? v : null;
    const multiOptions = before.type === "multi" ? members(c, id).filter((o) => nameOf.has(o)) : [];
    for (const k of valueKeys(c, id)) c.delete(k);
    const first = shown[0] ?? "";
    switch (newType) {
      case "texto":
      case "link": {
        const t = shown.join(", ").trim();
        if (t) c.set(`v:${id}`, t);
        break;
      }
      case "numero": {
        const n = parseNumber(first);
        if (n !== null) c.set(`v:${id}`, n);
        break;
      }
      case "caixa":
        if (before.type === "caixa" || shown.some((e) => TRUTHY.has(comparable(e)))) c.set(`v:${id}`, true);
        break;
      case "data": {
        const d = periodStart ?? first.split(ARROW)[0].trim();
        if (isValidDate(d)) c.set(`v:${id}`, d);
        break;
      }
      case "periodo":
        if (periodStart) writePeriod(c, id, periodStart, periodEnd);
        else {
          const [a, b] = first.split(ARROW).map((s) => s.trim());
          writePeriod(c, id, a ?? null, b ?? null);
        }
        break;
      case "selecao": {
        const oid = multiOptions.length > 0 ? multiOptions[0] : selected ?? (shown.flatMap(parts)[0] !== undefined ? optionFor(shown.flatMap(parts)[0]) : null);
        if (oid) c.set(`v:${id}`, oid);
        break;
      }
      case "multi": {
        const ids = selected ? [selected] : multiOptions.length > 0 ? multiOptions : shown.flatMap(parts).flatMap((n) => optionFor(n) ?? []);
        for (const oid of ids) c.set(`m:${id}:${oid}`, true);
        break;
      }
      case "pessoa":
        for (const e of shown.flatMap(parts)) if (looksLikeEmail(e)) c.set(`m:${id}:${e.toLowerCase()}`, true);
        break;
      case "relacao":
        break;
    }
  }
  pm.set("tipo", newType);
  function parts(value: string): string[] {
    return before.type === "texto" || before.type === "link" ? value.split(",").map((s) => s.trim()).filter(Boolean) : [value];
  }
}
