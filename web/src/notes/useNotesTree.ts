// The notebook tree as the notes screens use it: loaded on first use and again on every
// "notebook:changed", whoever sent it; a failed load keeps the tree shown.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { notebookTree, type NoteItem, type NotesTree } from "../generated/commands";
import { useEvent } from "../lib/useEvent";
import { collator, buildTree, type Tree } from "../folderTree/model";

/** Untitled notes first, newest created first; then by title as people read it. */
export function compareNotes(a: NoteItem, b: NoteItem): number {
  if (!a.title !== !b.title) return a.title ? 1 : -1;
  if (!a.title) return b.createdAtMs - a.createdAtMs;
  return collator.compare(a.title, b.title);
}

export function notesTree(data: NotesTree): Tree<NoteItem> {
  return buildTree(data.folders, data.notes, compareNotes);
}

export function useNotesTree(): { tree: Tree<NoteItem> | null; reload: () => void } {
  const [data, setData] = useState<NotesTree | null>(null);
  const generation = useRef(0);
  const reload = useCallback(() => {
    const mine = ++generation.current;
    notebookTree().then(
      (fresh) => {
        if (mine === generation.current) setData(fresh);
      },
      (error: unknown) => console.warn("[anotações] árvore não carregou:", error),
    );
  }, []);
  useEffect(() => {
    reload();
    return () => {
      generation.current++;
    };
  }, [reload]);
  useEvent("notebook:changed", reload);
  const tree = useMemo(() => (data ? notesTree(data) : null), [data]);
  return { tree, reload };
}
