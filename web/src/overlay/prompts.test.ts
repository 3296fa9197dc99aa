import i18n from "i18next";
import type { CalendarEvent, LiveRoom, OngoingCall, RecordingQuestion } from "../generated/commands";
import { calendarEvent, liveRoom } from "../test/calendar";
import {
  promptBody,
  promptNotification,
  promptsOfPass,
  promptTitle,
  promptWebNotification,
  questionNotification,
  questionReason,
  secondsLeft,
  type PassInput,
  type Prompt,
} from "./prompts";
import { DISMISSED_KEY, readStamps, writeStamps } from "./stamps";

const NOW = Date.parse("2026-03-10T14:00:00Z");
const en = i18n.getFixedT("en");
const pt = i18n.getFixedT("pt");

const event = (id: string, startsInMs: number, extra: Partial<CalendarEvent> = {}) =>
  calendarEvent(id, NOW + startsInMs, NOW + startsInMs + 3_600_000, extra);
const room = (id: string, extra: Partial<LiveRoom> = {}) =>
  liveRoom(id, { startedBy: { name: "Bia", email: "bia@zel.app" }, ...extra });

function call(announcedAgoMs: number, extra: Partial<OngoingCall> = {}): OngoingCall {
  return { app: "Teams", titulo: "Daily", appId: "teams", desdeMs: NOW - 120_000, avisadaMs: NOW - announcedAgoMs, ...extra };
}

function pass(input: Partial<PassInput>) {
  return promptsOfPass({ now: NOW, rooms: [], events: [], call: null, dismissed: {}, seen: {}, ...input });
}

const ids = (prompts: Prompt[]) => prompts.map((p) => p.id);

describe("a pass's prompts", () => {
  it("offers a colleague's room for a minute after it was first seen", () => {
    const first = pass({ rooms: [room("r1"), room("mine", { joined: true })] });
    expect(ids(first.prompts)).toEqual(["join:r1"]);
    expect(first.seen).toEqual({ r1: NOW });
    expect(first.seenChanged).toBe(true);
    expect(ids(pass({ rooms: [room("r1")], seen: { r1: NOW - 30_000 } }).prompts)).toEqual(["join:r1"]);
    const stale = pass({ rooms: [room("r1")], seen: { r1: NOW - 70_000 } });
    expect(stale.prompts).toEqual([]);
    expect(stale.seenChanged).toBe(false);
  });

  it.each([
    ["starts in 7 minutes", 7 * 60_000, ["soon:e:10"]],
    ["starts in 10 minutes", 10 * 60_000, ["soon:e:10"]],
    ["starts in 5 minutes", 5 * 60_000, ["soon:e:5"]],
    ["starts in 3 minutes", 3 * 60_000, ["soon:e:5"]],
    ["starts in 11 minutes", 11 * 60_000, []],
    ["started now", 0, ["record:e"]],
    ["started 30 seconds ago", -30_000, ["record:e"]],
    ["started 90 seconds ago", -90_000, []],
  ])("a calendar meeting that %s", (_, startsIn, expected) => {
    expect(ids(pass({ events: [event("e", startsIn)] }).prompts)).toEqual(expected);
  });

  it("gives two calendar entries with the same start and subject one prompt, and skips events of unjoined rooms", () => {
    const a = event("a", 3 * 60_000, { subject: "Weekly Sync" });
    const b = event("b", 3 * 60_000, { subject: " weekly sync " });
    expect(ids(pass({ events: [a, b] }).prompts)).toEqual(["soon:a:5"]);
    const withRoom = event("c", -10_000, { meetingKey: "k1" });
    expect(ids(pass({ events: [withRoom], rooms: [room("r", { meetingKey: "k1" })] }).prompts)).toEqual(["join:r"]);
  });

  it("offers a call announced less than a minute ago when nothing else offers to record", () => {
    const p = pass({ call: call(40_000) });
    expect(p.prompts).toEqual([
      { kind: "call", id: `call:teams:${NOW - 120_000}`, title: "Daily", app: "Teams", desdeMs: NOW - 120_000, event: null },
    ]);
    expect(pass({ call: call(61_000) }).prompts).toEqual([]);
    expect(pass({ call: call(40_000), rooms: [room("r", { joined: true })] }).prompts).toEqual([]);
    expect(ids(pass({ call: call(40_000), events: [event("e", -20_000)] }).prompts)).toEqual(["record:e"]);
  });

  it("names the call after the calendar meeting in progress, the online one first", () => {
    const running = [event("a", -20 * 60_000), event("b", -10 * 60_000, { isOnline: true, subject: "Client call" })];
    const [p] = pass({ call: call(10_000), events: running }).prompts;
    expect(p).toMatchObject({ kind: "call", title: "Client call", event: { id: "b" } });
    expect(pass({ call: call(10_000, { titulo: null as unknown as string }) }).prompts[0].title).toBe("");
  });

  it("turns a call into a join prompt when the meeting in progress already has a room", () => {
    const running = event("e", -10 * 60_000, { isOnline: true });
    const r = room("r9", { calendarEventId: "e" });
    // The room was seen long ago, so it has no join prompt of its own.
    const out = pass({ call: call(5_000), events: [running], rooms: [r], seen: { r9: NOW - 600_000 } });
    expect(ids(out.prompts)).toEqual(["join:r9:call"]);
  });

  it("leaves out what the user dismissed in the last 24 hours, also after a restart", () => {
    writeStamps(DISMISSED_KEY, { "soon:e:5": NOW - 3_600_000, "record:old": NOW - 90_000_000 });
    const dismissed = readStamps(DISMISSED_KEY, NOW);
    expect(dismissed).toEqual({ "soon:e:5": NOW - 3_600_000 });
    expect(pass({ events: [event("e", 3 * 60_000)], dismissed }).prompts).toEqual([]);
    localStorage.setItem(DISMISSED_KEY, "[1, 2]");
    expect(readStamps(DISMISSED_KEY, NOW)).toEqual({});
    localStorage.setItem(DISMISSED_KEY, '{"a": "x", "b": 5}');
    expect(readStamps(DISMISSED_KEY, 10)).toEqual({ b: 5 });
  });
});

