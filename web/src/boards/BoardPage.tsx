// A board's page: read from the server when the list does not have it (a spinner meanwhile, the
// translated failure with a way back), its header (module and kind, the title edited in place,
// the live status and presence slots, Share, more actions), and the body where the board's
// document opens. A meeting board's page has the same body slot.
import { ArrowLeft, Loader2, LogOut, MoreHorizontal, PenTool, SquareKanban, Trash2 } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useSignedInEmail, useSignedInName } from "../auth/AuthProvider";
import { useRouter } from "../shell/router";
import type { MeetingNoteKind } from "../shell/routes";
import { ConfirmDialog } from "../ui/ConfirmDialog";
import { FailedSection } from "../ui/FailedSection";
import { MenuContent, MenuItem, MenuRoot, MenuTrigger } from "../ui/Menu";
import { deleteOrLeave, renameBoard } from "./actions";
import type { LiveBoard } from "./live/useLiveBoard";
import { useLiveBoard } from "./live/useLiveBoard";
import { LiveStatus, Presence } from "./LiveStatus";
import { kanbanFiles } from "./kanban/files";
import { KanbanBoard } from "./kanban/KanbanBoard";
import { kanbanPrefix } from "./kanban/identifiers";
import { useKanban } from "./kanban/useKanban";
import { notices } from "./notices";
import { ShareBoard } from "./ShareBoard";
import { MeetingWhiteboard } from "./whiteboard/MeetingWhiteboard";
import { BoardWhiteboard } from "./whiteboard/BoardWhiteboard";
import { boardFiles } from "./whiteboard/stores";
import { boardList, useBoardList } from "./boardList";
import { errorKey, sendNotice, sameEmail, boardServer, kindOf, type Board } from "./server";

type BoardLoad = { state: "lendo" } | { state: "falhou"; code: string } | { state: "pronto" };

