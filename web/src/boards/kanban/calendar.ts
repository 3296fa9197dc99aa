// Where the timeline and the calendar put cards: the period a view's scale shows (a week, a month
// or a quarter) and how to step through it, the weeks of a month grid, and the bars of cards
// that span several days, split at week ends and stacked in lanes. Dates are local calendar
// dates as YYYY-MM-DD; weeks start on Sunday.
import { hojeLocal } from "./filter";

export type Escala = "semana" | "mes" | "trimestre";

const partes = (d: string) => d.split("-").map(Number) as [number, number, number];
const local = (d: string) => {
  const [a, m, dia] = partes(d);
  return new Date(a, m - 1, dia);
};

export const somarDias = (d: string, dias: number) => {
  const [a, m, dia] = partes(d);
  return hojeLocal(new Date(a, m - 1, dia + dias));
};

export const somarMeses = (d: string, meses: number) => {
  const [a, m] = partes(d);
  return hojeLocal(new Date(a, m - 1 + meses, 1));
};

/** Days from `a` to `b` (negative when `b` comes first). */
export const diasEntre = (a: string, b: string) => Math.round((Date.UTC(...utc(b)) - Date.UTC(...utc(a))) / 86_400_000);
const utc = (d: string): [number, number, number] => {
  const [a, m, dia] = partes(d);
  return [a, m - 1, dia];
};

export const diaDaSemana = (d: string) => local(d).getDay();
export const inicioDaSemana = (d: string) => somarDias(d, -diaDaSemana(d));
export const inicioDoMes = (d: string) => `${d.slice(0, 7)}-01`;
const fimDoMes = (d: string) => somarDias(somarMeses(d, 1), -1);

/** The first and last day a scale shows around a day: its week, its month or its quarter. */
export function periodoDaEscala(escala: Escala, dia: string): [string, string] {
  if (escala === "semana") {
    const inicio = inicioDaSemana(dia);
    return [inicio, somarDias(inicio, 6)];
  }
  if (escala === "mes") return [inicioDoMes(dia), fimDoMes(dia)];
  const [a, m] = partes(dia);
  const inicio = `${a}-${String(m - ((m - 1) % 3)).padStart(2, "0")}-01`;
  return [inicio, fimDoMes(somarMeses(inicio, 2))];
}

/** The day the next (+1) or previous (-1) period of a scale starts from. */
export const passo = (escala: Escala, dia: string, direcao: 1 | -1) =>
  escala === "semana" ? somarDias(dia, 7 * direcao) : somarMeses(dia, (escala === "mes" ? 1 : 3) * direcao);

/** The months a calendar draws for a period (one for a week or a month, three for a quarter). */
export function mesesDoPeriodo(escala: Escala, dia: string): string[] {
  const [inicio] = periodoDaEscala(escala, dia);
  return escala === "trimestre" ? [0, 1, 2].map((i) => somarMeses(inicio, i)) : [inicioDoMes(inicio)];
}

/** The weeks of a month grid: seven days each, from the Sunday before the 1st to the Saturday after the last day. */
export function semanasDoMes(mes: string): string[][] {
  const fim = fimDoMes(mes);
  const semanas: string[][] = [];
  for (let d = inicioDaSemana(inicioDoMes(mes)); d <= fim; d = somarDias(d, 7)) semanas.push([0, 1, 2, 3, 4, 5, 6].map((i) => somarDias(d, i)));
  return semanas;
}

export interface Datado {
  id: string;
  inicio: string;
  fim: string;
}

export interface Barra {
  id: string;
  /** First column (0 = Sunday) and how many days it covers in this week. */
  coluna: number;
  dias: number;
  /** The lane it sits in (0 at the top). */
  faixa: number;
  /** Whether the card started before this week or ends after it. */
  continuaAntes: boolean;
  continuaDepois: boolean;
}

/**
 * The bars of one week: each card whose range meets the week, cut to it, placed in the first lane
 * free over all of its days. Earlier starts come first, then longer bars, then the given order.
 */
export function barrasDaSemana(semana: string[], itens: Datado[]): Barra[] {
  const [primeiro, ultimo] = [semana[0], semana[semana.length - 1]];
  const cortados = itens
    .map((x, ordem) => ({ x, ordem }))
    .filter(({ x }) => x.inicio <= ultimo && x.fim >= primeiro)
    .map(({ x, ordem }) => {
      const de = x.inicio < primeiro ? primeiro : x.inicio;
      const ate = x.fim > ultimo ? ultimo : x.fim;
      return { x, ordem, coluna: diasEntre(primeiro, de), dias: diasEntre(de, ate) + 1 };
    })
    .sort((a, b) => a.coluna - b.coluna || b.dias - a.dias || a.ordem - b.ordem);
  const ocupadas: number[] = []; // per lane, the first column free
  return cortados.map(({ x, coluna, dias }) => {
    let faixa = ocupadas.findIndex((livre) => livre <= coluna);
    if (faixa < 0) faixa = ocupadas.length;
    ocupadas[faixa] = coluna + dias;
    return { id: x.id, coluna, dias, faixa, continuaAntes: x.inicio < primeiro, continuaDepois: x.fim > ultimo };
  });
}

/** Per column of a week, how many of its cards sit in lanes beyond the first `faixas` (the "+N"). */
export function escondidosPorDia(barras: Barra[], faixas: number): number[] {
  const n = [0, 0, 0, 0, 0, 0, 0];
  for (const b of barras) if (b.faixa >= faixas) for (let c = b.coluna; c < b.coluna + b.dias; c++) n[c] += 1;
  return n;
}

/** The cards whose range covers a day, in the given order. */
export const doDia = <T extends Datado>(itens: T[], dia: string) => itens.filter((x) => x.inicio <= dia && dia <= x.fim);

/** The day a calendar's focus moves to for a key, or null for other keys. */
export function diaPelaTecla(tecla: string, dia: string, escala: Escala): string | null {
  switch (tecla) {
    case "ArrowLeft":
      return somarDias(dia, -1);
    case "ArrowRight":
      return somarDias(dia, 1);
    case "ArrowUp":
      return somarDias(dia, -7);
    case "ArrowDown":
      return somarDias(dia, 7);
    case "Home":
      return inicioDaSemana(dia);
    case "End":
      return somarDias(inicioDaSemana(dia), 6);
    case "PageUp":
    case "PageDown": {
      const d = tecla === "PageUp" ? -1 : 1;
      if (escala === "semana") return somarDias(dia, 7 * d);
      // The same day of the month a period away, or that month's last day.
      const alvo = somarMeses(dia, (escala === "mes" ? 1 : 3) * d);
      return somarDias(alvo, Math.min(partes(dia)[2], partes(fimDoMes(alvo))[2]) - 1);
    }
    default:
      return null;
  }
}
