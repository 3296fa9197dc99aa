// The chat tree as the chat screens use it: loaded on first use and again on every
// "chats:changed", whoever sent it; a failed load keeps the tree shown.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { chatTree, type ChatsTree, type NoteItem } from "../generated/commands";
import { buildTree, type Tree } from "../folderTree/model";
import { useEvent } from "../lib/useEvent";

/** The most recently used chat first. */
export function compareChats(a: NoteItem, b: NoteItem): number {
  return b.updatedAtMs - a.updatedAtMs;
}

export function useChatTree(): Tree<NoteItem> | null {
  const [data, setData] = useState<ChatsTree | null>(null);
  const generation = useRef(0);
  const reload = useCallback(() => {
    const mine = ++generation.current;
    chatTree().then(
      (fresh) => {
        if (mine === generation.current) setData(fresh);
      },
      (error: unknown) => console.warn("[chat] árvore não carregou:", error),
    );
  }, []);
  useEffect(() => {
    reload();
    return () => {
      generation.current++;
    };
  }, [reload]);
  useEvent("chats:changed", reload);
  return useMemo(() => (data ? buildTree(data.folders, data.chats, compareChats) : null), [data]);
}
