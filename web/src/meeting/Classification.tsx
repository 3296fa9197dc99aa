// The meeting's project and group pills (the type has its own picker), or the guest pill when
// the user only takes part as a guest.
import { Briefcase, ChevronDown, RefreshCw, UserRound, Users, type LucideIcon } from "lucide-react";
import { useMemo, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { listGroups, listProjects, setMeetingGroup, setMeetingProject, syncWorkspace } from "../generated/commands";
import { errorText } from "../i18n/errors";
import { useCommandData } from "../lib/useCommandData";
import { trackServer } from "../shell/connection";
import { MenuCheckItem, MenuContent, MenuItem, MenuLabel, MenuRoot, MenuSeparator, MenuTrigger } from "../ui/Menu";
import type { MeetingRecord } from "./records";

const pill = "flex h-7 max-w-xs items-center gap-1.5 rounded-full border px-2.5 text-xs hover:bg-accent";

export function GuestPill() {
  const { t } = useTranslation();
  return (
    <span data-testid="pilula-convidado" title={t("meetings.guest.hint")} className={`${pill} border-border`}>
      <UserRound className="h-3.5 w-3.5" aria-hidden />
      {t("meetings.guest.label")}
    </span>
  );
}

/** A pill that opens a menu of choices: what it is, an icon, and the current choice. */
function PillMenu({
  testId,
  kind,
  icon: Icon,
  label,
  empty,
  onOpen,
  children,
}: {
  testId: string;
  kind: string;
  icon: LucideIcon;
  label: string | null;
  empty: string;
  onOpen?: () => void;
  children: ReactNode;
}) {
  return (
    <MenuRoot onOpenChange={(open) => open && onOpen?.()}>
      <MenuTrigger asChild>
        <button type="button" data-testid={testId} className={`${pill} ${label ? "border-border" : "border-dashed border-field text-muted-foreground"}`}>
          <span className="text-muted-foreground">{kind}</span>
          <Icon className="h-3.5 w-3.5 shrink-0" aria-hidden />
          <span className="truncate">{label ?? empty}</span>
          <ChevronDown className="h-3 w-3 shrink-0" aria-hidden />
        </button>
      </MenuTrigger>
      <MenuContent align="start">{children}</MenuContent>
    </MenuRoot>
  );
}

export function ProjectPill({
  meeting,
  onChanged,
  onError,
}: {
  meeting: MeetingRecord;
  onChanged: (projectId: string | null) => void;
  onError: (code: unknown) => void;
}) {
  const { t } = useTranslation();
  const projects = useCommandData(listProjects, [], { reloadOn: ["meetings:changed"] });
  const list = projects.data ?? [];
  const current = list.find((p) => p.id === meeting.projectId);
  const byClient = useMemo(() => {
    const groups = new Map<string, typeof list>();
    for (const p of list) {
      if (p.done && p.id !== meeting.projectId) continue;
      const key = p.client?.name ?? "";
      groups.set(key, [...(groups.get(key) ?? []), p]);
    }
    return [...groups.entries()];
  }, [list, meeting.projectId]);

  const [syncing, setSyncing] = useState(false);
  const [syncError, setSyncError] = useState<string | null>(null);

  const choose = (projectId: string | null) => {
    if (projectId === meeting.projectId) return;
    onChanged(projectId);
    setMeetingProject({ meetingId: meeting.id, projectId }).catch(onError);
  };

  // Fetches the projects from the server into this machine's mirror, then reads the mirror again
  // (also after a failure: another fetch may have filled it meanwhile).
  const fetchProjects = async () => {
    if (syncing) return;
    setSyncing(true);
    try {
      await trackServer(syncWorkspace());
      setSyncError(null);
    } catch (e) {
      setSyncError(errorText(t, "workspace", e));
    } finally {
      setSyncing(false);
    }
    await projects.reload();
  };

  // A picker that opens on an empty mirror fetches the projects by itself.
  const onOpen = () => {
    if (projects.status !== "loading" && list.length === 0) void fetchProjects();
  };

  const label = current ? [current.client?.name, current.title].filter(Boolean).join(" · ") : meeting.projectId ? "…" : null;
  return (
    <PillMenu testId="pilula-projeto" kind={t("meetings.projectPill")} icon={Briefcase} label={label} empty={t("meetings.noProject")} onOpen={onOpen}>
        <MenuCheckItem checked={meeting.projectId === null} onSelect={() => choose(null)}>
          {t("meetings.noProject")}
        </MenuCheckItem>
        {byClient.map(([client, rows]) => (
          <div key={client}>
            <MenuSeparator />
            {client && <MenuLabel>{client}</MenuLabel>}
            {rows.map((p) => (
              <MenuCheckItem key={p.id} checked={p.id === meeting.projectId} onSelect={() => choose(p.id)}>
                {p.title}
              </MenuCheckItem>
            ))}
          </div>
        ))}
        <MenuSeparator />
        <MenuItem
          disabled={syncing}
          icon={<RefreshCw className={`h-4 w-4 ${syncing ? "animate-spin motion-reduce:animate-none" : ""}`} aria-hidden />}
          onSelect={(e) => {
            e.preventDefault();
            void fetchProjects();
          }}
        >
          {t("workspace.sync")}
        </MenuItem>
        {syncError && (
          <p role="alert" className="max-w-xs px-2 py-1 text-xs text-destructive">
            {syncError}
          </p>
        )}
    </PillMenu>
  );
}

export function GroupPill({
  meeting,
  onChanged,
  onError,
}: {
  meeting: MeetingRecord;
  onChanged: (groupId: string | null) => void;
  onError: (code: unknown) => void;
}) {
  const { t } = useTranslation();
  const groups = useCommandData(() => listGroups({ projectId: meeting.projectId }), [meeting.projectId], {
    reloadOn: ["meetings:changed"],
  });
  const list = groups.data ?? [];
  const current = list.find((g) => g.id === meeting.groupId);
  const choose = (groupId: string | null) => {
    if (groupId === meeting.groupId) return;
    onChanged(groupId);
    setMeetingGroup({ id: meeting.id, groupId }).catch(onError);
  };
  const label = current?.name ?? (meeting.groupId ? "…" : null);
  return (
    <PillMenu testId="pilula-grupo" kind={t("meetings.groupPill")} icon={Users} label={label} empty={t("meetings.noGroup")}>
        <MenuCheckItem checked={meeting.groupId === null} onSelect={() => choose(null)}>
          {t("meetings.noGroup")}
        </MenuCheckItem>
        {list.length > 0 && <MenuSeparator />}
        {list.map((g) => (
          <MenuCheckItem key={g.id} checked={g.id === meeting.groupId} onSelect={() => choose(g.id)}>
            {g.name}
          </MenuCheckItem>
        ))}
    </PillMenu>
  );
}
