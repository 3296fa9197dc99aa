// The local folder tree of the boards: read on first use and again on every
// "boards:folders-changed", whoever sent it (this window, another one, a backup restore); a
// failed read keeps what is shown.
import { useCallback, useEffect, useRef, useState } from "react";
import { boardFolders, meetingBoardsIndex, type MeetingBoard, type BoardFolders } from "../generated/commands";
import { useEvent } from "../lib/useEvent";

export function useBoardFolders(): BoardFolders | null {
  const [folders, setFolders] = useState<BoardFolders | null>(null);
  const generation = useRef(0);
  const reload = useCallback(() => {
    const mine = ++generation.current;
    boardFolders().then(
      (fresh) => {
        if (mine === generation.current) setFolders(fresh);
      },
      (error: unknown) => console.warn("[boards] pastas não carregaram:", error),
    );
  }, []);
  useEffect(() => {
    reload();
    return () => {
      generation.current++;
    };
  }, [reload]);
  useEvent("boards:folders-changed", reload);
  return folders;
}

/**
 * The boards of meeting notes: read when the module shows, on every "meetings:changed" and on
 * focus; until the first answer (or when the command fails) there are none to show.
 */
export function useMeetingBoards(visible: boolean): { boards: MeetingBoard[]; reload: () => void } {
  const [boards, setBoards] = useState<MeetingBoard[]>([]);
  const generation = useRef(0);
  const visibleNow = useRef(visible);
  visibleNow.current = visible;
  const reload = useCallback(() => {
    const mine = ++generation.current;
    meetingBoardsIndex().then(
      (fresh) => {
        if (mine === generation.current) setBoards(fresh);
      },
      (error: unknown) => console.warn("[boards] boards das reuniões:", error),
    );
  }, []);
  useEffect(() => {
    if (visible) reload();
  }, [visible, reload]);
  useEvent("meetings:changed", () => {
    if (visibleNow.current) reload();
  });
  useEffect(() => {
    const onFocus = () => visibleNow.current && reload();
    window.addEventListener("focus", onFocus);
    return () => window.removeEventListener("focus", onFocus);
  }, [reload]);
  return { boards, reload };
}
