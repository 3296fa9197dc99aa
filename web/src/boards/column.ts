// The boards sidebar's model: the server's boards placed in the local folders, the search by
// person, and the meeting boards with their keys and titles.
import type { MeetingBoard, Folder } from "../generated/commands";
import { collator, buildTree, terms, fold, type Tree, type TreeItem } from "../folderTree/model";
import { sameEmail, memberName, type Board, type Member } from "./server";

export interface BoardPlace {
  boardId: string;
  folderId: string;
}

export interface BoardItem extends TreeItem {
  board: Board;
}

const ms = (iso: string) => {
  const t = Date.parse(iso);
  return Number.isFinite(t) ? t : 0;
};

/** Boards sort as folders do: by title as people read it. */
export function compareBoards(a: BoardItem, b: BoardItem): number {
  return collator.compare(a.title, b.title) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);
}

/**
 * The tree: each board in the folder of its place (none, or a folder that is gone: the top).
 * Folders whose parent is missing or loops show at the top (the shared tree model's rule).
 */
export function boardsTree(folders: readonly Folder[], places: readonly BoardPlace[], boards: readonly Board[]): Tree<BoardItem> {
  const placeOf = new Map(places.map((l) => [l.boardId, l.folderId]));
  const items = boards.map((b) => ({
    id: b.id,
    folderId: placeOf.get(b.id) ?? null,
    title: b.title ?? "",
    createdAtMs: ms(b.createdAt ?? ""),
    updatedAtMs: ms(b.updatedAt ?? ""),
    board: b,
  }));
  return buildTree(folders, items, compareBoards);
}

/** The members other than the user. */
export function otherMembers(board: Board, myEmail: string | null | undefined): Member[] {
  return (board.members ?? []).filter((m) => !sameEmail(m.email, myEmail));
}

export interface PersonMatch {
  board: Board;
  names: string[];
}

/** Boards with a member (not the user) whose name and e-mail hold every typed word. */
export function searchByPerson(boards: readonly Board[], query: string, myEmail: string | null | undefined): PersonMatch[] {
  const words = terms(query);
  if (words.length === 0) return [];
  const matches: PersonMatch[] = [];
  for (const board of boards) {
    const names = otherMembers(board, myEmail)
      .filter((m) => {
        const text = fold(`${m.name ?? ""} ${m.email}`);
        return words.every((p) => text.includes(p));
      })
      .map(memberName);
    if (names.length > 0) matches.push({ board, names });
  }
  return matches;
}

// ---- meeting boards ----

export type MeetingBoardGroup = "privada" | "compartilhada";

export function meetingBoardKey(group: MeetingBoardGroup, meetingId: string, id: string): string {
  return `reuniao:${group}:${meetingId}:${id}`;
}

/** The parts of a meeting board's key, or null for any other text. */
export function parseMeetingBoardKey(key: string): { group: MeetingBoardGroup; meetingId: string; id: string } | null {
  const m = /^reuniao:(privada|compartilhada):(.+):([^:]+)$/.exec(key);
  if (!m) return null;
  return { group: m[1] as MeetingBoardGroup, meetingId: m[2], id: m[3] };
}

export interface MeetingBoardEntry {
  key: string;
  group: MeetingBoardGroup;
  meetingId: string;
  id: string;
  kind: string;
  title: string;
  startedAtMs: number;
}

/**
 * The meeting boards by group, titled by their meeting (or the untitled text); a meeting with
 * several boards adds " · ", the kind and a running number to each.
 */
export function meetingBoards(
  entries: readonly MeetingBoard[],
  untitled: string,
  kindName: (kind: string) => string,
): Record<MeetingBoardGroup, MeetingBoardEntry[]> {
  const byGroup: Record<MeetingBoardGroup, MeetingBoardEntry[]> = { "privada": [], "compartilhada": [] };
  const perMeeting = new Map<string, number>();
  for (const b of entries) {
    if (b.qual !== "privada" && b.qual !== "compartilhada") continue;
    const k = `${b.qual}:${b.meetingId}`;
    perMeeting.set(k, (perMeeting.get(k) ?? 0) + 1);
  }
  const seen = new Map<string, number>();
  for (const b of entries) {
    if (b.qual !== "privada" && b.qual !== "compartilhada") continue;
    const k = `${b.qual}:${b.meetingId}`;
    const n = (seen.get(k) ?? 0) + 1;
    seen.set(k, n);
    const base = b.title.trim() || untitled;
    byGroup[b.qual].push({
      key: meetingBoardKey(b.qual, b.meetingId, b.id),
      group: b.qual,
      meetingId: b.meetingId,
      id: b.id,
      kind: b.kind,
      title: (perMeeting.get(k) ?? 0) > 1 ? `${base} · ${kindName(b.kind)} ${n}` : base,
      startedAtMs: b.startedAtMs,
    });
  }
  return byGroup;
}
