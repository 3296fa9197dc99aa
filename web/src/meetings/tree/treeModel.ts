// The meetings tree as rows: clients with their projects, each project's groups and meetings,
// the general groups, and the folder of meetings with no project and no group. The tree's
// state is kept by node key: a project by its id, a group "g:" + id, a client "c:" + id,
// the folder without project and group "#outras" (and the general area "#geral").
import type { Grupo as MeetingGroup, MeetingCounts, Project, ServerMeeting } from "../../generated/commands";
import { groupOf, type MeetingRow } from "../records";

export const OTHER_KEY = "#outras";
export const GENERAL_KEY = "#geral";
export const MEETING_DRAG_TYPE = "application/x-zel-meeting";
export const LOCAL_LIMIT = 25;
export const SERVER_FIRST = 5;
export const SERVER_STEP = 10;

/** Puts a meeting's id on a drag, so folders of the tree can take it. */
export function dragMeeting(e: { dataTransfer: DataTransfer }, meetingId: string): void {
  e.dataTransfer.setData(MEETING_DRAG_TYPE, meetingId);
  e.dataTransfer.effectAllowed = "move";
}

export const groupNode = (id: string) => `g:${id}`;
export const clientNode = (id: string) => `c:${id}`;

export interface TreeState {
  open: ReadonlySet<string>;
  /** Local meetings read per node key. */
  local: Readonly<Record<string, MeetingRow[]>>;
  /** Server-only meetings read per node key (a project, a general group, the other folder). */
  server: Readonly<Record<string, ServerMeeting[]>>;
  /** How many server rows each list shows, by list key. */
  shown: Readonly<Record<string, number>>;
  /** Groups read per project id. */
  projectGroups: Readonly<Record<string, MeetingGroup[]>>;
  generalGroups: readonly MeetingGroup[];
}

export const emptyTree: TreeState = { open: new Set([GENERAL_KEY]), local: {}, server: {}, shown: {}, projectGroups: {}, generalGroups: [] };

export type TreeRow =
  | { kind: "client"; key: string; level: number; name: string; count: number; open: boolean; clientId: string }
  | { kind: "project"; key: string; level: number; name: string; count: number; open: boolean; projectId: string }
  | {
      kind: "group";
      key: string;
      level: number;
      group: MeetingGroup;
      projectId: string | null;
      detail: string | null;
      count: number;
      open: boolean;
    }
  | { kind: "meeting"; key: string; level: number; meeting: MeetingRow; node: string }
  | { kind: "server"; key: string; level: number; meeting: ServerMeeting; node: string; list: string }
  | { kind: "more"; key: string; level: number; count: number; list: string }
  | { kind: "general"; key: string; level: number; open: boolean }
  | { kind: "other"; key: string; level: number; count: number; open: boolean };

/** Rows of a server list past those shown: the rows to draw and the "more" row, if any. */
function serverRows(
  rows: readonly ServerMeeting[],
  state: TreeState,
  list: string,
  node: string,
  level: number,
): TreeRow[] {
  const shown = state.shown[list] ?? SERVER_FIRST;
  const out: TreeRow[] = rows
    .slice(0, shown)
    .map((m) => ({ kind: "server", key: `s:${list}:${m.id}`, level, meeting: m, node, list }));
  const left = rows.length - shown;
  if (left > 0) out.push({ kind: "more", key: `more:${list}`, level, count: Math.min(SERVER_STEP, left), list });
  return out;
}

function meetingRows(state: TreeState, node: string, level: number): TreeRow[] {
  return (state.local[node] ?? []).map((m) => ({ kind: "meeting", key: `m:${node}:${m.id}`, level, meeting: m, node }));
}

function byName<T>(items: readonly T[], name: (t: T) => string): T[] {
  return [...items].sort((a, b) => name(a).localeCompare(name(b), undefined, { sensitivity: "base" }));
}

