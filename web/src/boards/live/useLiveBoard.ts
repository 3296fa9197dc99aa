// A board's live document for a page: opened while the page shows the board, its state
// followed by React.
import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import type * as Y from "yjs";
import type { Awareness } from "y-protocols/awareness";
import { openBoard, type LiveDocument, type LiveBoardState } from "./document";
import { coreConnection, type BoardConnection } from "./connection";

export interface LiveBoard extends LiveBoardState {
  liveDocument: LiveDocument | null;
  doc: Y.Doc | null;
  awareness: Awareness | null;
}

const BEFORE_OPEN: LiveBoardState = { loading: true, failure: null, live: false, unsaved: false, present: [] };
const noSubscription = () => () => undefined;

export function useLiveBoard(
  boardId: string,
  user: { email: string; name: string },
  connection: BoardConnection = coreConnection,
): LiveBoard {
  const [liveDocument, setLiveDocument] = useState<LiveDocument | null>(null);
  const userRef = useRef(user);
  userRef.current = user;

  useEffect(() => {
    const view = openBoard(boardId, userRef.current, connection);
    setLiveDocument(view.liveDocument);
    return () => {
      view.close();
      setLiveDocument((d) => (d === view.liveDocument ? null : d));
    };
  }, [boardId, connection]);

  useEffect(() => liveDocument?.setUser(user), [liveDocument, user.email, user.name]); // eslint-disable-line react-hooks/exhaustive-deps

  const state = useSyncExternalStore(
    liveDocument ? (o) => liveDocument.subscribe(o) : noSubscription,
    () => (liveDocument ? liveDocument.snapshot() : BEFORE_OPEN),
  );
  return { liveDocument, doc: liveDocument?.doc ?? null, awareness: liveDocument?.awareness ?? null, ...state };
}
