import type { CalendarEvent, LiveRoom } from "../generated/commands";
import {
  agendaOpen,
  agendaRange,
  attendeesFor,
  autostartFor,
  buildDays,
  closedLine,
  eventEnd,
  formatDuration,
  loneRooms,
  nowMarkerIndex,
  openEvent,
  parseInstant,
  roomFor,
  situationKey,
  starterName,
  type AgendaCommands,
} from "./agenda";
import { calendarEvent, liveRoom } from "../test/calendar";
import { timeText } from "./format";

const MIN = 60_000;
// Wednesday 2026-03-11, 10:00 local time.
const NOW = new Date(2026, 2, 11, 10, 0).getTime();
const at = (minutes: number) => new Date(NOW + minutes * MIN).toISOString();

const event = (id: string, startMin: number, endMin: number | null, extra: Partial<CalendarEvent> = {}) =>
  calendarEvent(id, NOW + startMin * MIN, endMin === null ? null : NOW + endMin * MIN, extra);
const room = (id: string, extra: Partial<LiveRoom> = {}) => liveRoom(id, { startedAt: at(-5), ...extra });

describe("agenda days", () => {
  it("asks from local midnight today for fourteen calendar days", () => {
    const { start, end } = agendaRange(new Date(NOW));
    expect(new Date(start).getTime()).toBe(new Date(2026, 2, 11).getTime());
    expect(new Date(end).getTime()).toBe(new Date(2026, 2, 25).getTime());
    expect(start).toMatch(/\.\d{3}Z$/);
  });

  it("has fourteen buckets from today, an event's own bucket for another date, all by date", () => {
    const past = { ...event("ontem", -24 * 60, -23 * 60) };
    const days = buildDays([event("b", 60, 90), past, event("a", 30, 45), event("amanha", 24 * 60, 25 * 60)], new Date(NOW));
    expect(days).toHaveLength(15);
    expect(days[0].key).toBe("2026-03-10");
    expect(days[0].events.map((e) => e.id)).toEqual(["ontem"]);
    expect(days[1]).toMatchObject({ key: "2026-03-11", isToday: true });
    expect(days[1].events.map((e) => e.id)).toEqual(["b", "a"]); // in the order received
    expect(days[2].events.map((e) => e.id)).toEqual(["amanha"]);
    expect(days[14].key).toBe("2026-03-24");
  });

  it("reads Graph's date-times with seven fractional digits", () => {
    expect(parseInstant("2030-01-07T12:00:00.0000000Z")).toBe(Date.UTC(2030, 0, 7, 12));
    expect(parseInstant("2030-01-07T12:00:00")).toBe(Date.UTC(2030, 0, 7, 12));
    expect(parseInstant("Z")).toBeNaN();
  });

  it.each([
    [45 * MIN, "45min"],
    [120 * MIN, "2h"],
    [90 * MIN, "1h30"],
    [65 * MIN, "1h05"],
    [44.6 * MIN, "45min"],
  ])("writes a duration of %i ms as %s", (ms, text) => expect(formatDuration(ms)).toBe(text));

  it("counts a missing end, or one not after the start, as an hour", () => {
    expect(eventEnd(event("x", 0, null))).toBe(NOW + 60 * MIN);
    expect(eventEnd(event("x", 0, -5))).toBe(NOW + 60 * MIN);
    expect(eventEnd(event("x", 0, 30))).toBe(NOW + 30 * MIN);
  });
});

describe("rooms and events", () => {
  it("matches a room by event id first, then by meeting key", () => {
    const e = event("evt", 0, 30, { meetingKey: "k1" });
    expect(roomFor(e, [room("by-key", { meetingKey: "k1" }), room("by-id", { calendarEventId: "evt" })])?.liveMeetingId).toBe("by-id");
    expect(roomFor(e, [room("other", { meetingKey: "k2" }), room("by-key", { meetingKey: "k1" })])?.liveMeetingId).toBe("by-key");
    expect(roomFor(event("x", 0, 30), [room("r", { meetingKey: null })])).toBeNull();
  });

  it("lists today's rooms that belong to no event of today", () => {
    const today = [event("evt", 0, 30, { meetingKey: "k1" })];
    expect(loneRooms([room("mine", { meetingKey: "k1" }), room("lone")], today).map((r) => r.liveMeetingId)).toEqual(["lone"]);
  });

  it("names the room's starter by trimmed name, else e-mail", () => {
    expect(starterName(room("r", { startedBy: { name: "  Ana ", email: "a@x" } }))).toBe("Ana");
    expect(starterName(room("r", { startedBy: { name: " ", email: "a@x" } }))).toBe("a@x");
    expect(starterName(room("r"))).toBeNull();
  });
});

