// The tree of a folder column: folders that open and close (the open set kept in local storage),
// items, inline names for new and renamed entries, deletion after a confirmation, and moves by
// drag and drop, and keyboard moves through the rows. The open levels are flattened into one list
// of rows of one height, and only the rows in view of the column's scroller (and a few around
// them) are drawn, so thousands of open rows paint as fast as thirty.
import { ChevronRight, Folder, FolderInput, FolderOpen, FolderPlus, MoreHorizontal, Pencil, Plus, Trash2, type LucideIcon } from "lucide-react";
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type DragEvent,
  type KeyboardEvent,
  type ReactNode,
  type RefObject,
} from "react";
import { useTranslation } from "react-i18next";
import { readStored, writeStored } from "../lib/storage";
import { ConfirmDialog } from "../ui/ConfirmDialog";
import { visibleRange } from "../ui/VirtualList";
import { MenuContent, MenuItem, MenuRoot, MenuSeparator, MenuTrigger } from "../ui/Menu";
import { NameInput } from "./NameInput";
import { MoveToDialog } from "./MoveToDialog";
import { canDrop, carriesType, type DraggedEntry } from "./drag";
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

/** How much deeper each level is drawn. */
export const INDENT_PX = 14;
/** How long a drag rests on a closed folder before it opens. */
export const OPEN_ON_HOVER_MS = 700;
/** The height of every row (the name inputs too), in pixels. */
export const ROW_HEIGHT = 28;
/** Rows drawn beyond each edge of the view. */
const OVERSCAN = 8;

/** The nearest ancestor that scrolls (null: the page itself). */
function scrollerOf(el: HTMLElement): HTMLElement | null {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const { overflowY } = getComputedStyle(p);
    if (overflowY === "auto" || overflowY === "scroll" || overflowY === "overlay") return p;
  }
  return null;
}

/**
 * The rows [first, end) of a box of `total` rows that show in its scroller's view, kept current
 * on scrolling and resizing. The box scrolls with whatever else the column holds; a view that
 * measures 0 (no layout yet) draws a fixed number of rows from the top.
 */
function useVisibleRows(box: RefObject<HTMLDivElement | null>, total: number): [number, number] {
  const [view, setView] = useState({ above: 0, height: 0 });
  const measure = useRef(() => undefined as void);
  measure.current = () => {
    const el = box.current;
    if (!el) return;
    const scroller = scrollerOf(el);
    const top = el.getBoundingClientRect().top;
    const viewTop = scroller ? scroller.getBoundingClientRect().top + scroller.clientTop : 0;
    const height = (scroller ? scroller.clientHeight : window.innerHeight) || 0;
    // Only whole rows matter: a scroll within a row draws nothing new.
    const above = Math.floor(Math.max(0, viewTop - top) / ROW_HEIGHT) * ROW_HEIGHT;
    setView((v) => (v.above === above && v.height === height ? v : { above, height }));
  };
  const hasBox = total > 0;
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    const scroller = scrollerOf(el);
    const scrollTarget: HTMLElement | Window = scroller ?? window;
    const onChange = () => measure.current();
    onChange();
    scrollTarget.addEventListener("scroll", onChange, { passive: true });
    const observer = new ResizeObserver(onChange);
    if (scroller) observer.observe(scroller);
    observer.observe(el);
    return () => {
      scrollTarget.removeEventListener("scroll", onChange);
      observer.disconnect();
    };
  }, [box, hasBox]);
  // Content above the box may grow or shrink without a scroll or a resize: measure after every
  // drawing too (the state changes only when the window of rows does).
  useLayoutEffect(() => measure.current());
  return visibleRange(view.above, view.height, ROW_HEIGHT, total, OVERSCAN);
}

export interface ItemKind {
  id: string;
  icon: LucideIcon;
  label: string;
}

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

