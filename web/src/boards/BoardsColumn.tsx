// The boards module's side column: the Home entry with the unread badge, the server's boards
// sorted into the local folders (the shared folder column), the search by name and by person,
// and the boards of meeting notes below the tree.
import { Home, PenTool, RefreshCw, SquareKanban, type LucideIcon } from "lucide-react";
import { useCallback, useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { useSignedInEmail } from "../auth/AuthProvider";
import { boardFolderCreate, boardFolderDelete, boardFolderMove, boardFolderRename, boardMove } from "../generated/commands";
import { FolderTree, type TreeActions, type ItemKind } from "../folderTree/FolderTree";
import { ColumnButtons } from "../folderTree/ColumnButtons";
import { SideColumn } from "../folderTree/SideColumn";
import { toggleInSet, MeetingNotes } from "../folderTree/MeetingNotes";
import { SectionLabel } from "../folderTree/SectionLabel";
import { afterNextPaint } from "../lib/afterPaint";
import { boardsCode } from "./screens";
import { useRouter } from "../shell/router";
import type { Route } from "../shell/routes";
import { createBoard, renameBoard } from "./actions";
import { BoardAvatars } from "./Avatars";
import { badge, useNotices } from "./notices";
import { boardsTree, meetingBoards, searchByPerson, meetingBoardKey, type MeetingBoardEntry, type BoardItem } from "./column";
import { boardList, useBoardList } from "./boardList";
import { kindOf, type BoardKind } from "./server";
import { useMeetingBoards, useBoardFolders } from "./useFolders";

export const OPEN_FOLDERS_KEY = "zel.boards.open";
export const BOARDS_MIME = "application/x-zel-board";

export const KIND_ICON: Record<string, LucideIcon> = { kanban: SquareKanban, lousa: PenTool };
const iconOf = (item: BoardItem) => KIND_ICON[kindOf(item.board)];
const noSearch = () => Promise.resolve([]);

/** The board open in the page area, if any (a meeting board by its key). */
export function openBoardId(route: Route): string | null {
  if (route.kind === "board") return route.boardId;
  if (route.kind === "meetingBoard") return meetingBoardKey(route.noteKind, route.meetingId, route.id);
  return null;
}

/** Creates a board of a kind (in a folder or at the top) and opens it as new. */
export function useCreateBoard(): (kind: BoardKind, folderId: string | null) => void {
  const { t } = useTranslation();
  const { go } = useRouter();
  return useCallback(
    (kind, folderId) =>
      void createBoard(kind, t(`boards.untitledKind.${kind}`), folderId).then(
        (board) => go({ kind: "board", boardId: board.id, isNew: true }),
        (error: unknown) => console.warn("[boards] board não foi criado:", error),
      ),
    [t, go],
  );
}

export function BoardsColumn() {
  const { t } = useTranslation();
  const { route, go, activeModule } = useRouter();
  const myEmail = useSignedInEmail();
  const { boards, reload } = useBoardList();
  const folderData = useBoardFolders();
  const { unread } = useNotices();
  const meetingBoardList = useMeetingBoards(activeModule === "boards");
  const [newFolderRequest, setNewFolderRequest] = useState(0);
  const [expandedGroups, setExpandedGroups] = useState<ReadonlySet<string>>(new Set());
  const create = useCreateBoard();
  // The module's screens never wait for their code: its home's loads once the shell is on
  // screen (this column is there, hidden, from the start), a board page's once the module shows.
  useEffect(() => afterNextPaint(() => void boardsCode.home()), []);
  useEffect(() => (activeModule === "boards" ? afterNextPaint(() => void boardsCode.board()) : undefined), [activeModule]);

  const tree = useMemo(
    () => (folderData && boards ? boardsTree(folderData.folders, folderData.places, boards) : null),
    [folderData, boards],
  );
  const kinds: ItemKind[] = useMemo(
    () => [
      { id: "kanban", icon: SquareKanban, label: t("boards.newKanban") },
      { id: "lousa", icon: PenTool, label: t("boards.newWhiteboard") },
    ],
    [t],
  );
  const treeActions: TreeActions = useMemo(
    () => ({
      createFolder: (parentId, name) => boardFolderCreate({ parentId, name }),
      renameFolder: (id, name) => boardFolderRename({ id, name }),
      moveFolder: (id, parentId) => boardFolderMove({ id, parentId }),
      deleteFolder: (id) => boardFolderDelete({ id }),
      renameItem: async (id, title) => {
        const board = boardList.snapshot().boards?.find((b) => b.id === id);
        if (board) await renameBoard(board, title);
      },
      moveItem: (id, folderId) => boardMove({ boardId: id, folderId }),
    }),
    [],
  );

  const byGroup = useMemo(
    () => meetingBoards(meetingBoardList.boards, t("boards.untitledMeeting"), (k) => t(`boards.kinds.${k === "lousa" ? "lousa" : "kanban"}`)),
    [meetingBoardList.boards, t],
  );
  const openId = openBoardId(route);
  const home = route.kind === "nav" && route.navId === "boards";
  const unreadBadge = badge(unread);

  const byPerson = useCallback(
    (query: string) => {
      const matches = searchByPerson(boards ?? [], query, myEmail);
      if (matches.length === 0) return null;
      return (
        <div data-testid="busca-por-pessoa" className="flex min-h-0 flex-col overflow-y-auto">
          <SectionLabel title={t("boards.byPerson")} count={matches.length} />
          {matches.map(({ board, names }) => {
            const Icon = KIND_ICON[kindOf(board)];
            return (
              <button
                key={board.id}
                type="button"
                data-testid="acerto-por-pessoa"
                data-id={board.id}
                onClick={() => go({ kind: "board", boardId: board.id })}
                className="flex w-full flex-col gap-0.5 rounded-md px-2 py-1 text-left hover:bg-accent/60 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
              >
                <span className="flex items-center gap-1.5 text-sm">
                  <Icon className="h-4 w-4 shrink-0 text-muted-foreground" aria-hidden />
                  <span className="truncate">{board.title || t("boards.untitled")}</span>
                </span>
                <span className="truncate text-[11px] text-muted-foreground">{t("boards.withPeople", { names: names.join(", ") })}</span>
              </button>
            );
          })}
        </div>
      );
    },
    [boards, myEmail, go, t],
  );

  const reloadAll = () => {
    void reload();
    meetingBoardList.reload();
  };

  // The meeting boards under the tree, in the shared column's block of meeting notes.
  const meetingItems = useMemo(() => {
    const asItem = (b: MeetingBoardEntry) => ({ id: b.key, title: b.title, atMs: b.startedAtMs, icon: KIND_ICON[b.kind] ?? SquareKanban });
    return { "privada": byGroup["privada"].map(asItem), "compartilhada": byGroup["compartilhada"].map(asItem) };
  }, [byGroup]);
  const openMeetingBoard = (key: string) => {
    const b = [...byGroup["privada"], ...byGroup["compartilhada"]].find((x) => x.key === key);
    if (b) go({ kind: "meetingBoard", meetingId: b.meetingId, noteKind: b.group, board: b.kind, id: b.id });
  };
  const meetingBlock = (
    <MeetingNotes
      items={meetingItems}
      openItem={openId}
      onOpen={openMeetingBoard}
      expanded={expandedGroups}
      onToggle={(g) => setExpandedGroups((s) => toggleInSet(s, g))}
    />
  );

  return (
    <SideColumn
      ns="boards"
      tree={tree}
      search={noSearch}
      openItem={openId}
      onOpen={(id) => go({ kind: "board", boardId: id })}
      icon={SquareKanban}
      iconOf={iconOf}
      moreResults={byPerson}
      buttons={
        <ColumnButtons
          ns="boards"
          kinds={kinds}
          onNew={(tipo) => create(tipo === "lousa" ? "lousa" : "kanban", null)}
          onNewFolder={() => setNewFolderRequest((n) => n + 1)}
        />
      }
    >
      <button
        type="button"
        data-testid="inicio-dos-boards-na-coluna"
        aria-current={home ? "page" : undefined}
        onClick={() => go({ kind: "nav", navId: "boards" })}
        className={`mt-1 flex h-8 w-full shrink-0 items-center gap-2 rounded-md px-2 text-left text-sm ${
          home ? "bg-accent font-medium" : "hover:bg-accent/60"
        } focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring`}
      >
        <Home className="h-4 w-4 shrink-0 text-muted-foreground" aria-hidden />
        <span className="min-w-0 flex-1 truncate">{t("boards.homeEntry")}</span>
        {unreadBadge && (
          <span
            data-testid="selo-de-avisos"
            aria-label={t("boards.unread", { count: unread })}
            className="rounded-full bg-primary px-1.5 text-[11px] font-semibold tabular-nums text-primary-foreground"
          >
            {unreadBadge}
          </span>
        )}
      </button>
      <FolderTree
        ns="boards"
        tree={tree}
        openItem={route.kind === "board" ? route.boardId : null}
        onOpen={(boardId) => go({ kind: "board", boardId })}
        onNewItem={(folderId, tipo) => create(tipo === "lousa" ? "lousa" : "kanban", folderId)}
        onOpenDeleted={() => go({ kind: "nav", navId: "boards" })}
        actions={treeActions}
        itemIcon={SquareKanban}
        iconOf={iconOf}
        itemKinds={kinds}
        keepsItemsOnFolderDelete
        itemBadge={(item) => <BoardAvatars board={item.board} myEmail={myEmail} />}
        openFoldersKey={OPEN_FOLDERS_KEY}
        mime={BOARDS_MIME}
        moveByMenu
        label={
          <SectionLabel
            title={t("boards.section")}
            count={boards?.length}
            action={
              <button
                type="button"
                data-testid="recarregar-boards"
                aria-label={t("boards.refresh")}
                title={t("boards.refresh")}
                onClick={reloadAll}
                className="rounded p-0.5 text-muted-foreground hover:text-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
              >
                <RefreshCw className="h-3.5 w-3.5" aria-hidden />
              </button>
            }
          />
        }
        newFolderRequest={newFolderRequest}
        after={meetingBlock}
      />
    </SideColumn>
  );
}
