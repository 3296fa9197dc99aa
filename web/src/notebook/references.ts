// Note references: a notebook note by its id, a meeting's notes by "privada:" or
// "compartilhada:" and the meeting id (which may itself hold colons).
import type { MeetingNoteKind } from "../shell/routes";

export type NoteReference = { kind: "nota"; noteId: string } | { kind: "reuniao"; meetingId: string; noteKind: MeetingNoteKind };

export function parseReference(id: string): NoteReference {
  const colon = id.indexOf(":");
  if (colon >= 0) {
    const before = id.slice(0, colon);
    if (before === "privada" || before === "compartilhada") return { kind: "reuniao", noteKind: before, meetingId: id.slice(colon + 1) };
  }
  return { kind: "nota", noteId: id };
}

export function meetingReference(noteKind: MeetingNoteKind, meetingId: string): string {
  return `${noteKind}:${meetingId}`;
}
