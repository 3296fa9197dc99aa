// The notebook tree as the notes screens use it: loaded on first use and again on every
// "notebook:changed", whoever sent it; a failed load keeps the tree shown.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { notebookTree, type NoteItem, type NotesTree } from "../generated/commands";
import { useEvent } from "../lib/useEvent";
import { collator, buildTree, type Tree } from "../folderTree/model";

/** Untitled notes first, newest created first; then by title as people read it. */
export function compararNotas(a: NoteItem, b: NoteItem): number {
  if (!a.title !== !b.title) return a.title ? 1 : -1;
  if (!a.title) return b.createdAtMs - a.createdAtMs;
  return collator.compare(a.title, b.title);
}

export function arvoreDeNotas(dados: NotesTree): Tree<NoteItem> {
  return buildTree(dados.folders, dados.notes, compararNotas);
}

export function useArvoreDeNotas(): { arvore: Tree<NoteItem> | null; recarregar: () => void } {
  const [dados, setDados] = useState<NotesTree | null>(null);
  const vez = useRef(0);
  const recarregar = useCallback(() => {
    const minha = ++vez.current;
    notebookTree().then(
      (novos) => {
        if (minha === vez.current) setDados(novos);
      },
      (erro: unknown) => console.warn("[anotações] árvore não carregou:", erro),
    );
  }, []);
  useEffect(() => {
    recarregar();
    return () => {
      vez.current++;
    };
  }, [recarregar]);
  useEvent("notebook:changed", recarregar);
  const arvore = useMemo(() => (dados ? arvoreDeNotas(dados) : null), [dados]);
  return { arvore, recarregar };
}
