// A whiteboard board's body: the board's live document holds the drawing (map "lousa:board"),
// the board's files its images, and the board's presence who points where.
import { Suspense, lazy, useMemo } from "react";
import { useAuth } from "../../auth/AuthProvider";
import { useIsDark } from "../../prefs/theme";
import { useBoardAoVivo } from "../aoVivo/useBoardAoVivo";
import { Carregando } from "./Carregando";
import { whiteboardMap } from "./drawing";
import { awarenessPresence } from "./presence";
import { boardFiles } from "./stores";

const Whiteboard = lazy(() => import("./Whiteboard").then((m) => ({ default: m.Whiteboard })));

/** The id of a whiteboard board's drawing in its document. */
export const BOARD_WHITEBOARD = "board";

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
