// The group dialog: the groups of a project (or the general groups) as the server has them,
// with their look, name, members and context; for a meeting, the group it goes in.
import { Check, Plus, Users } from "lucide-react";
import { useEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import {
  createGroup,
  deleteGroup,
  listProjects,
  membersOf,
  setMeetingGroup,
  syncGroups,
  syncWorkspace,
  updateGroup,
  type Person,
  type Project,
} from "../../generated/commands";
import { errorCode, errorText } from "../../i18n/errors";
import { LookPicker, type Look } from "../../look/LookPicker";
import { LookSquare } from "../../look/look";
import { trackServer } from "../../shell/connection";
import { ConfirmDialog } from "../../ui/ConfirmDialog";
import { Modal } from "../../ui/Modal";
import { useLocale } from "../format";
import { groupEntry, serverGroups, type GroupEntry } from "../records";
import { ContextEditor, PeopleSearchPanel, ProjectPeoplePanel } from "./MembersPanel";
import { groupKey, knownPeople } from "./people";
import { IconButton } from "../../ui/IconButton";

export const NEW_GROUP_LOOK: Look = { icon: "users", color: "sky" };

function failure(e: unknown): string {
  return errorCode(e) ?? "unknown";
}

/** The groups sorted by name in the interface's language. */
export function sortByName<T extends { name: string }>(groups: readonly T[], locale: string): T[] {
  return [...groups].sort((a, b) => a.name.localeCompare(b.name, locale));
}

export interface DialogMeeting {
  id: string;
  groupId: string | null;
}

export function GroupDialog({
  open,
  onOpenChange,
  projectId,
  meeting,
  onMeetingGroup,
  onStoredChanged,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  /** The project whose groups are shown; null for the general groups. */
  projectId: string | null;
  /** With a meeting: the apply buttons and the none card. */
  meeting?: DialogMeeting;
  /** Told the meeting's new group (null: none). */
  onMeetingGroup?: (groupId: string | null) => void;
  /** Told when a group was created or deleted, so the owner reads its stored groups again. */
  onStoredChanged?: () => void;
}) {
  const { t } = useTranslation();
  const locale = useLocale();
  const general = projectId === null;
  const key = (k: string) => groupKey(general, k);
  const [server, setServer] = useState<GroupEntry[] | null>(null);
  const [projects, setProjects] = useState<Project[]>([]);
  const [focused, setFocused] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [adding, setAdding] = useState(false);
  const [newName, setNewName] = useState("");
  const [newLook, setNewLook] = useState<Look>(NEW_GROUP_LOOK);
  const [applying, setApplying] = useState(false);
  const [refreshing, setRefreshing] = useState(false);
  const [deleting, setDeleting] = useState<{ group: GroupEntry; busy: boolean; error: string | null } | null>(null);
  const list = useRef<HTMLDivElement>(null);

  // Every opening reads the server's list and the people again.
  useEffect(() => {
    if (!open) return;
    let alive = true;
    setFocused(meeting?.groupId ?? null);
    setError(null);
    setServer(null);
    trackServer(syncGroups({ projectId })).then(
      (answer) => {
        if (!alive) return;
        setServer(serverGroups(answer));
        setError(null);
      },
      (e) => {
        if (!alive) return;
        setServer([]);
        setError(failure(e));
      },
    );
    listProjects().then(
      (answer) => alive && setProjects(answer),
      () => alive && setProjects([]),
    );
    return () => {
      alive = false;
    };
  }, [open, projectId]);

  const people: Person[] = useMemo(
    () => (general ? [] : (projects.find((p) => p.id === projectId)?.people ?? [])),
    [general, projects, projectId],
  );
  const known = useMemo(() => knownPeople(projects), [projects]);
  const groups = server ?? [];
  const currentId = meeting?.groupId ?? null;
  const focusedGroup = focused ? (groups.find((g) => g.id === focused) ?? null) : null;

  const close = (next: boolean) => {
    if (!next) {
      setAdding(false);
      setNewName("");
      setError(null);
    }
    onOpenChange(next);
  };

  const replace = (next: GroupEntry) => setServer((all) => (all ?? []).map((g) => (g.id === next.id ? next : g)));

  const apply = async (groupId: string | null) => {
    if (!meeting || applying) return;
    setApplying(true);
    try {
      await trackServer(setMeetingGroup({ id: meeting.id, groupId }));
      onMeetingGroup?.(groupId);
      close(false);
    } catch (e) {
      setError(failure(e));
    } finally {
      setApplying(false);
    }
  };

  const create = async () => {
    const name = newName.trim();
    if (!name) return;
    const look = newLook;
    setAdding(false);
    setNewName("");
    setNewLook(NEW_GROUP_LOOK);
    try {
      const answer = await trackServer(createGroup({ projectId, input: { name, icon: look.icon, color: look.color } }));
      const { group } = membersOf(answer);
      if (!group) return;
      const made = groupEntry(group);
      setServer((all) => sortByName([...(all ?? []), made], locale));
      onStoredChanged?.();
      setFocused(made.id);
      setError(null);
    } catch (e) {
      setError(failure(e));
    }
  };

  const changeLook = (group: GroupEntry, look: Look) => {
    replace({ ...group, icon: look.icon, color: look.color });
    updateGroup({ id: group.id, input: { icon: look.icon, color: look.color } }).catch((e) => setError(failure(e)));
  };

  const rename = (group: GroupEntry) => {
    const name = group.name.trim();
    if (!name) return;
    updateGroup({ id: group.id, input: { name } }).then(
      () => onStoredChanged?.(),
      (e) => setError(failure(e)),
    );
  };

  const confirmDelete = async () => {
    if (!deleting) return;
    const { group } = deleting;
    setDeleting({ group, busy: true, error: null });
    try {
      await trackServer(deleteGroup({ id: group.id }));
      setDeleting(null);
      setServer((all) => (all ?? []).filter((g) => g.id !== group.id));
      onStoredChanged?.();
      setFocused(null);
      if (currentId === group.id) onMeetingGroup?.(null);
    } catch (e) {
      setDeleting({ group, busy: false, error: failure(e) });
    }
  };

  const refreshTeam = async () => {
    setRefreshing(true);
    try {
      await trackServer(syncWorkspace());
      setProjects(await listProjects());
    } catch (e) {
      setError(failure(e));
    } finally {
      setRefreshing(false);
    }
  };

  // Arrow keys move between the entries; Enter applies the focused one to the meeting.
  const onListKey = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key !== "ArrowDown" && e.key !== "ArrowUp") return;
    const buttons = [...(list.current?.querySelectorAll<HTMLButtonElement>("[data-entry]") ?? [])];
    const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
    const next = buttons[Math.max(0, Math.min(buttons.length - 1, at + (e.key === "ArrowDown" ? 1 : -1)))];
    if (!next) return;
    e.preventDefault();
    next.focus();
    next.click();
  };

  const entry = (id: string | null, label: string, avatar: ReactNode, detail: string | null) => {
    const selected = meeting !== undefined && id === currentId;
    return (
      <button
        key={id ?? "none"}
        type="button"
        data-entry={id ?? "none"}
        aria-pressed={focused === id}
        onClick={() => setFocused(id)}
        onDoubleClick={() => meeting && void apply(id)}
        onKeyDown={(e) => {
          if (e.key === "Enter" && meeting) {
            e.preventDefault();
            void apply(id);
          }
        }}
        className={`flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-left text-sm hover:bg-accent ${
          focused === id ? "bg-accent" : ""
        } ${selected ? "font-semibold" : ""}`}
      >
        {avatar}
        <span className="min-w-0 flex-1 truncate">{label}</span>
        {detail && <span className="shrink-0 text-xs text-muted-foreground">{detail}</span>}
        {selected && <Check className="h-3.5 w-3.5 shrink-0" aria-label={t("groups.applied")} />}
      </button>
    );
  };

  return (
    <>
      <Modal
        open={open}
        onOpenChange={close}
        title={t(key("label"))}
        description={t(key("intro"))}
        closeLabel={t("common.close")}
        testId="dialogo-grupos"
      >
        <div className="mt-4 flex min-h-[22rem] gap-4 overflow-hidden">
          <div className="flex w-full max-w-[17rem] shrink-0 flex-col gap-2">
            <div ref={list} className="min-h-0 flex-1 overflow-auto" onKeyDown={onListKey} data-testid="lista-grupos">
              {entry(null, t(key("none")), <Users className="h-5 w-5 p-0.5 text-muted-foreground" aria-hidden />, null)}
              {groups.map((g) =>
                entry(g.id, g.name, <LookSquare icon={g.icon} color={g.color} size="sm" />, g.members.length > 0 ? String(g.members.length) : null),
              )}
            </div>
            {adding ? (
              <div className="flex items-center gap-2">
                <LookPicker value={newLook} onChange={setNewLook} />
                <input
                  autoFocus
                  value={newName}
                  onChange={(e) => setNewName(e.target.value)}
                  onKeyDown={(e) => {
                    if (e.key === "Enter") {
                      e.preventDefault();
                      void create();
                    } else if (e.key === "Escape") {
                      e.preventDefault();
                      e.stopPropagation();
                      setAdding(false);
                      setNewName("");
                    }
                  }}
                  placeholder={t(key("newName"))}
                  aria-label={t(key("newName"))}
                  className="h-8 min-w-0 flex-1 rounded-md border border-field bg-background px-2 text-sm"
                />
                <IconButton label={t("common.add")} icon={Check} disabled={newName.trim() === ""} onClick={() => void create()} />
              </div>
            ) : (
              <button type="button" className="btn-ghost" onClick={() => setAdding(true)}>
                <Plus className="h-4 w-4" aria-hidden />
                {t(key("new"))}
              </button>
            )}
            {error && (
              <p role="alert" className="text-sm text-danger">
                {errorText(t, "groups", error)}
              </p>
            )}
          </div>

          <div className="min-w-0 flex-1 overflow-auto rounded-lg border border-border p-4" data-testid="painel-grupo">
            {focusedGroup ? (
              <div className="flex flex-col gap-4">
                <div className="flex items-center gap-3">
                  <LookPicker value={focusedGroup} onChange={(look) => changeLook(focusedGroup, look)} />
                  <div className="min-w-0 flex-1">
                    <input
                      value={focusedGroup.name}
                      aria-label={t("groups.name")}
                      onChange={(e) => replace({ ...focusedGroup, name: e.target.value })}
                      onBlur={() => rename(focusedGroup)}
                      className="w-full rounded-md border border-transparent bg-transparent px-1 font-display text-lg hover:border-field focus:border-field"
                    />
                    <p className="px-1 text-xs text-muted-foreground">
                      {t("groups.meetingCount", { count: focusedGroup.meetings })}
                    </p>
                  </div>
                </div>
                {general && (
                  <ContextEditor group={focusedGroup} onGroup={replace} onError={setError} />
                )}
                {general ? (
                  <PeopleSearchPanel
                    group={focusedGroup}
                    known={known}
                    onMembers={(members) => replace({ ...focusedGroup, members })}
                    onError={setError}
                  />
                ) : (
                  <ProjectPeoplePanel
                    group={focusedGroup}
                    people={people}
                    onMembers={(members) => replace({ ...focusedGroup, members })}
                    onError={setError}
                    refresh={{ busy: refreshing, run: () => void refreshTeam() }}
                  />
                )}
                <div className="flex flex-wrap items-center gap-2">
                  {meeting && (
                    <button
                      type="button"
                      className="btn-primary"
                      disabled={applying || focusedGroup.id === currentId}
                      onClick={() => void apply(focusedGroup.id)}
                    >
                      {focusedGroup.id === currentId ? t("groups.applied") : t(key("apply"))}
                    </button>
                  )}
                  <button
                    type="button"
                    className="btn-ghost text-danger"
                    onClick={() => setDeleting({ group: focusedGroup, busy: false, error: null })}
                  >
                    {t("groups.delete")}
                  </button>
                </div>
                <p className="text-xs text-muted-foreground">{t(key("deleteHint"), { count: focusedGroup.meetings })}</p>
              </div>
            ) : meeting ? (
              <div className="flex flex-col items-start gap-3">
                <Users className="h-8 w-8 text-muted-foreground" aria-hidden />
                <p className="font-medium">{t(key("none"))}</p>
                <p className="text-sm text-muted-foreground">{t(key("noneHint"))}</p>
                <button
                  type="button"
                  className="btn-primary"
                  disabled={currentId === null || applying}
                  onClick={() => void apply(null)}
                >
                  {currentId === null ? t("groups.applied") : t(key("apply"))}
                </button>
              </div>
            ) : (
              <p className="text-sm text-muted-foreground">{t("groups.previewEmpty")}</p>
            )}
          </div>
        </div>
      </Modal>
      <ConfirmDialog
        open={deleting !== null}
        onOpenChange={(next) => !next && setDeleting(null)}
        title={t("groups.deleteTitle", { name: deleting?.group.name ?? "" })}
        body={t(key("deleteHint"), { count: deleting?.group.meetings ?? 0 })}
        error={deleting?.error ? errorText(t, "groups", deleting.error) : null}
        cancelLabel={t("common.cancel")}
        confirmLabel={deleting?.busy ? t("groups.deleting") : t("groups.delete")}
        destructive
        busy={deleting?.busy ?? false}
        onConfirm={() => void confirmDelete()}
      />
    </>
  );
}

