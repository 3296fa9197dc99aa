// Due states and the quick filter of a kanban's cards.
import type { Cartao } from "./document";
import { identificadorDoCartao } from "./identifiers";
import { valoresDasPropriedades } from "./propertyValues";
import type { Kanban } from "./document";
import { indiceDe } from "./cardIndex";

export type EstadoDoPrazo = "feito" | "vencido" | "hoje" | "breve" | "futuro";

/** Today as the local calendar date, YYYY-MM-DD. */
export function hojeLocal(agora = new Date()): string {
  const p = (n: number) => String(n).padStart(2, "0");
  return `${agora.getFullYear()}-${p(agora.getMonth() + 1)}-${p(agora.getDate())}`;
}

function maisDias(data: string, dias: number): string {
  const [a, m, d] = data.split("-").map(Number);
  return hojeLocal(new Date(a, m - 1, d + dias));
}

/** A card's due state against today's local date; null without a due date (and not done). */
export function estadoDoPrazo(cartao: Pick<Cartao, "feito" | "prazo">, hoje: string): EstadoDoPrazo | null {
  if (cartao.feito) return "feito";
  if (!cartao.prazo) return null;
  if (cartao.prazo < hoje) return "vencido";
  if (cartao.prazo === hoje) return "hoje";
  if (cartao.prazo <= maisDias(hoje, 2)) return "breve";
  return "futuro";
}

/** Accents removed, lower case. */
export const normalizar = (texto: string) => texto.normalize("NFD").replace(/\p{M}+/gu, "").toLowerCase();

/** The words of a search text: split on what is neither letter nor digit, accents removed, lower case. */
export const palavras = (texto: string) => normalizar(texto).split(/[^\p{L}\p{N}]+/u).filter((p) => p !== "");

/** The card number a search text names ("PM-12", "#12", "12"), or null. */
export function numeroPesquisado(texto: string): number | null {
  const t = texto.trim();
  const achado = /^[A-Za-z0-9]+-(\d+)$/.exec(t) ?? /^#(\d+)$/.exec(t) ?? /^(\d+)$/.exec(t);
  if (!achado) return null;
  const n = Number(achado[1]);
  return Number.isSafeInteger(n) && n > 0 ? n : null;
}

export interface FiltroRapido {
  texto: string;
  etiquetas: string[];
  responsaveis: string[];
  vencidos: boolean;
}

export const FILTRO_VAZIO: FiltroRapido = { texto: "", etiquetas: [], responsaveis: [], vencidos: false };

export const filtroVazio = (f: FiltroRapido) => f.texto.trim() === "" && f.etiquetas.length === 0 && f.responsaveis.length === 0 && !f.vencidos;

/** The text a card is searched in. */
export function textoDeBusca(kanban: Kanban, cartao: Cartao, prefixo: string): string {
  return [
    prefixo ? identificadorDoCartao(prefixo, cartao.numero) : "",
    cartao.texto,
    cartao.descricao,
    ...cartao.checklist.map((i) => i.texto),
    ...cartao.comentarios.map((c) => c.texto),
    ...cartao.anexos.map((a) => a.nome),
    ...valoresDasPropriedades(kanban, cartao.id).flatMap((p) => p.valores),
  ].join(" ");
}

/**
 * The quick filter made once for a pass over many cards (`prefixo` empty on kanbans without
 * one): answers whether a card passes. Search texts come from the kanban's per-card cache.
 */
export function filtroRapido(kanban: Kanban, filtro: FiltroRapido, prefixo: string, hoje: string): (cartao: Cartao) => boolean {
  const etiquetas = new Set(filtro.etiquetas);
  const responsaveis = new Set(filtro.responsaveis);
  const comTexto = filtro.texto.trim() !== "";
  const numero = comTexto && prefixo ? numeroPesquisado(filtro.texto) : null;
  const procuradas = palavras(filtro.texto);
  const indice = indiceDe(kanban);
  return (cartao) => {
    if (etiquetas.size > 0 && !cartao.etiquetas.some((e) => etiquetas.has(e))) return false;
    if (responsaveis.size > 0 && !cartao.responsaveis.some((r) => responsaveis.has(r))) return false;
    if (filtro.vencidos && estadoDoPrazo(cartao, hoje) !== "vencido") return false;
    if (!comTexto) return true;
    if (numero !== null && cartao.numero === numero) return true;
    const onde = indice.busca(cartao.id, prefixo, () => normalizar(textoDeBusca(kanban, cartao, prefixo)));
    return procuradas.every((p) => onde.includes(p));
  };
}

/** Whether a card passes the quick filter (`prefixo` empty on kanbans without one). */
export const passaNoFiltro = (kanban: Kanban, cartao: Cartao, filtro: FiltroRapido, prefixo: string, hoje: string): boolean =>
  filtroRapido(kanban, filtro, prefixo, hoje)(cartao);
