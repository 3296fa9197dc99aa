import * as Y from "yjs";
import { describe, expect, it } from "vitest";
import { Kanban, NUMERACAO } from "./document";
import { estadoDoPrazo, FILTRO_VAZIO, numeroPesquisado, passaNoFiltro, type FiltroRapido } from "./filter";
import { mencoesDe, pedacosDoComentario, sugestoes } from "./mentions";
import { novasOrdens, umPasso } from "./order";
import { copiaEmTexto } from "./textCopy";

function kanbanCom(colunas: Record<string, string[]>): { k: Kanban; ids: Record<string, string> } {
  const k = new Kanban(new Y.Doc());
  const ids: Record<string, string> = {};
  const titulos = Object.keys(k.criarColunas(Object.keys(colunas)).length ? colunas : {});
  k.raias().forEach((r, i) => {
    ids[titulos[i]] = r.id;
    for (const c of colunas[titulos[i]]) ids[c] = k.adicionarCartao(r.id, c);
  });
  return { k, ids };
}

/** Every `ordem` written by a change, as "map key" → value. */
function ordensEscritas(k: Kanban, mudar: () => void): string[] {
  const escritas: string[] = [];
  const parar = k.observar((t) => {
    t.changed.forEach((chaves, tipo) => {
      if (chaves.has("ordem")) escritas.push(String((tipo as unknown as Y.Map<unknown>).get("texto") ?? (tipo as unknown as Y.Map<unknown>).get("titulo")));
    });
  });
  mudar();
  parar();
  return escritas;
}

describe("the order rule", () => {
  it.each([
    ["nothing to move", [1, 2, 3], {}],
    ["a new one at the end", [1, 2, null], { c: 3 }],
    ["a new one at the start", [null, 1, 2], { a: 0 }],
    ["two between kept neighbours", [1, null, null, 4], { b: 2, c: 3 }],
    ["one out of order among kept ones", [1, 5, 2, 3], { b: 1.5 }],
    ["all new", [null, null], { a: 1, b: 2 }],
  ])("%s", (_, ordens, esperado) => {
    const itens = ordens.map((ordem, i) => ({ id: "abcd"[i], ordem }));
    expect(Object.fromEntries(novasOrdens(itens))).toEqual(esperado);
  });

  it("moves one step to the midpoint beyond the neighbour, or past it at the ends", () => {
    expect(umPasso([1, 2, 3, 4], 2, -1)).toBe(1.5);
    expect(umPasso([1, 2, 3, 4], 1, -1)).toBe(0);
    expect(umPasso([1, 2, 3, 4], 2, 1)).toBe(5);
    expect(umPasso([1, 2, 3, 4], 0, -1)).toBeNull();
  });
});

describe("a kanban's lanes", () => {
  it("moving one card into the middle of a column writes only that card's order", () => {
    const { k, ids } = kanbanCom({ "A fazer": ["um", "dois", "três"], Fazendo: ["quatro", "cinco"] });
    expect(ordensEscritas(k, () => k.moverCartao(ids["um"], ids["Fazendo"], 1))).toEqual(["um"]);
    expect(k.raias()[1].cartoes.map((c) => c.texto)).toEqual(["quatro", "um", "cinco"]);
    expect(ordensEscritas(k, () => k.moverCartao(ids["três"], ids["A fazer"], 0))).toEqual(["três"]);
    expect(k.raias()[0].cartoes.map((c) => c.texto)).toEqual(["três", "dois"]);
  });

  it("applies an edited list: renames, adds, removes and reorders columns and cards", () => {
    const { k, ids } = kanbanCom({ A: ["a1", "a2"], B: ["b1"], C: [] });
    k.adicionarAnexo(ids["b1"], { id: "f1", nome: "foto.png", tipo: "image/png", em: 1, autor: "Ana@X" });
    const apagados = k.aplicarRaias([
      { id: ids["C"], titulo: "C", cartoes: [{ id: ids["a2"], texto: "a2", feito: true }] },
      { id: ids["A"], titulo: "A!", cartoes: [{ texto: "novo", feito: false }, { id: ids["a1"], texto: "a1", feito: false }] },
    ]);
    expect(apagados).toEqual(["f1"]);
    const raias = k.raias();
    expect(raias.map((r) => r.titulo)).toEqual(["C", "A!"]);
    expect(raias.map((r) => r.cartoes.map((c) => [c.texto, c.feito]))).toEqual([[["a2", true]], [["novo", false], ["a1", false]]]);
    expect(raias.map((r) => r.cor)).toEqual(["roxo", "amarelo"]);
    // The new card took the next number.
    expect(k.todosOsCartoes().find((c) => c.texto === "novo")?.numero).toBe(4);
  });

  it("hides cards whose column does not exist and reads damaged values as empty", () => {
    const { k, ids } = kanbanCom({ A: ["a1"] });
    const m = k.cartoes.get(ids["a1"]) as Y.Map<unknown>;
    k.mudar(() => {
      m.set("ordem", "x");
      m.set("texto", 7);
      const solto = new Y.Map<unknown>();
      solto.set("coluna", "nenhuma");
      k.cartoes.set("solto", solto);
    });
    expect(k.raias()[0].cartoes).toEqual([{ id: ids["a1"], texto: "", feito: false }]);
    expect(k.cartao("solto")).toMatchObject({ texto: "", numero: 0, checklist: [], prazo: null });
  });
});

