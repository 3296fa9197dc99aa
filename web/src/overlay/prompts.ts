// What the invitation window offers, as pure functions: the prompts of one pass (colleagues'
// live rooms, calendar meetings that start now or soon, a call application in use), their texts
// as cards and notifications, the still-going question's texts, and the notification categories.
import type { TFunction } from "i18next";
import type { AppNotification, CalendarEvent, NotificationCategory, LiveRoom, OngoingCall, RecordingQuestion } from "../generated/commands";
import { inProgress, parseInstant, roomFor } from "../meetings/agenda";
import type { Stamps } from "./stamps";

export const PASS_MS = 20_000;
const MINUTE = 60_000;
/** Rooms first seen, meetings started and calls announced within this are still news. */
const FRESH_MS = MINUTE;

export type Prompt =
  | { kind: "join"; id: string; title: string; liveMeeting: LiveRoom }
  | { kind: "record"; id: string; title: string; event: CalendarEvent }
  | { kind: "soon"; id: string; title: string; minutes: 10 | 5; event: CalendarEvent }
  | { kind: "call"; id: string; title: string; app: string; desdeMs: number; event: CalendarEvent | null };

export interface PassInput {
  now: number;
  rooms: readonly LiveRoom[];
  events: readonly CalendarEvent[];
  call: OngoingCall | null;
  dismissed: Stamps;
  /** Rooms already seen; the pass adds the rooms it sees first. */
  seen: Stamps;
}

export interface PassOutput {
  prompts: Prompt[];
  seen: Stamps;
  /** Whether `seen` gained a room (and must be stored). */
  seenChanged: boolean;
}

function joinPrompt(room: LiveRoom, suffix = ""): Prompt {
  return { kind: "join", id: `join:${room.liveMeetingId}${suffix}`, title: room.title, liveMeeting: room };
}

/** One pass over the rooms, the calendar and the ongoing call. */
export function promptsOfPass({ now, rooms, events, call, dismissed, seen }: PassInput): PassOutput {
  const prompts: Prompt[] = [];
  const nextSeen: Stamps = { ...seen };
  let seenChanged = false;

  // Someone else's rooms, fresh for a minute after this page first saw them.
  const unjoined = rooms.filter((r) => !r.joined);
  for (const room of unjoined) {
    if (!(room.liveMeetingId in nextSeen)) {
      nextSeen[room.liveMeetingId] = now;
      seenChanged = true;
    }
    if (now - nextSeen[room.liveMeetingId] > FRESH_MS) continue;
    prompts.push(joinPrompt(room));
  }

  // Calendar meetings that started within a minute or start within 10 minutes.
  const repeated = new Set<string>();
  for (const event of events) {
    if (roomFor(event, unjoined)) continue;
    const key = `${event.start}\u0000${event.subject.trim().toLowerCase()}`;
    if (repeated.has(key)) continue;
    repeated.add(key);
    const m = (parseInstant(event.start) - now) / MINUTE;
    if (m <= 0) {
      if (m > -1) prompts.push({ kind: "record", id: `record:${event.id}`, title: event.subject, event });
    } else if (m <= 5) {
      prompts.push({ kind: "soon", id: `soon:${event.id}:5`, title: event.subject, minutes: 5, event });
    } else if (m <= 10) {
      prompts.push({ kind: "soon", id: `soon:${event.id}:10`, title: event.subject, minutes: 10, event });
    }
  }

  // A call application holding the microphone, announced within a minute, when nothing else
  // already offers to record and no room is joined.
  const offersRecording = prompts.some((p) => p.kind === "record" || p.kind === "join");
  if (call && !offersRecording && !rooms.some((r) => r.joined) && now - call.avisadaMs < FRESH_MS) {
    const running = events.filter((e) => inProgress(e, now));
    const event = running.find((e) => e.isOnline) ?? running[0] ?? null;
    const room = event ? roomFor(event, rooms) : null;
    if (room) {
      prompts.push(joinPrompt(room, ":call"));
    } else {
      prompts.push({
        kind: "call",
        id: `call:${call.appId}:${call.desdeMs}`,
        title: event?.subject || call.titulo || "",
        app: call.app,
        desdeMs: call.desdeMs,
        event,
      });
    }
  }

  return { prompts: prompts.filter((p) => !(p.id in dismissed)), seen: nextSeen, seenChanged };
}

/** Who opened a room, as its prompt names them: their name, else their e-mail, else the first
 * person present. */
function roomStarter(room: LiveRoom): string | null {
  return (
    room.startedBy?.name?.trim() ||
    room.startedBy?.email?.trim() ||
    room.present.find((p) => p.name?.trim())?.name?.trim() ||
    null
  );
}

