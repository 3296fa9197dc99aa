// The records the meeting screens read from the core's answers, read leniently: a field of the
// wrong kind reads as its empty value, an element that is not an object is left out.
import type { MeetingCursor } from "../generated/commands";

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

/** A local meeting as lists show it. */
export interface MeetingRow {
  id: string;
  title: string;
  startedAtMs: number;
  projectId: string | null;
  meetingTypeId: string | null;
  groupId: string | null;
}

export function readMeeting(v: unknown): MeetingRow | null {
  if (!isObj(v) || typeof v.id !== "string") return null;
  return {
    id: v.id,
    title: text(v.title),
    startedAtMs: int(v.startedAtMs),
    projectId: optText(v.projectId),
    meetingTypeId: optText(v.meetingTypeId),
    groupId: optText(v.groupId),
  };
}

function rows<T>(values: unknown, read: (v: unknown) => T | null): T[] {
  const out: T[] = [];
  for (const v of list(values)) {
    const row = read(v);
    if (row) out.push(row);
  }
  return out;
}

/** One page of `list_meetings`. */
export interface MeetingPageRows {
  items: MeetingRow[];
  nextCursor: MeetingCursor | null;
}

export function readMeetingPage(v: unknown): MeetingPageRows {
  if (!isObj(v)) return { items: [], nextCursor: null };
  const c = v.nextCursor;
  const nextCursor =
    isObj(c) && typeof c.id === "string" && typeof c.startedAtMs === "number"
      ? { startedAtMs: c.startedAtMs, id: c.id }
      : null;
  return { items: rows(v.items, readMeeting), nextCursor };
}

export type Side = "internal" | "client";

/** A person of a project (or a guest of a meeting). */
export interface Person {
  id: string;
  side: Side;
  name: string;
  email: string | null;
  image: string | null;
  jobTitle: string | null;
  active: boolean;
}

export function readPerson(v: unknown): Person | null {
  if (!isObj(v) || typeof v.id !== "string") return null;
  return {
    id: v.id,
    side: v.side === "client" ? "client" : "internal",
    name: text(v.name),
    email: optText(v.email),
    image: optText(v.image),
    jobTitle: optText(v.jobTitle),
    active: v.active !== false,
  };
}

export interface ClientRow {
  id: string;
  name: string;
  logo: string | null;
}

export interface ProjectRow {
  id: string;
  clientId: string | null;
  title: string;
  done: boolean;
  people: Person[];
  client: ClientRow | null;
}

export function readProject(v: unknown): ProjectRow | null {
  if (!isObj(v) || typeof v.id !== "string") return null;
  const c = v.client;
  return {
    id: v.id,
    clientId: optText(v.clientId),
    title: text(v.title),
    done: v.done === true,
    people: rows(v.people, readPerson),
    client: isObj(c) && typeof c.id === "string" ? { id: c.id, name: text(c.name), logo: optText(c.logo) } : null,
  };
}

export function readProjects(v: unknown): ProjectRow[] {
  return rows(v, readProject);
}

/** Someone in a live room. */
export interface RoomPerson {
  email: string;
  name: string | null;
}

function readRoomPerson(v: unknown): RoomPerson | null {
  if (!isObj(v)) return null;
  return { email: text(v.email), name: optText(v.name) };
}

/** A live room running on the server now. */
export interface LiveRoom {
  liveMeetingId: string;
  title: string;
  calendarEventId: string | null;
  meetingKey: string | null;
  projectId: string | null;
  meetingTypeId: string | null;
  startedAt: string;
  present: RoomPerson[];
  startedBy: RoomPerson | null;
  joined: boolean;
}

export function readLiveRoom(v: unknown): LiveRoom | null {
  if (!isObj(v) || typeof v.liveMeetingId !== "string") return null;
  return {
    liveMeetingId: v.liveMeetingId,
    title: text(v.title),
    calendarEventId: optText(v.calendarEventId),
    meetingKey: optText(v.meetingKey),
    projectId: optText(v.projectId),
    meetingTypeId: optText(v.meetingTypeId),
    startedAt: text(v.startedAt),
    present: rows(v.present, readRoomPerson),
    startedBy: readRoomPerson(v.startedBy),
    joined: v.joined === true,
  };
}

export function readLiveRooms(v: unknown): LiveRoom[] {
  return rows(v, readLiveRoom);
}

export type HitField = "title" | "notes" | "shared" | "transcript";

/** A meeting found by `search_meetings`. */
export interface MeetingHitRow {
  id: string;
  title: string;
  startedAtMs: number;
  projectId: string | null;
  field: HitField;
  snippet: string;
}

const FIELDS: readonly HitField[] = ["title", "notes", "shared", "transcript"];

export function readHit(v: unknown): MeetingHitRow | null {
  if (!isObj(v) || typeof v.id !== "string") return null;
  const field = FIELDS.find((f) => f === v.field) ?? "title";
  return {
    id: v.id,
    title: text(v.title),
    startedAtMs: int(v.startedAtMs),
    projectId: optText(v.projectId),
    field,
    snippet: text(v.snippet),
  };
}

export function readHits(v: unknown): MeetingHitRow[] {
  return rows(v, readHit);
}

/** Meeting counts by project, by group, and of meetings with neither. */
export interface Counts {
  byProject: Record<string, number>;
  byGroup: Record<string, number>;
  orphan: number;
}

function countMap(v: unknown): Record<string, number> {
  const out: Record<string, number> = {};
  if (isObj(v)) for (const [k, n] of Object.entries(v)) if (typeof n === "number") out[k] = n;
  return out;
}

export function readCounts(v: unknown): Counts {
  if (!isObj(v)) return { byProject: {}, byGroup: {}, orphan: 0 };
  return { byProject: countMap(v.byProject), byGroup: countMap(v.byGroup), orphan: int(v.orphan) };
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

/** A group as the stored mirror lists it. */
export interface StoredGroup {
  id: string;
  name: string;
  icon: string | null;
  color: string | null;
  context: string | null;
}

export function readStoredGroup(v: unknown): StoredGroup | null {
  if (!isObj(v) || typeof v.id !== "string") return null;
  return { id: v.id, name: text(v.name), icon: optText(v.icon), color: optText(v.color), context: optText(v.context) };
}

export function readStoredGroups(v: unknown): StoredGroup[] {
  return rows(v, readStoredGroup);
}

/** A group as the server tells it: the stored fields with its members and meeting count. */
export interface ServerGroup extends StoredGroup {
  members: string[];
  meetings: number;
  mine: boolean;
  createdBy: string;
  createdAt: string;
}

export function readServerGroup(v: unknown): ServerGroup | null {
  const base = readStoredGroup(v);
  if (!base || !isObj(v)) return null;
  return {
    ...base,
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
export function asServerGroup(g: StoredGroup): ServerGroup {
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

/** A person found in the organisation's directory. */
export interface DirectoryPerson {
  id: string;
  name: string;
  email: string;
  jobTitle: string | null;
}

export function readDirectory(v: unknown): DirectoryPerson[] {
  return rows(v, (p) =>
    isObj(p) && typeof p.email === "string"
      ? { id: text(p.id), name: text(p.name), email: p.email, jobTitle: optText(p.jobTitle) }
      : null,
  );
}

/** The group view of `get_group`. */
export interface GroupView extends StoredGroup {
  projectId: string | null;
}

export function readGroupView(v: unknown): GroupView | null {
  const base = readStoredGroup(v);
  if (!base || !isObj(v)) return null;
  return { ...base, projectId: optText(v.projectId) };
}
