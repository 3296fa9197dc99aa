// The line diff between a note as it is now and the text a proposal would put in it, and the
// lines of it worth showing: the changes with two lines of context around them.

export type DiffLine = { kind: "igual" | "removida" | "adicionada"; text: string };

/** Above this many cells (old lines × new lines) the diff gives up on common lines. */
export const MAX_CELLS = 250_000;

export const CONTEXT_LINES = 2;

export function lineDiff(before: string, after: string): DiffLine[] {
  const a = before.split("\n");
  const b = after.split("\n");
  const n = a.length;
  const m = b.length;
  if (n * m > MAX_CELLS) {
    return [
      ...a.map((text): DiffLine => ({ kind: "removida", text })),
      ...b.map((text): DiffLine => ({ kind: "adicionada", text })),
    ];
  }
  // comum[i * largura + j]: the longest common subsequence of a[i..] and b[j..].
  const width = m + 1;
  const common = new Uint32Array((n + 1) * width);
  for (let i = n - 1; i >= 0; i--) {
    for (let j = m - 1; j >= 0; j--) {
      common[i * width + j] =
        a[i] === b[j] ? common[(i + 1) * width + j + 1] + 1 : Math.max(common[(i + 1) * width + j], common[i * width + j + 1]);
    }
  }
  const lines: DiffLine[] = [];
  let i = 0;
  let j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && a[i] === b[j]) {
      lines.push({ kind: "igual", text: a[i] });
      i++;
      j++;
    } else if (i < n && (j >= m || common[(i + 1) * width + j] >= common[i * width + j + 1])) {
      lines.push({ kind: "removida", text: a[i++] });
    } else {
      lines.push({ kind: "adicionada", text: b[j++] });
    }
  }
  return lines;
}

export function unchanged(lines: readonly DiffLine[]): boolean {
  return lines.every((l) => l.kind === "igual");
}

/**
 * What the diff view draws: every change and the lines up to two before or after one; the first
 * hidden line after a shown one stands as a gap, further hidden lines are left out.
 */
export function linesWithContext(lines: readonly DiffLine[]): Array<DiffLine | { kind: "lacuna" }> {
  const near = new Array<boolean>(lines.length).fill(false);
  lines.forEach((l, k) => {
    if (l.kind === "igual") return;
    const last = Math.min(lines.length - 1, k + CONTEXT_LINES);
    for (let x = Math.max(0, k - CONTEXT_LINES); x <= last; x++) near[x] = true;
  });
  const out: Array<DiffLine | { kind: "lacuna" }> = [];
  lines.forEach((l, k) => {
    if (near[k]) out.push(l);
    else if (k > 0 && near[k - 1]) out.push({ kind: "lacuna" });
  });
  return out;
}
