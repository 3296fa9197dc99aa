// The page of the boards column benchmarks: the column's tree of boards in folders, built and
// drawn by the boards sidebar's tree, to the first painted frame.
//
// Tree ("tree-closed", "tree-open", "tree-bare"): 5,000 boards (a third of them shared) in 500
// local folders, drawn with every folder closed (what opening the module draws) or every folder
// open, beside a bare list of the same 5,500 rows; answers the build time, the time to the first
// painted frame and the rows drawn.
//
// Growth ("10k", "100k", "1M"): the core's answer to the board list (one frame of text, as the
// page's channel receives it) with that many boards, a folder for every 10 boards and every
// board placed in one, through the page's channel, the shared board list (sorted newest first),
// the column's tree built and drawn (folders closed); beside the floor of the same work done
// plainly: the frame parsed, the boards' titles sorted by the same collator, and a screenful of
// their rows drawn. Which goes first follows the run's number.
import * as Tooltip from "@radix-ui/react-tooltip";
import { SquareKanban } from "lucide-react";
import { flushSync } from "react-dom";
import { createRoot, type Root } from "react-dom/client";
import "../src/index.css";
import { BoardAvatars } from "../src/boards/Avatars";
import { createBoardList } from "../src/boards/boardList";
import { boardsTree, type BoardItem } from "../src/boards/column";
import type { Board } from "../src/boards/server";
import { collator, type Tree } from "../src/folderTree/model";
import { FolderTree } from "../src/folderTree/FolderTree";
import { Bridge } from "../src/lib/bridgeCore";
import { setupLanguage } from "../src/prefs/language";
import { painted } from "./frames";

const ME = "ana.souza@zel.app";
const OPEN_KEY = "zel.boards.open";
const SCREENFUL = 31; // 860 px of 28 px rows

/** The core's answer to GET "/boards" with `count` boards (a third shared), as the page's channel receives it (its first call's id). */
function listFrame(count: number): string {
  const parts: string[] = [];
  for (let i = 0; i < count; i++) {
    const shared = i % 3 === 0 ? `,{"email":"p${i}@zel.app","name":"Pessoa ${i}"}` : "";
    parts.push(
      `{"id":"board-${i}","kind":"${i % 4 === 0 ? "lousa" : "kanban"}","title":"Board ${(i * 104729) % count}","createdAt":"2026-01-01T00:00:00Z",` +
        `"updatedAt":"2026-01-02T${String(i % 24).padStart(2, "0")}:00:00Z","ownerEmail":"${ME}","members":[{"email":"${ME}","name":"Ana Souza"}${shared}]}`,
    );
  }
  return `{"id":1,"ok":{"boards":[${parts.join(",")}]}}`;
}

/** A folder for every 10 boards, every tenth at the top, and every board placed in one. */
function folderData(count: number) {
  const folders = Array.from({ length: Math.max(1, count / 10) }, (_, i) => ({
    id: `pasta-${i}`,
    parentId: i % 10 === 0 ? null : `pasta-${(i * 7919) % i}`,
    name: `Pasta ${i}`,
    createdAtMs: 1,
    updatedAtMs: 1,
  }));
  const places = Array.from({ length: count }, (_, i) => ({ boardId: `board-${i}`, folderId: `pasta-${(i * 104729) % folders.length}` }));
  return { folders, places };
}

const nothing = () => Promise.resolve(null);
const actions = { createFolder: nothing, renameFolder: nothing, moveFolder: nothing, deleteFolder: nothing, renameItem: nothing, moveItem: nothing };

/** The boards sidebar's tree drawn into `root`. */
function drawTree(root: Root, tree: Tree<BoardItem>): void {
  flushSync(() =>
    root.render(
      <Tooltip.Provider>
        <FolderTree
          ns="boards"
          tree={tree}
          openItem={null}
          onOpen={() => undefined}
          onNewItem={() => undefined}
          onOpenDeleted={() => undefined}
          actions={actions}
          itemIcon={SquareKanban}
          itemBadge={(item) => <BoardAvatars board={item.board} myEmail={ME} />}
          openFoldersKey={OPEN_KEY}
          mime="application/x-zel-board"
          label={null}
        />
      </Tooltip.Provider>,
    ),
  );
}

