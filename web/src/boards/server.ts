// The boards on the server as the interface reaches them: every route goes through the one
// relay command, ids and e-mails as one percent-encoded path segment; each reply comes as the
// server sent it, typed by the members the screens read.
import { boardApi, membersOf, type Board, type BoardMember, type BoardNotice, type BoardReply, type CardLabel, type JsonValue, type MyCard } from "../generated/commands";
import { errorCode } from "../i18n/errors";
import { trackServer } from "../shell/connection";

export type { Board, MyCard };
export type BoardKind = NonNullable<Board["kind"]>;

/** A board's kind: any but a whiteboard's is a kanban. */
export const kindOf = (board: Pick<Board, "kind">): BoardKind => (board.kind === "lousa" ? "lousa" : "kanban");
export type Member = BoardMember;
export type Notice = BoardNotice;
export type Label = CardLabel;

/** The failure codes the screens translate; any other shows the text of "unknown". */
export const KNOWN_ERROR_CODES = [
  "sem_acesso",
  "nao_encontrado",
  "so_o_dono",
  "email_invalido",
  "sync_offline",
  "sem_tabelas",
  "interno",
] as const;

/** A failed request as the key of its text under `boards.errors`. */
export function errorKey(error: unknown): string {
  const code = errorCode(error);
  return code && (KNOWN_ERROR_CODES as readonly string[]).includes(code) ? code : "unknown";
}

/** Who acted: the trimmed name, else the part of the e-mail before "@", else the whole e-mail. */
export function actorName(notice: Pick<Notice, "actor">): string {
  const name = notice.actor?.name?.trim();
  if (name) return name;
  const email = notice.actor?.email?.trim() ?? "";
  const at = email.indexOf("@");
  return at > 0 ? email.slice(0, at) : email;
}

/** A member's name to show: the trimmed name, else the e-mail. */
export function memberName(m: Member): string {
  return m.name?.trim() || m.email;
}

export function sameEmail(a: string | null | undefined, b: string | null | undefined): boolean {
  return !!a && !!b && a.trim().toLowerCase() === b.trim().toLowerCase();
}

// ---- routes ----

/** An id or e-mail as one path segment; "." and ".." (and empty) are refused. */
export function pathSegment(value: string): string {
  if (value === "" || value === "." || value === "..") throw "invalid";
  return encodeURIComponent(value);
}

/** The reply's members (none when the server answered no object: an empty reply, say). Every
 * route reaches the server: its outcome tells the shell whether the server answers. */
const request = async (method: string, path: string, body: JsonValue | null = null): Promise<BoardReply> =>
  membersOf(await trackServer(boardApi({ method, path, body })));

function boardOf(reply: BoardReply): Board {
  if (!reply.board) throw "interno";
  return reply.board;
}

export const boardServer = {
  list: async (): Promise<Board[]> => (await request("GET", "/boards")).boards ?? [],
  create: async (kind: BoardKind, title: string): Promise<Board> =>
    boardOf(await request("POST", "/boards", { kind, title })),
  readBoard: async (id: string): Promise<Board> => boardOf(await request("GET", `/boards/${pathSegment(id)}`)),
  rename: async (id: string, title: string): Promise<Board> =>
    boardOf(await request("PATCH", `/boards/${pathSegment(id)}`, { title })),
  delete: async (id: string): Promise<void> => {
    await request("DELETE", `/boards/${pathSegment(id)}`);
  },
  addMember: async (id: string, email: string, name: string | null): Promise<Board> =>
    boardOf(await request("POST", `/boards/${pathSegment(id)}/members`, { email, name })),
  /** Removes a member (or leaves): the board when the reply carries one. */
  removeMember: async (id: string, email: string): Promise<Board | null> =>
    (await request("DELETE", `/boards/${pathSegment(id)}/members/${pathSegment(email)}`)).board ?? null,
  notices: async (): Promise<{ notices: Notice[]; unread: number }> => {
    const r = await request("GET", "/boards/notifications");
    const notices = r.notifications ?? [];
    return { notices, unread: r.unread ?? notices.filter((a) => !a.readAt).length };
  },
  /** Marks notices read; answers the server's unread count. */
  markRead: async (which: "todos" | string[]): Promise<number | null> =>
    (await request("POST", "/boards/notifications/read", which === "todos" ? { all: true } : { ids: which })).unread ?? null,
  myCards: async (): Promise<MyCard[]> => (await request("GET", "/boards/my-cards")).cards ?? [],
  /** The board's stored document (base64 Yjs update), or null when it has none. */
  readDocument: async (id: string): Promise<string | null> =>
    (await request("GET", `/boards/${pathSegment(id)}/doc`)).update || null,
  /** Stores document changes; the update the server answers (null when none). */
  storeDocument: async (id: string, update: string): Promise<string | null> =>
    (await request("POST", `/boards/${pathSegment(id)}/doc`, { update })).update || null,
};

// ---- sending notices ----

export type NoticeToSend =
  | { kind: "mention"; cardId: string; cardTitle: string; commentId: string; snippet: string; "para": string[] }
  | { kind: "assigned"; cardId: string; cardTitle: string; "para": string[] };

/** Tells the named people about a card; nothing is sent to nobody, and a failure is only logged. */
export async function sendNotice(boardId: string, notice: NoticeToSend): Promise<void> {
  if (notice["para"].length === 0) return;
  try {
    await request("POST", `/boards/${pathSegment(boardId)}/notifications`, { ...notice });
  } catch (error) {
    console.warn("[boards] aviso não saiu:", error);
  }
}
