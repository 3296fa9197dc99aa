// A whiteboard board's body: the board's live document holds the drawing (map "lousa:board"),
// the board's files its images, and the board's presence who points where.
import { Suspense, lazy, useMemo } from "react";
import { useAuth } from "../../auth/AuthProvider";
import { useIsDark } from "../../prefs/theme";
import { useLiveBoard } from "../live/useLiveBoard";
import { Loading } from "./Loading";
import { whiteboardMap } from "./drawing";
import { awarenessPresence } from "./presence";
import { boardFiles } from "./stores";

const Whiteboard = lazy(() => import("./Whiteboard").then((m) => ({ default: m.Whiteboard })));

/** The id of a whiteboard board's drawing in its document. */
export const BOARD_WHITEBOARD = "board";

export function BoardWhiteboard({ boardId }: { boardId: string }) {
  const dark = useIsDark();
  const { session } = useAuth();
  const user = useMemo(() => ({ email: session?.email ?? "", name: session?.name ?? "" }), [session?.email, session?.name]);
  const live = useLiveBoard(boardId, user);
  const { doc, awareness } = live;
  const shared = useMemo(
    () => (doc ? { doc, map: whiteboardMap(doc, BOARD_WHITEBOARD), presence: awareness ? awarenessPresence(awareness, BOARD_WHITEBOARD) : null } : null),
    [doc, awareness],
  );
  return (
    <div className="min-h-0 flex-1" data-testid="lousa-do-board" data-board={boardId} data-live={live.live}>
      {!shared || live.loading ? (
        <Loading />
      ) : (
        <Suspense fallback={<Loading />}>
          <Whiteboard id={BOARD_WHITEBOARD} shared={shared} files={boardFiles(boardId)} dark={dark} />
        </Suspense>
      )}
    </div>
  );
}