describe("card numbers", () => {
  it("renumbers the later duplicates of two offline machines after the maximum, in display order", () => {
    const { k: ana, ids } = kanbanCom({ A: ["a1"], B: [] });
    const doc = ana.doc;
    const bruno = new Kanban(new Y.Doc());
    Y.applyUpdate(bruno.doc, Y.encodeStateAsUpdate(doc));
    // Both add two cards while apart: numbers 2 and 3 on each side.
    const deAna = [ana.adicionarCartao(ids["A"], "ana 1"), ana.adicionarCartao(ids["B"], "ana 2")];
    const deBruno = [bruno.adicionarCartao(ids["A"], "bruno 1"), bruno.adicionarCartao(ids["A"], "bruno 2")];
    Y.applyUpdate(doc, Y.encodeStateAsUpdate(bruno.doc));
    const numeros = () => Object.fromEntries(ana.todosOsCartoes().map((c) => [c.texto, c.numero]));
    expect(Object.values(numeros()).sort()).toEqual([1, 2, 2, 3, 3]);

    const origens: unknown[] = [];
    doc.on("afterTransaction", (t: Y.Transaction) => origens.push(t.origin));
    expect(ana.repararNumeros()).toBe(true);
    expect(origens).toEqual([NUMERACAO]);
    const depois = numeros();
    // Of each duplicated pair the one later in id order was renumbered.
    const marcados = [[deAna[0], deBruno[0]], [deAna[1], deBruno[1]]].map((par) => [...par].sort()[1]);
    const textos = Object.fromEntries(ana.todosOsCartoes().map((c) => [c.id, c.texto]));
    const renumerados = marcados.map((id) => depois[textos[id]]).sort();
    expect(renumerados).toEqual([4, 5]);
    expect(new Set(Object.values(depois)).size).toBe(5);
    // In display order: the one shown first takes 4.
    const posicao = ana.raias().flatMap((r) => r.cartoes.map((c) => c.id));
    const [primeiro] = [...marcados].sort((a, b) => posicao.indexOf(a) - posicao.indexOf(b));
    expect(depois[textos[primeiro]]).toBe(4);
    expect(ana.meta.get("ultimoNumero")).toBe(5);
    // Nothing to repair: no transaction.
    expect(ana.repararNumeros()).toBe(false);
    expect(origens).toHaveLength(1);
    // A new card continues after the highest.
    expect(ana.cartao(ana.adicionarCartao(ids["A"], "depois"))?.numero).toBe(6);
  });
});

