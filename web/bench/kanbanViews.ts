// The page of the kanban views benchmark: 10,000 cards with 20 properties each. One keystroke of
// the filter as the kanban screen runs it: the quick filter and a view's conditions over every
// card, then sorting by a select property and grouping by a multi property, as the table view
// does. Measured for the first keystroke (which fills the per-card cache), for typing a word
// (median and worst keystroke), and for one keystroke after a card was edited; sorting by a text
// property too. The baselines sort the same keys
// already taken out into plain arrays. All against a frame's budget (16.7 ms).
import * as Y from "yjs";
import { createProperty, readProperties, type PropertyType } from "../src/boards/kanban/properties";
import { Kanban } from "../src/boards/kanban/document";
import { EMPTY_FILTER, quickFilter, localToday } from "../src/boards/kanban/filter";
import { cardIndexOf } from "../src/boards/kanban/cardIndex";
import { groupCards, viewFilter, FieldReader, sortCards, type View } from "../src/boards/kanban/views";

const CARDS = 10_000;
const TYPES: PropertyType[] = ["texto", "numero", "selecao", "multi", "data", "periodo", "caixa", "link", "pessoa", "texto"];

function build(): { k: Kanban; sel: string; multi: string; num: string; textProp: string } {
  const k = new Kanban(new Y.Doc());
  const columns = k.createColumns(["A", "B", "C", "D", "E"]);
  for (let i = 0; i < 20; i++)
    createProperty(k, { name: `P${i}`, type: TYPES[i % TYPES.length], options: ["um", "dois", "três", "quatro", "cinco"].map((name) => ({ name })) });
  const props = readProperties(k);
  k.transact(() => {
    for (let i = 0; i < CARDS; i++) {
      const id = k.addCard(columns[i % 5], `Cartão ${i} sobre o lançamento`);
      const m = k.cards.get(id) as Y.Map<unknown>;
      for (const p of props) {
        const o = p.options[i % p.options.length].id;
        if (p.type === "numero") m.set(`v:${p.id}`, i % 97);
        else if (p.type === "selecao") m.set(`v:${p.id}`, o);
        else if (p.type === "multi") m.set(`m:${p.id}:${o}`, true);
        else if (p.type === "data" || p.type === "periodo") m.set(`v:${p.id}`, `2026-${String((i % 12) + 1).padStart(2, "0")}-10`);
        else if (p.type === "caixa") m.set(`v:${p.id}`, i % 2 === 0);
        else if (p.type === "pessoa") m.set(`m:${p.id}:p${i % 30}@x.io`, true);
        else m.set(`v:${p.id}`, `valor ${i % 101}`);
      }
    }
  });
  const idOf = (type: PropertyType) => props.find((p) => p.type === type)!.id;
  return { k, sel: idOf("selecao"), multi: idOf("multi"), num: idOf("numero"), textProp: idOf("texto") };
}

/** One keystroke of the filter as the kanban screen runs it: every card read from the cache. */
function keystrokeStep(k: Kanban, ids: string[], query: string, view: Pick<View, "conditions">, sortField: string, groupField: string, today: string) {
  const times: Record<string, number> = {};
  let t = performance.now();
  const index = cardIndexOf(k);
  const passes = quickFilter(k, { ...EMPTY_FILTER, text: query }, "PM", today);
  const quick = ids.flatMap((id) => {
    const c = index.card(id);
    return c && passes(c) ? [c] : [];
  });
  times.quickFilterMs = performance.now() - t;
  t = performance.now();
  const reader = new FieldReader(k);
  const passesView = viewFilter(reader, view, today);
  const passing = quick.filter(passesView);
  times.conditionsMs = performance.now() - t;
  t = performance.now();
  const sorted = sortCards(reader, passing, sortField, false);
  times.sortMs = performance.now() - t;
  t = performance.now();
  groupCards(reader, sorted, groupField);
  times.groupMs = performance.now() - t;
  times.totalMs = times.quickFilterMs + times.conditionsMs + times.sortMs + times.groupMs;
  return { times, passing, reader };
}

async function keystroke(): Promise<Record<string, number>> {
  const { k, sel, multi, num, textProp } = build();
  const today = localToday();
  const ids = k.lanes().flatMap((r) => r.cards.map((c) => c.id));
  const view = { conditions: [{ id: "c", field: num, op: "maior", value: "10", order: 1 }] };

  // The first keystroke after the kanban was read fills the cache.
  const first = keystrokeStep(k, ids, "l", view, sel, multi, today).times;
  // Typing on: "lançamento" and back, one keystroke at a time; the median and the worst.
  const word = "lançamento";
  const typed = [...Array(word.length).keys()].map((i) => word.slice(0, i + 2)).concat([...Array(word.length - 1).keys()].map((i) => word.slice(0, word.length - i - 1)));
  const perKey: Array<Record<string, number>> = [];
  for (const query of typed) perKey.push(keystrokeStep(k, ids, query, view, sel, multi, today).times);
  const median = (key: string) => [...perKey.map((x) => x[key])].sort((a, b) => a - b)[Math.floor(perKey.length / 2)];
  const times = Object.fromEntries(Object.keys(perKey[0]).map((key) => [key, median(key)]));
  const worstKeystrokeMs = Math.max(...perKey.map((x) => x.totalMs));
  const { passing, reader } = keystrokeStep(k, ids, "lanç", view, sel, multi, today);
  // Someone edits one card (here or in the room), then the next keystroke.
  k.setTitle(ids[17], "Cartão 17 sobre o lançamento, revisto");
  const afterOneEditMs = keystrokeStep(k, ids, "lanç", view, sel, multi, today).times.totalMs;
  // Sorting by a text property instead (locale order): the first time ranks the field's texts.
  let t = performance.now();
  sortCards(reader, passing, textProp, false);
  const textSortFirstMs = performance.now() - t;
  t = performance.now();
  sortCards(reader, passing, textProp, false);
  const textSortMs = performance.now() - t;

  // Baselines: the same keys already taken out into plain arrays, sorted.
  const keys = passing.map((c) => reader.sortKey(c, sel) as number);
  t = performance.now();
  [...keys].sort((a, b) => a - b);
  const plainSortMs = performance.now() - t;
  const texts = passing.map((c) => String(reader.sortKey(c, textProp)));
  const collator = new Intl.Collator(undefined, { sensitivity: "base", numeric: true });
  t = performance.now();
  [...texts].sort(collator.compare);
  const plainTextSortMs = performance.now() - t;
  return {
    cards: ids.length,
    shown: passing.length,
    firstKeystrokeMs: first.totalMs,
    ...times,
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
