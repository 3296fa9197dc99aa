// What the meeting screens keep of the core's records, and the few steps they take on the
// server's answers (which arrive as the server sent them, typed by the members the screens read).
import { membersOf, type Grupo as MeetingGroup, type Meeting, type MeetingCounts, type Sent, type ServerGroup, type ServerGroupList, type ServerMeeting, type ServerMeetingList } from "../generated/commands";

/** A local meeting as lists show it. */
export type MeetingRow = Pick<Meeting, "id" | "title" | "startedAtMs" | "projectId" | "meetingTypeId" | "groupId">;

/** No meeting counted anywhere: what the tree shows before the counts arrive. */
export const noCounts: MeetingCounts = { byProject: {}, byGroup: {}, orphan: 0 };

/** The meetings of a server list that have no local copy (an entry that is no meeting has no mark). */
export function serverOnly(list: Sent<ServerMeetingList>): ServerMeeting[] {
  const { meetings } = membersOf(list);
  return Array.isArray(meetings) ? meetings.filter((m) => m?.localId === null) : [];
}

/** The group a server meeting belongs to (null when none is named). */
export function groupOf(meeting: ServerMeeting): string | null {
  return meeting.group?.id || null;
}

/** A group as the group screens keep it: the keys the server left out at their empty values. */
export type GroupEntry = ServerGroup & { name: string; icon: string | null; color: string | null; context: string | null; members: string[] };

export function groupEntry(g: ServerGroup): GroupEntry {
  return { ...g, name: g.name ?? "", icon: g.icon ?? null, color: g.color ?? null, context: g.context ?? null, members: g.members ?? [] };
}

/** The groups of a server list. */
export function serverGroups(list: Sent<ServerGroupList>): GroupEntry[] {
  const { groups } = membersOf(list);
  return Array.isArray(groups) ? groups.map(groupEntry) : [];
}

/** A stored group shown before the server answered: no members, no meetings. */
export function asServerGroup(g: MeetingGroup): GroupEntry {
  return { ...g, members: [], meetings: 0, mine: false, createdBy: "", createdAt: "" };
}
