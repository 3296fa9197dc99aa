// What the benchmarks share, in the page (imported by the bench pages) and in Node (by their
// runners and by the real program's benchmarks in bench/): the stored kanban board they open,
// and the percentiles they print.
import * as Y from "yjs";

export const KANBAN_COLUMNS = 10;

/**
 * A stored kanban of `cards` cards in 10 columns, as one Yjs update, the way a board's page
 * writes one (built directly: adding card by card takes minutes). The first `marked` cards (it
 * holds at least that many) are "Marcado 0", "Marcado 1", … at the head of the first column.
 */
export function kanbanUpdate(cards, { marked = 0 } = {}) {
  const doc = new Y.Doc();
  doc.transact(() => {
    const columns = doc.getMap("colunas");
    const all = doc.getMap("cartoes");
    for (let c = 0; c < KANBAN_COLUMNS; c++) {
      const column = new Y.Map();
      column.set("titulo", `Coluna ${c + 1}`);
      column.set("ordem", c + 1);
      columns.set(`coluna-${c + 1}`, column);
    }
    for (let i = 0; i < Math.max(cards, marked); i++) {
      const card = new Y.Map();
      const isMarked = i < marked;
      card.set("texto", isMarked ? `Marcado ${i}` : `Cartão ${i + 1} com um título de tamanho comum`);
      card.set("feito", false);
      card.set("coluna", isMarked ? "coluna-1" : `coluna-${(i % KANBAN_COLUMNS) + 1}`);
      card.set("ordem", isMarked ? i - marked : Math.floor(i / KANBAN_COLUMNS) + 1);
      card.set("numero", i + 1);
      card.set("etiquetas", new Y.Map());
      card.set("responsaveis", new Y.Map());
      card.set("checklist", new Y.Array());
      card.set("comentarios", new Y.Array());
      card.set("anexos", new Y.Array());
      card.set("descricao", new Y.Text());
      all.set(`cartao-${i + 1}`, card);
    }
  });
  return Y.encodeStateAsUpdate(doc);
}

/** The value below which `p` per cent of `values` fall (the worst for 100). */
export const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
};

/** The median, the 99th percentile and the worst of `values`. */
export const summary = (values) => ({
  p50: +percentile(values, 50).toFixed(2),
  p99: +percentile(values, 99).toFixed(2),
  max: +Math.max(...values).toFixed(2),
});
