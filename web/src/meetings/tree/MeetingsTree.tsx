// The meetings tree in the sidebar: clients and their projects, each project's groups, the
// general groups and the meetings with no project and no group; meetings that are only on the
// server; meetings dragged onto folders.
import {
  Building2,
  ChevronRight,
  FileText,
  FolderClosed,
  Inbox,
  Loader2,
  Plus,
  RefreshCw,
  Settings2,
} from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState, type DragEvent, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import { useReconnected } from "../../lib/useEvent";
import { LookSquare } from "../../look/look";
import { byId } from "../../meetingTypes/tree";
import { useRouter } from "../../shell/router";
import { VirtualList, type VirtualListHandle } from "../../ui/VirtualList";
import { dayMonth, useLocale } from "../format";
import { GroupDialog } from "../groups/GroupDialog";
import { useMeetingCounts, useMeetingTypes, useProjects } from "../hooks";
import { noCounts } from "../records";
import { buildRows, dragMeeting, dropPlan, MEETING_DRAG_TYPE, parentIndex, type TreeRow } from "./treeModel";
import { useMeetingsTree } from "./useMeetingsTree";

export const TREE_ROW_HEIGHT = 30;
const INDENT = 12;

function isFolder(row: TreeRow): boolean {
  return row.kind === "client" || row.kind === "project" || row.kind === "group" || row.kind === "other" || row.kind === "general";
}

