// The meetings of the home or of one folder, newest first, paged with the list's cursor as the
// user scrolls; several can be selected and deleted together.
import { FileText, Search, Trash2, X } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import { listMeetings, type MeetingCursor, type MeetingFilter, type MeetingType, type Project } from "../generated/commands";
import { useCommandData } from "../lib/useCommandData";
import { LookSquare } from "../look/look";
import { useRouter } from "../shell/router";
import { VirtualList, type VirtualListHandle } from "../ui/VirtualList";
import { DeleteMeetingsDialog, type Deletion } from "./DeleteMeetings";
import { meetingWhen, useLocale } from "./format";
import type { MeetingRow } from "./records";
import { withHomeFilters, PERIOD_DAYS, sinceMsFor } from "./listFilter";
import { dragMeeting } from "./tree/treeModel";
import { buildTree } from "../meetingTypes/tree";
import { IconButton } from "../ui/IconButton";

export const PAGE_SIZE = 50;
/** The most one page can hold. */
const PAGE_MAX = 200;
export const ROW_HEIGHT = 52;
const QUERY_DELAY_MS = 250;

/** The first page of the list, as long as what was shown before a reload (within one page). */
function useMeetingPages(filter: MeetingFilter) {
  const filterKey = JSON.stringify(filter);
  const wanted = useRef(PAGE_SIZE);
  useEffect(() => {
    wanted.current = PAGE_SIZE;
  }, [filterKey]);
  const first = useCommandData(
    () => listMeetings({ cursor: null, filter, limit: Math.min(PAGE_MAX, wanted.current) }),
    [filterKey],
    { reloadOn: ["meetings:changed"] },
  );
  const [more, setMore] = useState<{ items: MeetingRow[]; nextCursor: MeetingCursor | null } | null>(null);
  const [loadingMore, setLoadingMore] = useState(false);
  useEffect(() => setMore(null), [first.data]);

  const items = useMemo(() => [...(first.data?.items ?? []), ...(more?.items ?? [])], [first.data, more]);
  const nextCursor = more ? more.nextCursor : (first.data?.nextCursor ?? null);

  const loadMore = useCallback(async () => {
    if (!nextCursor || loadingMore) return;
    setLoadingMore(true);
    try {
      const page = await listMeetings({ cursor: nextCursor, filter, limit: PAGE_SIZE });
      setMore((m) => ({ items: [...(m?.items ?? []), ...page.items], nextCursor: page.nextCursor }));
      wanted.current = items.length + page.items.length;
    } catch {
      // the next scroll asks again
    } finally {
      setLoadingMore(false);
    }
  }, [nextCursor, loadingMore, filter, items.length]);

  return { items, status: first.status, hasMore: nextCursor !== null, loadMore, reload: first.reload };
}

function EmptyState({ title, body }: { title: string; body: string }) {
  return (
    <div data-testid="lista-vazia" className="flex flex-col items-center gap-2 px-6 py-12 text-center">
      <FileText className="h-9 w-9 text-muted-foreground" aria-hidden />
      <p className="font-display text-base">{title}</p>
      <p className="max-w-sm text-sm text-muted-foreground">{body}</p>
    </div>
  );
}

