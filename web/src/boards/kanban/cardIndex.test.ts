import * as Y from "yjs";
import { describe, expect, it } from "vitest";
import { toggleMember, createProperty, setSelect, setText, editOption, editProperty, readProperties, type PropertyType } from "./properties";
import { Kanban } from "./document";
import { EMPTY_FILTER, quickFilter } from "./filter";
import { cardIndexOf } from "./cardIndex";
import { groupCards, viewFilter, FieldReader, sortCards } from "./views";

const TODAY = "2026-06-15";

function prop(k: Kanban, name: string, type: PropertyType, options?: string[]): string {
  const r = createProperty(k, { name, type, options: options?.map((n) => ({ name: n })) });
  if (!("id" in r)) throw new Error(r.error);
  return r.id;
}

/** What the screen shows for a search, a condition, a sort and a grouping: ids in order. */
function shownFor(k: Kanban, search: string, fields: { text: string; phase: string; rel: string }) {
  const index = cardIndexOf(k);
  const reader = new FieldReader(k);
  const passes = quickFilter(k, { ...EMPTY_FILTER, text: search }, "PM", TODAY);
  const inView = viewFilter(reader, { conditions: [{ id: "c", field: fields.rel, op: "contem", value: "alvo", order: 1 }] }, TODAY);
  const all = k.lanes().flatMap((r) => r.cards.flatMap((c) => index.card(c.id) ?? []));
  const found = all.filter(passes);
  return {
    found: found.map((c) => c.title),
    related: all.filter(inView).map((c) => c.title),
    byText: sortCards(reader, all, fields.text, false).map((c) => c.title),
    byStatus: sortCards(reader, all, "status", true).map((c) => c.title),
    groups: groupCards(reader, all, fields.phase).map((g) => `${g.name}:${g.cards.map((c) => c.title).join(",")}`),
  };
}

/** The same kanban read afresh from its stored state (nothing cached). */
function reread(k: Kanban): Kanban {
  const doc = new Y.Doc();
  Y.applyUpdate(doc, Y.encodeStateAsUpdate(k.doc));
  return new Kanban(doc);
}

describe("the per-card cache", () => {
  it("answers what a fresh read answers after each kind of change, here or from the room", () => {
    const k = new Kanban(new Y.Doc());
    const [a, b] = k.createColumns(["A", "B"]);
    const textId = prop(k, "Notas", "texto");
    const phaseId = prop(k, "Fase", "selecao", ["Alta", "Baixa"]);
    const rel = prop(k, "Depende de", "relacao");
    const [high, low] = readProperties(k).find((p) => p.id === phaseId)!.options.map((o) => o.id);
    const one = k.addCard(a, "Um");
    const two = k.addCard(a, "Dois");
    const three = k.addCard(b, "Três");
    setText(k, one, textId, "banana");
    setText(k, two, textId, "abacaxi");
    setSelect(k, one, phaseId, high);
    toggleMember(k, three, rel, one);
    const fields = { text: textId, phase: phaseId, rel };
    const remote = new Y.Doc();
    Y.applyUpdate(remote, Y.encodeStateAsUpdate(k.doc));
    const remoteKanban = new Kanban(remote);
    const fromRemote = (change: () => void) => {
      const before = Y.encodeStateVector(remote);
      change();
      Y.applyUpdate(k.doc, Y.encodeStateAsUpdate(remote, before));
    };

    const changes: Array<[string, string, () => void]> = [
      ["a title", "quatro", () => k.setTitle(two, "Quatro")],
      ["a text value", "cereja", () => setText(k, one, textId, "cereja")],
      ["an option's name", "altissima", () => editOption(k, phaseId, high, { name: "Altíssima" })],
      ["a card's select value", "baixa", () => setSelect(k, two, phaseId, low)],
      ["the title of a related card", "alvo", () => k.setTitle(one, "Alvo")],
      ["a column's place", "tres", () => k.moveColumn(b, 0)],
      ["a type change", "cereja", () => editProperty(k, textId, { type: "multi" })],
      ["a change from the room", "remoto", () => fromRemote(() => remoteKanban.setTitle(three, "Remoto"))],
      ["a card deleted", "alvo", () => k.deleteCard(one)],
    ];
    for (const [what, search, change] of changes) {
      shownFor(k, search, fields); // fills the cache with what was true before
      change();
      expect(shownFor(k, search, fields), what).toEqual(shownFor(reread(k), search, fields));
    }
    expect(shownFor(k, "remoto", fields).found).toEqual(["Remoto"]);
  });

  it("is up to date inside the document's own observers", () => {
    const k = new Kanban(new Y.Doc());
    const [a] = k.createColumns(["A"]);
    const one = k.addCard(a, "Um");
    const seen: string[] = [];
    k.observe(() => seen.push(cardIndexOf(k).card(one)?.title ?? ""));
    expect(cardIndexOf(k).card(one)?.title).toBe("Um");
    k.setTitle(one, "Outro");
    expect(seen).toEqual(["Outro"]);
  });
});
