// The boards on the server as the interface reaches them: every route goes through the one
// relay command, ids and e-mails as one percent-encoded path segment; the core reads each reply
// into the records the screens use (entries that cannot be read are left out).
import { boardApi, type Board, type BoardMember, type BoardNotice, type BoardReply, type CardLabel, type JsonValue, type MyCard } from "../generated/commands";
import { errorCode } from "../i18n/errors";

export type { Board };
export type TipoDeBoard = Board["kind"];
export type Membro = BoardMember;
export type Aviso = BoardNotice;
export type Etiqueta = CardLabel;
export type MeuCartao = MyCard;

/** The failure codes the screens translate; any other shows the text of "unknown". */
export const CODIGOS_CONHECIDOS = [
  "sem_acesso",
  "nao_encontrado",
  "so_o_dono",
  "email_invalido",
  "sync_offline",
  "sem_tabelas",
  "interno",
] as const;

/** A failed request as the key of its text under `boards.errors`. */
export function codigoDoErro(erro: unknown): string {
  const codigo = errorCode(erro);
  return codigo && (CODIGOS_CONHECIDOS as readonly string[]).includes(codigo) ? codigo : "unknown";
}

/** Who acted: the trimmed name, else the part of the e-mail before "@", else the whole e-mail. */
export function nomeDoAutor(aviso: Pick<Aviso, "actor">): string {
  const nome = aviso.actor.name?.trim();
  if (nome) return nome;
  const email = aviso.actor.email?.trim() ?? "";
  const arroba = email.indexOf("@");
  return arroba > 0 ? email.slice(0, arroba) : email;
}

/** A member's name to show: the trimmed name, else the e-mail. */
export function nomeDoMembro(m: Membro): string {
  return m.name?.trim() || m.email;
}

export function mesmoEmail(a: string | null | undefined, b: string | null | undefined): boolean {
  return !!a && !!b && a.trim().toLowerCase() === b.trim().toLowerCase();
}

// ---- routes ----

/** An id or e-mail as one path segment; "." and ".." (and empty) are refused. */
export function segmento(valor: string): string {
  if (valor === "" || valor === "." || valor === "..") throw "invalid";
  return encodeURIComponent(valor);
}

const pedir = (method: string, path: string, body: JsonValue | null = null): Promise<BoardReply> =>
  boardApi({ method, path, body });

function boardDaResposta(resposta: BoardReply): Board {
  if (!resposta.board) throw "interno";
  return resposta.board;
}

export const servidor = {
  listar: async (): Promise<Board[]> => (await pedir("GET", "/boards")).boards ?? [],
  criar: async (kind: TipoDeBoard, title: string): Promise<Board> =>
    boardDaResposta(await pedir("POST", "/boards", { kind, title })),
  ler: async (id: string): Promise<Board> => boardDaResposta(await pedir("GET", `/boards/${segmento(id)}`)),
  renomear: async (id: string, title: string): Promise<Board> =>
    boardDaResposta(await pedir("PATCH", `/boards/${segmento(id)}`, { title })),
  apagar: async (id: string): Promise<void> => {
    await pedir("DELETE", `/boards/${segmento(id)}`);
  },
  adicionarMembro: async (id: string, email: string, name: string | null): Promise<Board> =>
    boardDaResposta(await pedir("POST", `/boards/${segmento(id)}/members`, { email, name })),
  /** Removes a member (or leaves): the board when the reply carries one. */
  removerMembro: async (id: string, email: string): Promise<Board | null> =>
    (await pedir("DELETE", `/boards/${segmento(id)}/members/${segmento(email)}`)).board ?? null,
  avisos: async (): Promise<{ avisos: Aviso[]; naoLidas: number }> => {
    const r = await pedir("GET", "/boards/notifications");
    const avisos = r.notifications ?? [];
    return { avisos, naoLidas: r.unread ?? avisos.filter((a) => !a.readAt).length };
  },
  /** Marks notices read; answers the server's unread count. */
  marcarLidos: async (quais: "todos" | string[]): Promise<number | null> =>
    (await pedir("POST", "/boards/notifications/read", quais === "todos" ? { all: true } : { ids: quais })).unread ?? null,
  meusCartoes: async (): Promise<MeuCartao[]> => (await pedir("GET", "/boards/my-cards")).cards ?? [],
  /** The board's stored document (base64 Yjs update), or null when it has none. */
  lerDocumento: async (id: string): Promise<string | null> =>
    (await pedir("GET", `/boards/${segmento(id)}/doc`)).update || null,
  /** Stores document changes; the update the server answers (null when none). */
  gravarDocumento: async (id: string, update: string): Promise<string | null> =>
    (await pedir("POST", `/boards/${segmento(id)}/doc`, { update })).update || null,
};

// ---- sending notices ----

export type AvisoParaEnviar =
  | { kind: "mention"; cardId: string; cardTitle: string; commentId: string; snippet: string; para: string[] }
  | { kind: "assigned"; cardId: string; cardTitle: string; para: string[] };

/** Tells the named people about a card; nothing is sent to nobody, and a failure is only logged. */
export async function enviarAviso(boardId: string, aviso: AvisoParaEnviar): Promise<void> {
  if (aviso.para.length === 0) return;
  try {
    await pedir("POST", `/boards/${segmento(boardId)}/notifications`, { ...aviso });
  } catch (erro) {
    console.warn("[boards] aviso não saiu:", erro);
  }
}