export function MeetingList({
  filter,
  scoped,
  projects,
  types,
}: {
  filter: MeetingFilter;
  /** A folder's list (its own empty state) rather than the home's. */
  scoped: boolean;
  projects: readonly Project[];
  types: ReadonlyMap<string, MeetingType>;
}) {
  const { t } = useTranslation();
  const locale = useLocale();
  const { go } = useRouter();
  const [typed, setTyped] = useState("");
  const [query, setQuery] = useState("");
  useEffect(() => {
    const timer = window.setTimeout(() => setQuery(typed.trim()), QUERY_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, [typed]);
  const [typeId, setTypeId] = useState("");
  // The period's start is fixed when it is chosen, so the list's question stays the same.
  const [period, setPeriod] = useState<{ days: number; sinceMs: number } | null>(null);
  const sinceMs = period?.sinceMs ?? null;
  const fullFilter = useMemo(() => withHomeFilters(filter, { query, meetingTypeId: typeId, sinceMs }), [filter, query, typeId, sinceMs]);
  const typeRows = useMemo(() => buildTree([...types.values()]), [types]);
  const { items, status, hasMore, loadMore, reload } = useMeetingPages(fullFilter);
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());
  const [deletion, setDeletion] = useState<Deletion | null>(null);
  const [focusIndex, setFocusIndex] = useState(0);
  const list = useRef<VirtualListHandle>(null);
  const moveFocus = useRef(false);
  const projectTitles = useMemo(() => new Map(projects.map((p) => [p.id, p.title])), [projects]);

  const filterKey = JSON.stringify(filter);
  useEffect(() => setSelected(new Set()), [filterKey]);
  // Selected meetings that left the list are no longer selected.
  useEffect(() => {
    setSelected((s) => {
      const shown = new Set(items.map((m) => m.id));
      const kept = [...s].filter((id) => shown.has(id));
      return kept.length === s.size ? s : new Set(kept);
    });
  }, [items]);

  const onRange = useCallback(
    (_first: number, end: number) => {
      if (hasMore && end >= items.length - 10) void loadMore();
    },
    [hasMore, items.length, loadMore],
  );

  const focus = Math.min(focusIndex, Math.max(0, items.length - 1));
  useEffect(() => {
    if (!moveFocus.current) return;
    moveFocus.current = false;
    list.current?.scrollToIndex(focus);
    requestAnimationFrame(() => list.current?.element()?.querySelector<HTMLElement>(`[data-index="${focus}"] [data-open]`)?.focus());
  }, [focus]);

  const onKey = (e: KeyboardEvent<HTMLDivElement>) => {
    const to = (i: number) => {
      e.preventDefault();
      moveFocus.current = true;
      setFocusIndex(Math.max(0, Math.min(items.length - 1, i)));
    };
    if (e.key === "ArrowDown") to(focus + 1);
    else if (e.key === "ArrowUp") to(focus - 1);
    else if (e.key === "Home") to(0);
    else if (e.key === "End") to(items.length - 1);
    else if (e.key === "Delete" && items[focus]) {
      e.preventDefault();
      setDeletion({ kind: "one", id: items[focus].id });
    }
  };

  const toggle = (id: string) =>
    setSelected((s) => {
      const next = new Set(s);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });

  const renderRow = (index: number) => {
    const m = items[index];
    const type = m.meetingTypeId ? types.get(m.meetingTypeId) : undefined;
    const title = m.title || t("meetings.untitled");
    const project = m.projectId ? projectTitles.get(m.projectId) : undefined;
    const isSelected = selected.has(m.id);
    return (
      <div
        key={m.id}
        role="listitem"
        data-index={index}
        data-meeting-id={m.id}
        draggable
        onDragStart={(e) => dragMeeting(e, m.id)}
        className={`group flex items-center gap-3 rounded-md px-2 ${isSelected ? "bg-accent" : "hover:bg-accent"}`}
        style={{ height: ROW_HEIGHT }}
      >
        <input
          type="checkbox"
          checked={isSelected}
          onChange={() => toggle(m.id)}
          aria-label={t("meetings.home.select", { title })}
          tabIndex={index === focus ? 0 : -1}
          className="h-4 w-4 shrink-0 accent-[var(--primary)]"
        />
        <button
          type="button"
          data-open
          tabIndex={index === focus ? 0 : -1}
          onFocus={() => setFocusIndex(index)}
          onClick={() => go({ kind: "meeting", meetingId: m.id })}
          className="flex min-w-0 flex-1 items-center gap-3 self-stretch text-left outline-none focus-visible:rounded-md focus-visible:ring-2 focus-visible:ring-inset focus-visible:ring-ring"
        >
          {type ? (
            <LookSquare icon={type.icon} color={type.color} size="md" />
          ) : (
            <span className="flex h-8 w-8 shrink-0 items-center justify-center rounded-md bg-muted text-muted-foreground">
              <FileText className="h-4 w-4" aria-hidden />
            </span>
          )}
          <span className="min-w-0 flex-1">
            <span className="block truncate text-sm font-medium">{title}</span>
            <span className="block truncate text-xs text-muted-foreground">
              {meetingWhen(m.startedAtMs, locale)}
              {project ? ` · ${project}` : ""}
              {type ? ` · ${type.name}` : ""}
            </span>
          </span>
        </button>
        <IconButton
          label={t("meetings.home.deleteOne", { title })}
          icon={Trash2}
          className="invisible group-hover:visible group-focus-within:visible"
          tabIndex={index === focus ? 0 : -1}
          onClick={() => setDeletion({ kind: "one", id: m.id })}
        />
      </div>
    );
  };

  const empty = status !== "loading" && items.length === 0;
  return (
    // In a short or zoomed window the list keeps room for a few rows: the page scrolls down to it.
    <section className="flex min-h-60 flex-1 flex-col gap-2" aria-label={t("meetings.home.recent")} data-testid="lista-reunioes">
      <div className="flex flex-wrap items-center gap-2">
        <div className="relative min-w-[12rem] flex-1">
          <Search className="pointer-events-none absolute left-2 top-2 h-4 w-4 text-muted-foreground" aria-hidden />
          <input
            type="search"
            value={typed}
            onChange={(e) => setTyped(e.target.value)}
            placeholder={t("meetings.home.search")}
            aria-label={t("meetings.home.search")}
            className="h-8 w-full rounded-md border border-field bg-background pl-8 pr-2 text-sm"
          />
        </div>
        <select
          value={typeId}
          onChange={(e) => setTypeId(e.target.value)}
          aria-label={t("meetings.home.typeFilter")}
          data-testid="filtro-tipo"
          className="h-8 max-w-[12rem] shrink-0 rounded-md border border-field bg-background px-2 text-sm"
        >
          <option value="">{t("meetings.home.anyType")}</option>
          {typeRows.map(({ type, depth }) => (
            <option key={type.id} value={type.id}>
              {"\u00a0\u00a0".repeat(depth)}
              {type.name}
            </option>
          ))}
        </select>
        <select
          value={period ? String(period.days) : ""}
          onChange={(e) => {
            const days = Number(e.target.value);
            setPeriod(e.target.value && days > 0 ? { days, sinceMs: sinceMsFor(days, Date.now()) } : null);
          }}
          aria-label={t("meetings.home.periodFilter")}
          data-testid="filtro-periodo"
          className="h-8 shrink-0 rounded-md border border-field bg-background px-2 text-sm"
        >
          <option value="">{t("meetings.home.anyTime")}</option>
          {PERIOD_DAYS.map((days) => (
            <option key={days} value={days}>
              {t("meetings.home.lastDays", { count: days })}
            </option>
          ))}
        </select>
        {selected.size > 0 && (
          <div className="flex shrink-0 items-center gap-1" data-testid="selecao">
            <span className="text-sm text-muted-foreground">{t("meetings.home.selected", { count: selected.size })}</span>
            <IconButton label={t("meetings.home.clearSelection")} icon={X} onClick={() => setSelected(new Set())} />
            <button
              type="button"
              className="btn-ghost h-8 px-3 text-danger"
              onClick={() => setDeletion({ kind: "many", ids: [...selected] })}
            >
              <Trash2 className="h-4 w-4" aria-hidden />
              {t("meetings.home.deleteSelected")}
            </button>
          </div>
        )}
      </div>
      {empty ? (
        query || typeId || period ? (
          <p className="px-2 py-8 text-center text-sm text-muted-foreground">{t(query ? "meetings.home.noResults" : "meetings.home.noFilterResults")}</p>
        ) : scoped ? (
          <EmptyState title={t("meetings.home.emptyScopeTitle")} body={t("meetings.home.emptyScopeBody")} />
        ) : (
          <EmptyState title={t("meetings.home.emptyTitle")} body={t("meetings.home.emptyBody")} />
        )
      ) : (
        <VirtualList
          role="list"
          aria-busy={status === "loading"}
          count={items.length}
          rowHeight={ROW_HEIGHT}
          renderRow={renderRow}
          onRangeChange={onRange}
          handle={list}
          onKeyDown={onKey}
          className="flex-1"
        />
      )}
      <DeleteMeetingsDialog
        deletion={deletion}
        onClose={() => setDeletion(null)}
        onDeleted={(d) => {
          if (d.kind === "many") setSelected(new Set());
          void reload();
        }}
      />
    </section>
  );
}
