// What the boards screens do with a board: create it (inside a folder when asked), rename it,
// share it, delete or leave it. Each keeps the shared list in step with the server.
import { boardMove } from "../generated/commands";
import { boardList, type BoardList } from "./boardList";
import { boardServer, type Board, type BoardKind } from "./server";

/** Creates a board with the untitled title of its kind; inside a folder, places it there. */
export async function createBoard(
  kind: BoardKind,
  title: string,
  folderId: string | null,
  list: BoardList = boardList,
): Promise<Board> {
  const board = await boardServer.create(kind, title);
  list.upsert(board);
  if (folderId) {
    await boardMove({ boardId: board.id, folderId }).catch((error: unknown) =>
      console.warn("[boards] não guardou na pasta:", error),
    );
  }
  return board;
}

/** Saves a trimmed, changed, non-empty title; answers whether anything was sent. */
export async function renameBoard(board: Board, title: string, list: BoardList = boardList): Promise<boolean> {
  const trimmed = title.trim();
  if (!trimmed || trimmed === board.title) return false;
  list.upsert(await boardServer.rename(board.id, trimmed));
  return true;
}

export async function addPerson(board: Board, email: string, name: string | null, list: BoardList = boardList) {
  list.upsert(await boardServer.addMember(board.id, email.trim(), name));
}

export async function removePerson(board: Board, email: string, list: BoardList = boardList) {
  const updated = await boardServer.removeMember(board.id, email);
  if (updated) list.upsert(updated);
}

/** The owner deletes the board; anyone else leaves it. Either way it leaves the list. */
export async function deleteOrLeave(board: Board, myEmail: string, isOwner: boolean, list: BoardList = boardList) {
  if (isOwner) await boardServer.delete(board.id);
  else await boardServer.removeMember(board.id, myEmail);
  list.remove(board.id);
}
