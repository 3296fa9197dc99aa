import * as Y from "yjs";
import { describe, expect, it } from "vitest";
import { Kanban } from "./document";
import {
  alternarMembro,
  apagarOpcao,
  apagarPropriedade,
  criarPropriedade,
  definirData,
  definirPeriodo,
  definirSelecao,
  definirTexto,
  editarPropriedade,
  lerPropriedades,
  validarNome,
  type TipoDePropriedade,
} from "./properties";
import {
  adicionarCondicao,
  agrupar,
  apagarVisao,
  criarNoGrupo,
  criarVisao,
  definirNaVisao,
  duplicarVisao,
  editarCondicao,
  Leitor,
  lerVisoes,
  ordenar,
  passaNaCondicao,
  VISAO_PADRAO,
} from "./views";

function novoKanban() {
  const k = new Kanban(new Y.Doc());
  const [a, b] = k.criarColunas(["A fazer", "Feito"]);
  return { k, a, b };
}

function prop(k: Kanban, nome: string, tipo: TipoDePropriedade, opcoes?: string[]): string {
  const r = criarPropriedade(k, { nome, tipo, opcoes: opcoes?.map((n) => ({ nome: n })) });
  if (!("id" in r)) throw new Error(r.erro);
  return r.id;
}

const cartao = (k: Kanban, id: string) => k.cartoes.get(id) as Y.Map<unknown>;
const opcaoChamada = (k: Kanban, p: string, nome: string) => lerPropriedades(k).find((x) => x.id === p)!.opcoes.find((o) => o.nome === nome)!.id;

describe("property names and options", () => {
  it.each([
    ["   ", "vazio"],
    ["Due date", "reservado"],
    ["  DUE   date ", "reservado"],
    ["Título", "reservado"],
    ["Descrição", "reservado"],
    ["estimativa", "repetido"],
    ["Estimatíva", "repetido"],
    ["Sprint", null],
  ])("%j → %s", (nome, erro) => {
    const { k } = novoKanban();
    prop(k, "Estimativa", "numero");
    expect(validarNome(k, nome)).toBe(erro);
  });

  it("stores names collapsed and cut, and keeps the first non-empty option of each name, numbered", () => {
    const { k } = novoKanban();
    const p = prop(k, `  Fase   ${"x".repeat(60)}`, "selecao", ["Alta", "", "alta", "Baixa"]);
    const lida = lerPropriedades(k).find((x) => x.id === p)!;
    expect(lida.nome).toHaveLength(40);
    expect(lida.nome.startsWith("Fase x")).toBe(true);
    expect(lida.opcoes.map((o) => [o.nome, o.ordem])).toEqual([["Alta", 1], ["Baixa", 2]]);
  });

  it("deleting an option clears the values holding it", () => {
    const { k, a } = novoKanban();
    const sel = prop(k, "Fase", "selecao", ["x", "y"]);
    const multi = prop(k, "Tags", "multi", ["x", "y"]);
    const c = k.adicionarCartao(a, "um");
    definirSelecao(k, c, sel, opcaoChamada(k, sel, "x"));
    alternarMembro(k, c, multi, opcaoChamada(k, multi, "x"));
    alternarMembro(k, c, multi, opcaoChamada(k, multi, "y"));
    apagarOpcao(k, sel, opcaoChamada(k, sel, "x"));
    apagarOpcao(k, multi, opcaoChamada(k, multi, "x"));
    expect(cartao(k, c).has(`v:${sel}`)).toBe(false);
    expect([...cartao(k, c).keys()].filter((x) => x.startsWith(`m:${multi}:`))).toEqual([`m:${multi}:${opcaoChamada(k, multi, "y")}`]);
  });

  it("stores a period's end only when it differs, swapping an end before the start; relations count only cards", () => {
    const { k, a } = novoKanban();
    const per = prop(k, "Janela", "periodo");
    const rel = prop(k, "Ligados", "relacao");
    const c = k.adicionarCartao(a, "um");
    definirPeriodo(k, c, per, "2026-03-10", "2026-03-02");
    expect([cartao(k, c).get(`v:${per}`), cartao(k, c).get(`f:${per}`)]).toEqual(["2026-03-02", "2026-03-10"]);
    definirPeriodo(k, c, per, "2026-03-05", "2026-03-05");
    expect(cartao(k, c).has(`f:${per}`)).toBe(false);
    alternarMembro(k, c, rel, "nao-existe");
    expect([...cartao(k, c).keys()].some((x) => x.startsWith(`m:${rel}:`))).toBe(false);
  });
});

