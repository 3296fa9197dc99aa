// The page of the kanban board benchmark: a stored board document of 1,000 or 10,000 cards in
// 10 columns.
// Opening: the answer to the document's read as the core sends it (one frame of text) handed to
// the page's channel, the board's live document loading it, the kanban read and the board view
// drawn, to the first painted frame that shows a card; beside the floor of the same work, the
// same frame parsed and its update decoded and applied by Yjs alone, to a painted frame.
// Storing: a queue of 500 updates merged into one and encoded as the store request sends it,
// beside Yjs encoding the whole document. Moving one card at 10,000: the ordering and the
// numbering check, against a frame's budget. Each case and its floor take turns: which goes
// first follows the run's number, so neither always takes the page's warm-up.
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import * as Y from "yjs";
import "../src/index.css";
import { Kanban } from "../src/boards/kanban/document";
import { KanbanBoard } from "../src/boards/kanban/KanbanBoard";
import { useKanban } from "../src/boards/kanban/useKanban";
import type { BoardConnection } from "../src/boards/live/connection";
import { useLiveBoard } from "../src/boards/live/useLiveBoard";
import { toBase64 } from "../src/lib/base64";
import { Bridge } from "../src/lib/bridgeCore";
import { setupLanguage } from "../src/prefs/language";
import { KANBAN_COLUMNS, kanbanUpdate, percentile } from "./shared.mjs";
import { painted } from "./frames";

/** A stored kanban of `cards` cards, as the board's page writes one. */
const stored = (cards: number): Uint8Array => kanbanUpdate(cards);

/** The core's answer to `board_api` GET "/boards/{id}/doc" with that update, as the page's channel receives it. */
const answerFrame = (id: number, update: Uint8Array) => JSON.stringify({ id, ok: { update: toBase64(update) } });

function bareDecode(text: string): Uint8Array {
  const binary = atob(text);
  const out = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) out[i] = binary.charCodeAt(i);
  return out;
}

/** The floor: the frame parsed, its update decoded and applied by Yjs, and a painted frame. */
async function floor(frame: string): Promise<number> {
  const start = performance.now();
  const reply = JSON.parse(frame) as { ok: { update: string } };
  Y.applyUpdate(new Y.Doc(), bareDecode(reply.ok.update));
  await painted();
  return performance.now() - start;
}

const ME = { email: "ana@zel.app", name: "Ana" };

/** The board's page as it opens a kanban: its live document, the kanban read, the board view. */
function OpeningBoard({ connection }: { connection: BoardConnection }) {
  const live = useLiveBoard("b1", ME, connection);
  const { kanban, revision } = useKanban(!live.loading && !live.failure ? live.doc : null, { repair: true });
  return kanban ? <KanbanBoard kanban={kanban} prefix="PM" revision={revision} /> : null;
}

/** The case: the frame through the page's channel to the first painted frame that shows a card. */
async function opening(frame: string, root: HTMLElement): Promise<Record<string, number>> {
  const marks: Record<string, number> = {};
  const start = performance.now();
  // The page's channel: the read goes out (a fresh channel's first call), the core's frame comes back.
  const bridge = new Bridge("main", { send: () => queueMicrotask(() => bridge.receive(frame)) });
  const read = async () => ((await bridge.invoke<{ update?: string }>("board_api")).update ?? null);
  const connection: BoardConnection = {
    join: () => new Promise(() => undefined),
    leave: async () => null,
    send: async () => false,
    sendPresence: async () => false,
    readDocument: async () => {
      const update = await read();
      marks.answerMs = performance.now() - start;
      return update;
    },
    storeDocument: async () => null,
    onEvent: async () => () => undefined,
    storage: { read: () => null, write: () => undefined, remove: () => undefined },
  };
  const shown = new Promise<void>((resolve) => {
    const observer = new MutationObserver(() => {
      if (!root.querySelector('[data-testid="cartao"]')) return;
      observer.disconnect();
      resolve();
    });
    observer.observe(root, { childList: true, subtree: true });
  });
  flushSync(() => createRoot(root).render(<OpeningBoard connection={connection} />));
  await shown;
  marks.cardInPageMs = performance.now() - start;
  await painted();
  marks.firstPaintMs = performance.now() - start;
  marks.cardsDrawn = root.querySelectorAll('[data-testid="cartao"]').length;
  return marks;
}

async function open(run: number, cards: number): Promise<Record<string, number>> {
  setupLanguage();
  const frame = answerFrame(1, stored(cards));
  const root = document.getElementById("root")!;
  let floorMs = 0;
  let marks: Record<string, number> = {};
  for (const turn of run % 2 === 0 ? ["case", "floor"] : ["floor", "case"]) {
    if (turn === "floor") floorMs = await floor(frame);
    else marks = await opening(frame, root);
  }
  return { cards, frameChars: frame.length, ...marks, floorMs, ratio: marks.firstPaintMs / floorMs };
}

function storeQueue(run: number): Record<string, number> {
  const k = new Kanban(new Y.Doc());
  Y.applyUpdate(k.doc, stored(10_000));
  const queue: Uint8Array[] = [];
  k.doc.on("update", (u: Uint8Array) => queue.push(u));
  const lanes = k.lanes();
  for (let i = 0; i < 500; i++) k.setTitle(lanes[i % KANBAN_COLUMNS].cards[i].id, `Título editado ${i}`);
  let mergeAndEncodeMs = 0;
  let yjsEncodeWholeMs = 0;
  let mergedBytes = 0;
  for (const turn of run % 2 === 0 ? ["case", "floor"] : ["floor", "case"]) {
    const t = performance.now();
    if (turn === "case") {
      mergedBytes = toBase64(Y.mergeUpdates(queue)).length;
      mergeAndEncodeMs = performance.now() - t;
    } else {
      Y.encodeStateAsUpdate(k.doc);
      yjsEncodeWholeMs = performance.now() - t;
    }
  }
  return { updates: queue.length, mergedBytes, mergeAndEncodeMs, yjsEncodeWholeMs };
}

function move(): Record<string, number> {
  const k = new Kanban(new Y.Doc());
  Y.applyUpdate(k.doc, stored(10_000));
  const lanes = k.lanes();
  const times: number[] = [];
  let writes = 0;
  k.doc.on("update", () => writes++);
  for (let i = 0; i < 20; i++) {
    const card = lanes[i % KANBAN_COLUMNS].cards[i].id;
    const t = performance.now();
    k.moveCard(card, lanes[(i + 3) % KANBAN_COLUMNS].id, 500);
    k.repairNumbers();
    times.push(performance.now() - t);
  }
  return { moves: times.length, medianMs: percentile(times, 50), worstMs: percentile(times, 100), frameBudgetMs: 16.7, updates: writes };
}

(window as unknown as { bench: unknown }).bench = {
  "open-1000": (run: number) => open(run, 1000),
  "open-10000": (run: number) => open(run, 10_000),
  store: storeQueue,
  move,
};
