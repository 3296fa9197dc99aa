// What a card shows of the kanban's own properties, as text: each property with a value, by
// the properties' order, with its display values (option names for the select types, the
// related cards' titles for relations).
import * as Y from "yjs";
import { num, txt, type Kanban } from "./document";

export interface PropertyValue {
  id: string;
  name: string;
  showOnCard: boolean;
  values: string[];
}

const TYPES = ["texto", "numero", "selecao", "multi", "data", "periodo", "pessoa", "caixa", "link", "relacao"];

type Definition = { id: string; name: string; type: string; order: number; showOnCard: boolean; options: Map<string, string> };

/** The properties read once per change of their map (reading them per card was most of a search's time). */
const readCache = new WeakMap<Kanban, { props: Definition[] | null }>();
function definitions(kanban: Kanban): Definition[] {
  let cache = readCache.get(kanban);
  if (!cache) {
    const entry: { props: Definition[] | null } = { props: null };
    kanban.properties.observeDeep(() => (entry.props = null));
    readCache.set(kanban, entry);
    cache = entry;
  }
  cache.props ??= readDefinitions(kanban);
  return cache.props;
}

function readDefinitions(kanban: Kanban): Definition[] {
  const props: Definition[] = [];
  kanban.properties.forEach((v, id) => {
    if (!(v instanceof Y.Map)) return;
    const options = new Map<string, string>();
    const o = v.get("opcoes");
    if (o instanceof Y.Map) o.forEach((op: unknown, opId: string) => options.set(opId, op instanceof Y.Map ? txt(op.get("nome")) : txt((op as Record<string, unknown> | null)?.["nome"])));
    const type = txt(v.get("tipo"));
    props.push({ id, name: txt(v.get("nome")), type: TYPES.includes(type) ? type : "texto", order: num(v.get("ordem")), showOnCard: v.get("noCartao") === true, options });
  });
  props.sort((a, b) => a.order - b.order || (a.id < b.id ? -1 : 1));
  return props;
}

export function propertyValues(kanban: Kanban, cardId: string): PropertyValue[] {
  const card = kanban.cards.get(cardId);
  if (!(card instanceof Y.Map)) return [];
  const props = definitions(kanban);
  // Every member-list value of the card in one pass over its keys.
  let byProperty: Map<string, string[]> | null = null;
  const members = (id: string) => {
    if (!byProperty) {
      const found = new Map<string, string[]>();
      card.forEach((v, k) => {
        if (v !== true || !k.startsWith("m:")) return;
        const end = k.indexOf(":", 2);
        if (end < 0) return;
        const p = k.slice(2, end);
        let list = found.get(p);
        if (!list) found.set(p, (list = []));
        list.push(k.slice(end + 1));
      });
      byProperty = found;
    }
    return byProperty.get(id) ?? [];
  };
  const out: PropertyValue[] = [];
  for (const p of props) {
    const v = card.get(`v:${p.id}`);
    let values: string[] = [];
    switch (p.type) {
      case "numero":
        values = typeof v === "number" && Number.isFinite(v) ? [String(v)] : [];
        break;
      case "caixa":
        values = v === true ? ["sim"] : [];
        break;
      case "selecao":
        values = typeof v === "string" && p.options.has(v) ? [p.options.get(v)!] : [];
        break;
      case "multi":
        values = members(p.id).flatMap((o) => (p.options.has(o) ? [p.options.get(o)!] : []));
        break;
      case "pessoa":
        values = members(p.id);
        break;
      case "relacao":
        values = members(p.id).flatMap((id) => {
          const other = kanban.cards.get(id);
          return other instanceof Y.Map ? [txt(other.get("texto"))] : [];
        });
        break;
      case "periodo": {
        const start = txt(v);
        const end = txt(card.get(`f:${p.id}`));
        values = start ? [end && end !== start ? `${start} – ${end}` : start] : [];
        break;
      }
      default:
        values = txt(v) ? [txt(v)] : [];
    }
    if (values.length > 0) out.push({ id: p.id, name: p.name, showOnCard: p.showOnCard, values });
  }
  return out;
}