describe("changing a property's type", () => {
  it.each<[string, TipoDePropriedade, (k: Kanban, c: string, p: string) => void, TipoDePropriedade, (k: Kanban, c: string, p: string) => unknown, unknown]>([
    ["text 'a, b' to multi makes and picks both", "texto", (k, c, p) => definirTexto(k, c, p, "a, b"), "multi",
      (k, c, p) => [...cartao(k, c).keys()].filter((x) => x.startsWith(`m:${p}:`)).map((x) => lerPropriedades(k)[0].opcoes.find((o) => `m:${p}:${o.id}` === x)?.nome).sort(), ["a", "b"]],
    ["a period to a date keeps its start", "periodo", (k, c, p) => definirPeriodo(k, c, p, "2026-01-05", "2026-01-09"), "data",
      (k, c, p) => [cartao(k, c).get(`v:${p}`), cartao(k, c).has(`f:${p}`)], ["2026-01-05", false]],
    ["text with two dates around an arrow to a period", "texto", (k, c, p) => definirTexto(k, c, p, "2026-02-01 → 2026-02-14"), "periodo",
      (k, c, p) => [cartao(k, c).get(`v:${p}`), cartao(k, c).get(`f:${p}`)], ["2026-02-01", "2026-02-14"]],
    ["text with '->' to a date keeps the part before", "texto", (k, c, p) => definirTexto(k, c, p, "2026-02-01->2026-02-14"), "data",
      (k, c, p) => cartao(k, c).get(`v:${p}`), "2026-02-01"],
    ["text to number reads a decimal comma", "texto", (k, c, p) => definirTexto(k, c, p, " 3,5 "), "numero", (k, c, p) => cartao(k, c).get(`v:${p}`), 3.5],
    ["text 'Yes' to checkbox checks it", "texto", (k, c, p) => definirTexto(k, c, p, "Yes"), "caixa", (k, c, p) => cartao(k, c).get(`v:${p}`), true],
    ["text to person keeps e-mails, lower-cased", "texto", (k, c, p) => definirTexto(k, c, p, "Ana@X.io, nope, a@b@c"), "pessoa",
      (k, c, p) => [...cartao(k, c).keys()].filter((x) => x.startsWith(`m:${p}:`)), ["m:P:ana@x.io"]],
    ["multi to text joins option names", "multi", (k, c, p) => {
      for (const o of lerPropriedades(k)[0].opcoes) alternarMembro(k, c, p, o.id);
    }, "texto", (k, c, p) => cartao(k, c).get(`v:${p}`), "x, y"],
    ["date to relation drops it", "data", (k, c, p) => definirData(k, c, p, "2026-01-01"), "relacao", (k, c) => [...cartao(k, c).keys()].filter((x) => /^[vfm]:/.test(x)), []],
  ])("%s", (_nome, de, pôr, para, ler, esperado) => {
    const { k, a } = novoKanban();
    const p = prop(k, "P", de, de === "multi" ? ["x", "y"] : undefined);
    const c = k.adicionarCartao(a, "um");
    pôr(k, c, p);
    let transacoes = 0;
    k.doc.on("afterTransaction", () => (transacoes += 1));
    editarPropriedade(k, p, { tipo: para });
    expect(transacoes).toBe(1);
    expect(lerPropriedades(k)[0].tipo).toBe(para);
    const lido = ler(k, c, p);
    expect(Array.isArray(lido) ? lido.map((x) => (typeof x === "string" ? x.replace(p, "P") : x)) : lido).toEqual(esperado);
  });
});

