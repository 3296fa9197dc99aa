// This machine's recording, as the core publishes it: the shell shows it (rail dot, header
// pill, sign-out confirmation) and the meeting page drives it (useLiveTranscription).
import { useCallback, useEffect, useRef, useState } from "react";
import { getMeeting, transcriptionState, type TranscriptionState } from "../generated/commands";
import { useEvent } from "../lib/useEvent";
import { noteServerFailure, noteServerReply } from "./connection";

/** The reason a recording gives while its room's connection is down and being retried. */
export const ROOM_DROPPED = "sala_caiu";
/** The reasons a recording gives when it stopped for good. */
export const GAVE_UP: readonly string[] = ["sala_nao_voltou", "sala_perdida", "sem_confirmacao"];

/** The recording's state (`clockOriginMs`: the epoch instant of the transcript's offset 0;
 * `systemAudio`: whether the call's audio is captured besides the microphone). */
export type RecordingState = TranscriptionState;

export const idleRecording: RecordingState = { recording: false, meetingId: null, clockOriginMs: null, systemAudio: false };

/** The state, asked once on mount and then followed by "transcription:state"; the setter takes
 * a command's own answer (a start or a stop) before its event arrives. The third member says
 * whether the state is the core's (an answer or an event came) rather than the idle guess. */
export function useRecordingState(): [RecordingState, (next: RecordingState) => void, boolean] {
  const [state, setState] = useState<RecordingState>(idleRecording);
  const [known, setKnown] = useState(false);
  const take = useCallback((next: RecordingState) => {
    setState(next);
    setKnown(true);
  }, []);
  useEffect(() => {
    let alive = true;
    transcriptionState().then(
      (answer) => {
        if (alive) take(answer);
      },
      () => alive && setKnown(true),
    );
    return () => {
      alive = false;
    };
  }, [take]);
  useEvent("transcription:state", take);
  return [state, take, known];
}

export function useRecording(): RecordingState {
  return useRecordingState()[0];
}

/** A meeting's title, trimmed ("" while unknown, empty or unreadable). */
export function useMeetingTitle(meetingId: string | null): string {
  const [title, setTitle] = useState("");
  useEffect(() => {
    setTitle("");
    if (!meetingId) return;
    let alive = true;
    getMeeting({ id: meetingId }).then(
      (m) => alive && setTitle(typeof m?.title === "string" ? m.title.trim() : ""),
      () => undefined,
    );
    return () => {
      alive = false;
    };
  }, [meetingId]);
  return title;
}

/** What went wrong with this machine's recording, as the header tells it on every page. */
export interface RecordingTrouble {
  /** The reason of the last "transcription:failed". */
  reason: string;
  /** The meeting that was recording when it came. */
  meetingId: string | null;
}

/** Why each meeting's last recording stopped by itself (a reason of GAVE_UP), kept for the life
 * of the interface until that meeting records again: its page, opened afterwards, still says why
 * and what to do. */
const stoppedRecordings = new Map<string, string>();

/** The reason this meeting's last recording stopped by itself, or null. */
export function recordingStoppedWith(meetingId: string): string | null {
  return stoppedRecordings.get(meetingId) ?? null;
}

/** Forgets why this meeting's recording stopped (its transcript was cleared, say). */
export function forgetRecordingStop(meetingId: string): void {
  stoppedRecordings.delete(meetingId);
}

/** The recording's last failure until it resumes, a new recording starts or the user dismisses
 * it. While the room's connection is down the server counts as unreachable. */
export function useRecordingTrouble(recording: RecordingState): [RecordingTrouble | null, () => void] {
  const [trouble, setTrouble] = useState<RecordingTrouble | null>(null);
  const meeting = useRef<string | null>(null);
  if (recording.recording) meeting.current = recording.meetingId;
  useEvent("transcription:failed", ({ reason }) => {
    setTrouble({ reason, meetingId: meeting.current });
    if (reason === ROOM_DROPPED) noteServerFailure("network");
    if (meeting.current !== null && GAVE_UP.includes(reason)) stoppedRecordings.set(meeting.current, reason);
  });
  useEvent("transcription:resumed", () => {
    setTrouble(null);
    noteServerReply();
  });
  const started = recording.recording ? recording.meetingId : null;
  const last = useRef(started);
  useEffect(() => {
    if (started !== null && started !== last.current) setTrouble(null);
    if (started !== null) stoppedRecordings.delete(started);
    last.current = started;
  }, [started]);
  const dismiss = useCallback(() => setTrouble(null), []);
  return [trouble, dismiss];
}
