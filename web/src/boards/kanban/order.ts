// The order numbers of columns and cards. Only what must move gets a new number: of the items
// that keep theirs, the longest run already in increasing order stays put, and the others take
// values between their kept neighbours.

export interface ItemEmOrdem {
  id: string;
  /** Its current number; null for an item that must take a new one (new, or moved in). */
  ordem: number | null;
}

/** Positions (in the list) of a longest strictly increasing run of the kept numbers. */
function maiorSequenciaCrescente(itens: ItemEmOrdem[]): Set<number> {
  const posicoes: number[] = [];
  const valores: number[] = [];
  itens.forEach((item, i) => {
    if (item.ordem !== null && Number.isFinite(item.ordem)) {
      posicoes.push(i);
      valores.push(item.ordem);
    }
  });
  // Patience sorting with predecessors: O(n log n).
  const finais: number[] = []; // index into valores of the smallest tail of each length
  const antes = new Array<number>(valores.length).fill(-1);
  for (let k = 0; k < valores.length; k++) {
    let lo = 0;
    let hi = finais.length;
    while (lo < hi) {
      const meio = (lo + hi) >> 1;
      if (valores[finais[meio]] < valores[k]) lo = meio + 1;
      else hi = meio;
    }
    if (lo > 0) antes[k] = finais[lo - 1];
    finais[lo] = k;
  }
  const fica = new Set<number>();
  for (let k = finais.length ? finais[finais.length - 1] : -1; k >= 0; k = antes[k]) fica.add(posicoes[k]);
  return fica;
}

/**
 * The new numbers the items of a list need so that their numbers follow the list's order:
 * only the items that must change are in the answer.
 */
export function novasOrdens(itens: ItemEmOrdem[]): Map<string, number> {
  const fica = maiorSequenciaCrescente(itens);
  const novas = new Map<string, number>();
  let i = 0;
  while (i < itens.length) {
    if (fica.has(i)) {
      i++;
      continue;
    }
    const inicio = i;
    while (i < itens.length && !fica.has(i)) i++;
    const c = i - inicio;
    const p = inicio > 0 ? (itens[inicio - 1].ordem as number) : null;
    const n = i < itens.length ? (itens[i].ordem as number) : null;
    for (let d = 0; d < c; d++) {
      let valor: number;
      if (p !== null && n !== null) valor = p + ((n - p) * (d + 1)) / (c + 1);
      else if (n !== null) valor = n - (c - d);
      else if (p !== null) valor = p + d + 1;
      else valor = d + 1;
      novas.set(itens[inicio + d].id, valor);
    }
  }
  return novas;
}

/**
 * The number an item takes when it moves one place up (-1) or down (+1) in a list sorted by
 * number: the midpoint between the neighbour it passes and the next one beyond it, or that
 * neighbour's number ∓ 1 at the ends. Null when it cannot move that way.
 */
export function umPasso(ordens: number[], indice: number, direcao: -1 | 1): number | null {
  const vizinho = indice + direcao;
  if (vizinho < 0 || vizinho >= ordens.length) return null;
  const alem = vizinho + direcao;
  if (alem < 0 || alem >= ordens.length) return ordens[vizinho] + direcao;
  return (ordens[vizinho] + ordens[alem]) / 2;
}
