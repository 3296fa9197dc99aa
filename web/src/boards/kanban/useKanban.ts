// A kanban document followed by React: a revision that moves on every change, and the card
// numbers repaired after every change (when asked, on a board's kanban once it has loaded).
import { useEffect, useMemo, useSyncExternalStore } from "react";
import type * as Y from "yjs";
import { Kanban, NUMERACAO } from "./document";

export function useKanban(doc: Y.Doc | null, opcoes: { prefixoDoMapa?: string; reparar: boolean }): { kanban: Kanban | null; revisao: number } {
  const { prefixoDoMapa = "", reparar } = opcoes;
  const kanban = useMemo(() => (doc ? new Kanban(doc, prefixoDoMapa) : null), [doc, prefixoDoMapa]);
  const seguidor = useMemo(() => {
    let revisao = 0;
    return {
      assinar: (avisar: () => void) => {
        if (!kanban) return () => undefined;
        return kanban.observar(() => {
          revisao++;
          avisar();
        });
      },
      ler: () => revisao,
    };
  }, [kanban]);
  const revisao = useSyncExternalStore(seguidor.assinar, seguidor.ler);

  useEffect(() => {
    if (!kanban || !reparar) return;
    kanban.repararNumeros();
    let marcado = false;
    return kanban.observar((t) => {
      if (t.origin === NUMERACAO || marcado) return;
      marcado = true;
      queueMicrotask(() => {
        marcado = false;
        kanban.repararNumeros();
      });
    });
  }, [kanban, reparar]);

  return { kanban, revisao };
}
