// What the meeting screens keep of the core's records, and the server's own answers that the
// core hands on as they came (server meeting lists, server group lists, member changes). The
// core's records arrive in their generated types; only the server's answers are read here,
// leniently: a field of the wrong kind reads as its empty value, an element that is not an
// object is left out.
import type { Grupo, Meeting, MeetingCounts } from "../generated/commands";

/** A local meeting as lists show it. */
export type MeetingRow = Pick<Meeting, "id" | "title" | "startedAtMs" | "projectId" | "meetingTypeId" | "groupId">;

/** No meeting counted anywhere: what the tree shows before the counts arrive. */
export const noCounts: MeetingCounts = { byProject: {}, byGroup: {}, orphan: 0 };

type Obj = Record<string, unknown>;

function isObj(v: unknown): v is Obj {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}
function text(v: unknown): string {
  return typeof v === "string" ? v : "";
}
function optText(v: unknown): string | null {
  return typeof v === "string" && v !== "" ? v : null;
}
function int(v: unknown): number {
  return typeof v === "number" && Number.isFinite(v) ? v : 0;
}
function list(v: unknown): unknown[] {
  return Array.isArray(v) ? v : [];
}

function rows<T>(values: unknown, read: (v: unknown) => T | null): T[] {
  const out: T[] = [];
  for (const v of list(values)) {
    const row = read(v);
    if (row) out.push(row);
  }
  return out;
}

/** A meeting the server holds and this machine does not. */
export interface ServerMeetingRow {
  id: string;
  title: string;
  startedAtMs: number;
  groupId: string | null;
}

/** The elements of a server meeting list (`meetings`) that have no local copy. */
export function readServerMeetings(v: unknown): ServerMeetingRow[] {
  if (!isObj(v)) return [];
  const out: ServerMeetingRow[] = [];
  for (const m of list(v.meetings)) {
    if (!isObj(m) || typeof m.id !== "string" || m.localId !== null) continue;
    const group = m.group;
    out.push({
      id: m.id,
      title: text(m.title),
      startedAtMs: int(m.startedAtMs),
      groupId: isObj(group) ? optText(group.id) : null,
    });
  }
  return out;
}

/** A group as the server tells it: the stored fields with its members and meeting count. */
export interface ServerGroup extends Grupo {
  members: string[];
  meetings: number;
  mine: boolean;
  createdBy: string;
  createdAt: string;
}

function readServerGroup(v: unknown): ServerGroup | null {
  if (!isObj(v) || typeof v.id !== "string") return null;
  return {
    id: v.id,
    name: text(v.name),
    icon: optText(v.icon),
    color: optText(v.color),
    context: optText(v.context),
    members: list(v.members).filter((m): m is string => typeof m === "string"),
    meetings: int(v.meetings),
    mine: v.mine === true,
    createdBy: text(v.createdBy),
    createdAt: text(v.createdAt),
  };
}

/** The `groups` of a server group list. */
export function readServerGroups(v: unknown): ServerGroup[] {
  return isObj(v) ? rows(v.groups, readServerGroup) : [];
}

/** A stored group shown before the server answered: no members, no meetings. */
export function asServerGroup(g: Grupo): ServerGroup {
  return { ...g, members: [], meetings: 0, mine: false, createdBy: "", createdAt: "" };
}

/** The `group` of a create or update answer. */
export function readGroupAnswer(v: unknown): ServerGroup | null {
  return isObj(v) ? readServerGroup(v.group) : null;
}

/** The `members` of a member change's answer. */
export function readMembersAnswer(v: unknown): string[] | null {
  if (!isObj(v) || !Array.isArray(v.members)) return null;
  return v.members.filter((m): m is string => typeof m === "string");
}
