// The user's board notices ("For me"): one source for the list, the unread count of the
// sidebar and the rail, and the native notifications. One fetch at a time; the first success of
// the run only sets what is known, later ones answer the notices that were not in the previous
// list. Marking read changes the list at once, then takes the server's count; a failure fetches
// again.
import { useSyncExternalStore } from "react";
import { servidor, type Aviso } from "./servidor";

export interface EstadoDosAvisos {
  lista: Aviso[] | null;
  naoLidas: number;
}

export function criarAvisos(api: Pick<typeof servidor, "avisos" | "marcarLidos"> = servidor, agora = () => new Date()) {
  let estado: EstadoDosAvisos = { lista: null, naoLidas: 0 };
  let emVoo: Promise<Aviso[]> | null = null;
  let primeira = true;
  const ouvintes = new Set<() => void>();
  const mudar = (novo: EstadoDosAvisos) => {
    estado = novo;
    for (const o of ouvintes) o();
  };

  const avisos = {
    ler: () => estado,
    ouvir(ouvinte: () => void) {
      ouvintes.add(ouvinte);
      return () => {
        ouvintes.delete(ouvinte);
      };
    },
    /** Fetches the notices; answers the ones new since the previous list (none the first time). */
    buscar(): Promise<Aviso[]> {
      if (emVoo) return emVoo;
      emVoo = api
        .avisos()
        .then(
          ({ avisos: novos, naoLidas }) => {
            const antes = new Set((estado.lista ?? []).map((a) => a.id));
            const eraPrimeira = primeira;
            primeira = false;
            mudar({ lista: novos, naoLidas });
            return eraPrimeira ? [] : novos.filter((a) => !antes.has(a.id));
          },
          (erro: unknown) => {
            console.warn("[boards] avisos não vieram:", erro);
            if (estado.lista === null) mudar({ ...estado, lista: [] });
            return [];
          },
        )
        .finally(() => {
          emVoo = null;
        });
      return emVoo;
    },
    /** Marks these notices (or all) read: here at once, then on the server. */
    async marcarLidos(quais: "todos" | readonly string[]): Promise<void> {
      const lista = estado.lista ?? [];
      const alvo = quais === "todos" ? null : new Set(quais);
      const marcados = lista.filter((a) => !a.readAt && (alvo === null || alvo.has(a.id)));
      if (marcados.length === 0) return;
      const quando = agora().toISOString();
      const ids = new Set(marcados.map((a) => a.id));
      mudar({
        lista: lista.map((a) => (ids.has(a.id) ? { ...a, readAt: quando } : a)),
        naoLidas: alvo === null ? 0 : Math.max(0, estado.naoLidas - marcados.length),
      });
      try {
        const naoLidas = await api.marcarLidos(alvo === null ? "todos" : [...ids]);
        if (naoLidas !== null) mudar({ ...estado, naoLidas });
      } catch (erro) {
        console.warn("[boards] avisos não foram marcados:", erro);
        await avisos.buscar();
      }
    },
    /** Opening a card marks every unread notice of that board and card read. */
    cartaoAberto(boardId: string, cardId: string): Promise<void> {
      const ids = (estado.lista ?? []).filter((a) => !a.readAt && a.board.id === boardId && a.card.id === cardId).map((a) => a.id);
      return avisos.marcarLidos(ids);
    },
    /** Forgets everything (signed out, or the module went away). */
    esquecer() {
      primeira = true;
      mudar({ lista: null, naoLidas: 0 });
    },
  };
  return avisos;
}

export type Avisos = ReturnType<typeof criarAvisos>;

export const avisos = criarAvisos();

export function useAvisos(store: Avisos = avisos): EstadoDosAvisos {
  return useSyncExternalStore(store.ouvir, store.ler);
}

/** The unread badge: the count, or "9+" above 9. */
export function selo(naoLidas: number): string | null {
  if (naoLidas <= 0) return null;
  return naoLidas > 9 ? "9+" : String(naoLidas);
}
