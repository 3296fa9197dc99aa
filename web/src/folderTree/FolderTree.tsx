// The tree of a folder column: folders that open and close (the open set kept in local storage),
// items, inline names for new and renamed entries, deletion after a confirmation, moves by drag
// and drop or through a dialog, and keyboard moves through the rows. The rows themselves, the
// rows in view, the dragging and the keys each live in a file of their own beside this one.
import type { LucideIcon } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { readStored, writeStored } from "../lib/storage";
import { ConfirmDialog } from "../ui/ConfirmDialog";
import { NameInput } from "./NameInput";
import { MoveToDialog } from "./MoveToDialog";
import type { DraggedEntry } from "./drag";
import {
  folderPath,
  itemCounts,
  isInside,
  readOpenFolders,
  openRows,
  folderOfItem,
  type Tree,
  type TreeItem,
  type TreeRow,
} from "./model";
import { useTreeDrag } from "./treeDrag";
import { useTreeKeys } from "./treeKeys";
import { FolderRow, ItemRow, type ItemKind, type RowAttributes, type RowChoices } from "./TreeRows";
import { placeOf, ROW_HEIGHT, useVisibleRows } from "./visibleRows";

export type { ItemKind } from "./TreeRows";

/** How much deeper each level is drawn. */
export const INDENT_PX = 14;

export interface TreeActions {
  createFolder: (parentId: string | null, name: string) => Promise<unknown>;
  renameFolder: (id: string, name: string) => Promise<unknown>;
  moveFolder: (id: string, parentId: string | null) => Promise<unknown>;
  deleteFolder: (id: string) => Promise<unknown>;
  renameItem: (id: string, title: string) => Promise<unknown>;
  moveItem: (id: string, folderId: string | null) => Promise<unknown>;
  deleteItem?: (id: string) => Promise<unknown>;
}

type PendingName =
  | { kind: "novaPasta"; parent: string | null }
  | { kind: "renomearPasta"; id: string }
  | { kind: "renomearItem"; id: string };

type PendingDelete = { kind: "folder" | "item"; id: string };

