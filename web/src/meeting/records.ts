// What the meeting page reads from the core's answers, read leniently: a field of the wrong
// kind reads as its empty value, a list element that is not an object is left out.

type Obj = Record<string, unknown>;

export const isObj = (v: unknown): v is Obj => typeof v === "object" && v !== null && !Array.isArray(v);
const text = (v: unknown): string => (typeof v === "string" ? v : "");
const optText = (v: unknown): string | null => (typeof v === "string" && v !== "" ? v : null);
const num = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);

function rows<T>(values: unknown, read: (v: unknown) => T | null): T[] {
  if (!Array.isArray(values)) return [];
  const out: T[] = [];
  for (const v of values) {
    const row = read(v);
    if (row !== null) out.push(row);
  }
  return out;
}

export interface MeetingAttendee {
  name: string;
  email: string | null;
}

/** A local meeting as its page shows it. */
export interface MeetingRecord {
  id: string;
  title: string;
  startedAtMs: number;
  projectId: string | null;
  meetingTypeId: string | null;
  groupId: string | null;
  attendees: MeetingAttendee[];
}

export function readMeeting(v: unknown): MeetingRecord | null {
  if (!isObj(v) || typeof v.id !== "string") return null;
  return {
    id: v.id,
    title: text(v.title),
    startedAtMs: num(v.startedAtMs),
    projectId: optText(v.projectId),
    meetingTypeId: optText(v.meetingTypeId),
    groupId: optText(v.groupId),
    attendees: rows(v.attendees, (a) =>
      typeof a === "string" ? { name: a, email: null } : isObj(a) ? { name: text(a.name), email: optText(a.email) } : null,
    ),
  };
}

export type Side = "internal" | "client";

/** One person of the meeting's attendance. */
export interface Attendance {
  id: string;
  side: Side;
  name: string;
  email: string | null;
  image: string | null;
  jobTitle: string | null;
  role: string | null;
  present: boolean;
  guest: boolean;
}

export function readAttendance(v: unknown): Attendance | null {
  if (!isObj(v) || typeof v.id !== "string") return null;
  return {
    id: v.id,
    side: v.side === "client" ? "client" : "internal",
    name: text(v.name),
    email: optText(v.email),
    image: optText(v.image),
    jobTitle: optText(v.jobTitle),
    role: optText(v.role),
    present: v.present === true,
    guest: v.guest === true,
  };
}

export const readAttendances = (v: unknown): Attendance[] => rows(v, readAttendance);

/** The meeting's voices: labels in order of appearance, who each belongs to, what a file named it. */
export interface Voices {
  labels: string[];
  matches: Array<{ label: string; personId: string | null; name: string }>;
  hints: Array<{ label: string; hint: string }>;
}

export const noVoices: Voices = { labels: [], matches: [], hints: [] };

export function readVoices(v: unknown): Voices {
  if (!isObj(v)) return noVoices;
  return {
    labels: Array.isArray(v.labels) ? v.labels.filter((l): l is string => typeof l === "string") : [],
    matches: rows(v.matches, (m) =>
      isObj(m) && typeof m.label === "string" ? { label: m.label, personId: optText(m.personId), name: text(m.name) } : null,
    ),
    hints: rows(v.hints, (h) => (isObj(h) && typeof h.label === "string" ? { label: h.label, hint: text(h.hint) } : null)),
  };
}

/** Label → the name of the person matched to it. */
export function voiceNames(voices: Voices): Map<string, string> {
  return new Map(voices.matches.filter((m) => m.name !== "").map((m) => [m.label, m.name]));
}

export interface RoomPerson {
  email: string;
  name: string | null;
}

/** A live room running on the server. */
export interface LiveRoom {
  liveMeetingId: string;
  title: string;
  present: RoomPerson[];
  startedBy: RoomPerson | null;
}

const readRoomPerson = (v: unknown): RoomPerson | null =>
  isObj(v) && typeof v.email === "string" ? { email: v.email, name: optText(v.name) } : null;

export function readLiveRooms(v: unknown): LiveRoom[] {
  return rows(v, (r) =>
    isObj(r) && typeof r.liveMeetingId === "string"
      ? { liveMeetingId: r.liveMeetingId, title: text(r.title), present: rows(r.present, readRoomPerson), startedBy: readRoomPerson(r.startedBy) }
      : null,
  );
}

export interface ProjectOption {
  id: string;
  title: string;
  clientName: string | null;
  done: boolean;
}

export function readProjects(v: unknown): ProjectOption[] {
  return rows(v, (p) =>
    isObj(p) && typeof p.id === "string"
      ? { id: p.id, title: text(p.title), clientName: isObj(p.client) ? optText(p.client.name) : null, done: p.done === true }
      : null,
  );
}

export interface GroupOption {
  id: string;
  name: string;
}

export function readGroups(v: unknown): GroupOption[] {
  return rows(v, (g) => (isObj(g) && typeof g.id === "string" ? { id: g.id, name: text(g.name) } : null));
}

export interface DirectoryHit {
  name: string;
  email: string;
  jobTitle: string | null;
}

export function readDirectory(v: unknown): DirectoryHit[] {
  return rows(v, (p) =>
    isObj(p) && typeof p.email === "string" ? { name: text(p.name), email: p.email, jobTitle: optText(p.jobTitle) } : null,
  );
}

/** Someone the guest picker can offer. */
export interface Candidate {
  name: string;
  email: string | null;
  side: Side;
  hint: string | null;
}

/** The people of every mirrored project, as guest candidates. */
export function readWorkspacePeople(v: unknown): Candidate[] {
  const out: Candidate[] = [];
  if (!Array.isArray(v)) return out;
  for (const p of v) {
    if (!isObj(p) || !Array.isArray(p.people)) continue;
    for (const person of p.people) {
      if (!isObj(person) || typeof person.name !== "string") continue;
      out.push({ name: person.name, email: optText(person.email), side: person.side === "client" ? "client" : "internal", hint: optText(person.jobTitle) });
    }
  }
  return out;
}
