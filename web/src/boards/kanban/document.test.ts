import * as Y from "yjs";
import { describe, expect, it } from "vitest";
import { Kanban, NUMBERING } from "./document";
import { dueState, EMPTY_FILTER, searchedNumber, passesFilter, type QuickFilter } from "./filter";
import { mentionsIn, commentPieces, suggestions } from "./mentions";
import { newOrders, oneStep } from "./order";
import { textCopy } from "./textCopy";

function kanbanWith(columns: Record<string, string[]>): { k: Kanban; ids: Record<string, string> } {
  const k = new Kanban(new Y.Doc());
  const ids: Record<string, string> = {};
  const titles = Object.keys(k.createColumns(Object.keys(columns)).length ? columns : {});
  k.lanes().forEach((r, i) => {
    ids[titles[i]] = r.id;
    for (const c of columns[titles[i]]) ids[c] = k.addCard(r.id, c);
  });
  return { k, ids };
}

/** Every "ordem" written by a change, as "map key" → value. */
function ordersWritten(k: Kanban, change: () => void): string[] {
  const written: string[] = [];
  const stop = k.observe((t) => {
    t.changed.forEach((keys, type) => {
      if (keys.has("ordem")) written.push(String((type as unknown as Y.Map<unknown>).get("texto") ?? (type as unknown as Y.Map<unknown>).get("titulo")));
    });
  });
  change();
  stop();
  return written;
}

describe("the order rule", () => {
  it.each([
    ["nothing to move", [1, 2, 3], {}],
    ["a new one at the end", [1, 2, null], { c: 3 }],
    ["a new one at the start", [null, 1, 2], { a: 0 }],
    ["two between kept neighbours", [1, null, null, 4], { b: 2, c: 3 }],
    ["one out of order among kept ones", [1, 5, 2, 3], { b: 1.5 }],
    ["all new", [null, null], { a: 1, b: 2 }],
  ])("%s", (_, orders, expected) => {
    const items = orders.map((order, i) => ({ id: "abcd"[i], order }));
    expect(Object.fromEntries(newOrders(items))).toEqual(expected);
  });

  it("moves one step to the midpoint beyond the neighbour, or past it at the ends", () => {
    expect(oneStep([1, 2, 3, 4], 2, -1)).toBe(1.5);
    expect(oneStep([1, 2, 3, 4], 1, -1)).toBe(0);
    expect(oneStep([1, 2, 3, 4], 2, 1)).toBe(5);
    expect(oneStep([1, 2, 3, 4], 0, -1)).toBeNull();
  });
});

describe("a kanban's lanes", () => {
  it("moving one card into the middle of a column writes only that card's order", () => {
    const { k, ids } = kanbanWith({ "A fazer": ["um", "dois", "três"], "Fazendo": ["quatro", "cinco"] });
    expect(ordersWritten(k, () => k.moveCard(ids["um"], ids["Fazendo"], 1))).toEqual(["um"]);
    expect(k.lanes()[1].cards.map((c) => c.title)).toEqual(["quatro", "um", "cinco"]);
    expect(ordersWritten(k, () => k.moveCard(ids["três"], ids["A fazer"], 0))).toEqual(["três"]);
    expect(k.lanes()[0].cards.map((c) => c.title)).toEqual(["três", "dois"]);
  });

  it("applies an edited list: renames, adds, removes and reorders columns and cards", () => {
    const { k, ids } = kanbanWith({ A: ["a1", "a2"], B: ["b1"], C: [] });
    k.addAttachment(ids["b1"], { id: "f1", name: "foto.png", type: "image/png", at: 1, author: "Ana@X" });
    const deleted = k.applyLanes([
      { id: ids["C"], title: "C", cards: [{ id: ids["a2"], title: "a2", done: true }] },
      { id: ids["A"], title: "A!", cards: [{ title: "novo", done: false }, { id: ids["a1"], title: "a1", done: false }] },
    ]);
    expect(deleted).toEqual(["f1"]);
    const lanes = k.lanes();
    expect(lanes.map((r) => r.title)).toEqual(["C", "A!"]);
    expect(lanes.map((r) => r.cards.map((c) => [c.title, c.done]))).toEqual([[["a2", true]], [["novo", false], ["a1", false]]]);
    expect(lanes.map((r) => r.color)).toEqual(["roxo", "amarelo"]);
    // The new card took the next number.
    expect(k.allCards().find((c) => c.title === "novo")?.number).toBe(4);
  });

  it("hides cards whose column does not exist and reads damaged values as empty", () => {
    const { k, ids } = kanbanWith({ A: ["a1"] });
    const m = k.cards.get(ids["a1"]) as Y.Map<unknown>;
    k.transact(() => {
      m.set("ordem", "x");
      m.set("texto", 7);
      const loose = new Y.Map<unknown>();
      loose.set("coluna", "nenhuma");
      k.cards.set("solto", loose);
    });
    expect(k.lanes()[0].cards).toEqual([{ id: ids["a1"], title: "", done: false }]);
    expect(k.card("solto")).toMatchObject({ title: "", number: 0, checklist: [], due: null });
  });
});

