// The page of the kanban views benchmark: 10,000 cards with 20 properties each. One keystroke of
// the filter as the kanban screen runs it: the quick filter and a view's conditions over every
// card, then sorting by a select property and grouping by a multi property, as the table view
// does. Measured for the first keystroke (which fills the per-card cache), for typing a word
// (median and worst keystroke), and for one keystroke after a card was edited; sorting by a text
// property too. The baselines sort the same keys
// already taken out into plain arrays. All against a frame's budget (16.7 ms).
import * as Y from "yjs";
import { criarPropriedade, lerPropriedades, type TipoDePropriedade } from "../src/boards/kanban/properties";
import { Kanban } from "../src/boards/kanban/document";
import { FILTRO_VAZIO, filtroRapido, hojeLocal } from "../src/boards/kanban/filter";
import { indiceDe } from "../src/boards/kanban/cardIndex";
import { agrupar, filtroDaVisao, Leitor, ordenar, type Visao } from "../src/boards/kanban/views";

const CARDS = 10_000;
const TIPOS: TipoDePropriedade[] = ["texto", "numero", "selecao", "multi", "data", "periodo", "caixa", "link", "pessoa", "texto"];

function montar(): { k: Kanban; sel: string; multi: string; num: string; texto: string } {
  const k = new Kanban(new Y.Doc());
  const colunas = k.criarColunas(["A", "B", "C", "D", "E"]);
  for (let i = 0; i < 20; i++)
    criarPropriedade(k, { nome: `P${i}`, tipo: TIPOS[i % TIPOS.length], opcoes: ["um", "dois", "três", "quatro", "cinco"].map((nome) => ({ nome })) });
  const props = lerPropriedades(k);
  k.mudar(() => {
    for (let i = 0; i < CARDS; i++) {
      const id = k.adicionarCartao(colunas[i % 5], `Cartão ${i} sobre o lançamento`);
      const m = k.cartoes.get(id) as Y.Map<unknown>;
      for (const p of props) {
        const o = p.opcoes[i % p.opcoes.length].id;
        if (p.tipo === "numero") m.set(`v:${p.id}`, i % 97);
        else if (p.tipo === "selecao") m.set(`v:${p.id}`, o);
        else if (p.tipo === "multi") m.set(`m:${p.id}:${o}`, true);
        else if (p.tipo === "data" || p.tipo === "periodo") m.set(`v:${p.id}`, `2026-${String((i % 12) + 1).padStart(2, "0")}-10`);
        else if (p.tipo === "caixa") m.set(`v:${p.id}`, i % 2 === 0);
        else if (p.tipo === "pessoa") m.set(`m:${p.id}:p${i % 30}@x.io`, true);
        else m.set(`v:${p.id}`, `valor ${i % 101}`);
      }
    }
  });
  const de = (tipo: TipoDePropriedade) => props.find((p) => p.tipo === tipo)!.id;
  return { k, sel: de("selecao"), multi: de("multi"), num: de("numero"), texto: de("texto") };
}

/** One keystroke of the filter as the kanban screen runs it: every card read from the cache. */
function passo(k: Kanban, ids: string[], texto: string, visao: Pick<Visao, "condicoes">, ordenarPor: string, agruparPor: string, hoje: string) {
  const tempos: Record<string, number> = {};
  let t = performance.now();
  const indice = indiceDe(k);
  const passa = filtroRapido(k, { ...FILTRO_VAZIO, texto }, "PM", hoje);
  const rapido = ids.flatMap((id) => {
    const c = indice.cartao(id);
    return c && passa(c) ? [c] : [];
  });
  tempos.quickFilterMs = performance.now() - t;
  t = performance.now();
  const leitor = new Leitor(k);
  const passaNaVisao = filtroDaVisao(leitor, visao, hoje);
  const passam = rapido.filter(passaNaVisao);
  tempos.conditionsMs = performance.now() - t;
  t = performance.now();
  const ordenados = ordenar(leitor, passam, ordenarPor, false);
  tempos.sortMs = performance.now() - t;
  t = performance.now();
  agrupar(leitor, ordenados, agruparPor);
  tempos.groupMs = performance.now() - t;
  tempos.totalMs = tempos.quickFilterMs + tempos.conditionsMs + tempos.sortMs + tempos.groupMs;
  return { tempos, passam, leitor };
}

async function keystroke(): Promise<Record<string, number>> {
  const { k, sel, multi, num, texto } = montar();
  const hoje = hojeLocal();
  const ids = k.raias().flatMap((r) => r.cartoes.map((c) => c.id));
  const visao = { condicoes: [{ id: "c", campo: num, op: "maior", valor: "10", ordem: 1 }] };

  // The first keystroke after the kanban was read fills the cache.
  const primeiro = passo(k, ids, "l", visao, sel, multi, hoje).tempos;
  // Typing on: "lançamento" and back, one keystroke at a time; the median and the worst.
  const palavra = "lançamento";
  const digitados = [...Array(palavra.length).keys()].map((i) => palavra.slice(0, i + 2)).concat([...Array(palavra.length - 1).keys()].map((i) => palavra.slice(0, palavra.length - i - 1)));
  const porTecla: Array<Record<string, number>> = [];
  for (const texto of digitados) porTecla.push(passo(k, ids, texto, visao, sel, multi, hoje).tempos);
  const mediana = (chave: string) => [...porTecla.map((x) => x[chave])].sort((a, b) => a - b)[Math.floor(porTecla.length / 2)];
  const tempos = Object.fromEntries(Object.keys(porTecla[0]).map((chave) => [chave, mediana(chave)]));
  const worstKeystrokeMs = Math.max(...porTecla.map((x) => x.totalMs));
  const { passam, leitor } = passo(k, ids, "lanç", visao, sel, multi, hoje);
  // Someone edits one card (here or in the room), then the next keystroke.
  k.definirTitulo(ids[17], "Cartão 17 sobre o lançamento, revisto");
  const afterOneEditMs = passo(k, ids, "lanç", visao, sel, multi, hoje).tempos.totalMs;
  // Sorting by a text property instead (locale order): the first time ranks the field's texts.
  let t = performance.now();
  ordenar(leitor, passam, texto, false);
  const textSortFirstMs = performance.now() - t;
  t = performance.now();
  ordenar(leitor, passam, texto, false);
  const textSortMs = performance.now() - t;

  // Baselines: the same keys already taken out into plain arrays, sorted.
  const chaves = passam.map((c) => leitor.chave(c, sel) as number);
  t = performance.now();
  [...chaves].sort((a, b) => a - b);
  const plainSortMs = performance.now() - t;
  const textos = passam.map((c) => String(leitor.chave(c, texto)));
  const colacao = new Intl.Collator(undefined, { sensitivity: "base", numeric: true });
  t = performance.now();
  [...textos].sort(colacao.compare);
  const plainTextSortMs = performance.now() - t;
  return {
    cards: ids.length,
    shown: passam.length,
    firstKeystrokeMs: primeiro.totalMs,
    ...tempos,
    worstKeystrokeMs,
    afterOneEditMs,
    textSortFirstMs,
    textSortMs,
    plainSortMs,
    plainTextSortMs,
    frameBudgetMs: 1000 / 60,
  };
}

(window as unknown as { bench: unknown }).bench = { keystroke };
