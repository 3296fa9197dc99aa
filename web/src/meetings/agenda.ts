// The rules of the agenda on the meetings home: the fourteen days from today, which live room
// belongs to which calendar event, whether the agenda opens by itself, and what opening an
// event does.
import { createMeeting, findMeetingByEvent, joinLiveMeeting, type CalendarEvent, type LiveRoom } from "../generated/commands";

export const AGENDA_DAYS = 14;
export const LIVE_POLL_MS = 20_000;
export const CLOCK_TICK_MS = 60_000;
const MINUTE = 60_000;
const HOUR = 60 * MINUTE;

/** A moment written as ISO 8601 (any number of fractional digits), in milliseconds; NaN when unreadable. */
export function parseInstant(text: string): number {
  const m = /^(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}(?::\d{2})?)(?:\.(\d+))?(Z|[+-]\d{2}:?\d{2})?$/.exec(text.trim());
  if (!m) return Date.parse(text);
  const fraction = m[2] ? `.${m[2].slice(0, 3).padEnd(3, "0")}` : "";
  return Date.parse(`${m[1]}${fraction}${m[3] ?? "Z"}`);
}

/** Local midnight of the day of `at`. */
export function startOfDay(at: Date): Date {
  return new Date(at.getFullYear(), at.getMonth(), at.getDate());
}

