// This machine's recording, as the core publishes it: the shell shows it (rail dot, header
// pill, sign-out confirmation) and the meeting page drives it (useLiveTranscription).
import { useEffect, useState } from "react";
import { transcriptionState, type TranscriptionState } from "../generated/commands";
import { useEvent } from "../lib/useEvent";

/** The recording's state (`clockOriginMs`: the epoch instant of the transcript's offset 0;
 * `systemAudio`: whether the call's audio is captured besides the microphone). */
export type RecordingState = TranscriptionState;

export const idleRecording: RecordingState = { recording: false, meetingId: null, clockOriginMs: null, systemAudio: false };

/** The state, asked once on mount and then followed by "transcription:state"; the setter takes
 * a command's own answer (a start or a stop) before its event arrives. */
export function useRecordingState(): [RecordingState, (next: RecordingState) => void] {
  const [state, setState] = useState<RecordingState>(idleRecording);
  useEffect(() => {
    let alive = true;
    transcriptionState().then(
      (answer) => {
        if (alive) setState(answer);
      },
      () => undefined,
    );
    return () => {
      alive = false;
    };
  }, []);
  useEvent("transcription:state", setState);
  return [state, setState];
}

export function useRecording(): RecordingState {
  return useRecordingState()[0];
}
