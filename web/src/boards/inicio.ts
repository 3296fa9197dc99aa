// The boards home's arithmetic: the user's cards in due bands, the 14-day ruler and the
// summary tiles, all against today's local calendar date.
import type { MeuCartao } from "./servidor";

export type Faixa = "vencidos" | "hoje" | "semana" | "depois" | "semPrazo";
export const FAIXAS: readonly Faixa[] = ["vencidos", "hoje", "semana", "depois", "semPrazo"];
/** The tiles that filter the card list (the fourth, all of mine, does not). */
export const FAIXAS_DOS_BLOCOS = ["vencidos", "hoje", "semana"] as const;
export type FaixaDoBloco = (typeof FAIXAS_DOS_BLOCOS)[number];

/** The ruler's days. */
export const DIAS_DA_REGUA = 14;
/** A bar's height bounds, in percent of the track. */
export const ALTURA_MINIMA = 8;
export const ALTURA_MAXIMA = 78;

/** A local date as YYYY-MM-DD. */
export function dataLocal(d: Date): string {
  const m = String(d.getMonth() + 1).padStart(2, "0");
  const dia = String(d.getDate()).padStart(2, "0");
  return `${d.getFullYear()}-${m}-${dia}`;
}

/** The YYYY-MM-DD date `dias` days after `data` (calendar days, whatever the time zone). */
export function somarDias(data: string, dias: number): string {
  const [a, m, d] = data.split("-").map(Number);
  const u = new Date(Date.UTC(a, m - 1, d + dias));
  return u.toISOString().slice(0, 10);
}

/** Day of the week of a YYYY-MM-DD date (0 Sunday … 6 Saturday). */
export function diaDaSemana(data: string): number {
  const [a, m, d] = data.split("-").map(Number);
  return new Date(Date.UTC(a, m - 1, d)).getUTCDay();
}

export function faixaDe(due: string | null, hoje: string): Faixa {
  if (!due) return "semPrazo";
  if (due < hoje) return "vencidos";
  if (due === hoje) return "hoje";
  if (due <= somarDias(hoje, 7)) return "semana";
  return "depois";
}

/** By due date (none last), then title, then id. */
export function compararCartoes(a: MeuCartao, b: MeuCartao): number {
  const da = a.card.due ?? "\uffff";
  const db = b.card.due ?? "\uffff";
  if (da !== db) return da < db ? -1 : 1;
  const t = a.card.title.localeCompare(b.card.title);
  if (t !== 0) return t;
  return a.card.id < b.card.id ? -1 : a.card.id > b.card.id ? 1 : 0;
}

export type Filtro = { tipo: "faixa"; faixa: FaixaDoBloco } | { tipo: "dia"; dia: string } | null;

export function passaNoFiltro(c: MeuCartao, filtro: Filtro, hoje: string): boolean {
  if (!filtro) return true;
  if (filtro.tipo === "dia") return c.card.due === filtro.dia;
  return faixaDe(c.card.due, hoje) === filtro.faixa;
}

/** The non-empty bands in their order, each with its sorted cards. */
export function agruparPorFaixa(cartoes: readonly MeuCartao[], hoje: string): { faixa: Faixa; cartoes: MeuCartao[] }[] {
  const por = new Map<Faixa, MeuCartao[]>();
  for (const c of cartoes) {
    const f = faixaDe(c.card.due, hoje);
    por.set(f, [...(por.get(f) ?? []), c]);
  }
  return FAIXAS.filter((f) => por.has(f)).map((faixa) => ({ faixa, cartoes: por.get(faixa)!.sort(compararCartoes) }));
}

/** How many cards each tile counts. */
export function contagemDosBlocos(cartoes: readonly MeuCartao[], hoje: string): Record<FaixaDoBloco | "todos", number> {
  const n = { vencidos: 0, hoje: 0, semana: 0, todos: cartoes.length };
  for (const c of cartoes) {
    const f = faixaDe(c.card.due, hoje);
    if (f === "vencidos" || f === "hoje" || f === "semana") n[f]++;
  }
  return n;
}

export interface DiaDaRegua {
  dia: string;
  cartoes: MeuCartao[];
  /** Percent of the track; 0 for a day without cards. */
  altura: number;
  fimDeSemana: boolean;
  /** The busiest day (the first of several): its count shows above the bar. */
  maisCheio: boolean;
}

/** Today and the 13 days after it, each with its cards and bar height. */
export function regua(cartoes: readonly MeuCartao[], hoje: string): DiaDaRegua[] {
  const dias = Array.from({ length: DIAS_DA_REGUA }, (_, i) => somarDias(hoje, i));
  const porDia = new Map<string, MeuCartao[]>(dias.map((d) => [d, []]));
  for (const c of cartoes) if (c.card.due && porDia.has(c.card.due)) porDia.get(c.card.due)!.push(c);
  const maximo = Math.max(0, ...[...porDia.values()].map((l) => l.length));
  const primeiroMaisCheio = dias.find((d) => maximo > 0 && porDia.get(d)!.length === maximo);
  return dias.map((dia) => {
    const doDia = porDia.get(dia)!.sort(compararCartoes);
    const altura =
      doDia.length === 0 ? 0 : Math.min(ALTURA_MAXIMA, Math.max(ALTURA_MINIMA, (doDia.length / maximo) * ALTURA_MAXIMA));
    const semana = diaDaSemana(dia);
    return { dia, cartoes: doDia, altura, fimDeSemana: semana === 0 || semana === 6, maisCheio: dia === primeiroMaisCheio };
  });
}
