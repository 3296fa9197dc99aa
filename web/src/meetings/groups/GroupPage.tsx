// The page of one group beside its meetings: its look and name (editable once the server
// told the group), and a side panel with its project, what it does, its context and members.
import { useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { getGroup, listProjects, syncGroups, syncWorkspace, updateGroup, type GroupView, type Project } from "../../generated/commands";
import { errorCode, errorText } from "../../i18n/errors";
import { LookPicker } from "../../look/LookPicker";
import { LookSquare } from "../../look/look";
import { trackServer } from "../../shell/connection";
import { serverGroups, type GroupEntry } from "../records";
import { ContextEditor, PeopleSearchPanel, ProjectPeoplePanel } from "./MembersPanel";
import { groupKey, knownPeople } from "./people";

/** The stored group and, once the server answers, the server's group of the same id. */
export function useGroupScope(groupId: string) {
  const [view, setView] = useState<GroupView | null | undefined>(undefined);
  const [server, setServer] = useState<GroupEntry | null | undefined>(undefined);
  useEffect(() => {
    let alive = true;
    setView(undefined);
    setServer(undefined);
    void (async () => {
      let stored: GroupView | null = null;
      try {
        stored = await getGroup({ id: groupId });
      } catch {
        stored = null;
      }
      if (!alive) return;
      setView(stored);
      if (!stored) return;
      try {
        const groups = serverGroups(await trackServer(syncGroups({ projectId: stored.projectId })));
        if (alive) setServer(groups.find((g) => g.id === groupId) ?? null);
      } catch {
        if (alive) setServer(null);
      }
    })();
    return () => {
      alive = false;
    };
  }, [groupId]);
  return { view, server, setServer };
}

/** The group's title: its picker and an editable name when the server told the group, else static. */
export function GroupHeader({
  view,
  server,
  onServer,
  project,
}: {
  view: GroupView;
  server: GroupEntry | null | undefined;
  onServer: (next: GroupEntry) => void;
  project: Project | undefined;
}) {
  const { t } = useTranslation();
  const [name, setName] = useState(server?.name ?? view.name);
  useEffect(() => setName(server?.name ?? view.name), [server?.name, view.name]);
  const subtitle = project ? [project.title, project.client?.name].filter(Boolean).join(" · ") : t("meetings.generalArea");

  const leave = async () => {
    if (!server) return;
    const next = name.trim();
    if (!next || next === server.name) {
      setName(server.name);
      return;
    }
    const before = server;
    onServer({ ...server, name: next });
    try {
      await updateGroup({ id: server.id, input: { name: next } });
    } catch {
      onServer(before);
      setName(before.name);
    }
  };

  return (
    <div className="flex items-center gap-3" data-testid="cabecalho-grupo">
      {server ? (
        <LookPicker
          value={server}
          onChange={(look) => {
            onServer({ ...server, icon: look.icon, color: look.color });
            updateGroup({ id: server.id, input: { icon: look.icon, color: look.color } }).catch(() => undefined);
          }}
        />
      ) : (
        <LookSquare icon={view.icon} color={view.color} size="lg" />
      )}
      <div className="min-w-0 flex-1">
        {server ? (
          <input
            value={name}
            aria-label={t("groups.name")}
            onChange={(e) => setName(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") e.currentTarget.blur();
              else if (e.key === "Escape") {
                setName(server.name);
                // Leave the field with the name restored.
                const field = e.currentTarget;
                requestAnimationFrame(() => field.blur());
              }
            }}
            onBlur={() => void leave()}
            className="w-full rounded-md border border-transparent bg-transparent px-1 font-display text-2xl hover:border-field focus:border-field"
          />
        ) : (
          <h1 className="truncate px-1 text-2xl">{view.name}</h1>
        )}
        <p className="truncate px-1 text-sm text-muted-foreground">{subtitle}</p>
      </div>
    </div>
  );
}

/** The side panel of a group's page. */
export function GroupSidePanel({
  view,
  server,
  onServer,
  projects,
  onProjects,
}: {
  view: GroupView;
  server: GroupEntry | null | undefined;
  onServer: (next: GroupEntry) => void;
  projects: readonly Project[];
  onProjects: (projects: Project[]) => void;
}) {
  const { t } = useTranslation();
  const general = view.projectId === null;
  const project = projects.find((p) => p.id === view.projectId);
  const known = useMemo(() => knownPeople(projects), [projects]);
  const [error, setError] = useState<string | null>(null);
  const [refreshing, setRefreshing] = useState(false);

  const refreshTeam = async () => {
    setRefreshing(true);
    try {
      await trackServer(syncWorkspace());
      onProjects(await listProjects());
      setError(null);
    } catch (e) {
      setError(errorCode(e) ?? "unknown");
    } finally {
      setRefreshing(false);
    }
  };

  return (
    <aside className="flex w-full flex-col gap-4 lg:w-80 lg:shrink-0" data-testid="painel-lateral-grupo">
      {general ? (
        <p className="text-xs font-medium uppercase tracking-wide text-muted-foreground">{t("meetings.generalArea")}</p>
      ) : project ? (
        <div className="flex items-center gap-3 rounded-lg border border-border bg-card p-3">
          {project.client?.logo ? (
            <img src={project.client.logo} alt="" className="h-9 w-9 shrink-0 rounded-md object-contain" />
          ) : null}
          <div className="min-w-0">
            <p className="truncate text-sm font-medium">{project.title}</p>
            {project.client && <p className="truncate text-xs text-muted-foreground">{project.client.name}</p>}
          </div>
        </div>
      ) : null}
      <p className="text-sm text-muted-foreground">{t(groupKey(general, "whatItDoes"))}</p>
      {general && server && <ContextEditor group={server} onGroup={onServer} onError={setError} />}
      {server ? (
        general ? (
          <PeopleSearchPanel group={server} known={known} onMembers={(members) => onServer({ ...server, members })} onError={setError} />
        ) : (
          <ProjectPeoplePanel
            group={server}
            people={project?.people ?? []}
            onMembers={(members) => onServer({ ...server, members })}
            onError={setError}
            refresh={{ busy: refreshing, run: () => void refreshTeam() }}
          />
        )
      ) : server === undefined ? (
        <p className="text-sm text-muted-foreground">{t("meetings.loading")}</p>
      ) : null}
      {error && (
        <p role="alert" className="text-sm text-danger">
          {errorText(t, "groups", error)}
        </p>
      )}
    </aside>
  );
}
