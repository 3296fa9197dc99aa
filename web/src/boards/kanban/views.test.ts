import * as Y from "yjs";
import { describe, expect, it } from "vitest";
import { Kanban } from "./document";
import {
  toggleMember,
  deleteOption,
  deleteProperty,
  createProperty,
  setDate,
  setPeriod,
  setSelect,
  setText,
  editProperty,
  readProperties,
  validateName,
  type PropertyType,
} from "./properties";
import {
  addCondition,
  groupCards,
  deleteView,
  createInGroup,
  createView,
  setViewSetting,
  duplicateView,
  editCondition,
  FieldReader,
  readViews,
  sortCards,
  passesCondition,
  DEFAULT_VIEW,
} from "./views";

function newKanban() {
  const k = new Kanban(new Y.Doc());
  const [a, b] = k.createColumns(["A fazer", "Feito"]);
  return { k, a, b };
}

function prop(k: Kanban, name: string, type: PropertyType, options?: string[]): string {
  const r = createProperty(k, { name, type, options: options?.map((n) => ({ name: n })) });
  if (!("id" in r)) throw new Error(r.error);
  return r.id;
}

const cardMap = (k: Kanban, id: string) => k.cards.get(id) as Y.Map<unknown>;
const optionNamed = (k: Kanban, p: string, name: string) => readProperties(k).find((x) => x.id === p)!.options.find((o) => o.name === name)!.id;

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
  ])("%j → %s", (name, error) => {
    const { k } = newKanban();
    prop(k, "Estimativa", "numero");
    expect(validateName(k, name)).toBe(error);
  });

  it("stores names collapsed and cut, and keeps the first non-empty option of each name, numbered", () => {
    const { k } = newKanban();
    const p = prop(k, `  Fase   ${"x".repeat(60)}`, "selecao", ["Alta", "", "alta", "Baixa"]);
    const read = readProperties(k).find((x) => x.id === p)!;
    expect(read.name).toHaveLength(40);
    expect(read.name.startsWith("Fase x")).toBe(true);
    expect(read.options.map((o) => [o.name, o.order])).toEqual([["Alta", 1], ["Baixa", 2]]);
  });

  it("deleting an option clears the values holding it", () => {
    const { k, a } = newKanban();
    const sel = prop(k, "Fase", "selecao", ["x", "y"]);
    const multi = prop(k, "Tags", "multi", ["x", "y"]);
    const c = k.addCard(a, "um");
    setSelect(k, c, sel, optionNamed(k, sel, "x"));
    toggleMember(k, c, multi, optionNamed(k, multi, "x"));
    toggleMember(k, c, multi, optionNamed(k, multi, "y"));
    deleteOption(k, sel, optionNamed(k, sel, "x"));
    deleteOption(k, multi, optionNamed(k, multi, "x"));
    expect(cardMap(k, c).has(`v:${sel}`)).toBe(false);
    expect([...cardMap(k, c).keys()].filter((x) => x.startsWith(`m:${multi}:`))).toEqual([`m:${multi}:${optionNamed(k, multi, "y")}`]);
  });

  it("stores a period's end only when it differs, swapping an end before the start; relations count only cards", () => {
    const { k, a } = newKanban();
    const per = prop(k, "Janela", "periodo");
    const rel = prop(k, "Ligados", "relacao");
    const c = k.addCard(a, "um");
    setPeriod(k, c, per, "2026-03-10", "2026-03-02");
    expect([cardMap(k, c).get(`v:${per}`), cardMap(k, c).get(`f:${per}`)]).toEqual(["2026-03-02", "2026-03-10"]);
    setPeriod(k, c, per, "2026-03-05", "2026-03-05");
    expect(cardMap(k, c).has(`f:${per}`)).toBe(false);
    toggleMember(k, c, rel, "nao-existe");
    expect([...cardMap(k, c).keys()].some((x) => x.startsWith(`m:${rel}:`))).toBe(false);
  });
});

