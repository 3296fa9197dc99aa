// The line diff between a note as it is now and the text a proposal would put in it, and the
// lines of it worth showing: the changes with two lines of context around them.

export type LinhaDoDiff = { tipo: "igual" | "removida" | "adicionada"; texto: string };

/** Above this many cells (old lines × new lines) the diff gives up on common lines. */
export const CELULAS_MAXIMAS = 250_000;

export const LINHAS_DE_CONTEXTO = 2;

export function diferencaDeLinhas(antigo: string, novo: string): LinhaDoDiff[] {
  const a = antigo.split("\n");
  const b = novo.split("\n");
  const n = a.length;
  const m = b.length;
  if (n * m > CELULAS_MAXIMAS) {
    return [
      ...a.map((texto): LinhaDoDiff => ({ tipo: "removida", texto })),
      ...b.map((texto): LinhaDoDiff => ({ tipo: "adicionada", texto })),
    ];
  }
  // comum[i * largura + j]: the longest common subsequence of a[i..] and b[j..].
  const largura = m + 1;
  const comum = new Uint32Array((n + 1) * largura);
  for (let i = n - 1; i >= 0; i--) {
    for (let j = m - 1; j >= 0; j--) {
      comum[i * largura + j] =
        a[i] === b[j] ? comum[(i + 1) * largura + j + 1] + 1 : Math.max(comum[(i + 1) * largura + j], comum[i * largura + j + 1]);
    }
  }
  const linhas: LinhaDoDiff[] = [];
  let i = 0;
  let j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && a[i] === b[j]) {
      linhas.push({ tipo: "igual", texto: a[i] });
      i++;
      j++;
    } else if (i < n && (j >= m || comum[(i + 1) * largura + j] >= comum[i * largura + j + 1])) {
      linhas.push({ tipo: "removida", texto: a[i++] });
    } else {
      linhas.push({ tipo: "adicionada", texto: b[j++] });
    }
  }
  return linhas;
}

export function semMudanca(linhas: readonly LinhaDoDiff[]): boolean {
  return linhas.every((l) => l.tipo === "igual");
}

/**
 * What the diff view draws: every change and the lines up to two before or after one; the first
 * hidden line after a shown one stands as a gap, further hidden lines are left out.
 */
export function linhasComContexto(linhas: readonly LinhaDoDiff[]): Array<LinhaDoDiff | { tipo: "lacuna" }> {
  const perto = new Array<boolean>(linhas.length).fill(false);
  linhas.forEach((l, k) => {
    if (l.tipo === "igual") return;
    const ate = Math.min(linhas.length - 1, k + LINHAS_DE_CONTEXTO);
    for (let x = Math.max(0, k - LINHAS_DE_CONTEXTO); x <= ate; x++) perto[x] = true;
  });
  const saida: Array<LinhaDoDiff | { tipo: "lacuna" }> = [];
  linhas.forEach((l, k) => {
    if (perto[k]) saida.push(l);
    else if (k > 0 && perto[k - 1]) saida.push({ tipo: "lacuna" });
  });
  return saida;
}
