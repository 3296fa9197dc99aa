// This machine's recording, as the shell shows it (rail dot, header pill, sign-out confirmation).
import { useEffect, useState } from "react";
import { transcriptionState } from "../generated/commands";
import { useEvent } from "../lib/useEvent";

export interface RecordingState {
  recording: boolean;
  meetingId: string | null;
}

const idle: RecordingState = { recording: false, meetingId: null };

function read(value: unknown): RecordingState {
  if (!value || typeof value !== "object") return idle;
  const v = value as { recording?: unknown; meetingId?: unknown };
  return {
    recording: v.recording === true,
    meetingId: typeof v.meetingId === "string" ? v.meetingId : v.meetingId != null ? String(v.meetingId) : null,
  };
}

export function useRecording(): RecordingState {
  const [state, setState] = useState<RecordingState>(idle);
  useEffect(() => {
    let alive = true;
    transcriptionState().then(
      (answer) => {
        if (alive) setState(read(answer));
      },
      () => undefined,
    );
    return () => {
      alive = false;
    };
  }, []);
  useEvent("transcription:state", (payload) => setState(read(payload)));
  return state;
}
