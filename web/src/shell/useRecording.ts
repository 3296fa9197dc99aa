// This machine's recording, as the core publishes it: the shell shows it (rail dot, header
// pill, sign-out confirmation) and the meeting page drives it (useLiveTranscription).
import { useCallback, useEffect, useState } from "react";
import { transcriptionState } from "../generated/commands";
import { useEvent } from "../lib/useEvent";

export interface RecordingState {
  recording: boolean;
  meetingId: string | null;
  /** The epoch instant of the transcript's offset 0. */
  clockOriginMs: number | null;
  /** Whether the call's audio is captured besides the microphone. */
  systemAudio: boolean;
}

export const idleRecording: RecordingState = { recording: false, meetingId: null, clockOriginMs: null, systemAudio: false };

export function readRecording(value: unknown): RecordingState {
  if (!value || typeof value !== "object") return idleRecording;
  const v = value as Partial<Record<keyof RecordingState, unknown>>;
  return {
    recording: v.recording === true,
    meetingId: typeof v.meetingId === "string" ? v.meetingId : v.meetingId != null ? String(v.meetingId) : null,
    clockOriginMs: typeof v.clockOriginMs === "number" ? v.clockOriginMs : null,
    systemAudio: v.systemAudio === true,
  };
}

/** The state, asked once on mount and then followed by "transcription:state"; the setter takes
 * a command's own answer (a start or a stop) before its event arrives. */
export function useRecordingState(): [RecordingState, (next: unknown) => void] {
  const [state, setState] = useState<RecordingState>(idleRecording);
  useEffect(() => {
    let alive = true;
    transcriptionState().then(
      (answer) => {
        if (alive) setState(readRecording(answer));
      },
      () => undefined,
    );
    return () => {
      alive = false;
    };
  }, []);
  useEvent("transcription:state", (payload) => setState(readRecording(payload)));
  const take = useCallback((next: unknown) => setState(readRecording(next)), []);
  return [state, take];
}

export function useRecording(): RecordingState {
  return useRecordingState()[0];
}
