// A kanban document followed by React: a revision that moves on every change, and the card
// numbers repaired after every change (when asked, on a board's kanban once it has loaded).
import { useEffect, useMemo, useSyncExternalStore } from "react";
import type * as Y from "yjs";
import { Kanban, NUMBERING } from "./document";

export function useKanban(doc: Y.Doc | null, options: { mapPrefix?: string; repair: boolean }): { kanban: Kanban | null; revision: number } {
  const { mapPrefix = "", repair } = options;
  const kanban = useMemo(() => (doc ? new Kanban(doc, mapPrefix) : null), [doc, mapPrefix]);
  const store = useMemo(() => {
    let revision = 0;
    return {
      subscribe: (notify: () => void) => {
        if (!kanban) return () => undefined;
        return kanban.observe(() => {
          revision++;
          notify();
        });
      },
      getSnapshot: () => revision,
    };
  }, [kanban]);
  const revision = useSyncExternalStore(store.subscribe, store.getSnapshot);

  useEffect(() => {
    if (!kanban || !repair) return;
    kanban.repairNumbers();
    let scheduled = false;
    return kanban.observe((t) => {
      if (t.origin === NUMBERING || scheduled) return;
      scheduled = true;
      queueMicrotask(() => {
        scheduled = false;
        kanban.repairNumbers();
      });
    });
  }, [kanban, repair]);

  return { kanban, revision };
}