export function MeetingsTree() {
  const { t } = useTranslation();
  const locale = useLocale();
  const { route, go } = useRouter();
  const projects = useProjects();
  const types = useMeetingTypes();
  const counts = useMeetingCounts();
  const reloadShared = useCallback(() => {
    void projects.reload();
    void types.reload();
    void counts.reload();
  }, [projects.reload, types.reload, counts.reload]); // the reloads are stable
  const openMeeting = useCallback((meetingId: string) => go({ kind: "meeting", meetingId }), [go]);
  const tree = useMeetingsTree({ reloadShared, openMeeting });
  const typeIndex = useMemo(() => byId(types.data ?? []), [types.data]);
  const rows = useMemo(
    () => buildRows(tree.state, projects.data ?? [], counts.data ?? noCounts, t("meetings.tree.noClient")),
    [tree.state, projects.data, counts.data, t],
  );
  const [focusIndex, setFocusIndex] = useState(0);
  const [dragOver, setDragOver] = useState<string | null>(null);
  const [dialog, setDialog] = useState<{ projectId: string | null } | null>(null);
  const list = useRef<VirtualListHandle>(null);
  const moveFocus = useRef(false);

  // A lost channel to the core: read again what the tree shows.
  useReconnected(tree.reloadLocal);

  const selectedScope = route.kind === "nav" && route.navId === "meetings" ? (route.scope ?? null) : null;
  const selectedMeeting = route.kind === "meeting" ? route.meetingId : null;
  const focus = Math.min(focusIndex, Math.max(0, rows.length - 1));

  useEffect(() => {
    if (!moveFocus.current) return;
    moveFocus.current = false;
    list.current?.scrollToIndex(focus);
    requestAnimationFrame(() =>
      list.current?.element()?.querySelector<HTMLElement>(`[data-index="${focus}"]`)?.focus(),
    );
  }, [focus]);

  const activate = (row: TreeRow) => {
    switch (row.kind) {
      case "client":
      case "project":
      case "group":
      case "other":
        go({ kind: "nav", navId: "meetings", scope: row.key });
        tree.setOpen(row.key, true);
        return;
      case "general":
        tree.setOpen(row.key, !row.open);
        return;
      case "meeting":
        go({ kind: "meeting", meetingId: row.meeting.id });
        return;
      case "server":
        void tree.importRow(row.list, row.node, row.meeting.id);
        return;
      case "more":
        tree.showMore(row.list);
        return;
    }
  };

  const onKey = (e: KeyboardEvent<HTMLDivElement>) => {
    const row = rows[focus];
    if (!row) return;
    const to = (index: number) => {
      e.preventDefault();
      moveFocus.current = true;
      setFocusIndex(Math.max(0, Math.min(rows.length - 1, index)));
    };
    switch (e.key) {
      case "ArrowDown":
        return to(focus + 1);
      case "ArrowUp":
        return to(focus - 1);
      case "Home":
        return to(0);
      case "End":
        return to(rows.length - 1);
      case "ArrowRight":
        if (isFolder(row) && !("open" in row && row.open)) {
          e.preventDefault();
          tree.setOpen(row.key, true);
        } else if (isFolder(row)) to(focus + 1);
        return;
      case "ArrowLeft":
        if (isFolder(row) && "open" in row && row.open) {
          e.preventDefault();
          tree.setOpen(row.key, false);
        } else {
          const parent = parentIndex(rows, focus);
          if (parent !== null) to(parent);
        }
        return;
      case "Enter":
      case " ":
        if (e.target !== e.currentTarget && (e.target as HTMLElement).dataset.index === undefined) return;
        e.preventDefault();
        activate(row);
        return;
    }
  };

  const canDrop = (row: TreeRow) => row.kind === "project" || row.kind === "group" || row.kind === "other";
  const dropHandlers = (row: TreeRow) =>
    canDrop(row)
      ? {
          onDragOver: (e: DragEvent<HTMLDivElement>) => {
            if (!e.dataTransfer.types.includes(MEETING_DRAG_TYPE)) return;
            e.preventDefault();
            e.dataTransfer.dropEffect = "move";
            if (dragOver !== row.key) setDragOver(row.key);
          },
          onDragLeave: () => setDragOver((k) => (k === row.key ? null : k)),
          onDrop: (e: DragEvent<HTMLDivElement>) => {
            const meetingId = e.dataTransfer.getData(MEETING_DRAG_TYPE);
            setDragOver(null);
            if (!meetingId) return;
            e.preventDefault();
            void (async () => {
              const hasGroups = row.kind === "project" ? await tree.projectHasGroups(row.projectId) : false;
              const plan = dropPlan(row, hasGroups);
              if (plan) await tree.move(meetingId, plan);
            })();
          },
        }
      : {};

  const renderRow = (index: number) => {
    const row = rows[index];
    const folder = isFolder(row) && "open" in row;
    const selected =
      (row.kind === "meeting" && row.meeting.id === selectedMeeting) ||
      ((row.kind === "client" || row.kind === "project" || row.kind === "group" || row.kind === "other") &&
        row.key === selectedScope);
    const importingList = tree.importing?.list;
    const disabled = row.kind === "server" && importingList === row.list;
    const chevron = folder ? (
      <span
        aria-hidden
        onClick={(e) => {
          e.stopPropagation();
          tree.setOpen(row.key, !(row as { open: boolean }).open);
        }}
        className="flex h-5 w-4 shrink-0 items-center justify-center text-muted-foreground"
      >
        <ChevronRight className={`h-3.5 w-3.5 transition-transform ${(row as { open: boolean }).open ? "rotate-90" : ""}`} />
      </span>
    ) : (
      <span className="w-4 shrink-0" aria-hidden />
    );
    let label: string;
    let icon = null;
    let trailing = null;
    let tooltip: string | undefined;
    let extra = "";
    switch (row.kind) {
      case "client":
        label = row.name;
        icon = <Building2 className="h-4 w-4 shrink-0 text-muted-foreground" aria-hidden />;
        trailing = row.count > 0 ? row.count : null;
        break;
      case "project":
        label = row.name;
        icon = <FolderClosed className="h-4 w-4 shrink-0 text-muted-foreground" aria-hidden />;
        trailing = (
          <>
            {row.count > 0 && <span>{row.count}</span>}
            <button
              type="button"
              tabIndex={-1}
              aria-label={`${t("groups.manage")} · ${row.name}`}
              title={t("groups.manage")}
              onClick={(e) => {
                e.stopPropagation();
                setDialog({ projectId: row.projectId });
              }}
              className="invisible rounded p-0.5 hover:bg-background group-hover:visible group-focus-within:visible"
            >
              <Settings2 className="h-3.5 w-3.5" aria-hidden />
            </button>
          </>
        );
        break;
      case "group":
        label = row.group.name;
        icon = <LookSquare icon={row.group.icon} color={row.group.color} size="sm" />;
        trailing = row.count > 0 ? row.count : null;
        tooltip = `${t("meetings.tree.kind.group")} · ${row.group.name} · ${row.projectId === null ? t("meetings.generalArea") : (row.detail ?? "")}`;
        break;
      case "general":
        label = t("meetings.generalArea");
        extra = "font-medium";
        trailing = (
          <button
            type="button"
            aria-label={t("meetings.newGeneralGroup")}
            title={t("meetings.newGeneralGroup")}
            onClick={(e) => {
              e.stopPropagation();
              setDialog({ projectId: null });
            }}
            className="rounded p-0.5 hover:bg-background"
          >
            <Plus className="h-3.5 w-3.5" aria-hidden />
          </button>
        );
        break;
      case "other":
        label = t("meetings.otherFolder");
        icon = <Inbox className="h-4 w-4 shrink-0 text-muted-foreground" aria-hidden />;
        trailing = row.count > 0 ? row.count : null;
        tooltip = t("meetings.tree.otherHint");
        break;
      case "meeting": {
        const type = row.meeting.meetingTypeId ? typeIndex.get(row.meeting.meetingTypeId) : undefined;
        label = row.meeting.title || t("meetings.untitled");
        icon = type ? (
          <LookSquare icon={type.icon} color={type.color} size="sm" />
        ) : (
          <FileText className="h-4 w-4 shrink-0 text-muted-foreground" aria-hidden />
        );
        trailing = dayMonth(row.meeting.startedAtMs, locale);
        break;
      }
      case "server":
        label = row.meeting.title || t("meetings.untitled");
        extra = "italic text-muted-foreground";
        icon =
          tree.importing?.id === row.meeting.id ? (
            <Loader2 className="h-4 w-4 shrink-0 animate-spin motion-reduce:animate-none" aria-hidden />
          ) : (
            <FileText className="h-4 w-4 shrink-0" aria-hidden />
          );
        trailing = row.meeting.startedAtMs === undefined ? "" : dayMonth(row.meeting.startedAtMs, locale);
        tooltip = `${t("meetings.tree.kind.meeting")} · ${label} · ${t("meetings.tree.onlyOnServer")}`;
        break;
      case "more":
        label = t("meetings.moreMeetings", { count: row.count });
        extra = "font-medium";
        break;
    }
    return (
      <div
        key={row.key}
        role="treeitem"
        data-index={index}
        data-key={row.key}
        data-kind={row.kind}
        aria-level={row.level}
        aria-expanded={folder ? (row as { open: boolean }).open : undefined}
        aria-selected={selected}
        aria-disabled={disabled || undefined}
        tabIndex={index === focus ? 0 : -1}
        title={tooltip}
        draggable={row.kind === "meeting"}
        onDragStart={row.kind === "meeting" ? (e) => dragMeeting(e, row.meeting.id) : undefined}
        onFocus={() => setFocusIndex(index)}
        onClick={() => !disabled && activate(row)}
        {...dropHandlers(row)}
        className={`group flex items-center gap-1.5 rounded-md pr-1.5 text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring focus-visible:ring-inset ${
          dragOver === row.key ? "bg-[color-mix(in_srgb,var(--primary)_18%,transparent)] ring-2 ring-primary ring-inset" : selected ? "bg-accent font-medium" : "hover:bg-accent"
        } ${disabled ? "cursor-wait" : "cursor-pointer"}`}
        style={{ height: TREE_ROW_HEIGHT, paddingLeft: 4 + (row.level - 1) * INDENT }}
      >
        {chevron}
        {icon}
        <span className={`min-w-0 flex-1 truncate ${extra}`}>{label}</span>
        {trailing !== null && (
          <span className="flex shrink-0 items-center gap-1 text-xs tabular-nums text-muted-foreground">{trailing}</span>
        )}
      </div>
    );
  };

  return (
    <div className="flex min-h-0 flex-1 flex-col" data-testid="arvore-reunioes">
      <div className="flex items-center justify-between gap-2 px-2 pb-1 pt-3">
        <span className="text-xs font-medium uppercase tracking-wide text-muted-foreground">{t("nav.meetings")}</span>
        <button
          type="button"
          className="header-button h-6 w-6"
          aria-label={t("meetings.refresh")}
          title={`${t("meetings.refresh")}: ${t("meetings.refreshFoldersHint")}`}
          aria-busy={tree.busy}
          onClick={() => void tree.refresh()}
        >
          <RefreshCw className={`h-3.5 w-3.5 ${tree.busy ? "animate-spin motion-reduce:animate-none" : ""}`} aria-hidden />
        </button>
      </div>
      {/* With no rows yet there is no tree for assistive technology. */}
      <VirtualList
        role={rows.length > 0 ? "tree" : undefined}
        aria-label={rows.length > 0 ? t("meetings.tree.label") : undefined}
        count={rows.length}
        rowHeight={TREE_ROW_HEIGHT}
        renderRow={renderRow}
        handle={list}
        onKeyDown={onKey}
        className="flex-1"
      />
      <GroupDialog
        open={dialog !== null}
        onOpenChange={(open) => !open && setDialog(null)}
        projectId={dialog?.projectId ?? null}
        onStoredChanged={reloadShared}
      />
    </div>
  );
}
