// Moves in a folder tree by drag and drop: what is being dragged, which folder (or the top) it
// would land in, and a closed folder that opens after the drag rests on it a moment.
import { useEffect, useRef, useState, type DragEvent } from "react";
import { canDrop, carriesType, type DraggedEntry } from "./drag";
import type { Tree, TreeItem } from "./model";

/** How long a drag rests on a closed folder before it opens. */
export const OPEN_ON_HOVER_MS = 700;

/** The key of a drop target: a folder id, or "" for the top. */
const targetKey = (target: string | null) => target ?? "";

export interface TreeDrag {
  /** What this tree is dragging now. */
  dragging: DraggedEntry | null;
  /** The folder id under a drag that may land there, "" for the top, else null. */
  dropTarget: string | null;
  startDrag: (e: DragEvent, entry: DraggedEntry) => void;
  endDrag: () => void;
  /** The handlers that make an element a drop target for a folder (null: the top). */
  dropTargetProps: (target: string | null) => {
    onDragOver: (e: DragEvent) => void;
    onDragEnter: (e: DragEvent) => void;
    onDragLeave: (e: DragEvent) => void;
    onDrop: (e: DragEvent) => void;
  };
}

export function useTreeDrag<I extends TreeItem>({
  tree,
  mime,
  openFolders,
  expand,
  move,
}: {
  tree: Tree<I> | null;
  /** The data type of this tree's drags; drags of other types pass by. */
  mime: string;
  openFolders: ReadonlySet<string>;
  expand: (ids: readonly string[]) => void;
  /** Moves the dropped entry into the folder (null: the top). */
  move: (entry: DraggedEntry, target: string | null) => void;
}): TreeDrag {
  const dragged = useRef<DraggedEntry | null>(null);
  const [dragging, setDragging] = useState<DraggedEntry | null>(null);
  const [dropTarget, setDropTarget] = useState<string | null>(null);
  const hover = useRef<{ folder: string; timer: ReturnType<typeof setTimeout> } | null>(null);
  const stopHover = () => {
    if (hover.current) clearTimeout(hover.current.timer);
    hover.current = null;
  };
  useEffect(() => stopHover, []);

  const startDrag = (e: DragEvent, entry: DraggedEntry) => {
    e.stopPropagation();
    e.dataTransfer.setData(mime, JSON.stringify(entry));
    e.dataTransfer.effectAllowed = "move";
    dragged.current = entry;
    setDragging(entry);
  };
  const endDrag = () => {
    dragged.current = null;
    setDragging(null);
    setDropTarget(null);
    stopHover();
  };
  const dragOver = (e: DragEvent, target: string | null) => {
    if (!carriesType(e.dataTransfer.types, mime)) return;
    e.stopPropagation();
    if (!canDrop(tree, dragged.current, target)) {
      setDropTarget(null);
      stopHover();
      return;
    }
    e.preventDefault();
    e.dataTransfer.dropEffect = "move";
    setDropTarget(targetKey(target));
    if (target !== null && !openFolders.has(target)) {
      if (hover.current?.folder !== target) {
        stopHover();
        hover.current = { folder: target, timer: setTimeout(() => expand([target]), OPEN_ON_HOVER_MS) };
      }
    } else {
      stopHover();
    }
  };
  const dragLeave = (e: DragEvent, target: string | null) => {
    const related = e.relatedTarget;
    if (related instanceof Node && e.currentTarget.contains(related)) return;
    setDropTarget((a) => (a === targetKey(target) ? null : a));
    if (hover.current?.folder === target) stopHover();
  };
  const drop = (e: DragEvent, target: string | null) => {
    if (!carriesType(e.dataTransfer.types, mime)) return;
    e.stopPropagation();
    e.preventDefault();
    const entry = dragged.current;
    const allowed = canDrop(tree, entry, target);
    endDrag();
    if (!entry || !allowed) return;
    move(entry, target);
  };
  const dropTargetProps = (target: string | null) => ({
    onDragOver: (e: DragEvent) => dragOver(e, target),
    onDragEnter: (e: DragEvent) => dragOver(e, target),
    onDragLeave: (e: DragEvent) => dragLeave(e, target),
    onDrop: (e: DragEvent) => drop(e, target),
  });

  return { dragging, dropTarget, startDrag, endDrag, dropTargetProps };
}