/** Plain rows of these titles drawn into `root`, as the floor draws them. */
function drawBare(root: Root, titles: readonly string[]): void {
  flushSync(() =>
    root.render(
      <div>
        {titles.map((t, i) => (
          <div key={i} className="flex h-7 items-center gap-1.5 text-sm">
            <SquareKanban className="h-4 w-4" aria-hidden />
            <span className="truncate">{t}</span>
          </div>
        ))}
      </div>,
    ),
  );
}

// ---- the tree of 5,000 boards ----

type Kind = "closed" | "open" | "bare";
const TREE_BOARDS = 5000;

async function tree(kind: Kind): Promise<Record<string, number>> {
  setupLanguage();
  const boards = (JSON.parse(listFrame(TREE_BOARDS)) as { ok: { boards: Board[] } }).ok.boards;
  const { folders, places } = folderData(TREE_BOARDS);
  localStorage.setItem(OPEN_KEY, JSON.stringify(kind === "open" ? folders.map((f) => f.id) : []));
  const element = document.getElementById("root")!;
  const root = createRoot(element);
  const start = performance.now();
  const built = kind === "bare" ? null : boardsTree(folders, places, boards);
  const buildMs = performance.now() - start;
  if (built) drawTree(root, built);
  else drawBare(root, [...folders.map((f) => f.name), ...boards.map((b) => b.title ?? "")]);
  await painted();
  const firstPaintMs = performance.now() - start;
  return { buildMs, firstPaintMs, rows: element.querySelectorAll("[data-testid=item],[data-testid=pasta],.h-7").length };
}

// ---- growth ----

async function column(frame: string, data: ReturnType<typeof folderData>, root: Root): Promise<Record<string, number>> {
  const start = performance.now();
  const bridge = new Bridge("main", { send: () => queueMicrotask(() => bridge.receive(frame)) });
  const list = createBoardList(async () => (await bridge.invoke<{ boards?: Board[] }>("board_api")).boards ?? []);
  await list.fetch();
  const listMs = performance.now() - start;
  const built = boardsTree(data.folders, data.places, list.snapshot().boards!);
  const treeMs = performance.now() - start - listMs;
  drawTree(root, built);
  await painted();
  return { listMs, treeMs, columnMs: performance.now() - start };
}

async function floor(frame: string, root: Root): Promise<number> {
  const start = performance.now();
  const boards = (JSON.parse(frame) as { ok: { boards: Board[] } }).ok.boards;
  const titles = boards.map((b) => b.title ?? "").sort(collator.compare);
  drawBare(root, titles.slice(0, SCREENFUL));
  await painted();
  return performance.now() - start;
}

async function grow(run: number, count: number): Promise<Record<string, number>> {
  setupLanguage();
  localStorage.setItem(OPEN_KEY, "[]");
  const frame = listFrame(count);
  const data = folderData(count);
  const element = document.getElementById("root")!;
  let floorMs = 0;
  let figures: Record<string, number> = {};
  for (const turn of run % 2 === 0 ? ["case", "floor"] : ["floor", "case"]) {
    const mounted = createRoot(element);
    if (turn === "case") figures = await column(frame, data, mounted);
    else floorMs = await floor(frame, mounted);
    mounted.unmount();
  }
  return { boards: count, frameMB: frame.length / 1e6, ...figures, floorMs, ratio: figures.columnMs / floorMs };
}

(window as unknown as { bench: unknown }).bench = {
  "tree-closed": () => tree("closed"),
  "tree-open": () => tree("open"),
  "tree-bare": () => tree("bare"),
  "10k": (run: number) => grow(run, 10_000),
  "100k": (run: number) => grow(run, 100_000),
  "1M": (run: number) => grow(run, 1_000_000),
};
