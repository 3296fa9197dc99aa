// Which drops a folder tree takes: only what this tree started dragging, and only moves that
// change something and keep the tree a tree.
import { isInside, parentInTree, type Tree, type TreeItem } from "./model";

export interface DraggedEntry {
  kind: "folder" | "item";
  id: string;
}

/** Whether `dragged` may be dropped on `target` (a folder id, or null for the top). */
export function canDrop(tree: Tree<TreeItem> | null, dragged: DraggedEntry | null, target: string | null): boolean {
  if (!tree || !dragged) return false;
  if (dragged.kind === "item") {
    const item = tree.itemById.get(dragged.id);
    return item !== undefined && (item.folderId ?? null) !== target;
  }
  const folder = tree.folderById.get(dragged.id);
  if (!folder || parentInTree(tree, folder) === target) return false;
  return target === null || !isInside(tree, target, folder.id);
}

/** Whether a drag carries this tree's own data type (files and other trees' drags do not). */
export function carriesType(types: readonly string[] | DOMStringList | undefined, mime: string): boolean {
  if (!types) return false;
  return Array.from(types as ArrayLike<string>).includes(mime);
}
