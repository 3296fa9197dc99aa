// What a card shows of the kanban's own properties, as text: each property with a value, by
// the properties' order, with its display values (option names for the select types, the
// related cards' titles for relations).
import * as Y from "yjs";
import { num, txt, type Kanban } from "./document";

export interface ValorDePropriedade {
  id: string;
  nome: string;
  noCartao: boolean;
  valores: string[];
}

const TIPOS = ["texto", "numero", "selecao", "multi", "data", "periodo", "pessoa", "caixa", "link", "relacao"];

type Definicao = { id: string; nome: string; tipo: string; ordem: number; noCartao: boolean; opcoes: Map<string, string> };

/** The properties read once per change of their map (reading them per card was most of a search's time). */
const lidas = new WeakMap<Kanban, { props: Definicao[] | null }>();
function definicoes(kanban: Kanban): Definicao[] {
  let cache = lidas.get(kanban);
  if (!cache) {
    const novo: { props: Definicao[] | null } = { props: null };
    kanban.propriedades.observeDeep(() => (novo.props = null));
    lidas.set(kanban, novo);
    cache = novo;
  }
  cache.props ??= lerDefinicoes(kanban);
  return cache.props;
}

function lerDefinicoes(kanban: Kanban): Definicao[] {
  const props: Definicao[] = [];
  kanban.propriedades.forEach((v, id) => {
    if (!(v instanceof Y.Map)) return;
    const opcoes = new Map<string, string>();
    const o = v.get("opcoes");
    if (o instanceof Y.Map) o.forEach((op: unknown, opId: string) => opcoes.set(opId, op instanceof Y.Map ? txt(op.get("nome")) : txt((op as { nome?: unknown } | null)?.nome)));
    const tipo = txt(v.get("tipo"));
    props.push({ id, nome: txt(v.get("nome")), tipo: TIPOS.includes(tipo) ? tipo : "texto", ordem: num(v.get("ordem")), noCartao: v.get("noCartao") === true, opcoes });
  });
  props.sort((a, b) => a.ordem - b.ordem || (a.id < b.id ? -1 : 1));
  return props;
}

export function valoresDasPropriedades(kanban: Kanban, cartaoId: string): ValorDePropriedade[] {
  const cartao = kanban.cartoes.get(cartaoId);
  if (!(cartao instanceof Y.Map)) return [];
  const props = definicoes(kanban);
  // Every member-list value of the card in one pass over its keys.
  let porPropriedade: Map<string, string[]> | null = null;
  const membros = (id: string) => {
    if (!porPropriedade) {
      const lidos = new Map<string, string[]>();
      cartao.forEach((v, k) => {
        if (v !== true || !k.startsWith("m:")) return;
        const fim = k.indexOf(":", 2);
        if (fim < 0) return;
        const p = k.slice(2, fim);
        let lista = lidos.get(p);
        if (!lista) lidos.set(p, (lista = []));
        lista.push(k.slice(fim + 1));
      });
      porPropriedade = lidos;
    }
    return porPropriedade.get(id) ?? [];
  };
  const out: ValorDePropriedade[] = [];
  for (const p of props) {
    const v = cartao.get(`v:${p.id}`);
    let valores: string[] = [];
    switch (p.tipo) {
      case "numero":
        valores = typeof v === "number" && Number.isFinite(v) ? [String(v)] : [];
        break;
      case "caixa":
        valores = v === true ? ["sim"] : [];
        break;
      case "selecao":
        valores = typeof v === "string" && p.opcoes.has(v) ? [p.opcoes.get(v)!] : [];
        break;
      case "multi":
        valores = membros(p.id).flatMap((o) => (p.opcoes.has(o) ? [p.opcoes.get(o)!] : []));
        break;
      case "pessoa":
        valores = membros(p.id);
        break;
      case "relacao":
        valores = membros(p.id).flatMap((id) => {
          const outro = kanban.cartoes.get(id);
          return outro instanceof Y.Map ? [txt(outro.get("texto"))] : [];
        });
        break;
      case "periodo": {
        const inicio = txt(v);
        const fim = txt(cartao.get(`f:${p.id}`));
        valores = inicio ? [fim && fim !== inicio ? `${inicio} – ${fim}` : inicio] : [];
        break;
      }
      default:
        valores = txt(v) ? [txt(v)] : [];
    }
    if (valores.length > 0) out.push({ id: p.id, nome: p.nome, noCartao: p.noCartao, valores });
  }
  return out;
}
