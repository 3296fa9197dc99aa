// The notebook tree as the notes screens use it: loaded on first use and again on every
// "notebook:changed", whoever sent it; a failed load keeps the tree shown.
//
// The screens that show it at the same time (the side column and the home, which both mount
// when "Notes" is clicked, or the column and a note's page) share one source: one answer of
// `notebook_tree` read and one tree built for all of them, not one per screen. The source
// forgets its tree when the last screen using it goes.
import { useCallback, useEffect, useSyncExternalStore } from "react";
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

const source = {
  tree: null as Tree<NoteItem> | null,
  users: 0,
  /** Counts the loads asked for: an answer is kept only when no later load was asked for. */
  generation: 0,
  loading: false,
  /** A load is asked for in this turn already (several screens follow the same event). */
  asked: false,
  listeners: new Set<() => void>(),
};

function subscribe(listener: () => void): () => void {
  source.listeners.add(listener);
  return () => source.listeners.delete(listener);
}

function shown(): Tree<NoteItem> | null {
  return source.tree;
}

/** Loads the tree again; the asks of one turn make one load. */
function load(): void {
  if (source.asked) return;
  source.asked = true;
  queueMicrotask(() => {
    source.asked = false;
    if (source.users === 0) return;
    const mine = ++source.generation;
    source.loading = true;
    notebookTree().then(
      (fresh) => {
        if (mine !== source.generation) return;
        source.loading = false;
        source.tree = notesTree(fresh);
        for (const listener of source.listeners) listener();
      },
      (error: unknown) => {
        if (mine === source.generation) source.loading = false;
        console.warn("[anotações] árvore não carregou:", error);
      },
    );
  });
}

export function useNotebookTree(): { tree: Tree<NoteItem> | null; reload: () => void } {
  const tree = useSyncExternalStore(subscribe, shown);
  useEffect(() => {
    source.users++;
    // The first screen loads it; one that comes while it is shown or on its way takes it.
    if (source.tree === null && !source.loading) load();
    return () => {
      if (--source.users > 0) return;
      source.generation++; // an answer on its way is for nobody
      source.loading = false;
      source.tree = null;
    };
  }, []);
  const reload = useCallback(() => load(), []);
  useEvent("notebook:changed", reload);
  return { tree, reload };
}
