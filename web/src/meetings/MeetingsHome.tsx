// The meetings home: with no scope, the agenda above the recent meetings; with a folder of the
// tree as scope, that folder's page beside its meetings (a project with its groups, a client,
// a group with its side panel, or the meetings with no project and no group).
import { Plus } from "lucide-react";
import { useMemo, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import type { MeetingFilter, Project } from "../generated/commands";
import { useAudioMeter } from "../audio/AudioLevels";
import { byId } from "../meetingTypes/tree";
import { HomeAgenda } from "./HomeAgenda";
import { GroupHeader, GroupSidePanel, useGroupScope } from "./groups/GroupPage";
import { ProjectGroups } from "./groups/ProjectGroups";
import { useMeetingTypes, useProjects } from "./hooks";
import { MeetingList } from "./MeetingList";
import { NewMeetingDialog } from "./NewMeetingDialog";
import { ProjectStats } from "./ProjectStats";
import { OTHER_KEY } from "./tree/treeModel";

export type Scope =
  | { kind: "home" }
  | { kind: "project"; id: string }
  | { kind: "client"; id: string }
  | { kind: "group"; id: string }
  | { kind: "other" };

/** A node key of the tree as the home's scope. */
export function parseScope(scope: string | undefined): Scope {
  if (!scope) return { kind: "home" };
  if (scope === OTHER_KEY) return { kind: "other" };
  if (scope.startsWith("g:")) return { kind: "group", id: scope.slice(2) };
  if (scope.startsWith("c:")) return { kind: "client", id: scope.slice(2) };
  return { kind: "project", id: scope };
}

/** The list's filter for a scope (a client's: all of its projects). */
export function scopeFilter(scope: Scope, projects: readonly Project[]): MeetingFilter {
  switch (scope.kind) {
    case "home":
      return {};
    case "project":
      return { projectId: scope.id };
    case "group":
      return { groupId: scope.id };
    case "other":
      return { orphan: true };
    case "client":
      return { projectIds: projects.filter((p) => (p.client?.id ?? "") === scope.id).map((p) => p.id) };
  }
}

function NewMeetingButton({ onClick }: { onClick: () => void }) {
  const { t } = useTranslation();
  return (
    <button type="button" className="btn-primary" onClick={onClick} data-testid="nova-reuniao-botao">
      <Plus className="h-4 w-4" aria-hidden />
      {t("meetings.home.new")}
    </button>
  );
}

function PageTitle({ title, subtitle, action }: { title: ReactNode; subtitle?: ReactNode; action: ReactNode }) {
  return (
    <div className="flex items-start gap-3">
      <div className="min-w-0 flex-1">
        <h1 className="truncate text-2xl">{title}</h1>
        {subtitle ? <p className="truncate text-sm text-muted-foreground">{subtitle}</p> : null}
      </div>
      {action}
    </div>
  );
}

export function MeetingsHome({ scope: scopeKey }: { scope?: string }) {
  const { t } = useTranslation();
  // The header's audio dots show whether sound comes in while the meetings home is in view.
  useAudioMeter();
  const scope = useMemo(() => parseScope(scopeKey), [scopeKey]);
  const projects = useProjects();
  const types = useMeetingTypes();
  const typeIndex = useMemo(() => byId(types.data ?? []), [types.data]);
  const projectList = projects.data ?? [];
  const filter = useMemo(() => scopeFilter(scope, projectList), [scope, projectList]);
  const [creating, setCreating] = useState(false);
  const newButton = <NewMeetingButton onClick={() => setCreating(true)} />;
  const list = (
    <MeetingList filter={filter} scoped={scope.kind !== "home"} projects={projectList} types={typeIndex} />
  );

  if (scope.kind === "group") return <GroupScope groupId={scope.id} projects={projectList} onProjects={() => void projects.reload()} list={list} />;

  const project = scope.kind === "project" ? projectList.find((p) => p.id === scope.id) : undefined;
  const clientName =
    scope.kind === "client" ? (projectList.find((p) => (p.client?.id ?? "") === scope.id)?.client?.name ?? t("meetings.tree.noClient")) : "";
  const waitForProjects = scope.kind === "client" && projects.status === "loading";

  return (
    <div className="mx-auto flex h-full w-full max-w-3xl flex-col gap-4 px-6 py-5" data-testid="inicio-reunioes">
      {scope.kind === "home" && <PageTitle title={t("meetings.home.title")} action={newButton} />}
      {scope.kind === "project" && (
        <PageTitle title={project?.title ?? ""} subtitle={project?.client?.name} action={newButton} />
      )}
      {scope.kind === "client" && <PageTitle title={t("meetings.home.clientTitle", { name: clientName })} action={newButton} />}
      {scope.kind === "other" && (
        <PageTitle title={t("meetings.otherFolder")} subtitle={t("meetings.tree.otherHint")} action={newButton} />
      )}
      {scope.kind === "project" && <ProjectStats projectIds={[scope.id]} />}
      {scope.kind === "client" && !waitForProjects && <ProjectStats projectIds={filter.projectIds ?? []} />}
      {scope.kind === "home" && <HomeAgenda />}
      {scope.kind === "project" && <ProjectGroups projectId={scope.id} />}
      {scope.kind === "home" && <h2 className="text-base">{t("meetings.home.recent")}</h2>}
      {!waitForProjects && list}
      <NewMeetingDialog
        open={creating}
        onOpenChange={setCreating}
        projectId={scope.kind === "project" ? scope.id : null}
        group={null}
      />
    </div>
  );
}

function GroupScope({
  groupId,
  projects,
  onProjects,
  list,
}: {
  groupId: string;
  projects: readonly Project[];
  onProjects: () => void;
  list: ReactNode;
}) {
  const { t } = useTranslation();
  const { view, server, setServer } = useGroupScope(groupId);
  const [creating, setCreating] = useState(false);
  const [localProjects, setLocalProjects] = useState<Project[] | null>(null);
  const shownProjects = localProjects ?? projects;
  const project = view?.projectId ? shownProjects.find((p) => p.id === view.projectId) : undefined;
  return (
    <div className="mx-auto flex h-full w-full max-w-6xl flex-col gap-6 px-6 py-5 lg:flex-row" data-testid="pagina-grupo">
      <div className="flex min-h-0 min-w-0 flex-1 flex-col gap-4">
        <div className="flex items-start gap-3">
          <div className="min-w-0 flex-1">
            {view ? (
              <GroupHeader view={view} server={server} onServer={setServer} project={project} />
            ) : view === null ? (
              <p className="text-sm text-muted-foreground">{t("groups.errors.nao_encontrado")}</p>
            ) : null}
          </div>
          <NewMeetingButton onClick={() => setCreating(true)} />
        </div>
        {list}
      </div>
      {view && (
        <GroupSidePanel
          view={view}
          server={server}
          onServer={setServer}
          projects={shownProjects}
          onProjects={(next) => {
            setLocalProjects(next);
            onProjects();
          }}
        />
      )}
      <NewMeetingDialog
        open={creating}
        onOpenChange={setCreating}
        projectId={view?.projectId ?? null}
        group={view ? { id: view.id, name: server?.name ?? view.name, projectId: view.projectId, icon: view.icon, color: view.color } : null}
      />
    </div>
  );
}