/** The key of a drop target: a folder id, or "" for the top. */
const targetKey = (dropTarget: string | null) => dropTarget ?? "";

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

  // ---- drag and drop ----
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
    moveEntry(entry, target);
  };
  const moveEntry = (entry: DraggedEntry, target: string | null) => {
    const move = entry.kind === "item" ? actions.moveItem(entry.id, target) : actions.moveFolder(entry.id, target);
    move.then(
      () => target && expand([target]),
      (error: unknown) => warn("não deu para mover:", error),
    );
  };
  const [movingEntry, setMovingEntry] = useState<DraggedEntry | null>(null);
  const moveToMenuItem = (entry: DraggedEntry) =>
    moveByMenu ? (
      <MenuItem icon={<FolderInput className="h-4 w-4" aria-hidden />} onSelect={() => setMovingEntry(entry)}>
        {tx("moveTo")}
      </MenuItem>
    ) : null;
  const dropTargetProps = (target: string | null) => ({
    onDragOver: (e: DragEvent) => dragOver(e, target),
    onDragEnter: (e: DragEvent) => dragOver(e, target),
    onDragLeave: (e: DragEvent) => dragLeave(e, target),
    onDrop: (e: DragEvent) => drop(e, target),
  });

  const totals = useMemo(() => (tree ? itemCounts(tree) : new Map<string, number>()), [tree]);

  // ---- rows, keyboard ----
  const newFolderParent = pending?.kind === "novaPasta" ? pending.parent : undefined;
  const rows = useMemo(() => (tree ? openRows(tree, openFolders, newFolderParent) : []), [tree, openFolders, newFolderParent]);
  const box = useRef<HTMLDivElement>(null);
  const [first, end] = useVisibleRows(box, rows.length);
  // The active row (the one Tab reaches, and where arrow keys start), kept by key so that rows
  // opening or closing above it do not move it; without one, the open item's row, else the first.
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
  }, [activeIndex]);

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
        if (row.kind === "pasta") setPending({ kind: "renomearPasta", id: row.folder.id });
        else if (row.kind === "item") setPending({ kind: "renomearItem", id: row.item.id });
        return;
    }
  };

  // ---- drawing ----
  /** Where a row sits in the box of all rows. */
  const placeOf = (index: number) =>
    ({ position: "absolute", top: index * ROW_HEIGHT, left: 0, right: 0, height: ROW_HEIGHT }) as const;

  /** One menu entry per item kind, each creating that kind in the folder. */
  const kindMenuItems = (folderId: string) =>
    (itemKinds ?? []).map((k) => (
      <MenuItem key={k.id} icon={<k.icon className="h-4 w-4" aria-hidden />} onSelect={() => newItemIn(folderId, k.id)}>
        {k.label}
      </MenuItem>
    ));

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

  /** The "more" button that opens a row's menu. */
  const menuTrigger = (testid: string, tab: number | undefined) => (
    <MenuTrigger asChild>
      <button type="button" tabIndex={tab} data-testid={testid} aria-label={tx("more")} title={tx("more")} className="rounded p-0.5 text-muted-foreground hover:text-foreground">
        <MoreHorizontal className="h-3.5 w-3.5" aria-hidden />
      </button>
    </MenuTrigger>
  );

  /** The attributes every drawn row shares: its place, its ARIA position and the focus it takes. */
  const rowProps = (row: TreeRow<I> & { position: number; siblings: number }, index: number, indent: number) => ({
    role: "treeitem",
    "aria-level": row.level + 1,
    "aria-setsize": row.siblings,
    "aria-posinset": row.position,
    "data-index": index,
    tabIndex: index === activeIndex ? 0 : -1,
    onFocus: () => setActiveKey(row.key),
    style: { ...placeOf(index), paddingLeft: indent },
  });

  const folderRow = (row: Extract<TreeRow<I>, { kind: "pasta" }>, index: number): ReactNode => {
    const { folder, level } = row;
    const indent = level * INDENT_PX;
    const expanded = openFolders.has(folder.id);
    if (pending?.kind === "renomearPasta" && pending.id === folder.id)
      return nameInput(row.key, index, folder.name, tx("folderPlaceholder"), tx("rename"), indent);
    const Icon = expanded ? FolderOpen : Folder;
    const tab = index === activeIndex ? undefined : -1;
    return (
      <div
        key={row.key}
        {...rowProps(row, index, indent)}
        aria-expanded={expanded}
        aria-selected={false}
        data-testid="pasta"
        data-id={folder.id}
        data-drop-target={dropTarget === folder.id ? "sim" : undefined}
        draggable
        onDragStart={(e) => startDrag(e, { kind: "folder", id: folder.id })}
        onDragEnd={endDrag}
        {...dropTargetProps(folder.id)}
        className={`group flex h-7 items-center gap-1 rounded-md pr-1 text-sm outline-none focus-visible:ring-2 focus-visible:ring-inset focus-visible:ring-ring ${
          dropTarget === folder.id ? "bg-primary/15 ring-1 ring-primary" : "hover:bg-accent/60"
        } ${dragging?.kind === "folder" && dragging.id === folder.id ? "opacity-50" : ""}`}
      >
        <button
          type="button"
          tabIndex={-1}
          aria-label={t(expanded ? "common.collapse" : "common.expand")}
          onClick={() => toggle(folder.id)}
          className="flex h-5 w-5 shrink-0 items-center justify-center rounded text-muted-foreground hover:text-foreground"
        >
          <ChevronRight className={`h-3.5 w-3.5 transition-transform ${expanded ? "rotate-90" : ""}`} aria-hidden />
        </button>
        <Icon className="h-4 w-4 shrink-0 text-muted-foreground" aria-hidden />
        <button
          type="button"
          tabIndex={tab}
          className="min-w-0 flex-1 truncate text-left"
          onClick={() => toggle(folder.id)}
          onDoubleClick={() => setPending({ kind: "renomearPasta", id: folder.id })}
        >
          {folder.name}
        </button>
        <span className="hidden shrink-0 items-center group-focus-within:flex group-hover:flex">
          {itemKinds && itemKinds.length > 0 ? (
            <MenuRoot>
              <MenuTrigger asChild>
                <button type="button" tabIndex={tab} aria-label={tx("newHere")} title={tx("newHere")} className="rounded p-0.5 text-muted-foreground hover:text-foreground">
                  <Plus className="h-3.5 w-3.5" aria-hidden />
                </button>
              </MenuTrigger>
              <MenuContent align="start">{kindMenuItems(folder.id)}</MenuContent>
            </MenuRoot>
          ) : (
            <button
              type="button"
              tabIndex={tab}
              data-testid="novo-aqui"
              aria-label={tx("newHere")}
              title={tx("newHere")}
              onClick={() => newItemIn(folder.id)}
              className="rounded p-0.5 text-muted-foreground hover:text-foreground"
            >
              <Plus className="h-3.5 w-3.5" aria-hidden />
            </button>
          )}
          <MenuRoot>
            {menuTrigger("mais-da-pasta", tab)}
            <MenuContent align="start">
              {itemKinds && itemKinds.length > 0 ? (
                kindMenuItems(folder.id)
              ) : (
                <MenuItem icon={<Plus className="h-4 w-4" aria-hidden />} onSelect={() => newItemIn(folder.id)}>
                  {tx("newHere")}
                </MenuItem>
              )}
              <MenuItem icon={<FolderPlus className="h-4 w-4" aria-hidden />} onSelect={() => startNewFolderIn(folder.id)}>
                {tx("newSubfolder")}
              </MenuItem>
              <MenuItem icon={<Pencil className="h-4 w-4" aria-hidden />} onSelect={() => setPending({ kind: "renomearPasta", id: folder.id })}>
                {tx("rename")}
              </MenuItem>
              {moveToMenuItem({ kind: "folder", id: folder.id })}
              <MenuSeparator />
              <MenuItem icon={<Trash2 className="h-4 w-4" aria-hidden />} onSelect={() => setDeleting({ kind: "folder", id: folder.id })}>
                {tx("delete")}
              </MenuItem>
            </MenuContent>
          </MenuRoot>
        </span>
        <span className="shrink-0 px-1 text-xs tabular-nums text-muted-foreground" data-testid="contagem">
          {totals.get(folder.id) ?? 0}
        </span>
      </div>
    );
  };

  const itemRow = (row: Extract<TreeRow<I>, { kind: "item" }>, index: number): ReactNode => {
    const { item, level } = row;
    const indent = level * INDENT_PX + 20;
    if (pending?.kind === "renomearItem" && pending.id === item.id)
      return nameInput(row.key, index, item.title, tx("untitled"), tx("rename"), indent);
    const Icon = iconOf?.(item) ?? itemIcon;
    const isOpen = item.id === openItem;
    const itemFolder = tree ? folderOfItem(tree, item) : null;
    const tab = index === activeIndex ? undefined : -1;
    return (
      <div
        key={row.key}
        {...rowProps(row, index, indent)}
        aria-selected={isOpen}
        data-testid="item"
        data-id={item.id}
        draggable
        onDragStart={(e) => startDrag(e, { kind: "item", id: item.id })}
        onDragEnd={endDrag}
        {...dropTargetProps(itemFolder)}
        className={`group flex h-7 items-center gap-1.5 rounded-md pr-1 text-sm outline-none focus-visible:ring-2 focus-visible:ring-inset focus-visible:ring-ring ${
          isOpen ? "bg-accent font-medium text-foreground" : "text-foreground/90 hover:bg-accent/60"
        } ${dragging?.kind === "item" && dragging.id === item.id ? "opacity-50" : ""}`}
      >
        <Icon className="h-4 w-4 shrink-0 text-muted-foreground" aria-hidden />
        <button
          type="button"
          tabIndex={tab}
          aria-current={isOpen ? "page" : undefined}
          className="min-w-0 flex-1 truncate text-left"
          onClick={() => onOpen(item.id)}
          onDoubleClick={() => setPending({ kind: "renomearItem", id: item.id })}
        >
          {item.title ? item.title : <span className="italic text-muted-foreground">{tx("untitled")}</span>}
        </button>
        {itemBadge?.(item)}
        <span className="hidden shrink-0 group-focus-within:flex group-hover:flex">
          <MenuRoot>
            {menuTrigger("mais-do-item", tab)}
            <MenuContent align="start">
              <MenuItem icon={<Pencil className="h-4 w-4" aria-hidden />} onSelect={() => setPending({ kind: "renomearItem", id: item.id })}>
                {tx("rename")}
              </MenuItem>
              {moveToMenuItem({ kind: "item", id: item.id })}
              {actions.deleteItem && (
                <>
                  <MenuSeparator />
                  <MenuItem icon={<Trash2 className="h-4 w-4" aria-hidden />} onSelect={() => setDeleting({ kind: "item", id: item.id })}>
                    {tx("delete")}
                  </MenuItem>
                </>
              )}
            </MenuContent>
          </MenuRoot>
        </span>
      </div>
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
  const topIsTarget = dropTarget === "";

  return (
    <div className="flex min-h-0 flex-col" data-testid="arvore-de-pastas">
      {label}
      {/* A tree with no rows (empty, or not read yet) is no tree for assistive technology. */}
      <div
        role={rows.length > 0 ? "tree" : undefined}
        data-testid="topo-da-arvore"
        onKeyDown={onKeyDown}
        data-drop-target={topIsTarget ? "sim" : undefined}
        {...dropTargetProps(null)}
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
        {dragging && (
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
            {...dropTargetProps(null)}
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
