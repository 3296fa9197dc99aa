// The user's board notices ("For me"): one source for the list, the unread count of the
// sidebar and the rail, and the native notifications. One fetch at a time; the first success of
// the run only sets what is known, later ones answer the notices that were not in the previous
// list. Marking read changes the list at once, then takes the server's count; a failure fetches
// again.
import { useSyncExternalStore } from "react";
import { errorCode } from "../i18n/errors";
import { boardServer, type Notice } from "./server";

export interface NoticesState {
  list: Notice[] | null;
  unread: number;
  /** The code of the last fetch's failure ("unknown" when it had none), null after a success. */
  error: string | null;
}

export function createNotices(api: Pick<typeof boardServer, "notices" | "markRead"> = boardServer, now = () => new Date()) {
  let state: NoticesState = { list: null, unread: 0, error: null };
  let inFlight: Promise<Notice[]> | null = null;
  let first = true;
  const listeners = new Set<() => void>();
  const publish = (next: NoticesState) => {
    state = next;
    for (const o of listeners) o();
  };

  const notices = {
    snapshot: () => state,
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    /** Fetches the notices; answers the ones new since the previous list (none the first time). */
    fetch(): Promise<Notice[]> {
      if (inFlight) return inFlight;
      inFlight = api
        .notices()
        .then(
          ({ notices: fresh, unread }) => {
            const seen = new Set((state.list ?? []).map((a) => a.id));
            const wasFirst = first;
            first = false;
            publish({ list: fresh, unread, error: null });
            return wasFirst ? [] : fresh.filter((a) => !seen.has(a.id));
          },
          (error: unknown) => {
            console.warn("[boards] avisos não vieram:", error);
            publish({ ...state, list: state.list ?? [], error: errorCode(error) ?? "unknown" });
            return [];
          },
        )
        .finally(() => {
          inFlight = null;
        });
      return inFlight;
    },
    /** Marks these notices (or all) read: here at once, then on the server. */
    async markRead(which: "todos" | readonly string[]): Promise<void> {
      const list = state.list ?? [];
      const targetIds = which === "todos" ? null : new Set(which);
      const marked = list.filter((a) => !a.readAt && (targetIds === null || targetIds.has(a.id)));
      if (marked.length === 0) return;
      const at = now().toISOString();
      const ids = new Set(marked.map((a) => a.id));
      publish({
        ...state,
        list: list.map((a) => (ids.has(a.id) ? { ...a, readAt: at } : a)),
        unread: targetIds === null ? 0 : Math.max(0, state.unread - marked.length),
      });
      try {
        const unread = await api.markRead(targetIds === null ? "todos" : [...ids]);
        if (unread !== null) publish({ ...state, unread });
      } catch (error) {
        console.warn("[boards] avisos não foram marcados:", error);
        await notices.fetch();
      }
    },
    /** Opening a card marks every unread notice of that board and card read. */
    cardOpened(boardId: string, cardId: string): Promise<void> {
      const ids = (state.list ?? []).filter((a) => !a.readAt && a.board.id === boardId && a.card.id === cardId).map((a) => a.id);
      return notices.markRead(ids);
    },
    /** Forgets everything (signed out, or the module went away). */
    forget() {
      first = true;
      publish({ list: null, unread: 0, error: null });
    },
  };
  return notices;
}

export type Notices = ReturnType<typeof createNotices>;

export const notices = createNotices();

export function useNotices(store: Notices = notices): NoticesState {
  return useSyncExternalStore(store.subscribe, store.snapshot);
}

/** The unread badge: the count, or "9+" above 9. */
export function badge(unread: number): string | null {
  if (unread <= 0) return null;
  return unread > 9 ? "9+" : String(unread);
}
