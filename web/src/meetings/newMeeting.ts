// The rules of the new-meeting dialog: who is on the call when a group comes with the screen,
// the person search's suggestions, and what starting does.
import type { DirectoryPerson, Person, Project } from "../generated/commands";

type Side = Person["side"];

/** Someone added to this call who is not on the selected project's team. */
export interface Guest {
  key: string;
  name: string;
  email: string | null;
  side: Side;
  ticked: boolean;
}

/** The screen's group, with its members' addresses once the server told them. */
export interface ScreenGroup {
  id: string;
  name: string;
  projectId: string | null;
  members: string[];
}

export const SEARCH_MIN = 2;
export const SEARCH_DELAY_MS = 220;
export const MAX_SUGGESTIONS = 6;

const norm = (s: string | null | undefined) => (s ?? "").trim().toLowerCase();

export function guestKey(name: string, email: string | null): string {
  return email ? `e:${email.toLowerCase()}` : `n:${name.trim().toLowerCase()}`;
}

/** The project's active people, the list's first part. */
export function teamOf(project: Project | undefined): Person[] {
  return (project?.people ?? []).filter((p) => p.active);
}

/** A project group ticks the project's active people whose address is among its members. */
export function groupTicks(team: readonly Person[], members: readonly string[]): Set<string> {
  const wanted = new Set(members.map(norm));
  return new Set(team.filter((p) => p.email && wanted.has(norm(p.email))).map((p) => p.id));
}

/** A general group's members as guests of side internal, named after a project person with
 * that address, or by the address. */
export function groupGuests(members: readonly string[], projects: readonly Project[], existing: readonly Guest[]): Guest[] {
  const out: Guest[] = [];
  for (const member of members) {
    const email = member.trim();
    if (!email) continue;
    const key = guestKey(email, email);
    if (existing.some((g) => g.key === key) || out.some((g) => g.key === key)) continue;
    const person = projects.flatMap((p) => p.people).find((p) => norm(p.email) === norm(email));
    out.push({ key, name: person?.name || email, email, side: "internal", ticked: true });
  }
  return out;
}

/** Removing the group takes away the guests whose address is among its members. */
export function withoutGroupGuests(guests: readonly Guest[], members: readonly string[]): Guest[] {
  const gone = new Set(members.map(norm));
  return guests.filter((g) => !(g.email && gone.has(norm(g.email))));
}

export interface Suggestion {
  key: string;
  name: string;
  email: string | null;
  side: Side;
  hint: string | null;
}

/** The people found for the search text: the active people of every project whose name or
 * address holds it, then the directory's; none already listed, one per address (or name), at most six. */
export function suggestions(
  text: string,
  projects: readonly Project[],
  directory: readonly DirectoryPerson[],
  listed: ReadonlyArray<{ name: string; email: string | null }>,
): Suggestion[] {
  const q = norm(text);
  if (q.length < SEARCH_MIN) return [];
  const listedEmails = new Set(listed.map((p) => norm(p.email)).filter(Boolean));
  const listedNames = new Set(listed.map((p) => norm(p.name)).filter(Boolean));
  const seen = new Set<string>();
  const out: Suggestion[] = [];
  const offer = (s: Suggestion) => {
    if (out.length >= MAX_SUGGESTIONS) return;
    if ((s.email && listedEmails.has(norm(s.email))) || listedNames.has(norm(s.name))) return;
    const key = s.email ? `e:${norm(s.email)}` : `n:${norm(s.name)}`;
    if (seen.has(key)) return;
    seen.add(key);
    out.push({ ...s, key });
  };
  for (const project of projects)
    for (const p of project.people)
      if (p.active && (norm(p.name).includes(q) || norm(p.email).includes(q)))
        offer({ key: "", name: p.name, email: p.email, side: p.side, hint: p.jobTitle });
  for (const d of directory)
    if (norm(d.name).includes(q) || norm(d.email).includes(q))
      offer({ key: "", name: d.name || d.email, email: d.email, side: "internal", hint: d.jobTitle });
  return out;
}

const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

/** What Enter adds when no suggestion is highlighted: the typed text as a guest of side client,
 * with the text in lower case as address when it looks like one. */
export function typedGuest(text: string): Guest | null {
  const name = text.trim();
  if (!name) return null;
  const email = EMAIL.test(name) ? name.toLowerCase() : null;
  return { key: guestKey(name, email), name, email, side: "client", ticked: true };
}

export interface StartPlan {
  title: string;
  projectId: string | null;
  groupId: string | null;
  typeId: string | null;
  guests: Guest[];
  ticked: string[];
}

export interface StartCommands {
  createMeeting: (isNew: { title?: string; projectId: string | null; groupId: string | null }) => Promise<string>;
  setMeetingType: (meetingId: string, typeId: string) => Promise<unknown>;
  addMeetingGuest: (meetingId: string, guest: Guest) => Promise<string>;
  setMeetingAttendance: (meetingId: string, ids: string[]) => Promise<unknown>;
}

/**
 * Starting: create the meeting (its failure is the caller's to show), then its type, its
 * guests one by one and who is present; those failures are skipped. Answers the meeting's id.
 */
export async function startMeeting(plan: StartPlan, commands: StartCommands): Promise<string> {
  const title = plan.title.trim();
  const meetingId = await commands.createMeeting({
    ...(title ? { title } : {}),
    projectId: plan.projectId,
    groupId: plan.groupId,
  });
  if (plan.typeId) await commands.setMeetingType(meetingId, plan.typeId).catch(() => undefined);
  const guestIds: string[] = [];
  for (const guest of plan.guests) {
    try {
      const id = await commands.addMeetingGuest(meetingId, guest);
      if (guest.ticked) guestIds.push(id);
    } catch {
      // that guest is skipped
    }
  }
  await commands.setMeetingAttendance(meetingId, [...plan.ticked, ...guestIds]).catch(() => undefined);
  return meetingId;
}