describe("views", () => {
  it("a kanban without views reads one board view, written the first time a view is written", () => {
    const { k } = novoKanban();
    expect(lerVisoes(k).map((v) => [v.id, v.tipo])).toEqual([[VISAO_PADRAO, "quadro"]]);
    expect(k.visoes.size).toBe(0);
    const t = criarVisao(k, "Tabela", "tabela");
    expect(lerVisoes(k).map((v) => v.id)).toEqual([VISAO_PADRAO, t]);
  });

  it("creates views with their type's defaults and duplicates between the copy and the next", () => {
    const { k } = novoKanban();
    const est = criarPropriedade(k, { nome: "Est", tipo: "numero", noCartao: true });
    prop(k, "Dia", "data");
    const janela = prop(k, "Janela", "periodo");
    const t = criarVisao(k, "T", "tabela");
    const linha = criarVisao(k, "L", "linhaDoTempo");
    const g = criarVisao(k, "G", "grafico");
    const [vt, vl, vg] = [t, linha, g].map((id) => lerVisoes(k).find((v) => v.id === id)!);
    expect(vt.colunas.map((c) => c.campo)).toEqual(["status", "responsaveis", "etiquetas", "prazo", "id" in est ? est.id : ""]);
    expect(vl.data).toBe(janela);
    expect(vg.por).toBe("status");
    definirNaVisao(k, t, "ordenar", "prazo");
    const copia = duplicarVisao(k, t, "T2")!;
    expect(lerVisoes(k).map((v) => v.id)).toEqual([VISAO_PADRAO, t, copia, linha, g]);
    expect(lerVisoes(k).find((v) => v.id === copia)!.ordenar).toBe("prazo");
  });

  it("refuses to delete the last view", () => {
    const { k } = novoKanban();
    expect(apagarVisao(k, VISAO_PADRAO)).toBe(false);
    criarVisao(k, "T", "tabela");
    expect(apagarVisao(k, VISAO_PADRAO)).toBe(true);
    expect(apagarVisao(k, lerVisoes(k)[0].id)).toBe(false);
  });

  it("deleting a property removes every view reference to it", () => {
    const { k } = novoKanban();
    const p = prop(k, "Dia", "data");
    const t = criarVisao(k, "T", "tabela");
    definirNaVisao(k, t, "ordenar", p);
    definirNaVisao(k, t, "desc", true);
    definirNaVisao(k, t, "agrupar", p);
    adicionarCondicao(k, t, p);
    adicionarCondicao(k, t, "titulo");
    const cal = criarVisao(k, "C", "calendario");
    apagarPropriedade(k, p);
    const [vt, vc] = [t, cal].map((id) => lerVisoes(k).find((v) => v.id === id)!);
    expect([vt.ordenar, vt.desc, vt.agrupar, vc.data]).toEqual([null, false, null, null]);
    expect(vt.condicoes.map((c) => c.campo)).toEqual(["titulo"]);
  });
});

