import * as Y from "yjs";
import { describe, expect, it } from "vitest";
import { alternarMembro, criarPropriedade, definirSelecao, definirTexto, editarOpcao, editarPropriedade, lerPropriedades, type TipoDePropriedade } from "./properties";
import { Kanban } from "./document";
import { FILTRO_VAZIO, filtroRapido } from "./filter";
import { indiceDe } from "./cardIndex";
import { agrupar, filtroDaVisao, Leitor, ordenar } from "./views";

const HOJE = "2026-06-15";

function prop(k: Kanban, nome: string, tipo: TipoDePropriedade, opcoes?: string[]): string {
  const r = criarPropriedade(k, { nome, tipo, opcoes: opcoes?.map((n) => ({ nome: n })) });
  if (!("id" in r)) throw new Error(r.erro);
  return r.id;
}

/** What the screen shows for a search, a condition, a sort and a grouping: ids in order. */
function vista(k: Kanban, busca: string, campos: { texto: string; fase: string; rel: string }) {
  const indice = indiceDe(k);
  const leitor = new Leitor(k);
  const passa = filtroRapido(k, { ...FILTRO_VAZIO, texto: busca }, "PM", HOJE);
  const naVisao = filtroDaVisao(leitor, { condicoes: [{ id: "c", campo: campos.rel, op: "contem", valor: "alvo", ordem: 1 }] }, HOJE);
  const todos = k.raias().flatMap((r) => r.cartoes.flatMap((c) => indice.cartao(c.id) ?? []));
  const achados = todos.filter(passa);
  return {
    achados: achados.map((c) => c.texto),
    relacionados: todos.filter(naVisao).map((c) => c.texto),
    porTexto: ordenar(leitor, todos, campos.texto, false).map((c) => c.texto),
    porStatus: ordenar(leitor, todos, "status", true).map((c) => c.texto),
    grupos: agrupar(leitor, todos, campos.fase).map((g) => `${g.nome}:${g.cartoes.map((c) => c.texto).join(",")}`),
  };
}

/** The same kanban read afresh from its stored state (nothing cached). */
function copia(k: Kanban): Kanban {
  const doc = new Y.Doc();
  Y.applyUpdate(doc, Y.encodeStateAsUpdate(k.doc));
  return new Kanban(doc);
}

describe("the per-card cache", () => {
  it("answers what a fresh read answers after each kind of change, here or from the room", () => {
    const k = new Kanban(new Y.Doc());
    const [a, b] = k.criarColunas(["A", "B"]);
    const texto = prop(k, "Notas", "texto");
    const fase = prop(k, "Fase", "selecao", ["Alta", "Baixa"]);
    const rel = prop(k, "Depende de", "relacao");
    const [alta, baixa] = lerPropriedades(k).find((p) => p.id === fase)!.opcoes.map((o) => o.id);
    const um = k.adicionarCartao(a, "Um");
    const dois = k.adicionarCartao(a, "Dois");
    const tres = k.adicionarCartao(b, "Três");
    definirTexto(k, um, texto, "banana");
    definirTexto(k, dois, texto, "abacaxi");
    definirSelecao(k, um, fase, alta);
    alternarMembro(k, tres, rel, um);
    const campos = { texto, fase, rel };
    const remoto = new Y.Doc();
    Y.applyUpdate(remoto, Y.encodeStateAsUpdate(k.doc));
    const doRemoto = new Kanban(remoto);
    const doRemotoParaCa = (fazer: () => void) => {
      const antes = Y.encodeStateVector(remoto);
      fazer();
      Y.applyUpdate(k.doc, Y.encodeStateAsUpdate(remoto, antes));
    };

    const mudancas: Array<[string, string, () => void]> = [
      ["a title", "quatro", () => k.definirTitulo(dois, "Quatro")],
      ["a text value", "cereja", () => definirTexto(k, um, texto, "cereja")],
      ["an option's name", "altissima", () => editarOpcao(k, fase, alta, { nome: "Altíssima" })],
      ["a card's select value", "baixa", () => definirSelecao(k, dois, fase, baixa)],
      ["the title of a related card", "alvo", () => k.definirTitulo(um, "Alvo")],
      ["a column's place", "tres", () => k.moverColuna(b, 0)],
      ["a type change", "cereja", () => editarPropriedade(k, texto, { tipo: "multi" })],
      ["a change from the room", "remoto", () => doRemotoParaCa(() => doRemoto.definirTitulo(tres, "Remoto"))],
      ["a card deleted", "alvo", () => k.apagarCartao(um)],
    ];
    for (const [oQue, busca, fazer] of mudancas) {
      vista(k, busca, campos); // fills the cache with what was true before
      fazer();
      expect(vista(k, busca, campos), oQue).toEqual(vista(copia(k), busca, campos));
    }
    expect(vista(k, "remoto", campos).achados).toEqual(["Remoto"]);
  });

  it("is up to date inside the document's own observers", () => {
    const k = new Kanban(new Y.Doc());
    const [a] = k.criarColunas(["A"]);
    const um = k.adicionarCartao(a, "Um");
    const vistos: string[] = [];
    k.observar(() => vistos.push(indiceDe(k).cartao(um)?.texto ?? ""));
    expect(indiceDe(k).cartao(um)?.texto).toBe("Um");
    k.definirTitulo(um, "Outro");
    expect(vistos).toEqual(["Outro"]);
  });
});