describe("open or closed", () => {
  it("keys the situation by the running rooms and today's events in progress, sorted", () => {
    const today = [event("z-running", -10, 10), event("later", 60, 90), event("done", -90, -30)];
    expect(situationKey([room("r2"), room("a1")], today, NOW)).toBe("a1,r2,z-running");
    expect(situationKey([], [event("later", 60, 90)], NOW)).toBe("");
  });

  it("opens by itself when something is live or under way; a toggle lasts until that changes", () => {
    expect(agendaOpen("", null)).toBe(false);
    expect(agendaOpen("r1", null)).toBe(true);
    // Closed during a live meeting: stays closed while the same rooms run.
    expect(agendaOpen("r1", { open: false, key: "r1" })).toBe(false);
    // Another room starts: the situation changed, the agenda opens again.
    expect(agendaOpen("r1,r2", { open: false, key: "r1" })).toBe(true);
    // Opened with nothing going on, until something starts.
    expect(agendaOpen("", { open: true, key: "" })).toBe(true);
  });

  it("opens at the next minute tick once a meeting's start has passed", () => {
    const today = [event("soon", 1, 31)];
    expect(agendaOpen(situationKey([], today, NOW), null)).toBe(false);
    expect(agendaOpen(situationKey([], today, NOW + MIN), null)).toBe(true);
  });

  it("says in one line what is on now, else what is next", () => {
    const days = buildDays([event("running", -10, 10), event("later", 60, 90)], new Date(NOW));
    expect(closedLine(days, [room("Room")], NOW)).toEqual({ kind: "now", title: "Room" });
    expect(closedLine(days, [], NOW)).toEqual({ kind: "now", title: "running" });
    const quiet = buildDays([event("tomorrow", 24 * 60, 25 * 60), event("later", 60, 90)], new Date(NOW));
    expect(closedLine(quiet, [], NOW)).toMatchObject({ kind: "next", title: "later", today: true });
    expect(closedLine(buildDays([event("tomorrow", 24 * 60, 25 * 60)], new Date(NOW)), [], NOW)).toMatchObject({
      kind: "next",
      today: false,
    });
    expect(closedLine(buildDays([], new Date(NOW)), [], NOW)).toBeNull();
  });

  it("puts the now marker before the first event that starts after now", () => {
    expect(nowMarkerIndex([event("a", -60, -30), event("b", 5, 30), event("c", 60, 90)], NOW)).toBe(1);
    expect(nowMarkerIndex([event("a", -60, -30)], NOW)).toBe(1);
  });
});

describe("opening an event", () => {
  function commands(found: string | null = null): AgendaCommands & { calls: string[] } {
    const calls: string[] = [];
    return {
      calls,
      joinLiveMeeting: async (r) => {
        calls.push(`join:${r.liveMeetingId}`);
        return "m-room";
      },
      findMeetingByEvent: async (id) => {
        calls.push(`find:${id}`);
        return found;
      },
      createMeeting: async (e) => {
        calls.push(`create:${e.id}`);
        return "m-new";
      },
    };
  }

  it("joins the event's room and records at once", async () => {
    const c = commands();
    const e = event("evt", 120, 180, { meetingKey: "k" });
    expect(await openEvent(e, [room("r", { meetingKey: "k" })], NOW, c)).toEqual({ meetingId: "m-room", autostart: true });
    expect(c.calls).toEqual(["join:r"]);
  });

  it.each([
    ["starting in 4 minutes", 4, true],
    ["starting in 6 minutes", 6, false],
    ["under way", -20, true],
  ])("opens the event's meeting %s with autostart %s", async (_what, startMin, autostart) => {
    const c = commands("m-found");
    expect(await openEvent(event("evt", startMin, startMin + 30), [], NOW, c)).toEqual({ meetingId: "m-found", autostart });
    expect(c.calls).toEqual(["find:evt"]);
  });

  it("creates the meeting on first use; a failed call opens nothing", async () => {
    const c = commands(null);
    expect(await openEvent(event("evt", 60, 90), [], NOW, c)).toEqual({ meetingId: "m-new", autostart: false });
    expect(c.calls).toEqual(["find:evt", "create:evt"]);
    const failing = { ...commands(), findMeetingByEvent: async () => Promise.reject("storage_query") };
    expect(await openEvent(event("evt", 60, 90), [], NOW, failing)).toBeNull();
  });

  it("gives a meeting made from an event without attendees the organizer alone, by name", () => {
    expect(attendeesFor(event("e", 0, 30, { organizer: "Ana" }))).toEqual([{ name: "Ana", email: null }]);
    expect(attendeesFor(event("e", 0, 30))).toEqual([]);
    expect(attendeesFor(event("e", 0, 30, { organizer: "Ana", attendees: [{ name: "Bruno", email: "b@x" }] }))).toEqual([
      { name: "Bruno", email: "b@x" },
    ]);
  });

  it("records by itself from five minutes before the start until the end", () => {
    expect(autostartFor(event("e", 5, 30), NOW)).toBe(true);
    expect(autostartFor(event("e", 5.1, 30), NOW)).toBe(false);
    expect(autostartFor(event("e", -30, 0), NOW)).toBe(false);
  });
});

describe("times of day", () => {
  it.each([
    ["en-US", 20, 47, "8:47 PM"],
    ["en-US", 8, 5, "8:05 AM"],
    ["pt-BR", 20, 47, "20:47"],
    ["pt-BR", 8, 5, "08:05"],
  ])("in %s %i:%i reads %s", (locale, hour, minute, text) => {
    expect(timeText(new Date(2026, 2, 11, hour, minute).getTime(), locale).replace(/\u202f/g, " ")).toBe(text);
  });
});