/** The first line of a prompt (its card, and its notification's title). */
export function promptTitle(prompt: Prompt, t: TFunction): string {
  switch (prompt.kind) {
    case "join": {
      const name = roomStarter(prompt.liveMeeting);
      return name ? t("meetings.happening.startedBy", { name }) : t("meetings.happening.starting");
    }
    case "record":
      return t("meetings.happening.now");
    case "soon":
      return t("meetings.happening.inMinutes", { count: prompt.minutes });
    case "call":
      return t("meetings.happening.callIn", { app: prompt.app });
  }
}

/** The second line (the notification's body). */
export function promptBody(prompt: Prompt, t: TFunction): string {
  const title = prompt.title.trim();
  if (prompt.kind === "call") return title || t("meetings.happening.callAsk");
  const line = title || t("meetings.untitled");
  if (prompt.kind === "join" && prompt.liveMeeting.present.length > 0)
    return `${line} · ${t("meetings.inMeetingNow")}`;
  return line;
}

export const JOIN_CATEGORY = "zel.meeting.join";
export const RECORD_CATEGORY = "zel.meeting.record";
export const QUESTION_CATEGORY = "zel.recording.question";

/** The three notification categories, labelled in the current language. */
export function promptCategories(t: TFunction): NotificationCategory[] {
  return [
    {
      id: JOIN_CATEGORY,
      acoes: [
        { id: "act", rotulo: t("meetings.happening.join"), primeiroPlano: true },
        { id: "dismiss", rotulo: t("meetings.happening.dismiss") },
      ],
    },
    {
      id: RECORD_CATEGORY,
      acoes: [
        { id: "act", rotulo: t("meetings.happening.record"), primeiroPlano: true },
        { id: "dismiss", rotulo: t("meetings.happening.dismiss") },
      ],
    },
    {
      id: QUESTION_CATEGORY,
      acoes: [
        { id: "keep", rotulo: t("meetings.stillHappening.keep") },
        { id: "stop", rotulo: t("meetings.stillHappening.stop"), destrutiva: true },
      ],
    },
  ];
}

/** A prompt as a native notification. */
export function promptNotification(prompt: Prompt, t: TFunction): AppNotification {
  let group: string;
  if (prompt.kind === "join") group = `live:${prompt.liveMeeting.liveMeetingId}`;
  else if (prompt.event) group = `event:${prompt.event.id}`;
  else group = `call:${prompt.id}`;
  return {
    id: prompt.id,
    titulo: promptTitle(prompt, t),
    corpo: promptBody(prompt, t),
    grupo: group,
    categoria: prompt.kind === "join" ? JOIN_CATEGORY : RECORD_CATEGORY,
  };
}

/** Why the recording asks whether the meeting goes on. */
export function questionReason(question: RecordingQuestion, t: TFunction): string {
  if (question.motivo === "silencio") return t("meetings.stillHappening.silence");
  if (question.motivo === "hora") return t("meetings.stillHappening.hour", { count: question.horas ?? 1 });
  if (question.app) return t("meetings.stillHappening.callApp", { app: question.app });
  return t("meetings.stillHappening.call");
}

/** Whole seconds left until the question's deadline, never below `floor`. */
export function secondsLeft(question: RecordingQuestion, now: number, floor: number): number {
  return Math.max(floor, Math.ceil((question.prazoMs - now) / 1000));
}

export function questionNotificationId(question: RecordingQuestion): string {
  return `question:${question.id}`;
}

/** The still-going question as a native notification (the count never below 1). */
export function questionNotification(question: RecordingQuestion, now: number, t: TFunction): AppNotification {
  return {
    id: questionNotificationId(question),
    titulo: t("meetings.stillHappening.title"),
    corpo: `${questionReason(question, t)} ${t("meetings.stillHappening.stopsIn", { count: secondsLeft(question, now, 1) })}`,
    grupo: `meeting:${question.meetingId}`,
    categoria: QUESTION_CATEGORY,
  };
}

/** A new prompt as a browser notification, when native ones are off (title, then body). */
export function promptWebNotification(prompt: Prompt, t: TFunction): { title: string; body?: string } {
  const title = prompt.title.trim();
  const body = title || undefined;
  switch (prompt.kind) {
    case "call":
      return {
        title: t("meetings.happening.callIn", { app: prompt.app }),
        body: title ? t("meetings.happening.callAskAbout", { title }) : t("meetings.happening.callAsk"),
      };
    case "join": {
      const starter = prompt.liveMeeting.startedBy?.name?.trim() || prompt.liveMeeting.startedBy?.email?.trim();
      return {
        title: starter ? t("meetings.happening.startedBy", { name: starter }) : t("meetings.happening.someoneStarted"),
        body,
      };
    }
    case "record":
      return { title: t("meetings.happening.now"), body };
    case "soon":
      return { title: t("meetings.happening.inMinutes", { count: prompt.minutes }), body };
  }
}

/** Whether a prompt raises a browser notification when first offered (on the page's first
 * pass, meetings that start now or soon do not: the user just opened the app). */
export function announcedOnFirstPass(prompt: Prompt): boolean {
  return prompt.kind === "join" || prompt.kind === "call";
}
