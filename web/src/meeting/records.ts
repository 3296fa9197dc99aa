// What the meeting page keeps of the core's records, in their generated types: the meeting as
// its page shows it, its voices, and the guest picker's candidates.
import type { Meeting, MeetingVoices, Person, Project } from "../generated/commands";

/** A local meeting as its page shows it. */
export type MeetingRecord = Pick<Meeting, "id" | "title" | "startedAtMs" | "projectId" | "meetingTypeId" | "groupId" | "attendees">;

export type Side = Person["side"];

export const noVoices: MeetingVoices = { labels: [], matches: [], hints: [] };

/** Label → the name of the person matched to it. */
export function voiceNames(voices: MeetingVoices): Map<string, string> {
  return new Map(voices.matches.filter((m) => m.name !== "").map((m) => [m.label, m.name]));
}

/** Someone the guest picker can offer. */
export interface Candidate {
  name: string;
  email: string | null;
  side: Side;
  hint: string | null;
}

/** The people of every mirrored project, as guest candidates. */
export function workspaceCandidates(projects: readonly Project[]): Candidate[] {
  return projects.flatMap((p) => p.people.map((person) => ({ name: person.name, email: person.email, side: person.side, hint: person.jobTitle })));
}