describe("conditions", () => {
  const hoje = "2026-12-17";
  it.each([
    ["semana: a period from last month to tomorrow", "periodo", ["2026-11-20", "2026-12-18"], "semana", "", true],
    ["semana: starts in eight days", "periodo", ["2026-12-25", "2026-12-30"], "semana", "", false],
    ["semana: starts in seven days", "data", ["2026-12-24"], "semana", "", true],
    ["semana: ended yesterday", "periodo", ["2026-12-01", "2026-12-16"], "semana", "", false],
    ["hoje: inside the period", "periodo", ["2026-12-10", "2026-12-20"], "hoje", "", true],
    ["antesDeHoje: end before today", "periodo", ["2026-12-10", "2026-12-16"], "antesDeHoje", "", true],
    ["antesDeHoje: without a date", "data", [], "antesDeHoje", "", false],
    ["numbers read with a comma", "numero", [2.5], "e", " 2,5 ", true],
    ["maior with an unreadable value", "numero", [2], "maior", "abc", false],
    ["menor", "numero", [2], "menor", "3", true],
    ["a blank value does not filter", "numero", [2], "e", "  ", true],
    ["contem on text, without accents", "texto", ["Revisão final"], "contem", "REVISAO", true],
    ["naoContem on text", "texto", ["Revisão final"], "naoContem", "final", false],
    ["vazio on an empty text", "texto", [], "vazio", "", true],
  ] as const)("%s", (_n, tipo, valores, op, valor, passa) => {
    const { k, a } = novoKanban();
    const p = prop(k, "P", tipo);
    const c = k.adicionarCartao(a, "um");
    if (tipo === "periodo" && valores.length) definirPeriodo(k, c, p, String(valores[0]), String(valores[1] ?? valores[0]));
    else if (tipo === "data" && valores.length) definirData(k, c, p, String(valores[0]));
    else if (tipo === "numero" && valores.length) k.mudar(() => cartao(k, c).set(`v:${p}`, valores[0]));
    else if (valores.length) definirTexto(k, c, p, String(valores[0]));
    expect(passaNaCondicao(new Leitor(k), k.cartao(c)!, { campo: p, op, valor }, hoje)).toBe(passa);
  });

  it("a condition on a field that no longer exists passes; a new condition takes its type's first operator", () => {
    const { k, a } = novoKanban();
    const c = k.adicionarCartao(a, "um");
    expect(passaNaCondicao(new Leitor(k), k.cartao(c)!, { campo: "sumiu", op: "e", valor: "x" }, hoje)).toBe(true);
    const t = criarVisao(k, "T", "tabela");
    const cond = adicionarCondicao(k, t, "feito");
    expect(lerVisoes(k).find((v) => v.id === t)!.condicoes[0]).toMatchObject({ op: "marcado", valor: "" });
    editarCondicao(k, t, cond, { campo: "prazo" });
    expect(lerVisoes(k).find((v) => v.id === t)!.condicoes[0]).toMatchObject({ campo: "prazo", op: "antesDeHoje" });
  });
});

describe("sorting and grouping", () => {
  function fixture() {
    const { k, a, b } = novoKanban();
    const fase = prop(k, "Fase", "selecao", ["Alta", "Baixa"]);
    const ids = ["c1", "c2", "c3", "c4"].map((t) => k.adicionarCartao(a, t));
    k.moverCartao(ids[3], b, 0);
    definirSelecao(k, ids[0], fase, opcaoChamada(k, fase, "Baixa"));
    definirSelecao(k, ids[2], fase, opcaoChamada(k, fase, "Alta"));
    k.definirPrazo(ids[1], "2026-05-01");
    k.definirPrazo(ids[3], "2026-01-01");
    return { k, fase, ids, cartoes: ids.map((id) => k.cartao(id)!) };
  }
  const titulos = (l: { texto: string }[]) => l.map((c) => c.texto);

  it.each([
    ["prazo", false, ["c4", "c2", "c1", "c3"]],
    ["prazo", true, ["c2", "c4", "c1", "c3"]],
    ["fase", false, ["c3", "c1", "c2", "c4"]],
    ["fase", true, ["c1", "c3", "c2", "c4"]],
    ["status", true, ["c4", "c1", "c2", "c3"]],
  ] as const)("by %s (desc %s) keeps cards without a key last", (campo, desc, esperado) => {
    const { k, fase, cartoes } = fixture();
    expect(titulos(ordenar(new Leitor(k), cartoes, campo === "fase" ? fase : campo, desc))).toEqual(esperado);
  });

  it("groups by select with the empty group last, by status without one, a multi card in each group", () => {
    const { k, fase, ids, cartoes } = fixture();
    const l = new Leitor(k);
    expect(agrupar(l, cartoes, fase).map((g) => [g.nome, g.vazio, titulos(g.cartoes)])).toEqual([
      ["Alta", false, ["c3"]],
      ["Baixa", false, ["c1"]],
      ["", true, ["c2", "c4"]],
    ]);
    expect(agrupar(l, cartoes, "status").map((g) => titulos(g.cartoes))).toEqual([["c1", "c2", "c3"], ["c4"]]);
    const tags = prop(k, "Tags", "multi", ["x", "y"]);
    for (const o of lerPropriedades(k).find((p) => p.id === tags)!.opcoes) for (const c of ids) alternarMembro(k, c, tags, o.id);
    const todos = ids.map((id) => k.cartao(id)!);
    expect(agrupar(new Leitor(k), todos, tags).map((g) => titulos(g.cartoes).length)).toEqual([4, 4]);
    expect(agrupar(new Leitor(k), todos, "feito").map((g) => [g.cor, g.cartoes.length])).toEqual([["verde", 0], ["cinza", 4]]);
  });
});

