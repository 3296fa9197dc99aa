// The page of the boards tree benchmark: 5,000 server boards (a third of them shared) in 500
// local folders, built into the tree and drawn by the boards sidebar's tree (folders all
// closed, or all open), or as a bare list of the same rows; the runner times the build and the
// first painted frame.
import * as Tooltip from "@radix-ui/react-tooltip";
import { SquareKanban } from "lucide-react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import "../src/index.css";
import { BoardAvatars } from "../src/boards/Avatars";
import { boardsTree } from "../src/boards/column";
import type { Board } from "../src/boards/server";
import { FolderTree } from "../src/folderTree/FolderTree";
import { setupLanguage } from "../src/prefs/language";

export type Kind = "closed" | "open" | "bare";

const FOLDERS = 500;
const BOARDS = 5000;

function data() {
  const folders = Array.from({ length: FOLDERS }, (_, i) => ({
    id: `f${i}`,
    parentId: i < 50 ? null : `f${(i * 7919) % 50}`,
    name: `Pasta ${i}`,
    createdAtMs: 0,
    updatedAtMs: 0,
  }));
  const boards: Board[] = Array.from({ length: BOARDS }, (_, i) => ({
    id: `b${i}`,
    kind: i % 4 === 0 ? "lousa" : "kanban",
    title: `Board ${(i * 104729) % BOARDS}`,
    createdAt: "2026-01-01T00:00:00Z",
    updatedAt: "2026-01-02T00:00:00Z",
    ownerEmail: "ana@zel.app",
    members: [{ email: "ana@zel.app", name: "Ana" }, ...(i % 3 === 0 ? [{ email: `p${i}@zel.app`, name: `Pessoa ${i}` }] : [])],
  }));
  const places = boards.map((b, i) => ({ boardId: b.id, folderId: `f${i % FOLDERS}` }));
  return { folders, boards, places };
}

const nothing = () => Promise.resolve(null);
const actions = { createFolder: nothing, renameFolder: nothing, moveFolder: nothing, deleteFolder: nothing, renameItem: nothing, moveItem: nothing };

/** Builds and draws; answers the build time, the time to the first painted frame and the rows drawn. */
function mount(kind: Kind): Promise<{ buildMs: number; firstPaintMs: number; rows: number }> {
  setupLanguage();
  const { folders, boards, places } = data();
  localStorage.setItem("zel.boards.open", JSON.stringify(kind === "open" ? folders.map((f) => f.id) : []));
  const start = performance.now();
  const tree = kind === "bare" ? null : boardsTree(folders, places, boards);
  const buildMs = performance.now() - start;
  const root = document.getElementById("root")!;
  flushSync(() =>
    createRoot(root).render(
      kind === "bare" ? (
        <div>
          {[...folders.map((f) => f.name), ...boards.map((b) => b.title)].map((t, i) => (
            <div key={i} className="flex h-7 items-center gap-1.5 text-sm">
              <SquareKanban className="h-4 w-4" aria-hidden />
              <span className="truncate">{t}</span>
            </div>
          ))}
        </div>
      ) : (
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
            itemBadge={(item) => <BoardAvatars board={item.board} myEmail="ana@zel.app" />}
            openFoldersKey="zel.boards.open"
            mime="application/x-zel-board"
            label={null}
          />
        </Tooltip.Provider>
      ),
    ),
  );
  return new Promise((resolve) =>
    requestAnimationFrame(() => {
      const after = new MessageChannel();
      after.port1.onmessage = () =>
        resolve({ buildMs: +buildMs.toFixed(2), firstPaintMs: +(performance.now() - start).toFixed(2), rows: root.querySelectorAll("[data-testid=item],[data-testid=pasta],.h-7").length });
      after.port2.postMessage(null);
    }),
  );
}

declare global {
  interface Window {
    bench: { mount: typeof mount };
  }
}
window.bench = { mount };