describe("card numbers", () => {
  it("renumbers the later duplicates of two offline machines after the maximum, in display order", () => {
    const { k: ana, ids } = kanbanWith({ A: ["a1"], B: [] });
    const doc = ana.doc;
    const bruno = new Kanban(new Y.Doc());
    Y.applyUpdate(bruno.doc, Y.encodeStateAsUpdate(doc));
    // Both add two cards while apart: numbers 2 and 3 on each side.
    const fromAna = [ana.addCard(ids["A"], "ana 1"), ana.addCard(ids["B"], "ana 2")];
    const fromBruno = [bruno.addCard(ids["A"], "bruno 1"), bruno.addCard(ids["A"], "bruno 2")];
    Y.applyUpdate(doc, Y.encodeStateAsUpdate(bruno.doc));
    const numbers = () => Object.fromEntries(ana.allCards().map((c) => [c.title, c.number]));
    expect(Object.values(numbers()).sort()).toEqual([1, 2, 2, 3, 3]);

    const origins: unknown[] = [];
    doc.on("afterTransaction", (t: Y.Transaction) => origins.push(t.origin));
    expect(ana.repairNumbers()).toBe(true);
    expect(origins).toEqual([NUMBERING]);
    const after = numbers();
    // Of each duplicated pair the one later in id order was renumbered.
    const marked = [[fromAna[0], fromBruno[0]], [fromAna[1], fromBruno[1]]].map((pair) => [...pair].sort()[1]);
    const titleOf = Object.fromEntries(ana.allCards().map((c) => [c.id, c.title]));
    const renumbered = marked.map((id) => after[titleOf[id]]).sort();
    expect(renumbered).toEqual([4, 5]);
    expect(new Set(Object.values(after)).size).toBe(5);
    // In display order: the one shown first takes 4.
    const position = ana.lanes().flatMap((r) => r.cards.map((c) => c.id));
    const [first] = [...marked].sort((a, b) => position.indexOf(a) - position.indexOf(b));
    expect(after[titleOf[first]]).toBe(4);
    expect(ana.meta.get("ultimoNumero")).toBe(5);
    // Nothing to repair: no transaction.
    expect(ana.repairNumbers()).toBe(false);
    expect(origins).toHaveLength(1);
    // A new card continues after the highest.
    expect(ana.card(ana.addCard(ids["A"], "depois"))?.number).toBe(6);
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
  ])("%s names card %s", (text, number) => {
    expect(searchedNumber(text)).toBe(number);
  });

  const today = "2025-03-10";
  it.each([
    [{ done: true, due: "2025-01-01" }, "feito"],
    [{ done: false, due: "2025-03-09" }, "vencido"],
    [{ done: false, due: "2025-03-10" }, "hoje"],
    [{ done: false, due: "2025-03-12" }, "breve"],
    [{ done: false, due: "2025-03-13" }, "futuro"],
    [{ done: false, due: null }, null],
  ])("due state of %o is %s", (card, state) => {
    expect(dueState(card, today)).toBe(state);
  });

  it("passes cards by labels, assignees, overdue, number or every word", () => {
    const { k, ids } = kanbanWith({ A: ["Revisar contrato", "Publicar página", "Ligar para o cliente"] });
    const urgent = k.createLabel("Urgente", "vermelho");
    k.toggleLabel(ids["Revisar contrato"], urgent);
    k.toggleAssignee(ids["Publicar página"], "Bruno@Zel.App");
    k.setDue(ids["Ligar para o cliente"], "2025-03-01");
    k.addItem(ids["Publicar página"], "Checar acentuação");
    const commented = ids["Ligar para o cliente"];
    k.addComment(commented, { author: "ana@x", name: "Ana", text: "Orçamento aprovado", mentions: [], at: 1 });
    const passing = (f: Partial<QuickFilter>, prefix = "LP") =>
      k
        .allCards()
        .filter((c) => passesFilter(k, c, { ...EMPTY_FILTER, ...f }, prefix, today))
        .map((c) => c.title)
        .sort();
    expect(passing({})).toHaveLength(3);
    expect(passing({ labels: [urgent] })).toEqual(["Revisar contrato"]);
    expect(passing({ assignees: ["bruno@zel.app"] })).toEqual(["Publicar página"]);
    expect(passing({ overdue: true })).toEqual(["Ligar para o cliente"]);
    expect(passing({ text: "LP-2" })).toEqual(["Publicar página"]);
    expect(passing({ text: "#3" })).toEqual(["Ligar para o cliente"]);
    expect(passing({ text: "acentuacao PUBLICAR" })).toEqual(["Publicar página"]);
    expect(passing({ text: "orcamento" })).toEqual(["Ligar para o cliente"]);
    expect(passing({ text: "lp 1" })).toEqual(["Revisar contrato"]);
    // Without a prefix a number is only a word.
    expect(passing({ text: "#3" }, "")).toEqual([]);
    expect(passing({ text: "contrato", labels: [urgent], overdue: true })).toEqual([]);
  });
});

