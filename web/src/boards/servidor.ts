// The boards on the server as the interface reaches them: every route goes through the one
// relay command, ids and e-mails as one percent-encoded path segment, and each reply read into
// the records the screens use (entries that cannot be read are left out).
import { boardApi, type JsonValue } from "../generated/commands";
import { errorCode } from "../i18n/errors";

export type TipoDeBoard = "kanban" | "lousa";

export interface Membro {
  email: string;
  name: string | null;
}

export interface Board {
  id: string;
  kind: TipoDeBoard;
  title: string;
  createdAt: string;
  updatedAt: string;
  ownerEmail: string;
  members: Membro[];
}

export interface Aviso {
  id: string;
  kind: string;
  actor: { name: string | null; email: string | null };
  board: { id: string; title: string };
  card: { id: string; title: string };
  snippet: string | null;
  createdAt: string;
  readAt: string | null;
}

export interface Etiqueta {
  name: string;
  color: string;
}

export interface MeuCartao {
  board: { id: string; title: string };
  card: { id: string; title: string; due: string | null; number: number | null; column: string; labels: Etiqueta[] };
}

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

// ---- reading replies ----

const texto = (v: unknown): string | null => (typeof v === "string" ? v : null);
const objeto = (v: unknown): Record<string, unknown> | null =>
  typeof v === "object" && v !== null && !Array.isArray(v) ? (v as Record<string, unknown>) : null;
const lista = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);
const idDe = (v: unknown): string | null => (typeof v === "number" && Number.isFinite(v) ? String(v) : texto(v));

export function lerBoard(v: unknown): Board | null {
  const o = objeto(v);
  const id = idDe(o?.id);
  if (!o || !id) return null;
  const members = lista(o.members).flatMap((m) => {
    const mo = objeto(m);
    const email = texto(mo?.email);
    return email ? [{ email, name: texto(mo?.name) }] : [];
  });
  return {
    id,
    kind: o.kind === "lousa" ? "lousa" : "kanban",
    title: texto(o.title) ?? "",
    createdAt: texto(o.createdAt) ?? "",
    updatedAt: texto(o.updatedAt) ?? "",
    ownerEmail: texto(o.ownerEmail) ?? "",
    members,
  };
}

export function lerAviso(v: unknown): Aviso | null {
  const o = objeto(v);
  const board = objeto(o?.board);
  const card = objeto(o?.card);
  if (!o || !board || !card) return null;
  const id = idDe(o.id);
  const boardId = idDe(board.id);
  const cardId = idDe(card.id);
  if (!id || !boardId || !cardId) return null;
  const actor = objeto(o.actor);
  return {
    id,
    kind: texto(o.kind) ?? "",
    actor: { name: texto(actor?.name), email: texto(actor?.email) },
    board: { id: boardId, title: texto(board.title) ?? "" },
    card: { id: cardId, title: texto(card.title) ?? "" },
    snippet: texto(o.snippet),
    createdAt: texto(o.createdAt) ?? "",
    readAt: texto(o.readAt),
  };
}

export function lerCartao(v: unknown): MeuCartao | null {
  const o = objeto(v);
  const board = objeto(o?.board);
  const card = objeto(o?.card);
  const boardId = idDe(board?.id);
  const cardId = idDe(card?.id);
  if (!board || !card || !boardId || !cardId) return null;
  const due = texto(card.due);
  const number = typeof card.number === "number" && Number.isSafeInteger(card.number) ? card.number : null;
  return {
    board: { id: boardId, title: texto(board.title) ?? "" },
    card: {
      id: cardId,
      title: texto(card.title) ?? "",
      due: due && /^\d{4}-\d{2}-\d{2}$/.test(due) ? due : null,
      number,
      column: texto(card.column) ?? "",
      labels: lista(card.labels).flatMap((l) => {
        const lo = objeto(l);
        return lo ? [{ name: texto(lo.name) ?? "", color: texto(lo.color) ?? "" }] : [];
      }),
    },
  };
}

const lerTodos = <T,>(v: unknown, ler: (x: unknown) => T | null): T[] =>
  lista(v).map(ler).filter((x): x is T => x !== null);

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

const pedir = (method: string, path: string, body: JsonValue | null = null) => boardApi({ method, path, body });

function boardDaResposta(resposta: unknown): Board {
  const board = lerBoard(objeto(resposta)?.board);
  if (!board) throw "interno";
  return board;
}

export const servidor = {
  listar: async (): Promise<Board[]> => lerTodos(objeto(await pedir("GET", "/boards"))?.boards, lerBoard),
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
    lerBoard(objeto(await pedir("DELETE", `/boards/${segmento(id)}/members/${segmento(email)}`))?.board),
  avisos: async (): Promise<{ avisos: Aviso[]; naoLidas: number }> => {
    const r = objeto(await pedir("GET", "/boards/notifications"));
    const avisos = lerTodos(r?.notifications, lerAviso);
    const naoLidas = typeof r?.unread === "number" ? r.unread : avisos.filter((a) => !a.readAt).length;
    return { avisos, naoLidas };
  },
  /** Marks notices read; answers the server's unread count. */
  marcarLidos: async (quais: "todos" | string[]): Promise<number | null> => {
    const r = objeto(await pedir("POST", "/boards/notifications/read", quais === "todos" ? { all: true } : { ids: quais }));
    return typeof r?.unread === "number" ? r.unread : null;
  },
  meusCartoes: async (): Promise<MeuCartao[]> => lerTodos(objeto(await pedir("GET", "/boards/my-cards"))?.cards, lerCartao),
  /** The board's stored document (base64 Yjs update), or null when it has none. */
  lerDocumento: async (id: string): Promise<string | null> =>
    texto(objeto(await pedir("GET", `/boards/${segmento(id)}/doc`))?.update) || null,
  /** Stores document changes; the update the server answers (null when none). */
  gravarDocumento: async (id: string, update: string): Promise<string | null> =>
    texto(objeto(await pedir("POST", `/boards/${segmento(id)}/doc`, { update }))?.update) || null,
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