/** The local date as year-month-day. */
export function dayKey(at: Date): string {
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${at.getFullYear()}-${pad(at.getMonth() + 1)}-${pad(at.getDate())}`;
}

/** The period the agenda asks for: local midnight today and fourteen calendar days later. */
export function agendaRange(now: Date): { start: string; end: string } {
  const from = startOfDay(now);
  const to = new Date(from.getFullYear(), from.getMonth(), from.getDate() + AGENDA_DAYS);
  return { start: from.toISOString(), end: to.toISOString() };
}

export interface DayBucket {
  key: string;
  date: Date;
  isToday: boolean;
  events: CalendarEvent[];
}

/** One bucket per local day from today on, plus one for every other date an event falls on; by date. */
export function buildDays(events: readonly CalendarEvent[], now: Date): DayBucket[] {
  const today = startOfDay(now);
  const todayKey = dayKey(today);
  const byKey = new Map<string, DayBucket>();
  for (let i = 0; i < AGENDA_DAYS; i++) {
    const date = new Date(today.getFullYear(), today.getMonth(), today.getDate() + i);
    const key = dayKey(date);
    byKey.set(key, { key, date, isToday: key === todayKey, events: [] });
  }
  for (const event of events) {
    const start = parseInstant(event.start);
    if (Number.isNaN(start)) continue;
    const date = startOfDay(new Date(start));
    const key = dayKey(date);
    let bucket = byKey.get(key);
    if (!bucket) {
      bucket = { key, date, isToday: key === todayKey, events: [] };
      byKey.set(key, bucket);
    }
    bucket.events.push(event);
  }
  return [...byKey.values()].sort((a, b) => a.date.getTime() - b.date.getTime());
}

export function eventStart(event: CalendarEvent): number {
  return parseInstant(event.start);
}

/** The end; one that is missing or not after the start counts as start plus an hour. */
export function eventEnd(event: CalendarEvent): number {
  const start = eventStart(event);
  const end = parseInstant(event.end);
  return Number.isNaN(end) || !(end > start) ? start + HOUR : end;
}

export function inProgress(event: CalendarEvent, now: number): boolean {
  return eventStart(event) <= now && now < eventEnd(event);
}

/** The live room of a calendar event: the same event id, failing that the same meeting key. */
export function roomFor(event: CalendarEvent, rooms: readonly LiveRoom[]): LiveRoom | null {
  const byEvent = rooms.find((r) => r.calendarEventId !== null && r.calendarEventId === event.id);
  if (byEvent) return byEvent;
  const key = event.meetingKey ?? null;
  if (!key) return null;
  return rooms.find((r) => r.meetingKey !== null && r.meetingKey === key) ?? null;
}

/** Running rooms and today's events in progress: sorted ids, comma-joined. */
export function situationKey(rooms: readonly LiveRoom[], today: readonly CalendarEvent[], now: number): string {
  const ids = [...rooms.map((r) => r.liveMeetingId), ...today.filter((e) => inProgress(e, now)).map((e) => e.id)];
  return ids.sort().join(",");
}

export interface Toggle {
  open: boolean;
  key: string;
}

/** The user's last toggle holds while the situation is the one it was made in; otherwise the
 * agenda is open exactly when something is live or under way. */
export function agendaOpen(key: string, toggle: Toggle | null): boolean {
  if (toggle && toggle.key === key) return toggle.open;
  return key !== "";
}

/** 45min, 2h, 1h30. */
export function formatDuration(ms: number): string {
  const minutes = Math.max(0, Math.round(ms / MINUTE));
  if (minutes < 60) return `${minutes}min`;
  const hours = Math.floor(minutes / 60);
  const rest = minutes % 60;
  return rest === 0 ? `${hours}h` : `${hours}h${String(rest).padStart(2, "0")}`;
}

/** Where the "now" marker stands on today: before the first event that starts after now. */
export function nowMarkerIndex(events: readonly CalendarEvent[], now: number): number {
  const i = events.findIndex((e) => eventStart(e) > now);
  return i === -1 ? events.length : i;
}

/** Today's rooms that belong to none of today's events. */
export function loneRooms(rooms: readonly LiveRoom[], today: readonly CalendarEvent[]): LiveRoom[] {
  return rooms.filter((room) => !today.some((e) => roomFor(e, [room]) !== null));
}

export type ClosedLine =
  | { kind: "now"; title: string }
  | { kind: "next"; title: string; at: number; today: boolean }
  | null;

/** The one line of the closed agenda. */
export function closedLine(days: readonly DayBucket[], rooms: readonly LiveRoom[], now: number): ClosedLine {
  if (rooms.length > 0) return { kind: "now", title: rooms[0].title };
  const today = days.find((d) => d.isToday)?.events ?? [];
  const running = today.find((e) => inProgress(e, now));
  if (running) return { kind: "now", title: running.subject };
  let next: CalendarEvent | null = null;
  for (const d of days)
    for (const e of d.events) if (eventStart(e) > now && (!next || eventStart(e) < eventStart(next))) next = e;
  if (!next) return null;
  const at = eventStart(next);
  return { kind: "next", title: next.subject, at, today: dayKey(new Date(at)) === dayKey(new Date(now)) };
}

/** Recording starts by itself from five minutes before the start until the end. */
export function autostartFor(event: CalendarEvent, now: number): boolean {
  return now >= eventStart(event) - 5 * MINUTE && now < eventEnd(event);
}

/** The words under a room: who opened it, else "Live"; and how many are in it when more than one. */
export function starterName(room: LiveRoom): string | null {
  const name = room.startedBy?.name?.trim();
  if (name) return name;
  const email = room.startedBy?.email?.trim();
  return email || null;
}

export interface AgendaCommands {
  joinLiveMeeting: (room: LiveRoom) => Promise<string>;
  findMeetingByEvent: (eventId: string) => Promise<string | null>;
  createMeeting: (event: CalendarEvent) => Promise<string>;
}

/** The attendees a meeting created from an event starts with: the event's, or the organizer alone. */
export function attendeesFor(event: CalendarEvent): Array<{ name: string; email: string | null }> {
  if (event.attendees.length > 0) return event.attendees.map((a) => ({ name: a.name, email: a.email }));
  return event.organizer ? [{ name: event.organizer, email: null }] : [];
}

/**
 * Opening an event: join its room; else open the meeting of the event, created on first use.
 * Answers the meeting to go to and whether it records at once; null when a call failed.
 */
export async function openEvent(
  event: CalendarEvent,
  rooms: readonly LiveRoom[],
  now: number,
  commands: AgendaCommands,
): Promise<{ meetingId: string; autostart: boolean } | null> {
  try {
    const room = roomFor(event, rooms);
    if (room) return { meetingId: await commands.joinLiveMeeting(room), autostart: true };
    const autostart = autostartFor(event, now);
    const found = await commands.findMeetingByEvent(event.id);
    if (found) return { meetingId: found, autostart };
    return { meetingId: await commands.createMeeting(event), autostart };
  } catch {
    return null;
  }
}

/** The agenda's commands as the core answers them (the invitation window acts through them too). */
export const agendaCommands: AgendaCommands = {
  joinLiveMeeting: async (room) => {
    const meeting = await joinLiveMeeting({
      liveMeetingId: room.liveMeetingId,
      title: room.title,
      projectId: room.projectId,
      meetingTypeId: room.meetingTypeId,
      calendarEventId: room.calendarEventId,
      meetingKey: room.meetingKey,
    });
    return meeting.id;
  },
  findMeetingByEvent: async (eventId) => (await findMeetingByEvent({ eventId }))?.id ?? null,
  createMeeting: async (event) => {
    const meeting = await createMeeting({
      nova: {
        title: event.subject,
        attendees: attendeesFor(event),
        calendarEventId: event.id,
        meetingKey: event.meetingKey,
        startedAtMs: eventStart(event),
      },
    });
    return meeting.id;
  },
};