/** The board from the shared list, or read from the server (and put in the list) when missing. */
function useBoard(boardId: string): { board: Board | null; load: BoardLoad; retry: () => void } {
  const { boards } = useBoardList();
  const listed = boards?.find((b) => b.id === boardId) ?? null;
  const [load, setLoad] = useState<BoardLoad>({ state: listed ? "pronto" : "lendo" });
  const [attempt, setAttempt] = useState(0);
  const inList = listed !== null;
  useEffect(() => {
    if (inList) {
      setLoad({ state: "pronto" });
      return;
    }
    let alive = true;
    setLoad({ state: "lendo" });
    boardServer.readBoard(boardId).then(
      (board) => {
        if (!alive) return;
        boardList.upsert(board);
        setLoad({ state: "pronto" });
      },
      (error: unknown) => alive && setLoad({ state: "falhou", code: errorKey(error) }),
    );
    return () => {
      alive = false;
    };
    // Read once per board and per retry; a board that arrives in the list meanwhile ends the wait.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [boardId, attempt]);
  const retry = useCallback(() => setAttempt((n) => n + 1), []);
  return { board: listed, load: listed ? { state: "pronto" } : load, retry };
}

function EditableTitle({ board, isNew }: { board: Board; isNew: boolean }) {
  const { t } = useTranslation();
  const [text, setText] = useState(board.title ?? "");
  const input = useRef<HTMLInputElement>(null);
  const editing = useRef(false);
  useEffect(() => {
    if (!editing.current) setText(board.title ?? "");
  }, [board.title]);
  useEffect(() => {
    if (isNew) {
      input.current?.focus();
      input.current?.select();
    }
  }, [isNew]);
  const save = () => {
    editing.current = false;
    const previous = board.title ?? "";
    renameBoard(board, text).then(
      (sent) => {
        if (!sent) setText(previous);
      },
      (error: unknown) => {
        console.warn("[boards] título não foi gravado:", error);
        setText(previous);
      },
    );
  };
  return (
    <input
      ref={input}
      data-testid="titulo-do-board"
      value={text}
      aria-label={t("boards.page.titleLabel")}
      placeholder={t("boards.untitled")}
      onFocus={() => (editing.current = true)}
      onChange={(e) => setText(e.target.value)}
      onBlur={save}
      onKeyDown={(e) => {
        if (e.key === "Enter") {
          e.preventDefault();
          e.currentTarget.blur();
        } else if (e.key === "Escape") {
          e.preventDefault();
          setText(board.title ?? "");
          editing.current = false;
          // Leaving now saves nothing: the text is the board's own again.
          requestAnimationFrame(() => input.current?.blur());
        }
      }}
      className="min-w-0 flex-1 rounded-md bg-transparent px-1 font-display text-xl font-semibold outline-none hover:bg-accent/40 focus-visible:ring-2 focus-visible:ring-ring"
    />
  );
}

/** A board's kanban on its live document; a board created a moment ago gets its three columns. */
function BoardKanban({
  board,
  live,
  isNew,
  cardId,
  me,
}: {
  board: Board;
  live: LiveBoard;
  isNew: boolean;
  cardId?: string;
  me: { email: string; name: string };
}) {
  const { t } = useTranslation();
  const panel = useMemo(
    () => ({
      me: { email: me.email, name: me.name },
      people: (board.members ?? []).map((m) => ({ email: m.email, name: m.name ?? "" })),
      notify: (notice: Parameters<typeof sendNotice>[1]) => void sendNotice(board.id, notice),
      copy: (text: string) => navigator.clipboard?.writeText(text),
      ...kanbanFiles(boardFiles(board.id)),
      cardId,
      awareness: live.awareness,
    }),
    [board.id, board.members, me.email, me.name, cardId, live.awareness],
  );
  const ready = !live.loading && !live.failure;
  const { kanban, revision } = useKanban(ready ? live.doc : null, { repair: true });
  const created = useRef(false);
  useEffect(() => {
    if (!kanban || !isNew || created.current) return;
    created.current = true;
    if (kanban.columns.size === 0) kanban.createColumns([t("boards.columns.toDo"), t("boards.columns.doing"), t("boards.columns.done")]);
  }, [kanban, isNew, t]);
  if (!kanban)
    return (
      <div className="flex flex-1 items-center justify-center" data-testid="carregando-kanban">
        <Loader2 className="h-5 w-5 animate-spin text-muted-foreground motion-reduce:animate-none" aria-label={t("boards.page.loading")} />
      </div>
    );
  return <KanbanBoard kanban={kanban} prefix={kanbanPrefix(board.title ?? "")} revision={revision} panel={panel} kanbanKey={`board:${board.id}`} />;
}

/** Where the board's document opens: the kanban or the whiteboard arrives in this slot. */
export function BoardBody({ kind, boardId, isNew, cardId }: { kind: string; boardId: string; isNew?: boolean; cardId?: string }) {
  const { t } = useTranslation();
  const Icon = kind === "lousa" ? PenTool : SquareKanban;
  if (kind === "lousa") return <BoardWhiteboard boardId={boardId} />;
  return (
    <div
      data-testid="corpo-do-board"
      data-board={boardId}
      data-kind={kind}
      data-new={isNew ? "sim" : undefined}
      data-card={cardId}
      className="flex min-h-0 flex-1 flex-col items-center justify-center gap-2 text-center text-sm text-muted-foreground"
    >
      <Icon className="h-8 w-8" aria-hidden />
      <p>{t(`boards.page.bodySoon.${kind === "lousa" ? "lousa" : "kanban"}`)}</p>
    </div>
  );
}

export function BoardPage({ boardId, isNew = false, cardId }: { boardId: string; isNew?: boolean; cardId?: string }) {
  const { board, load, retry } = useBoard(boardId);
  if (load.state === "pronto" && board) return <OpenBoard board={board} isNew={isNew} cardId={cardId} />;
  return <BoardNotOpen load={load} retry={retry} />;
}

function BoardNotOpen({ load, retry }: { load: BoardLoad; retry?: () => void }) {
  const { t } = useTranslation();
  const { go } = useRouter();
  if (load.state === "lendo") {
    return (
      <div className="flex h-full items-center justify-center" data-testid="lendo-board">
        <Loader2 className="h-5 w-5 animate-spin text-muted-foreground motion-reduce:animate-none" aria-label={t("boards.page.loading")} />
      </div>
    );
  }
  const code = load.state === "falhou" ? load.code : "nao_encontrado";
  return (
    <FailedSection
      testId="board-falhou"
      code={code}
      message={t(`boards.errors.${code}`)}
      retryLabel={t("boards.page.retry")}
      onRetry={code === "sync_offline" ? retry : undefined}
      actions={
        <button
          type="button"
          data-testid="voltar-aos-boards"
          onClick={() => go({ kind: "nav", navId: "boards" })}
          className="flex items-center gap-1.5 rounded-md border border-border px-3 py-1.5 text-sm hover:bg-accent focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
        >
          <ArrowLeft className="h-4 w-4" aria-hidden />
          {t("boards.page.back")}
        </button>
      }
    />
  );
}

function OpenBoard({ board, isNew, cardId }: { board: Board; isNew: boolean; cardId?: string }) {
  const { t } = useTranslation();
  const { go } = useRouter();
  const myEmail = useSignedInEmail();
  const myName = useSignedInName();
  const boardId = board.id;
  const [confirming, setConfirming] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const user = useMemo(() => ({ email: myEmail ?? "", name: myName ?? "" }), [myEmail, myName]);
  const live = useLiveBoard(boardId, user);

  // Opening a card marks its unread notices read.
  useEffect(() => {
    if (cardId) void notices.cardOpened(boardId, cardId);
  }, [boardId, cardId]);

  if (live.failure) return <BoardNotOpen load={{ state: "falhou", code: errorKey(live.failure) }} />;

  const isOwner = sameEmail(board.ownerEmail, myEmail);
  const kind = kindOf(board);
  const Icon = kind === "lousa" ? PenTool : SquareKanban;
  const confirm = () => {
    setBusy(true);
    setError(null);
    deleteOrLeave(board, myEmail ?? "", isOwner).then(
      () => {
        setBusy(false);
        setConfirming(false);
        go({ kind: "nav", navId: "boards" });
      },
      (e: unknown) => {
        setBusy(false);
        setError(t(`boards.errors.${errorKey(e)}`));
      },
    );
  };

  return (
    <div className="flex h-full min-h-0 flex-col" data-testid="pagina-do-board" data-id={board.id}>
      <h1 className="sr-only">{(board.title ?? "").trim() || t("boards.untitled")}</h1>
      <header className="flex shrink-0 items-center gap-3 border-b border-border px-6 py-3">
        <Icon className="h-5 w-5 shrink-0 text-muted-foreground" aria-hidden />
        <div className="flex min-w-0 flex-1 flex-col">
          <span className="text-xs text-muted-foreground">
            {t("nav.boards")} · {t(`boards.kinds.${kind}`)}
          </span>
          <EditableTitle key={board.id} board={board} isNew={isNew} />
        </div>
        <LiveStatus state={live} />
        <Presence state={live} />
        <ShareBoard board={board} myEmail={myEmail} />
        <MenuRoot>
          <MenuTrigger asChild>
            <button
              type="button"
              data-testid="mais-do-board"
              aria-label={t("boards.more")}
              title={t("boards.more")}
              className="flex h-8 w-8 items-center justify-center rounded-md border border-border text-muted-foreground hover:bg-accent hover:text-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
            >
              <MoreHorizontal className="h-4 w-4" aria-hidden />
            </button>
          </MenuTrigger>
          <MenuContent align="end">
            <MenuItem
              icon={isOwner ? <Trash2 className="h-4 w-4" aria-hidden /> : <LogOut className="h-4 w-4" aria-hidden />}
              onSelect={() => setConfirming(true)}
            >
              {isOwner ? t("boards.page.deleteBoard") : t("boards.page.leaveBoard")}
            </MenuItem>
          </MenuContent>
        </MenuRoot>
      </header>
      {kind === "kanban" ? (
        <BoardKanban board={board} live={live} isNew={isNew} cardId={cardId} me={user} />
      ) : (
        <BoardBody kind={kind} boardId={board.id} isNew={isNew} cardId={cardId} />
      )}
      <ConfirmDialog
        open={confirming}
        onOpenChange={(o) => {
          if (!o) {
            setConfirming(false);
            setError(null);
          }
        }}
        title={isOwner ? t("boards.page.deleteTitle", { name: board.title }) : t("boards.page.leaveTitle", { name: board.title })}
        body={isOwner ? t("boards.page.deleteBody") : t("boards.page.leaveBody")}
        cancelLabel={t("common.cancel")}
        confirmLabel={isOwner ? t("boards.page.deleteBoard") : t("boards.page.leaveBoard")}
        destructive
        busy={busy}
        error={error}
        onConfirm={confirm}
      />
    </div>
  );
}

export function MeetingBoardPage({ meetingId, group, board, id }: { meetingId: string; group: MeetingNoteKind; board: string; id: string }) {
  const { t } = useTranslation();
  const Icon = board === "lousa" ? PenTool : SquareKanban;
  return (
    <div className="flex h-full min-h-0 flex-col" data-testid="pagina-do-board-de-reuniao" data-meeting={meetingId} data-group={group}>
      <header className="flex shrink-0 items-center gap-3 border-b border-border px-6 py-3">
        <Icon className="h-5 w-5 shrink-0 text-muted-foreground" aria-hidden />
        <h1 className="text-sm font-normal text-muted-foreground">
          {t("nav.boards")} · {t(`boards.kinds.${board === "lousa" ? "lousa" : "kanban"}`)} · {t(`boards.meetingGroups.${group}`)}
        </h1>
      </header>
      {board === "lousa" ? <MeetingWhiteboard meetingId={meetingId} group={group} id={id} /> : <BoardBody kind={board} boardId={id} />}
    </div>
  );
}