describe("the plain-text copy", () => {
  it("writes columns, cards with their details, and what lies under each card", () => {
    const { k, ids } = kanbanWith({ "A fazer": ["Revisar contrato", "Vazio"], "Feito": [] });
    const card = ids["Revisar contrato"];
    const urgent = k.createLabel("Urgente", "vermelho");
    const unnamed = k.createLabel("", "azul");
    k.toggleLabel(card, urgent);
    k.toggleLabel(card, unnamed);
    k.toggleAssignee(card, "Ana@Zel.App");
    k.setDue(card, "2025-03-10");
    k.transact(() => {
      const p = new Y.Map<unknown>();
      p.set("nome", "Cliente");
      p.set("tipo", "texto");
      p.set("ordem", 1);
      k.properties.set("p1", p);
      (k.cards.get(card) as Y.Map<unknown>).set("v:p1", "ACME\nS.A.");
    });
    k.description(card)!.insert(0, "Primeira linha\nSegunda");
    const item = k.addItem(card, " Ler cláusulas ")!;
    k.toggleItem(card, item);
    k.addItem(card, "Assinar");
    k.addAttachment(card, { id: "f1", name: "contrato.pdf", type: "application/pdf", at: 1, author: "ana@zel.app" });
    k.addAttachment(card, { id: "f2", name: "foto.png", type: "image/png", at: 2, author: "ana@zel.app" });
    k.addComment(card, { author: "bruno@zel.app", name: "", text: "Visto\npor mim", mentions: [], at: 2 });
    k.addComment(card, { author: "ana@zel.app", name: "Ana", text: "Ok", mentions: [], at: 1 });
    k.toggleDone(ids["Vazio"]);
    expect(textCopy(k)).toBe(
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
    expect(k.card(card)?.cover).toBe("f2");
    k.removeAttachment(card, "f2");
    expect(k.card(card)?.cover).toBeNull();
    k.addAttachment(card, { id: "f3", name: "outra.png", type: "image/png", at: 3, author: "ana@zel.app" });
    expect(k.card(card)?.cover).toBe("f3");
  });
});

describe("mentions", () => {
  const people = [
    { email: "ana.souza@zel.app", name: "Ana Souza" },
    { email: "bruno.lima@zel.app", name: "Bruno  Lima" },
    { email: "joana@zel.app", name: "Joana Ânima" },
    { email: "sem.nome@zel.app", name: "" },
    { email: "eu@zel.app", name: "Eu Mesmo" },
  ];

  it.each([
    ["an", ["Ana Souza", "Joana Ânima"]],
    ["ani", ["Joana Ânima"]],
    ["LIMA", ["Bruno Lima"]],
    ["sem", ["sem.nome"]],
    ["eu", []],
    ["zel", ["Ana Souza", "Bruno Lima", "Joana Ânima", "sem.nome"]],
  ])("suggests %s as %o", (query, names) => {
    expect(suggestions(query, people, "eu@zel.app").map((p) => p.name)).toEqual(names);
  });

  it("mentions only the picked people still named, and edits report only the new ones", () => {
    const picked = [people[0], people[2]];
    expect(mentionsIn("Oi @Ana Souza e @Joana", picked).map((p) => p.email)).toEqual(["ana.souza@zel.app"]);
    const k = new Kanban(new Y.Doc());
    const [col] = k.createColumns(["A"]);
    const card = k.addCard(col, "c");
    const ana = [{ email: "ana.souza@zel.app", name: "Ana Souza" }];
    const c = k.addComment(card, { author: "eu@zel.app", name: "Eu", text: "@Ana Souza veja", mentions: ana, at: 1 })!;
    expect(k.editComment(card, c, "@Ana Souza olhe", ana, 2)).toEqual([]);
    const secondMention = [{ email: "joana@zel.app", name: "Joana Ânima" }];
    expect(k.editComment(card, c, "@Ana Souza e @Joana Ânima", [...ana, ...secondMention], 3)).toEqual(["joana@zel.app"]);
    expect(k.card(card)?.comments[0]).toMatchObject({ editedAt: 3, mentions: [...ana, ...secondMention] });
    // No change: nothing written.
    expect(k.editComment(card, c, "@Ana Souza e @Joana Ânima", [...ana, ...secondMention], 4)).toEqual([]);
    expect(k.card(card)?.comments[0].editedAt).toBe(3);
    // The mention's text gone: nobody new.
    expect(k.editComment(card, c, "@Joana Ânima", secondMention, 5)).toEqual([]);
  });

  it("draws a comment in pieces, the longest names first", () => {
    const mentions = [
      { email: "a@x", name: "Ana" },
      { email: "b@x", name: "Ana Souza" },
    ];
    expect(commentPieces("Oi @Ana Souza e @Ana!", mentions)).toEqual([
      { text: "Oi " },
      { text: "@Ana Souza", mention: mentions[1] },
      { text: " e " },
      { text: "@Ana", mention: mentions[0] },
      { text: "!" },
    ]);
  });
});
