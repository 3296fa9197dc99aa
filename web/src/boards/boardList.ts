// The board list every boards screen shares: one request in flight at a time (a second caller
// shares it), a success replaces the list and clears the failure, a failure keeps the list and
// says why. Boards created, read, renamed or shared are put in place (newest update first);
// boards deleted or left go, with their folder place.
import { useCallback, useEffect, useSyncExternalStore } from "react";
import { boardMove } from "../generated/commands";
import { errorKey, boardServer, type Board } from "./server";

export interface BoardListState {
  boards: Board[] | null;
  error: string | null;
}

/** Newest update first, by the ISO texts as they are. */
export function sortBoards(boards: Board[]): Board[] {
  const at = (board: Board) => board.updatedAt ?? "";
  return [...boards].sort((a, b) => (at(a) < at(b) ? 1 : at(a) > at(b) ? -1 : 0));
}

export function createBoardList(fetchBoards: () => Promise<Board[]> = boardServer.list) {
  let state: BoardListState = { boards: null, error: null };
  let inFlight: Promise<void> | null = null;
  const listeners = new Set<() => void>();
  const publish = (next: BoardListState) => {
    state = next;
    for (const o of listeners) o();
  };
  return {
    snapshot: () => state,
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    /** Fetches the list; while a fetch runs, callers share it. */
    fetch(): Promise<void> {
      if (inFlight) return inFlight;
      inFlight = fetchBoards()
        .then(
          (boards) => publish({ boards: sortBoards(boards), error: null }),
          (error: unknown) => publish({ ...state, error: errorKey(error) }),
        )
        .finally(() => {
          inFlight = null;
        });
      return inFlight;
    },
    upsert(board: Board) {
      const others = (state.boards ?? []).filter((b) => b.id !== board.id);
      publish({ ...state, boards: sortBoards([...others, board]) });
    },
    /** The board leaves the list and its folder place is cleared. */
    remove(id: string) {
      if (state.boards) publish({ ...state, boards: state.boards.filter((b) => b.id !== id) });
      boardMove({ boardId: id, folderId: null }).catch((error: unknown) => console.warn("[boards] lugar não saiu:", error));
    },
    /** Forgets everything (another user signed in). */
    forget() {
      publish({ boards: null, error: null });
    },
  };
}

export type BoardList = ReturnType<typeof createBoardList>;

export const boardList = createBoardList();

/** The shared list, fetched when the screen mounts and whenever the window regains focus. */
export function useBoardList(list: BoardList = boardList): BoardListState & { reload: () => Promise<void> } {
  const state = useSyncExternalStore(list.subscribe, list.snapshot);
  const reload = useCallback(() => list.fetch(), [list]);
  useEffect(() => {
    void list.fetch();
    const onFocus = () => void list.fetch();
    window.addEventListener("focus", onFocus);
    return () => window.removeEventListener("focus", onFocus);
  }, [list]);
  return { ...state, reload };
}
