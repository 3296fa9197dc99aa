// Calendar events and live rooms for interface tests, with every field filled in.
import type { CalendarEvent, LiveRoom } from "../generated/commands";

/** An event from `start` to `end` (ms; null: no end given); its subject is its id. */
export function calendarEvent(id: string, start: number, end: number | null, extra: Partial<CalendarEvent> = {}): CalendarEvent {
  return {
    id,
    subject: id,
    start: new Date(start).toISOString(),
    end: end === null ? "" : new Date(end).toISOString(),
    organizer: "",
    attendees: [],
    joinUrl: null,
    isOnline: false,
    meetingKey: null,
    ...extra,
  };
}

/** A room someone else opened, nobody in it; its title is its id. */
export function liveRoom(id: string, extra: Partial<LiveRoom> = {}): LiveRoom {
  return {
    liveMeetingId: id,
    title: id,
    calendarEventId: null,
    meetingKey: null,
    projectId: null,
    meetingTypeId: null,
    startedAt: "",
    present: [],
    startedBy: null,
    joined: false,
    ...extra,
  };
}
