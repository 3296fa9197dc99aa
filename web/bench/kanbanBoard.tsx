// The page of the kanban board benchmark: a stored board document of 10,000 cards in 10
// columns. Loading: the stored update applied, the lanes built, the numbering checked and the
// board view's first painted frame, beside Yjs's own apply and encode of the same document.
// Storing: a queue of 500 updates merged into one and encoded as the store request sends it,
// beside Yjs encoding the whole document. Moving one card at that size: the ordering and the
// numbering check, against a frame's budget.
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import * as Y from "yjs";
import "../src/index.css";
import { Kanban } from "../src/boards/kanban/document";
import { KanbanBoard } from "../src/boards/kanban/KanbanBoard";
import { toBase64 } from "../src/lib/base64";
import { setupLanguage } from "../src/prefs/language";

const COLUMNS = 10;
const CARDS = 10_000;

function stored(): Uint8Array {
  const k = new Kanban(new Y.Doc());
  const columns = k.createColumns(Array.from({ length: COLUMNS }, (_, i) => `Coluna ${i + 1}`));
  k.transact(() => {
    for (let i = 0; i < CARDS; i++) k.addCard(columns[i % COLUMNS], `Cartão ${i + 1} com um título de tamanho comum`);
  });
  return Y.encodeStateAsUpdate(k.doc);
}

const afterPaint = () =>
  new Promise<void>((resolve) =>
    requestAnimationFrame(() => {
      const after = new MessageChannel();
      after.port1.onmessage = () => resolve();
      after.port2.postMessage(null);
    }),
  );

async function load(): Promise<Record<string, number>> {
  setupLanguage();
  const update = stored();
  // Yjs alone: apply and encode the same document.
  let t = performance.now();
  const bare = new Y.Doc();
  Y.applyUpdate(bare, update);
  const yjsApplyMs = performance.now() - t;
  t = performance.now();
  Y.encodeStateAsUpdate(bare);
  const yjsEncodeMs = performance.now() - t;

  const start = performance.now();
  const k = new Kanban(new Y.Doc());
  Y.applyUpdate(k.doc, update);
  const applyMs = performance.now() - start;
  t = performance.now();
  const lanes = k.lanes();
  const lanesMs = performance.now() - t;
  t = performance.now();
  k.repairNumbers();
  const repairMs = performance.now() - t;
  flushSync(() => createRoot(document.getElementById("root")!).render(<KanbanBoard kanban={k} prefix="PM" revision={0} />));
  await afterPaint();
  const firstPaintMs = performance.now() - start;
  const cards = lanes.reduce((n, r) => n + r.cards.length, 0);
  return { cards, applyMs, lanesMs, repairMs, firstPaintMs, yjsApplyMs, yjsEncodeMs };
}

function store(): Record<string, number> {
  const k = new Kanban(new Y.Doc());
  Y.applyUpdate(k.doc, stored());
  const queue: Uint8Array[] = [];
  k.doc.on("update", (u: Uint8Array) => queue.push(u));
  const lanes = k.lanes();
  for (let i = 0; i < 500; i++) k.setTitle(lanes[i % COLUMNS].cards[i].id, `Título editado ${i}`);
  let t = performance.now();
  const merged = toBase64(Y.mergeUpdates(queue));
  const mergeAndEncodeMs = performance.now() - t;
  t = performance.now();
  Y.encodeStateAsUpdate(k.doc);
  const yjsEncodeWholeMs = performance.now() - t;
  return { updates: queue.length, mergedBytes: merged.length, mergeAndEncodeMs, yjsEncodeWholeMs };
}

function move(): Record<string, number> {
  const k = new Kanban(new Y.Doc());
  Y.applyUpdate(k.doc, stored());
  const lanes = k.lanes();
  const times: number[] = [];
  let writes = 0;
  k.doc.on("update", () => writes++);
  for (let i = 0; i < 20; i++) {
    const card = lanes[i % COLUMNS].cards[i].id;
    const t = performance.now();
    k.moveCard(card, lanes[(i + 3) % COLUMNS].id, 500);
    k.repairNumbers();
    times.push(performance.now() - t);
  }
  times.sort((a, b) => a - b);
  return { moves: times.length, medianMs: times[times.length >> 1], worstMs: times[times.length - 1], frameBudgetMs: 16.7, updates: writes };
}

(window as unknown as { bench: unknown }).bench = { load, store, move };
