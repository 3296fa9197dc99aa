// The board list every boards screen shares: one request in flight at a time (a second caller
// shares it), a success replaces the list and clears the failure, a failure keeps the list and
// says why. Boards created, read, renamed or shared are put in place (newest update first);
// boards deleted or left go, with their folder place.
import { useCallback, useEffect, useSyncExternalStore } from "react";
import { boardMove } from "../generated/commands";
import { codigoDoErro, servidor, type Board } from "./servidor";

export interface EstadoDaLista {
  boards: Board[] | null;
  erro: string | null;
}

/** Newest update first, by the ISO texts as they are. */
export function ordenarBoards(boards: Board[]): Board[] {
  return [...boards].sort((a, b) => (a.updatedAt < b.updatedAt ? 1 : a.updatedAt > b.updatedAt ? -1 : 0));
}

export function criarListaDeBoards(listar: () => Promise<Board[]> = servidor.listar) {
  let estado: EstadoDaLista = { boards: null, erro: null };
  let emVoo: Promise<void> | null = null;
  const ouvintes = new Set<() => void>();
  const mudar = (novo: EstadoDaLista) => {
    estado = novo;
    for (const o of ouvintes) o();
  };
  return {
    ler: () => estado,
    ouvir(ouvinte: () => void) {
      ouvintes.add(ouvinte);
      return () => {
        ouvintes.delete(ouvinte);
      };
    },
    /** Fetches the list; while a fetch runs, callers share it. */
    buscar(): Promise<void> {
      if (emVoo) return emVoo;
      emVoo = listar()
        .then(
          (boards) => mudar({ boards: ordenarBoards(boards), erro: null }),
          (erro: unknown) => mudar({ ...estado, erro: codigoDoErro(erro) }),
        )
        .finally(() => {
          emVoo = null;
        });
      return emVoo;
    },
    atualizar(board: Board) {
      const outros = (estado.boards ?? []).filter((b) => b.id !== board.id);
      mudar({ ...estado, boards: ordenarBoards([...outros, board]) });
    },
    /** The board leaves the list and its folder place is cleared. */
    tirar(id: string) {
      if (estado.boards) mudar({ ...estado, boards: estado.boards.filter((b) => b.id !== id) });
      boardMove({ boardId: id, folderId: null }).catch((erro: unknown) => console.warn("[boards] lugar não saiu:", erro));
    },
    /** Forgets everything (another user signed in). */
    esquecer() {
      mudar({ boards: null, erro: null });
    },
  };
}

export type ListaDeBoards = ReturnType<typeof criarListaDeBoards>;

export const listaDeBoards = criarListaDeBoards();

/** The shared list, fetched when the screen mounts and whenever the window regains focus. */
export function useListaDeBoards(lista: ListaDeBoards = listaDeBoards): EstadoDaLista & { recarregar: () => Promise<void> } {
  const estado = useSyncExternalStore(lista.ouvir, lista.ler);
  const recarregar = useCallback(() => lista.buscar(), [lista]);
  useEffect(() => {
    void lista.buscar();
    const aoFocar = () => void lista.buscar();
    window.addEventListener("focus", aoFocar);
    return () => window.removeEventListener("focus", aoFocar);
  }, [lista]);
  return { ...estado, recarregar };
}
