// The chat tree as the chat screens use it: loaded on first use and again on every
// "chats:changed", whoever sent it; a failed load keeps the tree shown.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { chatTree, type ChatsTree, type NoteItem } from "../generated/commands";
import { buildTree, type Tree } from "../folderTree/model";
import { useEvent } from "../lib/useEvent";

/** The most recently used chat first. */
export function compararChats(a: NoteItem, b: NoteItem): number {
  return b.updatedAtMs - a.updatedAtMs;
}

export function useArvoreDoChat(): Tree<NoteItem> | null {
  const [dados, setDados] = useState<ChatsTree | null>(null);
  const vez = useRef(0);
  const recarregar = useCallback(() => {
    const minha = ++vez.current;
    chatTree().then(
      (novos) => {
        if (minha === vez.current) setDados(novos);
      },
      (erro: unknown) => console.warn("[chat] árvore não carregou:", erro),
    );
  }, []);
  useEffect(() => {
    recarregar();
    return () => {
      vez.current++;
    };
  }, [recarregar]);
  useEvent("chats:changed", recarregar);
  return useMemo(() => (dados ? buildTree(dados.folders, dados.chats, compararChats) : null), [dados]);
}