describe("changing a property's type", () => {
  it.each<[string, PropertyType, (k: Kanban, c: string, p: string) => void, PropertyType, (k: Kanban, c: string, p: string) => unknown, unknown]>([
    ["text 'a, b' to multi makes and picks both", "texto", (k, c, p) => setText(k, c, p, "a, b"), "multi",
      (k, c, p) => [...cardMap(k, c).keys()].filter((x) => x.startsWith(`m:${p}:`)).map((x) => readProperties(k)[0].options.find((o) => `m:${p}:${o.id}` === x)?.name).sort(), ["a", "b"]],
    ["a period to a date keeps its start", "periodo", (k, c, p) => setPeriod(k, c, p, "2026-01-05", "2026-01-09"), "data",
      (k, c, p) => [cardMap(k, c).get(`v:${p}`), cardMap(k, c).has(`f:${p}`)], ["2026-01-05", false]],
    ["text with two dates around an arrow to a period", "texto", (k, c, p) => setText(k, c, p, "2026-02-01 → 2026-02-14"), "periodo",
      (k, c, p) => [cardMap(k, c).get(`v:${p}`), cardMap(k, c).get(`f:${p}`)], ["2026-02-01", "2026-02-14"]],
    ["text with '->' to a date keeps the part before", "texto", (k, c, p) => setText(k, c, p, "2026-02-01->2026-02-14"), "data",
      (k, c, p) => cardMap(k, c).get(`v:${p}`), "2026-02-01"],
    ["text to number reads a decimal comma", "texto", (k, c, p) => setText(k, c, p, " 3,5 "), "numero", (k, c, p) => cardMap(k, c).get(`v:${p}`), 3.5],
    ["text 'Yes' to checkbox checks it", "texto", (k, c, p) => setText(k, c, p, "Yes"), "caixa", (k, c, p) => cardMap(k, c).get(`v:${p}`), true],
    ["text to person keeps e-mails, lower-cased", "texto", (k, c, p) => setText(k, c, p, "Ana@X.io, nope, a@b@c"), "pessoa",
      (k, c, p) => [...cardMap(k, c).keys()].filter((x) => x.startsWith(`m:${p}:`)), ["m:P:ana@x.io"]],
    ["multi to text joins option names", "multi", (k, c, p) => {
      for (const o of readProperties(k)[0].options) toggleMember(k, c, p, o.id);
    }, "texto", (k, c, p) => cardMap(k, c).get(`v:${p}`), "x, y"],
    ["date to relation drops it", "data", (k, c, p) => setDate(k, c, p, "2026-01-01"), "relacao", (k, c) => [...cardMap(k, c).keys()].filter((x) => /^[vfm]:/.test(x)), []],
  ])("%s", (_name, from, fill, to, read, expected) => {
    const { k, a } = newKanban();
    const p = prop(k, "P", from, from === "multi" ? ["x", "y"] : undefined);
    const c = k.addCard(a, "um");
    fill(k, c, p);
    let transactions = 0;
    k.doc.on("afterTransaction", () => (transactions += 1));
    editProperty(k, p, { type: to });
    expect(transactions).toBe(1);
    expect(readProperties(k)[0].type).toBe(to);
    const result = read(k, c, p);
    expect(Array.isArray(result) ? result.map((x) => (typeof x === "string" ? x.replace(p, "P") : x)) : result).toEqual(expected);
  });
});