describe("texts", () => {
  const join = (extra: Partial<LiveRoom>): Prompt => ({ kind: "join", id: "join:r", title: " Plan ", liveMeeting: room("r", extra) });

  it("writes each prompt's two lines and its notification", () => {
    expect(promptTitle(join({}), en)).toBe("Bia started a meeting");
    expect(promptTitle(join({ startedBy: { name: null, email: "c@zel.app" } }), en)).toBe("c@zel.app started a meeting");
    expect(promptTitle(join({ startedBy: null, present: [{ email: "d@zel.app", name: "Duda" }] }), en)).toBe("Duda started a meeting");
    expect(promptTitle(join({ startedBy: null }), en)).toBe("starting now");
    expect(promptBody(join({ present: [{ email: "d@zel.app", name: "Duda" }] }), en)).toBe("Plan · already in the meeting");
    expect(promptBody({ ...join({}), title: "  " }, pt)).toBe("Sem título");

    const soon: Prompt = { kind: "soon", id: "soon:e:10", title: "", minutes: 10, event: event("e", 7 * 60_000) };
    expect(promptTitle(soon, en)).toBe("Your meeting starts in 10 minutes");
    const callPrompt: Prompt = { kind: "call", id: "call:teams:1", title: "", app: "Teams", desdeMs: 1, event: null };
    expect(promptTitle(callPrompt, pt)).toBe("Reunião em andamento no Teams");
    expect(promptBody(callPrompt, en)).toBe("Start transcribing?");

    expect(promptNotification(join({}), en)).toEqual({
      id: "join:r",
      titulo: "Bia started a meeting",
      corpo: "Plan",
      grupo: "live:r",
      categoria: "zel.meeting.join",
    });
    expect(promptNotification(soon, en)).toMatchObject({ grupo: "event:e", categoria: "zel.meeting.record" });
    expect(promptNotification(callPrompt, en)).toMatchObject({ grupo: "call:call:teams:1", categoria: "zel.meeting.record" });
  });

  it("writes the browser notification of a prompt in the interface's language", () => {
    const callPrompt: Prompt = { kind: "call", id: "c", title: "Daily", app: "Zoom", desdeMs: 1, event: null };
    expect(promptWebNotification(callPrompt, pt)).toEqual({
      title: "Reunião em andamento no Zoom",
      body: "Daily — deseja iniciar a transcrição?",
    });
    expect(promptWebNotification({ ...callPrompt, title: "" }, en)).toEqual({
      title: "Meeting in progress on Zoom",
      body: "Start transcribing?",
    });
    expect(promptWebNotification(join({ startedBy: null }), pt)).toEqual({ title: "Uma reunião começou", body: "Plan" });
    const record: Prompt = { kind: "record", id: "r", title: "", event: event("e", 0) };
    expect(promptWebNotification(record, en)).toEqual({ title: "Your meeting just started", body: undefined });
  });

  const question = (extra: Partial<RecordingQuestion>): RecordingQuestion => ({
    id: 3,
    meetingId: "m1",
    motivo: "hora",
    app: null,
    prazoMs: NOW + 12_200,
    ...extra,
  });

  it("gives the question's reason and its countdown", () => {
    expect(questionReason(question({ horas: 2 }), en)).toBe("Recording has been on for 2 hours.");
    expect(questionReason(question({}), en)).toBe("Recording has been on for 1 hour.");
    expect(questionReason(question({ motivo: "silencio" }), pt)).toBe("Ninguém fala há 15 minutos.");
    expect(questionReason(question({ motivo: "call", app: null }), en)).toBe(
      "The call let go of the microphone. It seems to be over.",
    );
    expect(questionReason(question({ motivo: "call", app: "Zoom" }), en)).toBe(
      "Zoom let go of the microphone. The call seems to be over.",
    );
    expect(secondsLeft(question({}), NOW, 0)).toBe(13);
    expect(secondsLeft(question({}), NOW + 20_000, 0)).toBe(0);
    expect(secondsLeft(question({}), NOW + 20_000, 1)).toBe(1);
    expect(questionNotification(question({ horas: 2 }), NOW + 20_000, en)).toEqual({
      id: "question:3",
      titulo: "Is the meeting still going?",
      corpo: "Recording has been on for 2 hours. Transcription stops in 1s.",
      grupo: "meeting:m1",
      categoria: "zel.recording.question",
    });
  });
});
