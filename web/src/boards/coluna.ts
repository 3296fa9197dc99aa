// The boards sidebar's model: the server's boards placed in the local folders, the search by
// person, and the meeting boards with their keys and titles.
import type { BoardDeReuniao, Pasta } from "../generated/commands";
import { colador, montarArvore, termos, dobrar, type Arvore, type ItemDaArvore } from "../folderTree/model";
import { mesmoEmail, nomeDoMembro, type Board, type Membro } from "./servidor";

export interface LugarDoBoard {
  boardId: string;
  folderId: string;
}

export interface ItemDeBoard extends ItemDaArvore {
  board: Board;
}

const ms = (iso: string) => {
  const t = Date.parse(iso);
  return Number.isFinite(t) ? t : 0;
};

/** Boards sort as folders do: by title as people read it. */
export function compararBoards(a: ItemDeBoard, b: ItemDeBoard): number {
  return colador.compare(a.title, b.title) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);
}

/**
 * The tree: each board in the folder of its place (none, or a folder that is gone: the top).
 * Folders whose parent is missing or loops show at the top (the shared tree model's rule).
 */
export function arvoreDosBoards(pastas: readonly Pasta[], lugares: readonly LugarDoBoard[], boards: readonly Board[]): Arvore<ItemDeBoard> {
  const lugarDe = new Map(lugares.map((l) => [l.boardId, l.folderId]));
  const itens = boards.map((b) => ({
    id: b.id,
    folderId: lugarDe.get(b.id) ?? null,
    title: b.title,
    createdAtMs: ms(b.createdAt),
    updatedAtMs: ms(b.updatedAt),
    board: b,
  }));
  return montarArvore(pastas, itens, compararBoards);
}

/** The members other than the user. */
export function outrosMembros(board: Board, meuEmail: string | null | undefined): Membro[] {
  return board.members.filter((m) => !mesmoEmail(m.email, meuEmail));
}

export interface AcertoPorPessoa {
  board: Board;
  nomes: string[];
}

/** Boards with a member (not the user) whose name and e-mail hold every typed word. */
export function buscarPorPessoa(boards: readonly Board[], consulta: string, meuEmail: string | null | undefined): AcertoPorPessoa[] {
  const palavras = termos(consulta);
  if (palavras.length === 0) return [];
  const acertos: AcertoPorPessoa[] = [];
  for (const board of boards) {
    const nomes = outrosMembros(board, meuEmail)
      .filter((m) => {
        const texto = dobrar(`${m.name ?? ""} ${m.email}`);
        return palavras.every((p) => texto.includes(p));
      })
      .map(nomeDoMembro);
    if (nomes.length > 0) acertos.push({ board, nomes });
  }
  return acertos;
}

// ---- meeting boards ----

export type Qual = "privada" | "compartilhada";

export function chaveDeReuniao(qual: Qual, meetingId: string, id: string): string {
  return `reuniao:${qual}:${meetingId}:${id}`;
}

/** The parts of a meeting board's key, or null for any other text. */
export function lerChaveDeReuniao(chave: string): { qual: Qual; meetingId: string; id: string } | null {
  const m = /^reuniao:(privada|compartilhada):(.+):([^:]+)$/.exec(chave);
  if (!m) return null;
  return { qual: m[1] as Qual, meetingId: m[2], id: m[3] };
}

export interface BoardDeReuniaoNaColuna {
  chave: string;
  qual: Qual;
  meetingId: string;
  id: string;
  kind: string;
  titulo: string;
  quandoMs: number;
}

/**
 * The meeting boards by group, titled by their meeting (or the untitled text); a meeting with
 * several boards adds " · ", the kind and a running number to each.
 */
export function boardsDeReuniao(
  lista: readonly BoardDeReuniao[],
  semTitulo: string,
  nomeDoTipo: (kind: string) => string,
): Record<Qual, BoardDeReuniaoNaColuna[]> {
  const saida: Record<Qual, BoardDeReuniaoNaColuna[]> = { privada: [], compartilhada: [] };
  const porReuniao = new Map<string, number>();
  for (const b of lista) {
    if (b.qual !== "privada" && b.qual !== "compartilhada") continue;
    const k = `${b.qual}:${b.meetingId}`;
    porReuniao.set(k, (porReuniao.get(k) ?? 0) + 1);
  }
  const vistos = new Map<string, number>();
  for (const b of lista) {
    if (b.qual !== "privada" && b.qual !== "compartilhada") continue;
    const k = `${b.qual}:${b.meetingId}`;
    const n = (vistos.get(k) ?? 0) + 1;
    vistos.set(k, n);
    const base = b.title.trim() || semTitulo;
    saida[b.qual].push({
      chave: chaveDeReuniao(b.qual, b.meetingId, b.id),
      qual: b.qual,
      meetingId: b.meetingId,
      id: b.id,
      kind: b.kind,
      titulo: (porReuniao.get(k) ?? 0) > 1 ? `${base} · ${nomeDoTipo(b.kind)} ${n}` : base,
      quandoMs: b.startedAtMs,
    });
  }
  return saida;
}
