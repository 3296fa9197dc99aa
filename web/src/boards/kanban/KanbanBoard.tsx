// The board view of a kanban: the filter bar, then the columns side by side, each with its
// cards (drawn a screenful at a time, so a column of thousands stays smooth). Cards move by
// dragging or with Alt and the arrow keys; columns are added, renamed, moved and deleted from
// their header.
import { CalendarClock, CheckSquare, MessageSquare, MoreHorizontal, Paperclip, Plus, Search, Trash2, X } from "lucide-react";
import { Suspense, memo, useCallback, useEffect, useId, useMemo, useRef, useState, type DragEvent, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import { afterNextPaint } from "../../lib/afterPaint";
import { lazyComponent } from "../../lib/lazyComponent";
import { ConfirmDialog } from "../../ui/ConfirmDialog";
import { MenuContent, MenuItem, MenuRoot, MenuTrigger } from "../../ui/Menu";
import { VirtualList, type VirtualListHandle } from "../../ui/VirtualList";
import { Avatar } from "../Avatars";
import { type Card, type Label, type Kanban, type Person, type Lane } from "./document";
import { dueState, quickFilter, isEmptyFilter, EMPTY_FILTER, localToday, type QuickFilter } from "./filter";
import { cardIndexOf } from "./cardIndex";
import { cardIdentifier } from "./identifiers";
import type { FileAccess, PanelContext } from "./panelContext";
import { deleteCardAndFiles } from "./files";
import { shadeOf } from "./shades";
import { propertyValues } from "./propertyValues";
import { viewStorageKey, viewFilter, FieldReader, readViews } from "./views";
import { ViewBar, tabId, KanbanView } from "./KanbanViews";

// The card panel (with its description's editor) loads when a card is first opened.
const CardPanel = lazyComponent(() => import("./CardPanel").then((m) => m.CardPanel));

/** The drag type of a card. */
export const CARD_DRAG_TYPE = "application/x-zel-kanban-card";
/** The height of one card's row (the card and the gap below it). */
export const CARD_ROW_HEIGHT = 116;
const AVATARS_ON_CARD = 3;

/** Where a kanban's files are read and deleted. */
const NO_FILES: FileAccess = {};

const readLocal = (key: string): string | null => {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
};
const writeLocal = (key: string, value: string) => {
  try {
    localStorage.setItem(key, value);
  } catch {
    // Storage refused (private mode): the choice lasts until the page closes.
  }
};


// ---- the filter bar ----

function FilterBar({
  filter,
  onChange,
  prefix,
  labels,
  people,
}: {
  filter: QuickFilter;
  onChange: (f: QuickFilter) => void;
  prefix: string;
  labels: Label[];
  people: string[];
}) {
  const { t } = useTranslation();
  const toggle = (list: string[], x: string) => (list.includes(x) ? list.filter((y) => y !== x) : [...list, x]);
  const chip = (active: boolean) =>
    `flex items-center gap-1.5 rounded-full border px-2.5 py-1 text-xs focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring ${
      active ? "border-primary bg-primary/10 text-foreground" : "border-border text-muted-foreground hover:bg-accent hover:text-foreground"
    }`;
  return (
    <div data-testid="barra-de-filtro" className="flex shrink-0 flex-wrap items-center gap-2 border-b border-border px-6 py-2">
      <label className="relative flex min-w-[14rem] flex-1 items-center sm:max-w-xs">
        <Search className="pointer-events-none absolute left-2 h-4 w-4 text-muted-foreground" aria-hidden />
        <input
          data-testid="busca-de-cartoes"
          type="search"
          value={filter.text}
          onChange={(e) => onChange({ ...filter, text: e.target.value })}
          placeholder={t("boards.kanban.searchPlaceholder", { example: cardIdentifier(prefix, 12) })}
          aria-label={t("boards.kanban.searchLabel")}
          className="w-full rounded-md border border-border bg-background py-1.5 pl-8 pr-2 text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring"
        />
      </label>
      {labels.length > 0 && (
        <div role="group" aria-label={t("boards.kanban.labels")} className="flex flex-wrap gap-1">
          {labels.map((e) => (
            <button
              key={e.id}
              type="button"
              aria-pressed={filter.labels.includes(e.id)}
              onClick={() => onChange({ ...filter, labels: toggle(filter.labels, e.id) })}
              className={chip(filter.labels.includes(e.id))}
            >
              <span aria-hidden className="h-2 w-2 rounded-full" style={{ background: shadeOf(e.color) }} />
              {e.name || e.color}
            </button>
          ))}
        </div>
      )}
      {people.length > 0 && (
        <div role="group" aria-label={t("boards.kanban.people")} className="flex flex-wrap gap-1">
          {people.map((email) => (
            <button
              key={email}
              type="button"
              aria-pressed={filter.assignees.includes(email)}
              onClick={() => onChange({ ...filter, assignees: toggle(filter.assignees, email) })}
              className={chip(filter.assignees.includes(email))}
            >
              <Avatar member={{ email, name: null }} size={16} />
              {email.split("@")[0]}
            </button>
          ))}
        </div>
      )}
      <button type="button" aria-pressed={filter.overdue} onClick={() => onChange({ ...filter, overdue: !filter.overdue })} className={chip(filter.overdue)}>
        <CalendarClock className="h-3.5 w-3.5" aria-hidden />
        {t("boards.kanban.overdue")}
      </button>
      {!isEmptyFilter(filter) && (
        <button
          type="button"
          data-testid="limpar-filtro"
          onClick={() => onChange(EMPTY_FILTER)}
          className="flex items-center gap-1 rounded-md px-2 py-1 text-xs text-muted-foreground hover:bg-accent hover:text-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
        >
          <X className="h-3.5 w-3.5" aria-hidden />
          {t("boards.kanban.clearFilter")}
        </button>
      )}
    </div>
  );
}

// ---- adding a card or a column ----

/**
 * A button that turns into a field for a new title: Enter adds it (trimmed, not empty) and keeps
 * the field for the next one, leaving the field adds what it holds and closes it, Esc closes it.
 */
export function InlineAdd({
  fieldTestId,
  buttonTestId,
  label,
  placeholder,
  onAdd,
  buttonClass,
}: {
  /** Test ids of the field and of the button. */
  fieldTestId: string;
  buttonTestId: string;
  label: string;
  placeholder: string;
  onAdd: (title: string) => void;
  buttonClass: string;
}) {
  const [draft, setDraft] = useState<string | null>(null);
  const add = (close: boolean) => {
    const trimmed = (draft ?? "").trim();
    if (trimmed) onAdd(trimmed);
    setDraft(trimmed && !close ? "" : null);
  };
  if (draft === null)
    return (
      <button
        type="button"
        data-testid={buttonTestId}
        onClick={() => setDraft("")}
        className={`flex w-full items-center gap-1.5 text-sm text-muted-foreground hover:bg-accent hover:text-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring ${buttonClass}`}
      >
        <Plus className="h-4 w-4" aria-hidden />
        {label}
      </button>
    );
  return (
    <input
      autoFocus
      data-testid={fieldTestId}
      value={draft}
      placeholder={placeholder}
      aria-label={placeholder}
      onChange={(e) => setDraft(e.target.value)}
      onBlur={() => add(true)}
      onKeyDown={(e) => {
        if (e.key === "Enter") {
          e.preventDefault();
          add(false);
        } else if (e.key === "Escape") {
          e.preventDefault();
          setDraft(null);
        }
      }}
      className="w-full rounded-md border border-border bg-background px-2 py-1.5 text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring"
    />
  );
}

// ---- a card ----

const OPENS_MENU = new Set(["Enter", " ", "ArrowDown"]);

/**
 * A card's menu. Until it is first used it is a plain button (a screenful of cards draws without
 * a menu each); pressing it, or a key that opens menus, puts the menu in place already open.
 */
function CardMenu({ name, actions }: { name: string; actions: { remove: () => void; edit: () => void; open?: () => void } }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const [inPlace, setInPlace] = useState(false);
  const openNow = () => {
    setInPlace(true);
    setOpen(true);
  };
  const button = (
    <button
      type="button"
      aria-label={t("boards.kanban.cardMenu", { name })}
      onPointerDown={(e) => {
        if (inPlace || e.button !== 0 || e.ctrlKey) return;
        e.preventDefault();
        openNow();
      }}
      onKeyDown={(e) => {
        if (inPlace || !OPENS_MENU.has(e.key)) return;
        e.preventDefault();
        openNow();
      }}
      className="flex h-5 w-5 shrink-0 items-center justify-center rounded text-muted-foreground opacity-0 hover:bg-accent focus-visible:opacity-100 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring group-hover:opacity-100 group-focus-within:opacity-100"
    >
      <MoreHorizontal className="h-3.5 w-3.5" aria-hidden />
    </button>
  );
  if (!inPlace) return button;
  return (
    <MenuRoot open={open} onOpenChange={setOpen}>
      <MenuTrigger asChild>{button}</MenuTrigger>
      <MenuContent align="end">
        {actions.open && <MenuItem onSelect={actions.open}>{t("boards.card.open")}</MenuItem>}
        <MenuItem onSelect={actions.edit}>{t("boards.kanban.retitle")}</MenuItem>
        <MenuItem icon={<Trash2 className="h-4 w-4" aria-hidden />} onSelect={actions.remove}>
          {t("boards.kanban.deleteCard")}
        </MenuItem>
      </MenuContent>
    </MenuRoot>
  );
}

const CardFront = memo(function CardFront({
  card,
  prefix,
  labels,
  today,
  editing,
  onEdited,
  actions,
  values,
  cover,
}: {
  card: Card;
  prefix: string;
  labels: Map<string, Label>;
  today: string;
  editing: boolean;
  onEdited: (result: { title: string } | null) => void;
  actions: { toggleDone: () => void; remove: () => void; edit: () => void; open?: () => void; onKeys: (e: KeyboardEvent<HTMLElement>) => void };
  /** The values of properties shown on cards, as text. */
  values?: string;
  /** The cover's image, when loaded. */
  cover?: string | null;
}) {
  const { t } = useTranslation();
  const [title, setTitle] = useState(card.title);
  useEffect(() => setTitle(card.title), [card.title, editing]);
  // Enter or Escape in the title give the keyboard back to the card once the field is gone.
  const front = useRef<HTMLDivElement>(null);
  const finishFromKeys = (result: { title: string } | null) => {
    onEdited(result);
    requestAnimationFrame(() => front.current?.focus());
  };
  const due = dueState(card, today);
  const doneCount = card.checklist.filter((i) => i.done).length;
  const cardLabels = card.labels.flatMap((id) => (labels.has(id) ? [labels.get(id)!] : []));
  const assignees = card.assignees;
  const dueClass = {
    "vencido": "bg-red-600/15 text-red-800 dark:text-red-300",
    "hoje": "bg-amber-500/20 text-amber-900 dark:text-amber-200",
    "breve": "bg-amber-500/10 text-amber-900 dark:text-amber-200",
    "futuro": "bg-muted text-muted-foreground",
    "feito": "bg-emerald-600/15 text-emerald-800 dark:text-emerald-300",
  };
  return (
    <div
      ref={front}
      data-testid="cartao"
      data-id={card.id}
      data-number={card.number}
      tabIndex={0}
      draggable={!editing}
      aria-label={card.title}
      aria-describedby="dica-de-mover"
      onKeyDown={editing ? undefined : actions.onKeys}
      onClick={(e) => {
        // A click anywhere on the card opens it, except on its own controls.
        if (editing || !actions.open) return;
        if (e.target instanceof Element && e.target.closest("button, input, a, [role=menu], [role=menuitem]")) return;
        actions.open();
      }}
      onDoubleClick={actions.edit}
      onDragStart={(e) => {
        e.dataTransfer.setData(CARD_DRAG_TYPE, card.id);
        e.dataTransfer.effectAllowed = "move";
      }}
      className={`group flex h-[104px] flex-col gap-1 overflow-hidden rounded-lg border border-border bg-card p-2 text-sm shadow-sm outline-none hover:border-ring/50 focus-visible:ring-2 focus-visible:ring-ring ${actions.open ? "cursor-pointer" : ""}`}
    >
      {cardLabels.length > 0 && (
        <div className="flex min-h-[16px] flex-wrap gap-1 overflow-hidden" data-testid="etiquetas-do-cartao">
          {cardLabels.slice(0, 4).map((e) => (
            <span key={e.id} className="flex max-w-[8rem] items-center gap-1 truncate rounded bg-muted px-1.5 text-[10px] font-medium">
              <span aria-hidden className="h-1.5 w-1.5 shrink-0 rounded-full" style={{ background: shadeOf(e.color) }} />
              {e.name || e.color}
            </span>
          ))}
        </div>
      )}
      <div className="flex min-h-0 flex-1 items-start gap-1.5">
        <input
          type="checkbox"
          checked={card.done}
          onChange={actions.toggleDone}
          aria-label={t(card.done ? "boards.kanban.markNotDone" : "boards.kanban.markDone", { name: card.title })}
          className="mt-0.5 h-3.5 w-3.5 shrink-0 accent-primary"
        />
        {editing ? (
          <input
            autoFocus
            data-testid="titulo-do-cartao"
            value={title}
            aria-label={t("boards.kanban.cardPlaceholder")}
            onChange={(e) => setTitle(e.target.value)}
            onBlur={() => onEdited({ title })}
            onKeyDown={(e) => {
              if (e.key === "Enter") {
                e.preventDefault();
                finishFromKeys({ title });
              } else if (e.key === "Escape") {
                e.preventDefault();
                finishFromKeys(null);
              }
            }}
            className="min-w-0 flex-1 rounded border border-border bg-background px-1 text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring"
          />
        ) : (
          <p className={`${values ? "line-clamp-1" : "line-clamp-2"} min-w-0 flex-1 break-words ${card.done ? "text-muted-foreground line-through" : ""}`}>
            {card.title}
          </p>
        )}
        {cover && <img src={cover} alt="" data-testid="capa" className="h-10 w-14 shrink-0 rounded object-cover" />}
        <CardMenu name={card.title} actions={actions} />
      </div>
      {values && (
        <p data-testid="valores-no-cartao" className="truncate text-[11px] text-muted-foreground">
          {values}
        </p>
      )}
      <div className="flex items-center gap-2 text-[11px] text-muted-foreground">
        {prefix && (
          <span data-testid="identificador" className="font-mono tabular-nums">
            {cardIdentifier(prefix, card.number)}
          </span>
        )}
        {due && card.due && (
          <span data-testid="prazo" data-state={due} className={`rounded px-1 ${dueClass[due]}`}>
            {t(`boards.kanban.due.${due}`, { date: card.due })}
          </span>
        )}
        {card.checklist.length > 0 && (
          <span className="flex items-center gap-0.5" title={t("boards.kanban.checklist", { done: doneCount, all: card.checklist.length })}>
            <CheckSquare className="h-3 w-3" aria-hidden />
            <span data-testid="progresso">
              {doneCount}/{card.checklist.length}
            </span>
          </span>
        )}
        {card.comments.length > 0 && (
          <span className="flex items-center gap-0.5" title={t("boards.kanban.comments", { count: card.comments.length })}>
            <MessageSquare className="h-3 w-3" aria-hidden />
            {card.comments.length}
          </span>
        )}
        {card.attachments.length > 0 && (
          <span className="flex items-center gap-0.5" title={t("boards.kanban.attachments", { count: card.attachments.length })}>
            <Paperclip className="h-3 w-3" aria-hidden />
            {card.attachments.length}
          </span>
        )}
        {assignees.length > 0 && (
          <span className="ml-auto flex items-center -space-x-1" title={t("boards.kanban.assignees", { names: assignees.join(", ") })} data-testid="responsaveis">
            {assignees.slice(0, AVATARS_ON_CARD).map((email) => (
              <Avatar key={email} member={{ email, name: null }} size={18} />
            ))}
            {assignees.length > AVATARS_ON_CARD && <span className="pl-1.5 tabular-nums">+{assignees.length - AVATARS_ON_CARD}</span>}
          </span>
        )}
      </div>
    </div>
  );
});

// ---- a column ----

interface ColumnActions {
  /** Moves a card to an index of a column (the card itself left out of the count). */
  move(cardId: string, columnId: string, index: number): void;
  /** Opens a card's panel (absent where there is no panel). */
  open?: (cardId: string) => void;
  /** Deletes a card with its attachments' files. */
  remove: (cardId: string) => void;
  /** Deletes a column with its cards and their attachments' files. */
  removeColumn: (columnId: string) => void;
  /** The values of properties shown on the card, as one line. */
  values: (cardId: string) => string;
  /** The cover's image (null until loaded or without one). */
  cover: (coverId: string | null) => string | null;
}

function Column({
  lane,
  index,
  allLanes,
  visible,
  kanban,
  prefix,
  labels,
  today,
  columnActions,
  focusCard,
  onFocused,
}: {
  lane: Lane;
  index: number;
  allLanes: Lane[];
  visible: string[];
  kanban: Kanban;
  prefix: string;
  labels: Map<string, Label>;
  today: string;
  columnActions: ColumnActions;
  focusCard: string | null;
  onFocused: () => void;
}) {
  const { t } = useTranslation();
  const listRef = useRef<VirtualListHandle>(null);
  const [editing, setEditing] = useState<string | null>(null);
  const [renaming, setRenaming] = useState(false);
  const columnMenu = useRef<HTMLButtonElement>(null);
  const [title, setTitle] = useState(lane.title);
  const [deleting, setDeleting] = useState(false);
  const [dropAt, setDropAt] = useState<number | null>(null);
  useEffect(() => setTitle(lane.title), [lane.title]);

  // The card to focus after a move lands in this column.
  useEffect(() => {
    if (!focusCard) return;
    const i = visible.indexOf(focusCard);
    if (i < 0) return;
    listRef.current?.scrollToIndex(i);
    requestAnimationFrame(() => {
      listRef.current?.element()?.querySelector<HTMLElement>(`[data-id="${CSS.escape(focusCard)}"]`)?.focus();
      onFocused();
    });
  }, [focusCard, visible, onFocused]);

  const dropIndex = (e: DragEvent<HTMLElement>) => {
    const el = listRef.current?.element();
    if (!el) return visible.length;
    const r = el.getBoundingClientRect();
    const y = e.clientY - r.top + el.scrollTop;
    return Math.max(0, Math.min(visible.length, Math.round(y / CARD_ROW_HEIGHT)));
  };
  const drop = (e: DragEvent<HTMLElement>) => {
    const id = e.dataTransfer.getData(CARD_DRAG_TYPE);
    setDropAt(null);
    if (!id) return;
    e.preventDefault();
    let i = dropIndex(e);
    const from = visible.indexOf(id);
    if (from >= 0 && from < i) i--;
    // The index among the visible cards, turned into one among all of the column's cards.
    const all = lane.cards.map((c) => c.id).filter((c) => c !== id);
    const neighbour = visible.filter((c) => c !== id)[i];
    columnActions.move(id, lane.id, neighbour === undefined ? all.length : all.indexOf(neighbour));
  };

  const cardKeys = (id: string) => (e: KeyboardEvent<HTMLElement>) => {
    const i = visible.indexOf(id);
    const all = lane.cards.map((c) => c.id);
    if (e.altKey && (e.key === "ArrowUp" || e.key === "ArrowDown")) {
      e.preventDefault();
      const target = visible[i + (e.key === "ArrowUp" ? -1 : 1)];
      if (target === undefined) return;
      const others = all.filter((c) => c !== id);
      const j = others.indexOf(target) + (e.key === "ArrowDown" ? 1 : 0);
      columnActions.move(id, lane.id, j);
    } else if (e.altKey && (e.key === "ArrowLeft" || e.key === "ArrowRight")) {
      e.preventDefault();
      const other = allLanes[index + (e.key === "ArrowLeft" ? -1 : 1)];
      if (!other) return;
      columnActions.move(id, other.id, Math.min(i, other.cards.length));
    } else if (!e.altKey && (e.key === "ArrowUp" || e.key === "ArrowDown")) {
      e.preventDefault();
      const target = visible[i + (e.key === "ArrowUp" ? -1 : 1)];
      if (target === undefined) return;
      listRef.current?.scrollToIndex(visible.indexOf(target));
      requestAnimationFrame(() => listRef.current?.element()?.querySelector<HTMLElement>(`[data-id="${CSS.escape(target)}"]`)?.focus());
    } else if (e.key === "Enter" || e.key === "F2") {
      e.preventDefault();
      setEditing(id);
    } else if (e.key === "Delete") {
      e.preventDefault();
      columnActions.remove(id);
    } else if (e.key === " ") {
      e.preventDefault();
      kanban.toggleDone(id);
    }
  };

  const renderRow = (i: number) => {
    const id = visible[i];
    const card = kanban.card(id);
    if (!card) return null;
    return (
      <div key={id} style={{ height: CARD_ROW_HEIGHT }} className="px-2 pb-3" role="listitem">
        {dropAt === i && <div aria-hidden className="-mt-1.5 mb-1 h-0.5 rounded bg-primary" />}
        <CardFront
          card={card}
          prefix={prefix}
          labels={labels}
          today={today}
          editing={editing === id}
          onEdited={(result) => {
            setEditing(null);
            const trimmed = result?.title.trim();
            if (trimmed && trimmed !== card.title) kanban.setTitle(id, trimmed);
          }}
          values={columnActions.values(id)}
          cover={columnActions.cover(card.cover)}
          actions={{
            toggleDone: () => kanban.toggleDone(id),
            remove: () => columnActions.remove(id),
            edit: () => setEditing(id),
            open: columnActions.open ? () => columnActions.open!(id) : undefined,
            onKeys: cardKeys(id),
          }}
        />
      </div>
    );
  };

  const rename = () => {
    setRenaming(false);
    const trimmed = title.trim();
    if (trimmed && trimmed !== lane.title) kanban.renameColumn(lane.id, trimmed);
    else setTitle(lane.title);
  };
  const add = (title: string) => {
    const id = kanban.addCard(lane.id, title);
    requestAnimationFrame(() => listRef.current?.scrollToIndex(kanban.lanes().find((r) => r.id === lane.id)?.cards.findIndex((c) => c.id === id) ?? 0));
  };

  return (
    <section
      data-testid="coluna"
      data-id={lane.id}
      data-title={lane.title}
      aria-label={lane.title}
      className="flex h-full w-72 shrink-0 flex-col rounded-xl bg-muted/50"
      onDragOver={(e) => {
        if (!e.dataTransfer.types.includes(CARD_DRAG_TYPE)) return;
        e.preventDefault();
        e.dataTransfer.dropEffect = "move";
        setDropAt(dropIndex(e));
      }}
      onDragLeave={(e) => {
        if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setDropAt(null);
      }}
      onDrop={drop}
    >
      <header className="flex items-center gap-2 px-3 pb-2 pt-3">
        <span aria-hidden className="h-2.5 w-2.5 shrink-0 rounded-full" style={{ background: shadeOf(lane.color) }} />
        {renaming ? (
          <input
            autoFocus
            value={title}
            aria-label={t("boards.kanban.columnTitle")}
            onChange={(e) => setTitle(e.target.value)}
            onBlur={rename}
            onKeyDown={(e) => {
              if (e.key === "Enter") rename();
              else if (e.key === "Escape") {
                setTitle(lane.title);
                setRenaming(false);
              } else return;
              // The keyboard goes back to the column's menu once the field is gone.
              requestAnimationFrame(() => columnMenu.current?.focus());
            }}
            className="min-w-0 flex-1 rounded border border-border bg-background px-1 text-sm font-semibold outline-none focus-visible:ring-2 focus-visible:ring-ring"
          />
        ) : (
          <h3 className="min-w-0 flex-1 truncate text-sm font-semibold" onDoubleClick={() => setRenaming(true)}>
            {lane.title}
          </h3>
        )}
        <span className="text-xs tabular-nums text-muted-foreground" title={t("boards.kanban.cardCount", { count: lane.cards.length })}>
          {visible.length === lane.cards.length ? lane.cards.length : `${visible.length}/${lane.cards.length}`}
        </span>
        <MenuRoot>
          <MenuTrigger asChild>
            <button
              ref={columnMenu}
              type="button"
              data-testid="menu-da-coluna"
              aria-label={t("boards.kanban.columnMenu", { name: lane.title })}
              className="flex h-6 w-6 items-center justify-center rounded text-muted-foreground hover:bg-accent focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
            >
              <MoreHorizontal className="h-4 w-4" aria-hidden />
            </button>
          </MenuTrigger>
          <MenuContent align="end">
            <MenuItem onSelect={() => setRenaming(true)}>{t("boards.kanban.renameColumn")}</MenuItem>
            <MenuItem disabled={index === 0} onSelect={() => kanban.moveColumn(lane.id, index - 1)}>
              {t("boards.kanban.moveLeft")}
            </MenuItem>
            <MenuItem disabled={index === allLanes.length - 1} onSelect={() => kanban.moveColumn(lane.id, index + 1)}>
              {t("boards.kanban.moveRight")}
            </MenuItem>
            <MenuItem icon={<Trash2 className="h-4 w-4" aria-hidden />} onSelect={() => setDeleting(true)}>
              {t("boards.kanban.deleteColumn")}
            </MenuItem>
          </MenuContent>
        </MenuRoot>
      </header>
      {visible.length === 0 ? (
        <p className="mx-2 flex-1 rounded-lg border border-dashed border-border px-3 py-6 text-center text-xs text-muted-foreground">
          {lane.cards.length === 0 ? t("boards.kanban.emptyColumn") : t("boards.kanban.noMatches")}
        </p>
      ) : (
        <VirtualList role="list" aria-label={lane.title} count={visible.length} rowHeight={CARD_ROW_HEIGHT} renderRow={renderRow} handle={listRef} className="min-h-0 flex-1" />
      )}
      <div className="p-2">
        <InlineAdd
          fieldTestId="novo-cartao"
          buttonTestId="adicionar-cartao"
          label={t("boards.kanban.addCard")}
          placeholder={t("boards.kanban.cardPlaceholder")}
          onAdd={add}
          buttonClass="rounded-md px-2 py-1.5"
        />
      </div>
      <ConfirmDialog
        open={deleting}
        onOpenChange={setDeleting}
        title={t("boards.kanban.deleteColumnTitle", { name: lane.title })}
        body={t("boards.kanban.deleteColumnBody", { count: lane.cards.length })}
        cancelLabel={t("common.cancel")}
        confirmLabel={t("boards.kanban.deleteColumn")}
        destructive
        onConfirm={() => {
          setDeleting(false);
          columnActions.removeColumn(lane.id);
        }}
      />
    </section>
  );
}

// ---- the board ----

export function KanbanBoard({
  kanban,
  prefix,
  revision,
  panel,
  kanbanKey,
  files: filesWithoutPanel,
  people: peopleWithoutPanel,
}: {
  kanban: Kanban;
  prefix: string;
  revision: number;
  /** What the card panel needs; `cardId` opens it at a card (a notice's). */
  panel?: PanelContext & { cardId?: string };
  /** The kanban's key ("board:<id>"): where the last view chosen here is remembered. */
  kanbanKey?: string;
  /** The kanban's file store where there is no panel (a note's kanban): covers, and deleting files. */
  files?: FileAccess;
  /** The kanban's people where there is no panel (a note's kanban): groups of a person field. */
  people?: Person[];
}) {
  const { t } = useTranslation();
  const [openCard, setOpenCard] = useState<string | null>(panel?.cardId ?? null);
  useEffect(() => {
    if (panel?.cardId) setOpenCard(panel.cardId);
  }, [panel?.cardId]);
  const hasPanel = panel !== undefined;
  const files: FileAccess = panel ?? filesWithoutPanel ?? NO_FILES;
  const [covers, setCovers] = useState<Record<string, string | null>>({});
  const requested = useRef(new Set<string>());
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const views = useMemo(() => readViews(kanban), [kanban, revision]);
  const [chosen, setChosen] = useState<string | null>(() => (kanbanKey ? readLocal(viewStorageKey(kanbanKey)) : null));
  const view = views.find((v) => v.id === chosen) ?? views[0];
  const choose = useCallback(
    (id: string) => {
      setChosen(id);
      if (kanbanKey) writeLocal(viewStorageKey(kanbanKey), id);
    },
    [kanbanKey],
  );
  const panelId = useId();
  const [filter, setFilter] = useState<QuickFilter>(EMPTY_FILTER);
  const [focusCard, setFocusCard] = useState<string | null>(null);
  const [announcement, setAnnouncement] = useState("");
  const today = localToday();

  // eslint-disable-next-line react-hooks/exhaustive-deps
  const lanes = useMemo(() => kanban.lanes(), [kanban, revision]);
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const labelList = useMemo(() => kanban.labelList(), [kanban, revision]);
  const labelsById = useMemo(() => new Map(labelList.map((e) => [e.id, e])), [labelList]);
  const visibleIds = useMemo(() => {
    if (isEmptyFilter(filter) && view.conditions.length === 0) return lanes.map((r) => r.cards.map((c) => c.id));
    const reader = new FieldReader(kanban);
    const cardIndex = cardIndexOf(kanban);
    const passes = quickFilter(kanban, filter, prefix, today);
    const passesView = viewFilter(reader, view, today);
    return lanes.map((r) =>
      r.cards.flatMap((c) => {
        const card = cardIndex.card(c.id);
        return card && passes(card) && passesView(card) ? [c.id] : [];
      }),
    );
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [kanban, lanes, filter, prefix, today, revision, view]);
  const visibleCards = useMemo(
    () => (view.type === "quadro" ? [] : visibleIds.flat().flatMap((id) => cardIndexOf(kanban).card(id) ?? [])),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [kanban, visibleIds, view.type, revision],
  );
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const assignees = useMemo(() => kanban.usedAssignees(), [kanban, revision]);

  const columnActions = useMemo<ColumnActions>(
    () => ({
      move: (cardId, columnId, index) => {
        kanban.moveCard(cardId, columnId, index);
        setFocusCard(cardId);
        const lane = kanban.lanes().find((r) => r.id === columnId);
        const position = (lane?.cards.findIndex((c) => c.id === cardId) ?? 0) + 1;
        setAnnouncement(t("boards.kanban.moved", { column: lane?.title ?? "", position }));
      },
      open: hasPanel ? setOpenCard : undefined,
      remove: (id) => deleteCardAndFiles(kanban, id, files),
      removeColumn: (id) => {
        const attachmentIds = kanban.deleteColumn(id);
        if (attachmentIds.length > 0) files.deleteFiles?.(attachmentIds);
      },
      values: (id) =>
        propertyValues(kanban, id)
          .filter((v) => v.showOnCard)
          .map((v) => `${v.name}: ${v.values.join(", ")}`)
          .join(" · "),
      cover: (coverId) => {
        const read = files.readFile;
        if (!coverId || !read) return null;
        const ready = covers[coverId];
        if (ready === undefined && !requested.current.has(coverId)) {
          requested.current.add(coverId);
          void read(coverId).then((url) => setCovers((c) => ({ ...c, [coverId]: url })));
        }
        return ready ?? null;
      },
    }),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [kanban, t, hasPanel, files, covers, revision],
  );

  const closePanel = useCallback(() => setOpenCard(null), []);
  // The card panel's code loads once the board is on screen.
  useEffect(() => (hasPanel ? afterNextPaint(() => void CardPanel.preload()) : undefined), [hasPanel]);

  return (
    <div data-testid="kanban" className="flex min-h-0 flex-1 flex-col">
      {panel && openCard && (
        <Suspense fallback={null}>
          <CardPanel kanban={kanban} cardId={openCard} prefix={prefix} revision={revision} context={panel} close={closePanel} />
        </Suspense>
      )}
      <ViewBar kanban={kanban} views={views} current={view} choose={choose} panelId={panelId} />
      <FilterBar filter={filter} onChange={setFilter} prefix={prefix} labels={labelList} people={assignees} />
      {view.type !== "quadro" && (
        <KanbanView
          panelId={panelId}
          kanban={kanban}
          view={view}
          cards={visibleCards}
          today={today}
          people={panel?.people ?? peopleWithoutPanel}
          open={(id) => hasPanel && setOpenCard(id)}
          onAssigned={(id, emails) => {
            const c = kanban.card(id);
            if (c && panel) panel.notify({ kind: "assigned", cardId: id, cardTitle: c.title, para: emails.filter((e) => e !== panel.me.email.toLowerCase()) });
          }}
        />
      )}
      <p id="dica-de-mover" className="sr-only">
        {t("boards.kanban.moveHint")}
      </p>
      <p role="status" aria-live="polite" className="sr-only" data-testid="aviso-de-movimento">
        {announcement}
      </p>
      <div
        id={view.type === "quadro" ? panelId : undefined}
        role={view.type === "quadro" ? "tabpanel" : undefined}
        aria-labelledby={view.type === "quadro" ? tabId(panelId, view.id) : undefined}
        className={`min-h-0 flex-1 gap-3 overflow-x-auto p-4 ${view.type === "quadro" ? "flex" : "hidden"}`}
      >
        {lanes.length === 0 && <p className="self-center text-sm text-muted-foreground">{t("boards.kanban.emptyBoard")}</p>}
        {lanes.map((lane, i) => (
          <Column
            key={lane.id}
            lane={lane}
            index={i}
            allLanes={lanes}
            visible={visibleIds[i]}
            kanban={kanban}
            prefix={prefix}
            labels={labelsById}
            today={today}
            columnActions={columnActions}
            focusCard={focusCard && visibleIds[i].includes(focusCard) ? focusCard : null}
            onFocused={() => setFocusCard(null)}
          />
        ))}
        <div className="w-72 shrink-0">
          <InlineAdd
            fieldTestId="nova-coluna"
            buttonTestId="adicionar-coluna"
            label={t("boards.kanban.addColumn")}
            placeholder={t("boards.kanban.columnPlaceholder")}
            onAdd={(title) => kanban.addColumn(title)}
            buttonClass="rounded-xl border border-dashed border-border px-3 py-2"
          />
        </div>
      </div>
    </div>
  );
}