describe("search and the quick filter", () => {
  it.each([
    ["PM-12", 12],
    ["pm2025-7", 7],
    ["#12", 12],
    ["12", 12],
    ["0", null],
    ["PM-", null],
    ["PM 12", null],
    ["99999999999999999999", null],
  ])("%s names card %s", (texto, numero) => {
    expect(numeroPesquisado(texto)).toBe(numero);
  });

  const hoje = "2025-03-10";
  it.each([
    [{ feito: true, prazo: "2025-01-01" }, "feito"],
    [{ feito: false, prazo: "2025-03-09" }, "vencido"],
    [{ feito: false, prazo: "2025-03-10" }, "hoje"],
    [{ feito: false, prazo: "2025-03-12" }, "breve"],
    [{ feito: false, prazo: "2025-03-13" }, "futuro"],
    [{ feito: false, prazo: null }, null],
  ])("due state of %o is %s", (cartao, estado) => {
    expect(estadoDoPrazo(cartao, hoje)).toBe(estado);
  });

  it("passes cards by labels, assignees, overdue, number or every word", () => {
    const { k, ids } = kanbanCom({ A: ["Revisar contrato", "Publicar página", "Ligar para o cliente"] });
    const urgente = k.criarEtiqueta("Urgente", "vermelho");
    k.alternarEtiqueta(ids["Revisar contrato"], urgente);
    k.alternarResponsavel(ids["Publicar página"], "Bruno@Zel.App");
    k.definirPrazo(ids["Ligar para o cliente"], "2025-03-01");
    k.adicionarItem(ids["Publicar página"], "Checar acentuação");
    const comentado = ids["Ligar para o cliente"];
    k.adicionarComentario(comentado, { autor: "ana@x", nome: "Ana", texto: "Orçamento aprovado", mencoes: [], em: 1 });
    const passam = (f: Partial<FiltroRapido>, prefixo = "LP") =>
      k
        .todosOsCartoes()
        .filter((c) => passaNoFiltro(k, c, { ...FILTRO_VAZIO, ...f }, prefixo, hoje))
        .map((c) => c.texto)
        .sort();
    expect(passam({})).toHaveLength(3);
    expect(passam({ etiquetas: [urgente] })).toEqual(["Revisar contrato"]);
    expect(passam({ responsaveis: ["bruno@zel.app"] })).toEqual(["Publicar página"]);
    expect(passam({ vencidos: true })).toEqual(["Ligar para o cliente"]);
    expect(passam({ texto: "LP-2" })).toEqual(["Publicar página"]);
    expect(passam({ texto: "#3" })).toEqual(["Ligar para o cliente"]);
    expect(passam({ texto: "acentuacao PUBLICAR" })).toEqual(["Publicar página"]);
    expect(passam({ texto: "orcamento" })).toEqual(["Ligar para o cliente"]);
    expect(passam({ texto: "lp 1" })).toEqual(["Revisar contrato"]);
    // Without a prefix a number is only a word.
    expect(passam({ texto: "#3" }, "")).toEqual([]);
    expect(passam({ texto: "contrato", etiquetas: [urgente], vencidos: true })).toEqual([]);
  });
});

describe("the plain-text copy", () => {
  it("writes columns, cards with their details, and what lies under each card", () => {
    const { k, ids } = kanbanCom({ "A fazer": ["Revisar contrato", "Vazio"], Feito: [] });
    const card = ids["Revisar contrato"];
    const urgente = k.criarEtiqueta("Urgente", "vermelho");
    const semNome = k.criarEtiqueta("", "azul");
    k.alternarEtiqueta(card, urgente);
    k.alternarEtiqueta(card, semNome);
    k.alternarResponsavel(card, "Ana@Zel.App");
    k.definirPrazo(card, "2025-03-10");
    k.mudar(() => {
      const p = new Y.Map<unknown>();
      p.set("nome", "Cliente");
      p.set("tipo", "texto");
      p.set("ordem", 1);
      k.propriedades.set("p1", p);
      (k.cartoes.get(card) as Y.Map<unknown>).set("v:p1", "ACME\nS.A.");
    });
    k.descricao(card)!.insert(0, "Primeira linha\nSegunda");
    const item = k.adicionarItem(card, " Ler cláusulas ")!;
    k.alternarItem(card, item);
    k.adicionarItem(card, "Assinar");
    k.adicionarAnexo(card, { id: "f1", nome: "contrato.pdf", tipo: "application/pdf", em: 1, autor: "ana@zel.app" });
    k.adicionarAnexo(card, { id: "f2", nome: "foto.png", tipo: "image/png", em: 2, autor: "ana@zel.app" });
    k.adicionarComentario(card, { autor: "bruno@zel.app", nome: "", texto: "Visto\npor mim", mencoes: [], em: 2 });
    k.adicionarComentario(card, { autor: "ana@zel.app", nome: "Ana", texto: "Ok", mencoes: [], em: 1 });
    k.alternarFeito(ids["Vazio"]);
    expect(copiaEmTexto(k)).toBe(
      [
        "## A fazer",
        "- [ ] Revisar contrato (etiquetas: Urgente, azul; responsáveis: ana@zel.app; prazo: 2025-03-10; Cliente: ACME S.A.)",
        "  Primeira linha",
        "  Segunda",
        "  - [x] Ler cláusulas",
        "  - [ ] Assinar",
        "  anexos: contrato.pdf, foto.png",
        "  > Ana: Ok",
        "  > bruno@zel.app: Visto por mim",
        "- [x] Vazio",
        "## Feito",
      ].join("\n"),
    );
    // The first image became the cover; deleting it clears the cover, and the next image takes it.
    expect(k.cartao(card)?.capa).toBe("f2");
    k.removerAnexo(card, "f2");
    expect(k.cartao(card)?.capa).toBeNull();
    k.adicionarAnexo(card, { id: "f3", nome: "outra.png", tipo: "image/png", em: 3, autor: "ana@zel.app" });
    expect(k.cartao(card)?.capa).toBe("f3");
  });
});