describe("creating a card inside a group", () => {
  it.each<[string, (k: Kanban) => string, (k: Kanban, campo: string) => { valor: string; vazio: boolean }, (k: Kanban, id: string, campo: string) => unknown, unknown]>([
    ["status puts it in the column", () => "status", (k) => ({ valor: k.raias()[1].id, vazio: false }), (k, id) => k.cartao(id)!.coluna === k.raias()[1].id, true],
    ["people assigns and tells", () => "responsaveis", () => ({ valor: "Bia@x.io", vazio: false }), (k, id) => k.cartao(id)!.responsaveis, ["bia@x.io"]],
    ["labels", (k) => (k.criarEtiqueta("U", "vermelho"), "etiquetas"), (k) => ({ valor: k.listaDeEtiquetas()[0].id, vazio: false }), (k, id) => k.cartao(id)!.etiquetas.length, 1],
    ["done", () => "feito", () => ({ valor: "sim", vazio: false }), (k, id) => k.cartao(id)!.feito, true],
    ["select option", (k) => prop(k, "Fase", "selecao", ["x"]), (k, c) => ({ valor: opcaoChamada(k, c, "x"), vazio: false }), (k, id, c) => cartao(k, id).get(`v:${c}`) === opcaoChamada(k, c, "x"), true],
    ["checkbox", (k) => prop(k, "Ok", "caixa"), () => ({ valor: "sim", vazio: false }), (k, id, c) => cartao(k, id).get(`v:${c}`), true],
    ["multi", (k) => prop(k, "Tags", "multi", ["x"]), (k, c) => ({ valor: opcaoChamada(k, c, "x"), vazio: false }), (k, id, c) => cartao(k, id).get(`m:${c}:${opcaoChamada(k, c, "x")}`), true],
    ["person", (k) => prop(k, "Dono", "pessoa"), () => ({ valor: "bia@x.io", vazio: false }), (k, id, c) => cartao(k, id).get(`m:${c}:bia@x.io`), true],
    ["the empty group adds nothing", (k) => prop(k, "Fase", "selecao", ["x"]), () => ({ valor: "", vazio: true }), (k, id) => [...cartao(k, id).keys()].filter((x) => /^[vfm]:/.test(x)), []],
  ])("%s", (_n, campoDe, grupoDe, ler, esperado) => {
    const { k, a } = novoKanban();
    const campo = campoDe(k);
    const r = criarNoGrupo(k, campo, grupoDe(k, campo), " Novo ")!;
    expect(k.cartao(r.id)!.texto).toBe("Novo");
    if (campo !== "status") expect(k.cartao(r.id)!.coluna).toBe(a);
    expect(ler(k, r.id, campo)).toEqual(esperado);
    expect(r.atribuidos).toEqual(campo === "responsaveis" ? ["bia@x.io"] : []);
  });
});