describe("views", () => {
  it("a kanban without views reads one board view, written the first time a view is written", () => {
    const { k } = newKanban();
    expect(readViews(k).map((v) => [v.id, v.type])).toEqual([[DEFAULT_VIEW, "quadro"]]);
    expect(k.views.size).toBe(0);
    const t = createView(k, "Tabela", "tabela");
    expect(readViews(k).map((v) => v.id)).toEqual([DEFAULT_VIEW, t]);
  });

  it("creates views with their type's defaults and duplicates between the copy and the next", () => {
    const { k } = newKanban();
    const est = createProperty(k, { name: "Est", type: "numero", showOnCard: true });
    prop(k, "Dia", "data");
    const period = prop(k, "Janela", "periodo");
    const t = createView(k, "T", "tabela");
    const timeline = createView(k, "L", "linhaDoTempo");
    const g = createView(k, "G", "grafico");
    const [vt, vl, vg] = [t, timeline, g].map((id) => readViews(k).find((v) => v.id === id)!);
    expect(vt.columns.map((c) => c.field)).toEqual(["status", "responsaveis", "etiquetas", "prazo", "id" in est ? est.id : ""]);
    expect(vl.dateField).toBe(period);
    expect(vg.chartBy).toBe("status");
    setViewSetting(k, t, "ordenar", "prazo");
    const copy = duplicateView(k, t, "T2")!;
    expect(readViews(k).map((v) => v.id)).toEqual([DEFAULT_VIEW, t, copy, timeline, g]);
    expect(readViews(k).find((v) => v.id === copy)!.sortBy).toBe("prazo");
  });

  it("refuses to delete the last view", () => {
    const { k } = newKanban();
    expect(deleteView(k, DEFAULT_VIEW)).toBe(false);
    createView(k, "T", "tabela");
    expect(deleteView(k, DEFAULT_VIEW)).toBe(true);
    expect(deleteView(k, readViews(k)[0].id)).toBe(false);
  });

  it("deleting a property removes every view reference to it", () => {
    const { k } = newKanban();
    const p = prop(k, "Dia", "data");
    const t = createView(k, "T", "tabela");
    setViewSetting(k, t, "ordenar", p);
    setViewSetting(k, t, "desc", true);
    setViewSetting(k, t, "agrupar", p);
    addCondition(k, t, p);
    addCondition(k, t, "titulo");
    const cal = createView(k, "C", "calendario");
    deleteProperty(k, p);
    const [vt, vc] = [t, cal].map((id) => readViews(k).find((v) => v.id === id)!);
    expect([vt.sortBy, vt.desc, vt.groupBy, vc.dateField]).toEqual([null, false, null, null]);
    expect(vt.conditions.map((c) => c.field)).toEqual(["titulo"]);
  });
});

describe("conditions", () => {
  const today = "2026-12-17";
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
  ] as const)("%s", (_name, type, values, op, value, passes) => {
    const { k, a } = newKanban();
    const p = prop(k, "P", type);
    const c = k.addCard(a, "um");
    if (type === "periodo" && values.length) setPeriod(k, c, p, String(values[0]), String(values[1] ?? values[0]));
    else if (type === "data" && values.length) setDate(k, c, p, String(values[0]));
    else if (type === "numero" && values.length) k.transact(() => cardMap(k, c).set(`v:${p}`, values[0]));
    else if (values.length) setText(k, c, p, String(values[0]));
    expect(passesCondition(new FieldReader(k), k.card(c)!, { field: p, op, value }, today)).toBe(passes);
  });

  it("a condition on a field that no longer exists passes; a new condition takes its type's first operator", () => {
    const { k, a } = newKanban();
    const c = k.addCard(a, "um");
    expect(passesCondition(new FieldReader(k), k.card(c)!, { field: "sumiu", op: "e", value: "x" }, today)).toBe(true);
    const t = createView(k, "T", "tabela");
    const cond = addCondition(k, t, "feito");
    expect(readViews(k).find((v) => v.id === t)!.conditions[0]).toMatchObject({ op: "marcado", value: "" });
    editCondition(k, t, cond, { field: "prazo" });
    expect(readViews(k).find((v) => v.id === t)!.conditions[0]).toMatchObject({ field: "prazo", op: "antesDeHoje" });
  });
});

