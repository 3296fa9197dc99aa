// What the meeting screens keep of the core's records, and the few steps they take on the
// server's answers (which arrive in their generated types, already read by the core).
import type { Grupo, Meeting, MeetingCounts, ServerGroup, ServerMeeting, ServerMeetingList } from "../generated/commands";

/** A local meeting as lists show it. */
export type MeetingRow = Pick<Meeting, "id" | "title" | "startedAtMs" | "projectId" | "meetingTypeId" | "groupId">;

/** No meeting counted anywhere: what the tree shows before the counts arrive. */
export const noCounts: MeetingCounts = { byProject: {}, byGroup: {}, orphan: 0 };

/** The meetings of a server list that have no local copy. */
export function serverOnly(list: ServerMeetingList): ServerMeeting[] {
  return list.meetings.filter((m) => m.localId === null);
}

/** The group a server meeting belongs to (null when none is named). */
export function groupOf(meeting: ServerMeeting): string | null {
  return meeting.group?.id || null;
}

/** A stored group shown before the server answered: no members, no meetings. */
export function asServerGroup(g: Grupo): ServerGroup {
  return { ...g, members: [], meetings: 0, mine: false, createdBy: "", createdAt: "" };
}
