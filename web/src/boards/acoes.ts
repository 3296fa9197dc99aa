// What the boards screens do with a board: create it (inside a folder when asked), rename it,
// share it, delete or leave it. Each keeps the shared list in step with the server.
import { boardMove } from "../generated/commands";
import { listaDeBoards, type ListaDeBoards } from "./listaDeBoards";
import { servidor, type Board, type TipoDeBoard } from "./servidor";

/** Creates a board with the untitled title of its kind; inside a folder, places it there. */
export async function criarBoard(
  kind: TipoDeBoard,
  titulo: string,
  pasta: string | null,
  lista: ListaDeBoards = listaDeBoards,
): Promise<Board> {
  const board = await servidor.criar(kind, titulo);
  lista.atualizar(board);
  if (pasta) {
    await boardMove({ boardId: board.id, folderId: pasta }).catch((erro: unknown) =>
      console.warn("[boards] não guardou na pasta:", erro),
    );
  }
  return board;
}

/** Saves a trimmed, changed, non-empty title; answers whether anything was sent. */
export async function renomearBoard(board: Board, titulo: string, lista: ListaDeBoards = listaDeBoards): Promise<boolean> {
  const limpo = titulo.trim();
  if (!limpo || limpo === board.title) return false;
  lista.atualizar(await servidor.renomear(board.id, limpo));
  return true;
}

export async function adicionarPessoa(board: Board, email: string, nome: string | null, lista: ListaDeBoards = listaDeBoards) {
  lista.atualizar(await servidor.adicionarMembro(board.id, email.trim(), nome));
}

export async function removerPessoa(board: Board, email: string, lista: ListaDeBoards = listaDeBoards) {
  const atualizado = await servidor.removerMembro(board.id, email);
  if (atualizado) lista.atualizar(atualizado);
}

/** The owner deletes the board; anyone else leaves it. Either way it leaves the list. */
export async function apagarOuSair(board: Board, meuEmail: string, dono: boolean, lista: ListaDeBoards = listaDeBoards) {
  if (dono) await servidor.apagar(board.id);
  else await servidor.removerMembro(board.id, meuEmail);
  lista.tirar(board.id);
}