function projectRows(project: Project, level: number, state: TreeState, counts: MeetingCounts, out: TreeRow[]): void {
  const open = state.open.has(project.id);
  out.push({
    kind: "project",
    key: project.id,
    level,
    name: project.title,
    count: counts.byProject[project.id] ?? 0,
    open,
    projectId: project.id,
  });
  if (!open) return;
  const groups = state.projectGroups[project.id] ?? [];
  const server = state.server[project.id] ?? [];
  const listed = new Set(groups.map((g) => g.id));
  for (const group of groups) {
    const key = groupNode(group.id);
    const groupOpen = state.open.has(key);
    out.push({
      kind: "group",
      key,
      level: level + 1,
      group,
      projectId: project.id,
      detail: project.title,
      count: counts.byGroup[group.id] ?? 0,
      open: groupOpen,
    });
    if (!groupOpen) continue;
    out.push(...meetingRows(state, key, level + 2));
    out.push(...serverRows(server.filter((m) => groupOf(m) === group.id), state, key, project.id, level + 2));
  }
  out.push(...meetingRows(state, project.id, level + 1));
  out.push(...serverRows(server.filter((m) => {
    const groupId = groupOf(m);
    return !groupId || !listed.has(groupId);
  }), state, project.id, project.id, level + 1));
}

/** The rows of the whole tree, in the order drawn. */
export function buildRows(
  state: TreeState,
  projects: readonly Project[],
  counts: MeetingCounts,
  noClientName: string,
): TreeRow[] {
  const out: TreeRow[] = [];
  const clients = new Map<string, { name: string; projects: Project[] }>();
  const loose: Project[] = [];
  for (const p of projects) {
    if (p.client) {
      const c = clients.get(p.client.id) ?? { name: p.client.name, projects: [] };
      c.projects.push(p);
      clients.set(p.client.id, c);
    } else {
      loose.push(p);
    }
  }
  for (const [id, client] of byName([...clients], ([, c]) => c.name)) {
    const key = clientNode(id);
    const open = state.open.has(key);
    const count = client.projects.reduce((n, p) => n + (counts.byProject[p.id] ?? 0), 0);
    out.push({ kind: "client", key, level: 1, name: client.name, count, open, clientId: id });
    if (open) for (const p of byName(client.projects, (p) => p.title)) projectRows(p, 2, state, counts, out);
  }
  if (loose.length > 0) {
    const key = clientNode("");
    const open = state.open.has(key);
    const count = loose.reduce((n, p) => n + (counts.byProject[p.id] ?? 0), 0);
    out.push({ kind: "client", key, level: 1, name: noClientName, count, open, clientId: "" });
    if (open) for (const p of byName(loose, (p) => p.title)) projectRows(p, 2, state, counts, out);
  }

  const generalOpen = state.open.has(GENERAL_KEY);
  out.push({ kind: "general", key: GENERAL_KEY, level: 1, open: generalOpen });
  if (generalOpen)
    for (const group of state.generalGroups) {
      const key = groupNode(group.id);
      const groupOpen = state.open.has(key);
      out.push({ kind: "group", key, level: 2, group, projectId: null, detail: null, count: counts.byGroup[group.id] ?? 0, open: groupOpen });
      if (!groupOpen) continue;
      out.push(...meetingRows(state, key, 3));
      out.push(...serverRows(state.server[key] ?? [], state, key, key, 3));
    }

  const otherOpen = state.open.has(OTHER_KEY);
  const otherServer = state.server[OTHER_KEY] ?? [];
  out.push({ kind: "other", key: OTHER_KEY, level: 1, count: counts.orphan + otherServer.length, open: otherOpen });
  if (otherOpen) {
    out.push(...meetingRows(state, OTHER_KEY, 2));
    out.push(...serverRows(otherServer, state, OTHER_KEY, OTHER_KEY, 2));
  }
  return out;
}

/** The moves of a dropped meeting: the project to set first, then the group (undefined: leave it). */
export interface DropPlan {
  projectId: string | null;
  groupId?: string | null;
}

/** What dropping a meeting on a row does; null for rows that take no drop. */
export function dropPlan(row: TreeRow, projectHasGroups: boolean): DropPlan | null {
  switch (row.kind) {
    case "group":
      return { projectId: row.projectId, groupId: row.group.id };
    case "project":
      return projectHasGroups ? { projectId: row.projectId, groupId: null } : { projectId: row.projectId };
    case "other":
      return { projectId: null, groupId: null };
    default:
      return null;
  }
}

/** The key of the row that holds a row (for moving left in the tree); null at the top. */
export function parentIndex(rows: readonly TreeRow[], index: number): number | null {
  const level = rows[index]?.level ?? 1;
  for (let i = index - 1; i >= 0; i--) if (rows[i].level < level) return i;
  return null;
}
