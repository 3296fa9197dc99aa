// A board's live document for a page: opened while the page shows the board, its state
// followed by React.
import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import type * as Y from "yjs";
import type { Awareness } from "y-protocols/awareness";
import { abrirBoard, type DocumentoAoVivo, type EstadoDoBoard } from "./documento";
import { ligacaoDoCore, type LigacaoDoBoard } from "./ligacao";

export interface BoardAoVivo extends EstadoDoBoard {
  documento: DocumentoAoVivo | null;
  doc: Y.Doc | null;
  awareness: Awareness | null;
}

const antesDeAbrir: EstadoDoBoard = { carregando: true, falhou: null, aoVivo: false, semGravar: false, presentes: [] };
const semAssinatura = () => () => undefined;

export function useBoardAoVivo(
  boardId: string,
  usuario: { email: string; name: string },
  ligacao: LigacaoDoBoard = ligacaoDoCore,
): BoardAoVivo {
  const [documento, setDocumento] = useState<DocumentoAoVivo | null>(null);
  const quem = useRef(usuario);
  quem.current = usuario;

  useEffect(() => {
    const vista = abrirBoard(boardId, quem.current, ligacao);
    setDocumento(vista.documento);
    return () => {
      vista.fechar();
      setDocumento((d) => (d === vista.documento ? null : d));
    };
  }, [boardId, ligacao]);

  useEffect(() => documento?.setUsuario(usuario), [documento, usuario.email, usuario.name]); // eslint-disable-line react-hooks/exhaustive-deps

  const estado = useSyncExternalStore(
    documento ? (o) => documento.assinar(o) : semAssinatura,
    () => (documento ? documento.atual() : antesDeAbrir),
  );
  return { documento, doc: documento?.doc ?? null, awareness: documento?.awareness ?? null, ...estado };
}