describe("mentions", () => {
  const pessoas = [
    { email: "ana.souza@zel.app", nome: "Ana Souza" },
    { email: "bruno.lima@zel.app", nome: "Bruno  Lima" },
    { email: "joana@zel.app", nome: "Joana Ânima" },
    { email: "sem.nome@zel.app", nome: "" },
    { email: "eu@zel.app", nome: "Eu Mesmo" },
  ];

  it.each([
    ["an", ["Ana Souza", "Joana Ânima"]],
    ["ani", ["Joana Ânima"]],
    ["LIMA", ["Bruno Lima"]],
    ["sem", ["sem.nome"]],
    ["eu", []],
    ["zel", ["Ana Souza", "Bruno Lima", "Joana Ânima", "sem.nome"]],
  ])("suggests %s as %o", (consulta, nomes) => {
    expect(sugestoes(consulta, pessoas, "eu@zel.app").map((p) => p.nome)).toEqual(nomes);
  });

  it("mentions only the picked people still named, and edits report only the new ones", () => {
    const escolhidos = [pessoas[0], pessoas[2]];
    expect(mencoesDe("Oi @Ana Souza e @Joana", escolhidos).map((p) => p.email)).toEqual(["ana.souza@zel.app"]);
    const k = new Kanban(new Y.Doc());
    const [col] = k.criarColunas(["A"]);
    const card = k.adicionarCartao(col, "c");
    const ana = [{ email: "ana.souza@zel.app", nome: "Ana Souza" }];
    const c = k.adicionarComentario(card, { autor: "eu@zel.app", nome: "Eu", texto: "@Ana Souza veja", mencoes: ana, em: 1 })!;
    expect(k.editarComentario(card, c, "@Ana Souza olhe", ana, 2)).toEqual([]);
    const joana = [{ email: "joana@zel.app", nome: "Joana Ânima" }];
    expect(k.editarComentario(card, c, "@Ana Souza e @Joana Ânima", [...ana, ...joana], 3)).toEqual(["joana@zel.app"]);
    expect(k.cartao(card)?.comentarios[0]).toMatchObject({ editadoEm: 3, mencoes: [...ana, ...joana] });
    // No change: nothing written.
    expect(k.editarComentario(card, c, "@Ana Souza e @Joana Ânima", [...ana, ...joana], 4)).toEqual([]);
    expect(k.cartao(card)?.comentarios[0].editadoEm).toBe(3);
    // The mention's text gone: nobody new.
    expect(k.editarComentario(card, c, "@Joana Ânima", joana, 5)).toEqual([]);
  });

  it("draws a comment in pieces, the longest names first", () => {
    const mencoes = [
      { email: "a@x", nome: "Ana" },
      { email: "b@x", nome: "Ana Souza" },
    ];
    expect(pedacosDoComentario("Oi @Ana Souza e @Ana!", mencoes)).toEqual([
      { texto: "Oi " },
      { texto: "@Ana Souza", mencao: mencoes[1] },
      { texto: " e " },
      { texto: "@Ana", mencao: mencoes[0] },
      { texto: "!" },
    ]);
  });
});
