// Moving through a folder tree's rows with the keyboard: one active row (the one Tab reaches and
// where arrow keys start), arrows to move, open and close, Home and End, Enter or Space to open,
// F2 to rename.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent, type RefObject } from "react";
import type { TreeItem, TreeRow } from "./model";

export interface TreeKeys {
  /** The index of the active row; -1 when there are no rows. */
  activeIndex: number;
  /** Makes the row of this key the active one (a row that takes the focus calls it). */
  setActiveKey: (key: string) => void;
  onKeyDown: (e: KeyboardEvent<HTMLDivElement>) => void;
}

export function useTreeKeys<I extends TreeItem>({
  rows,
  box,
  openItem,
  openFolders,
  toggle,
  onOpen,
  rename,
}: {
  rows: readonly TreeRow<I>[];
  /** The box that holds the drawn rows, each with its `data-index`. */
  box: RefObject<HTMLDivElement | null>;
  openItem: string | null;
  openFolders: ReadonlySet<string>;
  toggle: (folderId: string) => void;
  onOpen: (itemId: string) => void;
  rename: (row: TreeRow<I>) => void;
}): TreeKeys {
  // Kept by key so that rows opening or closing above it do not move it; without one, the open
  // item's row, else the first.
  const [activeKey, setActiveKey] = useState<string | null>(null);
  const focusPending = useRef(false);
  const activeIndex = useMemo(() => {
    const indexOfKey = (key: string | null) => (key === null ? -1 : rows.findIndex((l) => l.key === key));
    const i = indexOfKey(activeKey);
    if (i >= 0) return i;
    const j = indexOfKey(openItem === null ? null : `i:${openItem}`);
    return j >= 0 ? j : rows.length > 0 ? 0 : -1;
  }, [rows, activeKey, openItem]);
  useEffect(() => {
    if (!focusPending.current) return;
    focusPending.current = false;
    const el = box.current?.querySelector<HTMLElement>(`[data-index="${activeIndex}"]`);
    el?.focus();
    el?.scrollIntoView?.({ block: "nearest" });
  }, [activeIndex, box]);

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    const el = e.target as HTMLElement;
    // Keys from a menu drawn elsewhere on the page, or typed in a name input, are theirs.
    if (!box.current?.contains(el) || el.closest("input, textarea")) return;
    const row = rows[activeIndex];
    if (!row) return;
    const onRow = el.dataset.index !== undefined;
    const goTo = (index: number) => {
      e.preventDefault();
      const target = rows[Math.max(0, Math.min(rows.length - 1, index))];
      focusPending.current = true;
      setActiveKey(target.key);
      // The same row again: focus it now (from an inner button, say), no index change follows.
      if (target.key === row.key) box.current?.querySelector<HTMLElement>(`[data-index="${activeIndex}"]`)?.focus();
    };
    const parentRow = () => {
      for (let i = activeIndex - 1; i >= 0; i--) if (rows[i].level < row.level) return i;
      return -1;
    };
    switch (e.key) {
      case "ArrowDown":
        return goTo(activeIndex + 1);
      case "ArrowUp":
        return goTo(activeIndex - 1);
      case "Home":
        return goTo(0);
      case "End":
        return goTo(rows.length - 1);
      case "ArrowRight":
        if (row.kind !== "pasta") return;
        e.preventDefault();
        if (!openFolders.has(row.folder.id)) toggle(row.folder.id);
        else if (rows[activeIndex + 1]?.level > row.level) goTo(activeIndex + 1);
        return;
      case "ArrowLeft": {
        e.preventDefault();
        if (row.kind === "pasta" && openFolders.has(row.folder.id)) return toggle(row.folder.id);
        const i = parentRow();
        if (i >= 0) goTo(i);
        return;
      }
      case "Enter":
      case " ":
        if (!onRow) return;
        e.preventDefault();
        if (row.kind === "pasta") toggle(row.folder.id);
        else if (row.kind === "item") onOpen(row.item.id);
        return;
      case "F2":
        if (!onRow) return;
        e.preventDefault();
        rename(row);
        return;
    }
  };

  return { activeIndex, setActiveKey, onKeyDown };
}
