// The page of the kanban views benchmark: 10,000 cards with 20 properties each. One keystroke of
// the filter: the quick filter and a view's conditions over every card, then sorting by a
// select property and grouping by a multi property, as the table view does. The baseline sorts
// the same keys already taken out into a plain array. Both against a frame's budget (16.7 ms).
import * as Y from "yjs";
import { criarPropriedade, lerPropriedades, type TipoDePropriedade } from "../src/boards/kanban/definicoes";
import { Kanban } from "../src/boards/kanban/documento";
import { FILTRO_VAZIO, hojeLocal, passaNoFiltro } from "../src/boards/kanban/filtro";
import { agrupar, Leitor, ordenar, passaNaVisao } from "../src/boards/kanban/visoes";

const CARDS = 10_000;
const TIPOS: TipoDePropriedade[] = ["texto", "numero", "selecao", "multi", "data", "periodo", "caixa", "link", "pessoa", "texto"];

function montar(): { k: Kanban; sel: string; multi: string; num: string } {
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
  return { k, sel: de("selecao"), multi: de("multi"), num: de("numero") };
}

async function keystroke(): Promise<Record<string, number>> {
  const { k, sel, multi, num } = montar();
  const hoje = hojeLocal();
  const cartoes = k.todosOsCartoes();
  const visao = { condicoes: [{ id: "c", campo: num, op: "maior", valor: "10", ordem: 1 }] };
  const filtro = { ...FILTRO_VAZIO, texto: "lanç" };

  let t = performance.now();
  const rapido = cartoes.filter((c) => passaNoFiltro(k, c, filtro, "PM", hoje));
  const quickFilterMs = performance.now() - t;
  t = performance.now();
  const leitor = new Leitor(k);
  const passam = rapido.filter((c) => passaNaVisao(leitor, c, visao, hoje));
  const conditionsMs = performance.now() - t;
  const filterMs = quickFilterMs + conditionsMs;
  t = performance.now();
  const ordenados = ordenar(leitor, passam, sel, false);
  const sortMs = performance.now() - t;
  t = performance.now();
  agrupar(leitor, ordenados, multi);
  const groupMs = performance.now() - t;

  const chaves = passam.map((c) => leitor.chave(c, sel) as number);
  t = performance.now();
  [...chaves].sort((a, b) => a - b);
  const plainSortMs = performance.now() - t;
  return { cards: cartoes.length, shown: passam.length, quickFilterMs, conditionsMs, filterMs, sortMs, groupMs, totalMs: filterMs + sortMs + groupMs, plainSortMs, frameBudgetMs: 1000 / 60 };
}

(window as unknown as { bench: unknown }).bench = { keystroke };
