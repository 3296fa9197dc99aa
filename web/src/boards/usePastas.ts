// The local folder tree of the boards: read on first use and again on every
// "boards:folders-changed", whoever sent it (this window, another one, a backup restore); a
// failed read keeps what is shown.
import { useCallback, useEffect, useRef, useState } from "react";
import { boardFolders, meetingBoardsIndex, type BoardDeReuniao, type BoardFolders } from "../generated/commands";
import { useEvent } from "../lib/useEvent";

export function usePastasDosBoards(): BoardFolders | null {
  const [dados, setDados] = useState<BoardFolders | null>(null);
  const vez = useRef(0);
  const recarregar = useCallback(() => {
    const minha = ++vez.current;
    boardFolders().then(
      (novos) => {
        if (minha === vez.current) setDados(novos);
      },
      (erro: unknown) => console.warn("[boards] pastas não carregaram:", erro),
    );
  }, []);
  useEffect(() => {
    recarregar();
    return () => {
      vez.current++;
    };
  }, [recarregar]);
  useEvent("boards:folders-changed", recarregar);
  return dados;
}

/**
 * The boards of meeting notes: read when the module shows, on every "meetings:changed" and on
 * focus; until the first answer (or when the command fails) there are none to show.
 */
export function useBoardsDeReuniao(visivel: boolean): { lista: BoardDeReuniao[]; recarregar: () => void } {
  const [lista, setLista] = useState<BoardDeReuniao[]>([]);
  const vez = useRef(0);
  const visivelAgora = useRef(visivel);
  visivelAgora.current = visivel;
  const recarregar = useCallback(() => {
    const minha = ++vez.current;
    meetingBoardsIndex().then(
      (novos) => {
        if (minha === vez.current) setLista(novos);
      },
      (erro: unknown) => console.warn("[boards] boards das reuniões:", erro),
    );
  }, []);
  useEffect(() => {
    if (visivel) recarregar();
  }, [visivel, recarregar]);
  useEvent("meetings:changed", () => {
    if (visivelAgora.current) recarregar();
  });
  useEffect(() => {
    const aoFocar = () => visivelAgora.current && recarregar();
    window.addEventListener("focus", aoFocar);
    return () => window.removeEventListener("focus", aoFocar);
  }, [recarregar]);
  return { lista, recarregar };
}