describe("sorting and grouping", () => {
  function fixture() {
    const { k, a, b } = newKanban();
    const phase = prop(k, "Fase", "selecao", ["Alta", "Baixa"]);
    const ids = ["c1", "c2", "c3", "c4"].map((t) => k.addCard(a, t));
    k.moveCard(ids[3], b, 0);
    setSelect(k, ids[0], phase, optionNamed(k, phase, "Baixa"));
    setSelect(k, ids[2], phase, optionNamed(k, phase, "Alta"));
    k.setDue(ids[1], "2026-05-01");
    k.setDue(ids[3], "2026-01-01");
    return { k, phase, ids, cards: ids.map((id) => k.card(id)!) };
  }
  const titles = (l: { title: string }[]) => l.map((c) => c.title);

  it.each([
    ["prazo", false, ["c4", "c2", "c1", "c3"]],
    ["prazo", true, ["c2", "c4", "c1", "c3"]],
    ["fase", false, ["c3", "c1", "c2", "c4"]],
    ["fase", true, ["c1", "c3", "c2", "c4"]],
    ["status", true, ["c4", "c1", "c2", "c3"]],
  ] as const)("by %s (desc %s) keeps cards without a key last", (field, desc, expected) => {
    const { k, phase, cards } = fixture();
    expect(titles(sortCards(new FieldReader(k), cards, field === "fase" ? phase : field, desc))).toEqual(expected);
  });

  it("groups by select with the empty group last, by status without one, a multi card in each group", () => {
    const { k, phase, ids, cards } = fixture();
    const l = new FieldReader(k);
    expect(groupCards(l, cards, phase).map((g) => [g.name, g.empty, titles(g.cards)])).toEqual([
      ["Alta", false, ["c3"]],
      ["Baixa", false, ["c1"]],
      ["", true, ["c2", "c4"]],
    ]);
    expect(groupCards(l, cards, "status").map((g) => titles(g.cards))).toEqual([["c1", "c2", "c3"], ["c4"]]);
    const tags = prop(k, "Tags", "multi", ["x", "y"]);
    for (const o of readProperties(k).find((p) => p.id === tags)!.options) for (const c of ids) toggleMember(k, c, tags, o.id);
    const all = ids.map((id) => k.card(id)!);
    expect(groupCards(new FieldReader(k), all, tags).map((g) => titles(g.cards).length)).toEqual([4, 4]);
    expect(groupCards(new FieldReader(k), all, "feito").map((g) => [g.color, g.cards.length])).toEqual([["verde", 0], ["cinza", 4]]);
  });
});

describe("creating a card inside a group", () => {
  it.each<[string, (k: Kanban) => string, (k: Kanban, field: string) => { value: string; empty: boolean }, (k: Kanban, id: string, field: string) => unknown, unknown]>([
    ["status puts it in the column", () => "status", (k) => ({ value: k.lanes()[1].id, empty: false }), (k, id) => k.card(id)!.column === k.lanes()[1].id, true],
    ["people assigns and tells", () => "responsaveis", () => ({ value: "Bia@x.io", empty: false }), (k, id) => k.card(id)!.assignees, ["bia@x.io"]],
    ["labels", (k) => (k.createLabel("U", "vermelho"), "etiquetas"), (k) => ({ value: k.labelList()[0].id, empty: false }), (k, id) => k.card(id)!.labels.length, 1],
    ["done", () => "feito", () => ({ value: "sim", empty: false }), (k, id) => k.card(id)!.done, true],
    ["select option", (k) => prop(k, "Fase", "selecao", ["x"]), (k, c) => ({ value: optionNamed(k, c, "x"), empty: false }), (k, id, c) => cardMap(k, id).get(`v:${c}`) === optionNamed(k, c, "x"), true],
    ["checkbox", (k) => prop(k, "Ok", "caixa"), () => ({ value: "sim", empty: false }), (k, id, c) => cardMap(k, id).get(`v:${c}`), true],
    ["multi", (k) => prop(k, "Tags", "multi", ["x"]), (k, c) => ({ value: optionNamed(k, c, "x"), empty: false }), (k, id, c) => cardMap(k, id).get(`m:${c}:${optionNamed(k, c, "x")}`), true],
    ["person", (k) => prop(k, "Dono", "pessoa"), () => ({ value: "bia@x.io", empty: false }), (k, id, c) => cardMap(k, id).get(`m:${c}:bia@x.io`), true],
    ["the empty group adds nothing", (k) => prop(k, "Fase", "selecao", ["x"]), () => ({ value: "", empty: true }), (k, id) => [...cardMap(k, id).keys()].filter((x) => /^[vfm]:/.test(x)), []],
  ])("%s", (_name, fieldOf, groupOf, read, expected) => {
    const { k, a } = newKanban();
    const field = fieldOf(k);
    const r = createInGroup(k, field, groupOf(k, field), " Novo ")!;
    expect(k.card(r.id)!.title).toBe("Novo");
    if (field !== "status") expect(k.card(r.id)!.column).toBe(a);
    expect(read(k, r.id, field)).toEqual(expected);
    expect(r.assigned).toEqual(field === "responsaveis" ? ["bia@x.io"] : []);
  });
});
