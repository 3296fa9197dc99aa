// A whiteboard board's body: the board's live document holds the drawing (map "lousa:board"),
// the board's files its images, and the board's presence who points where.
import { Loader2 } from "lucide-react";
import { Suspense, lazy, useMemo } from "react";
import { useTranslation } from "react-i18next";
import { useAuth } from "../../auth/AuthProvider";
import { boardFileDelete, boardFileGet, boardFilePut } from "../../generated/commands";
import type { FileStore } from "../../noteEditor/sources";
import { useIsDark } from "../../prefs/theme";
import { useBoardAoVivo } from "../aoVivo/useBoardAoVivo";
import { whiteboardMap } from "./drawing";
import { awarenessPresence } from "./presence";

const Whiteboard = lazy(() => import("./Whiteboard").then((m) => ({ default: m.Whiteboard })));

/** The id of a whiteboard board's drawing in its document. */
export const BOARD_WHITEBOARD = "board";

const boardStores = new Map<string, FileStore>();

/** A board's files (one object per board). */
export function boardFiles(boardId: string): FileStore {
  let store = boardStores.get(boardId);
  if (!store) {
    store = {
      enviar: async (fileId, dataUrl) => {
        await boardFilePut({ boardId, fileId, dataUrl });
      },
      baixar: (fileId) => boardFileGet({ boardId, fileId }),
      apagar: async (fileId) => {
        await boardFileDelete({ boardId, fileId });
      },
    };
    boardStores.set(boardId, store);
  }
  return store;
}

function Carregando() {
  const { t } = useTranslation();
  return (
    <div role="status" className="flex h-full items-center justify-center gap-2 text-sm text-muted-foreground">
      <Loader2 className="h-4 w-4 animate-spin" aria-hidden />
      {t("meetings.lousa.loading")}
    </div>
  );
}

export function LousaDoBoard({ boardId }: { boardId: string }) {
  const dark = useIsDark();
  const { session } = useAuth();
  const usuario = useMemo(() => ({ email: session?.email ?? "", name: session?.name ?? "" }), [session?.email, session?.name]);
  const live = useBoardAoVivo(boardId, usuario);
  const { doc, awareness } = live;
  const shared = useMemo(
    () => (doc ? { doc, map: whiteboardMap(doc, BOARD_WHITEBOARD), presence: awareness ? awarenessPresence(awareness, BOARD_WHITEBOARD) : null } : null),
    [doc, awareness],
  );
  return (
    <div className="min-h-0 flex-1" data-testid="lousa-do-board" data-board={boardId} data-ao-vivo={live.aoVivo}>
      {!shared || live.carregando ? (
        <Carregando />
      ) : (
        <Suspense fallback={<Carregando />}>
          <Whiteboard id={BOARD_WHITEBOARD} shared={shared} files={boardFiles(boardId)} dark={dark} />
        </Suspense>
      )}
    </div>
  );
}
