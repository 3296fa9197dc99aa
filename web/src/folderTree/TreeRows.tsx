// One row of a folder tree: a folder (open or closed, with its count, its "new here" button and
// its menu) or an item (with its icon, badge and menu). The tree places the rows and tells them
// what the user's choices do.
import { ChevronRight, Folder, FolderInput, FolderOpen, FolderPlus, MoreHorizontal, Pencil, Plus, Trash2, type LucideIcon } from "lucide-react";
import type { HTMLAttributes, ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { MenuContent, MenuItem, MenuRoot, MenuSeparator, MenuTrigger } from "../ui/Menu";
import type { DraggedEntry } from "./drag";
import type { TreeFolder, TreeItem } from "./model";
import type { TreeDrag } from "./treeDrag";

export interface ItemKind {
  id: string;
  icon: LucideIcon;
  label: string;
}

/** What a row's buttons and menu entries do. */
export interface RowChoices {
  /** A text of the tree's own group. */
  tx: (key: string) => string;
  toggle: (folderId: string) => void;
  open: (itemId: string) => void;
  newItemIn: (folderId: string, kind?: string) => void;
  newFolderIn: (parentId: string) => void;
  rename: (entry: DraggedEntry) => void;
  remove: (entry: DraggedEntry) => void;
  /** Moves through a dialog; absent when the tree offers no "Move to". */
  moveTo?: (entry: DraggedEntry) => void;
  itemKinds?: readonly ItemKind[];
}

/** The attributes every drawn row shares: its place, its position in the tree and the focus it takes. */
export type RowAttributes = HTMLAttributes<HTMLDivElement> & { "data-index": number };

function RowMenuTrigger({ testid, tab, label }: { testid: string; tab: number | undefined; label: string }) {
  return (
    <MenuTrigger asChild>
      <button type="button" tabIndex={tab} data-testid={testid} aria-label={label} title={label} className="rounded p-0.5 text-muted-foreground hover:text-foreground">
        <MoreHorizontal className="h-3.5 w-3.5" aria-hidden />
      </button>
    </MenuTrigger>
  );
}

/** One menu entry per item kind, each creating that kind in the folder. */
function kindMenuItems(choices: RowChoices, folderId: string) {
  return (choices.itemKinds ?? []).map((k) => (
    <MenuItem key={k.id} icon={<k.icon className="h-4 w-4" aria-hidden />} onSelect={() => choices.newItemIn(folderId, k.id)}>
      {k.label}
    </MenuItem>
  ));
}

function MoveToItem({ choices, entry }: { choices: RowChoices; entry: DraggedEntry }) {
  const { moveTo } = choices;
  if (!moveTo) return null;
  return (
    <MenuItem icon={<FolderInput className="h-4 w-4" aria-hidden />} onSelect={() => moveTo(entry)}>
      {choices.tx("moveTo")}
    </MenuItem>
  );
}

export function FolderRow({
  folder,
  attributes,
  expanded,
  count,
  active,
  choices,
  drag,
}: {
  folder: TreeFolder;
  attributes: RowAttributes;
  expanded: boolean;
  count: number;
  /** Whether the row is the one Tab reaches (its buttons then take the focus too). */
  active: boolean;
  choices: RowChoices;
  drag: TreeDrag;
}) {
  const { t } = useTranslation();
  const { tx } = choices;
  const entry: DraggedEntry = { kind: "folder", id: folder.id };
  const Icon = expanded ? FolderOpen : Folder;
  const tab = active ? undefined : -1;
  const kinds = choices.itemKinds && choices.itemKinds.length > 0;
  const target = drag.dropTarget === folder.id;
  return (
    <div
      {...attributes}
      aria-expanded={expanded}
      aria-selected={false}
      data-testid="pasta"
      data-id={folder.id}
      data-drop-target={target ? "sim" : undefined}
      draggable
      onDragStart={(e) => drag.startDrag(e, entry)}
      onDragEnd={drag.endDrag}
      {...drag.dropTargetProps(folder.id)}
      className={`group flex h-7 items-center gap-1 rounded-md pr-1 text-sm outline-none focus-visible:ring-2 focus-visible:ring-inset focus-visible:ring-ring ${
        target ? "bg-primary/15 ring-1 ring-primary" : "hover:bg-accent/60"
      } ${drag.dragging?.kind === "folder" && drag.dragging.id === folder.id ? "opacity-50" : ""}`}
    >
      <button
        type="button"
        tabIndex={-1}
        aria-label={t(expanded ? "common.collapse" : "common.expand")}
        onClick={() => choices.toggle(folder.id)}
        className="flex h-5 w-5 shrink-0 items-center justify-center rounded text-muted-foreground hover:text-foreground"
      >
        <ChevronRight className={`h-3.5 w-3.5 transition-transform ${expanded ? "rotate-90" : ""}`} aria-hidden />
      </button>
      <Icon className="h-4 w-4 shrink-0 text-muted-foreground" aria-hidden />
      <button
        type="button"
        tabIndex={tab}
        className="min-w-0 flex-1 truncate text-left"
        onClick={() => choices.toggle(folder.id)}
        onDoubleClick={() => choices.rename(entry)}
      >
        {folder.name}
      </button>
      <span className="hidden shrink-0 items-center group-focus-within:flex group-hover:flex">
        {kinds ? (
          <MenuRoot>
            <MenuTrigger asChild>
              <button type="button" tabIndex={tab} aria-label={tx("newHere")} title={tx("newHere")} className="rounded p-0.5 text-muted-foreground hover:text-foreground">
                <Plus className="h-3.5 w-3.5" aria-hidden />
              </button>
            </MenuTrigger>
            <MenuContent align="start">{kindMenuItems(choices, folder.id)}</MenuContent>
          </MenuRoot>
        ) : (
          <button
            type="button"
            tabIndex={tab}
            data-testid="novo-aqui"
            aria-label={tx("newHere")}
            title={tx("newHere")}
            onClick={() => choices.newItemIn(folder.id)}
            className="rounded p-0.5 text-muted-foreground hover:text-foreground"
          >
            <Plus className="h-3.5 w-3.5" aria-hidden />
          </button>
        )}
        <MenuRoot>
          <RowMenuTrigger testid="mais-da-pasta" tab={tab} label={tx("more")} />
          <MenuContent align="start">
            {kinds ? (
              kindMenuItems(choices, folder.id)
            ) : (
              <MenuItem icon={<Plus className="h-4 w-4" aria-hidden />} onSelect={() => choices.newItemIn(folder.id)}>
                {tx("newHere")}
              </MenuItem>
            )}
            <MenuItem icon={<FolderPlus className="h-4 w-4" aria-hidden />} onSelect={() => choices.newFolderIn(folder.id)}>
              {tx("newSubfolder")}
            </MenuItem>
            <MenuItem icon={<Pencil className="h-4 w-4" aria-hidden />} onSelect={() => choices.rename(entry)}>
              {tx("rename")}
            </MenuItem>
            <MoveToItem choices={choices} entry={entry} />
            <MenuSeparator />
            <MenuItem icon={<Trash2 className="h-4 w-4" aria-hidden />} onSelect={() => choices.remove(entry)}>
              {tx("delete")}
            </MenuItem>
          </MenuContent>
        </MenuRoot>
      </span>
      <span className="shrink-0 px-1 text-xs tabular-nums text-muted-foreground" data-testid="contagem">
        {count}
      </span>
    </div>
  );
}

export function ItemRow<I extends TreeItem>({
  item,
  attributes,
  icon: Icon,
  isOpen,
  folderId,
  badge,
  deletable,
  active,
  choices,
  drag,
}: {
  item: I;
  attributes: RowAttributes;
  icon: LucideIcon;
  /** Whether the item is the one open in the page. */
  isOpen: boolean;
  /** The item's folder, where a drop on the row lands (null: the top). */
  folderId: string | null;
  badge?: ReactNode;
  deletable: boolean;
  active: boolean;
  choices: RowChoices;
  drag: TreeDrag;
}) {
  const { tx } = choices;
  const entry: DraggedEntry = { kind: "item", id: item.id };
  const tab = active ? undefined : -1;
  return (
    <div
      {...attributes}
      aria-selected={isOpen}
      data-testid="item"
      data-id={item.id}
      draggable
      onDragStart={(e) => drag.startDrag(e, entry)}
      onDragEnd={drag.endDrag}
      {...drag.dropTargetProps(folderId)}
      className={`group flex h-7 items-center gap-1.5 rounded-md pr-1 text-sm outline-none focus-visible:ring-2 focus-visible:ring-inset focus-visible:ring-ring ${
        isOpen ? "bg-accent font-medium text-foreground" : "text-foreground/90 hover:bg-accent/60"
      } ${drag.dragging?.kind === "item" && drag.dragging.id === item.id ? "opacity-50" : ""}`}
    >
      <Icon className="h-4 w-4 shrink-0 text-muted-foreground" aria-hidden />
      <button
        type="button"
        tabIndex={tab}
        aria-current={isOpen ? "page" : undefined}
        className="min-w-0 flex-1 truncate text-left"
        onClick={() => choices.open(item.id)}
        onDoubleClick={() => choices.rename(entry)}
      >
        {item.title ? item.title : <span className="italic text-muted-foreground">{tx("untitled")}</span>}
      </button>
      {badge}
      <span className="hidden shrink-0 group-focus-within:flex group-hover:flex">
        <MenuRoot>
          <RowMenuTrigger testid="mais-do-item" tab={tab} label={tx("more")} />
          <MenuContent align="start">
            <MenuItem icon={<Pencil className="h-4 w-4" aria-hidden />} onSelect={() => choices.rename(entry)}>
              {tx("rename")}
            </MenuItem>
            <MoveToItem choices={choices} entry={entry} />
            {deletable && (
              <>
                <MenuSeparator />
                <MenuItem icon={<Trash2 className="h-4 w-4" aria-hidden />} onSelect={() => choices.remove(entry)}>
                  {tx("delete")}
                </MenuItem>
              </>
            )}
          </MenuContent>
        </MenuRoot>
      </span>
    </div>
  );
}