export function FolderTree<I extends TreeItem>({
  ns,
  tree,
  openItem,
  onOpen,
  onNewItem,
  onOpenDeleted,
  actions,
  itemIcon,
  iconOf,
  itemKinds,
  keepsItemsOnFolderDelete = false,
  itemBadge,
  openFoldersKey,
  mime,
  label,
  after,
  newFolderRequest = 0,
  moveByMenu = false,
}: {
  ns: string;
  tree: Tree<I> | null;
  openItem: string | null;
  onOpen: (id: string) => void;
  onNewItem: (folderId: string | null, kind?: string) => void;
  onOpenDeleted: () => void;
  actions: TreeActions;
  itemIcon: LucideIcon;
  iconOf?: (item: I) => LucideIcon;
  itemKinds?: readonly ItemKind[];
  keepsItemsOnFolderDelete?: boolean;
  itemBadge?: (item: I) => ReactNode;
  openFoldersKey: string;
  mime: string;
  label: ReactNode;
  after?: ReactNode;
  newFolderRequest?: number;
  /** A "Move to" entry in the menus, for moving without dragging (texts `moveTo`, `moveToTitle`, `moveFilter`, `topLevel`). */
  moveByMenu?: boolean;
}) {
  const { t } = useTranslation();
  const tx = useCallback((key: string, opts?: Record<string, unknown>) => t(`${ns}.${key}`, opts ?? {}), [t, ns]);
  const warn = useCallback((what: string, error: unknown) => console.warn(`[${ns}] ${what}`, error), [ns]);

  // ---- open folders ----
  const [openFolders, setOpenFolders] = useState<Set<string>>(() => readOpenFolders(readStored(openFoldersKey)));
  const changeOpenFolders = useCallback(
    (change: (s: Set<string>) => Set<string>) =>
      setOpenFolders((before) => {
        const after = change(before);
        if (after !== before) writeStored(openFoldersKey, JSON.stringify([...after]));
        return after;
      }),
    [openFoldersKey],
  );
  const expand = useCallback(
    (ids: readonly string[]) =>
      changeOpenFolders((s) => {
        if (ids.every((id) => s.has(id))) return s;
        const n = new Set(s);
        for (const id of ids) n.add(id);
        return n;
      }),
    [changeOpenFolders],
  );
  const toggle = useCallback(
    (id: string) =>
      changeOpenFolders((s) => {
        const n = new Set(s);
        if (n.has(id)) n.delete(id);
        else n.add(id);
        return n;
      }),
    [changeOpenFolders],
  );
  // The open item's folders are always open.
  useEffect(() => {
    if (!tree || !openItem) return;
    const item = tree.itemById.get(openItem);
    if (!item) return;
    expand(folderPath(tree, folderOfItem(tree, item)).map((p) => p.id));
  }, [tree, openItem, expand]);

  // ---- names, deletion ----
  const [pending, setPending] = useState<PendingName | null>(null);
  const [deleting, setDeleting] = useState<PendingDelete | null>(null);
  const lastRequest = useRef(newFolderRequest);
  useEffect(() => {
    if (newFolderRequest !== lastRequest.current && newFolderRequest !== 0) setPending({ kind: "novaPasta", parent: null });
    lastRequest.current = newFolderRequest;
  }, [newFolderRequest]);

  const startNewFolderIn = (parent: string | null) => {
    if (parent) expand([parent]);
    setPending({ kind: "novaPasta", parent });
  };
  const newItemIn = (folder: string, kind?: string) => {
    expand([folder]);
    onNewItem(folder, kind);
  };
  const saveName = (name: string) => {
    const p = pending;
    setPending(null);
    if (!p) return;
    const onError = (e: unknown) => warn("não deu para gravar o nome:", e);
    if (p.kind === "novaPasta") {
      if (!name) return;
      actions.createFolder(p.parent, name).then(() => p.parent && expand([p.parent]), onError);
    } else if (p.kind === "renomearPasta") {
      if (!name) return;
      actions.renameFolder(p.id, name).catch(onError);
    } else {
      actions.renameItem(p.id, name).catch(onError);
    }
  };
  const confirmDelete = () => {
    const a = deleting;
    setDeleting(null);
    if (!a || !tree) return;
    const onError = (e: unknown) => warn("não deu para apagar:", e);
    if (a.kind === "item") {
      actions.deleteItem?.(a.id).then(() => {
        if (a.id === openItem) onOpenDeleted();
      }, onError);
      return;
    }
    // Whether the open item goes with the folder is decided on the tree the user saw.
    const openEntry = openItem ? tree.itemById.get(openItem) : undefined;
    const takesOpenItem = openEntry !== undefined && isInside(tree, folderOfItem(tree, openEntry), a.id);
    actions.deleteFolder(a.id).then(() => {
      if (takesOpenItem && !keepsItemsOnFolderDelete) onOpenDeleted();
    }, onError);
  };

  // ---- moves ----
  const moveEntry = (entry: DraggedEntry, target: string | null) => {
    const move = entry.kind === "item" ? actions.moveItem(entry.id, target) : actions.moveFolder(entry.id, target);
    move.then(
      () => target && expand([target]),
      (error: unknown) => warn("não deu para mover:", error),
    );
  };
  const drag = useTreeDrag({ tree, mime, openFolders, expand, move: moveEntry });
  const [movingEntry, setMovingEntry] = useState<DraggedEntry | null>(null);

  const totals = useMemo(() => (tree ? itemCounts(tree) : new Map<string, number>()), [tree]);

  // ---- rows, keyboard ----
  const newFolderParent = pending?.kind === "novaPasta" ? pending.parent : undefined;
  const rows = useMemo(() => (tree ? openRows(tree, openFolders, newFolderParent) : []), [tree, openFolders, newFolderParent]);
  const box = useRef<HTMLDivElement>(null);
  const [first, end] = useVisibleRows(box, rows.length);
  const rename = (entry: DraggedEntry) =>
    setPending(entry.kind === "folder" ? { kind: "renomearPasta", id: entry.id } : { kind: "renomearItem", id: entry.id });
  const keys = useTreeKeys({
    rows,
    box,
    openItem,
    openFolders,
    toggle,
    onOpen,
    rename: (row: TreeRow<I>) => {
      if (row.kind === "pasta") rename({ kind: "folder", id: row.folder.id });
      else if (row.kind === "item") rename({ kind: "item", id: row.item.id });
    },
  });
  const { activeIndex } = keys;

  // ---- drawing ----
  const choices: RowChoices = {
    tx,
    toggle,
    open: onOpen,
    newItemIn,
    newFolderIn: startNewFolderIn,
    rename,
    remove: (entry) => setDeleting(entry),
    moveTo: moveByMenu ? setMovingEntry : undefined,
    itemKinds,
  };

  /** A name input standing in a row's place (a new folder, or a row being renamed). */
  const nameInput = (key: string, index: number, initial: string, placeholder: string, inputLabel: string, indent: number) => (
    <div key={key} style={placeOf(index)}>
      <NameInput
        initial={initial}
        placeholder={placeholder}
        label={inputLabel}
        indent={indent}
        onConfirm={saveName}
        onCancel={() => setPending(null)}
      />
    </div>
  );

  const attributesOf = (row: TreeRow<I> & { position: number; siblings: number }, index: number, indent: number): RowAttributes => ({
    role: "treeitem",
    "aria-level": row.level + 1,
    "aria-setsize": row.siblings,
    "aria-posinset": row.position,
    "data-index": index,
    tabIndex: index === activeIndex ? 0 : -1,
    onFocus: () => keys.setActiveKey(row.key),
    style: { ...placeOf(index), paddingLeft: indent },
  });

  const folderRow = (row: Extract<TreeRow<I>, { kind: "pasta" }>, index: number): ReactNode => {
    const { folder } = row;
    const indent = row.level * INDENT_PX;
    if (pending?.kind === "renomearPasta" && pending.id === folder.id)
      return nameInput(row.key, index, folder.name, tx("folderPlaceholder"), tx("rename"), indent);
    return (
      <FolderRow
        key={row.key}
        folder={folder}
        attributes={attributesOf(row, index, indent)}
        expanded={openFolders.has(folder.id)}
        count={totals.get(folder.id) ?? 0}
        active={index === activeIndex}
        choices={choices}
        drag={drag}
      />
    );
  };

  const itemRow = (row: Extract<TreeRow<I>, { kind: "item" }>, index: number): ReactNode => {
    const { item } = row;
    const indent = row.level * INDENT_PX + 20;
    if (pending?.kind === "renomearItem" && pending.id === item.id)
      return nameInput(row.key, index, item.title, tx("untitled"), tx("rename"), indent);
    return (
      <ItemRow
        key={row.key}
        item={item}
        attributes={attributesOf(row, index, indent)}
        icon={iconOf?.(item) ?? itemIcon}
        isOpen={item.id === openItem}
        folderId={tree ? folderOfItem(tree, item) : null}
        badge={itemBadge?.(item)}
        deletable={actions.deleteItem !== undefined}
        active={index === activeIndex}
        choices={choices}
        drag={drag}
      />
    );
  };

  const drawRow = (index: number): ReactNode => {
    const row = rows[index];
    if (row.kind === "pasta") return folderRow(row, index);
    if (row.kind === "item") return itemRow(row, index);
    return nameInput(row.key, index, "", tx("folderPlaceholder"), tx("folderPlaceholder"), row.level * INDENT_PX);
  };
  // The rows in view, and the active row wherever it is, so the focus never sits on a row that
  // scrolled out and was taken away.
  const drawn: ReactNode[] = [];
  if (activeIndex >= 0 && activeIndex < first) drawn.push(drawRow(activeIndex));
  for (let i = first; i < end; i++) drawn.push(drawRow(i));
  if (activeIndex >= end) drawn.push(drawRow(activeIndex));

  const itemsInside = (deleting && tree && deleting.kind === "folder" ? (totals.get(deleting.id) ?? 0) : 0);
  const deletingName = (() => {
    if (!deleting || !tree) return "";
    if (deleting.kind === "folder") return tree.folderById.get(deleting.id)?.name ?? "";
    return tree.itemById.get(deleting.id)?.title || tx("untitled");
  })();
  const topIsTarget = drag.dropTarget === "";

  return (
    <div className="flex min-h-0 flex-col" data-testid="arvore-de-pastas">
      {label}
      {/* A tree with no rows (empty, or not read yet) is no tree for assistive technology. */}
      <div
        role={rows.length > 0 ? "tree" : undefined}
        data-testid="topo-da-arvore"
        onKeyDown={keys.onKeyDown}
        data-drop-target={topIsTarget ? "sim" : undefined}
        {...drag.dropTargetProps(null)}
        className={`min-h-[2rem] rounded-md pb-2 ${topIsTarget ? "bg-primary/10 ring-1 ring-primary" : ""}`}
      >
        {tree && tree.empty && !(pending?.kind === "novaPasta") ? (
          <p data-testid="arvore-vazia" className="m-1 rounded-md border border-dashed border-border px-3 py-4 text-center text-xs text-muted-foreground">
            {tx("emptySidebar")}
          </p>
        ) : (
          <div ref={box} className="relative" style={{ height: rows.length * ROW_HEIGHT }}>
            {drawn}
          </div>
        )}
        {drag.dragging && (
          <p data-testid="dica-de-soltar" className="px-2 pt-2 text-xs text-muted-foreground">
            {tx("dropHint")}
          </p>
        )}
      </div>
      {after && (
        <>
          {after}
          <div
            data-testid="topo-depois"
            {...drag.dropTargetProps(null)}
            className={`min-h-[3rem] flex-1 rounded-md ${topIsTarget ? "bg-primary/10" : ""}`}
          />
        </>
      )}
      {moveByMenu && (
        <MoveToDialog
          ns={ns}
          tree={tree}
          moving={movingEntry}
          onClose={() => setMovingEntry(null)}
          onMove={(entry, target) => {
            setMovingEntry(null);
            moveEntry(entry, target);
          }}
        />
      )}
      <ConfirmDialog
        open={deleting !== null}
        onOpenChange={(o) => !o && setDeleting(null)}
        title={deleting?.kind === "folder" ? tx("deleteFolderTitle", { name: deletingName }) : tx("deleteItemTitle", { name: deletingName })}
        body={deleting?.kind === "folder" ? tx("deleteFolderBody", { count: itemsInside }) : tx("deleteItemBody")}
        cancelLabel={t("common.cancel")}
        confirmLabel={tx("delete")}
        destructive
        onConfirm={confirmDelete}
      />
    </div>
  );
}
