// One meeting page's view of the recording: the core's state, the start and stop actions with
// their outcome, the last failure the recording reported, and the segments that arrived live.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { startTranscription, stopTranscription, type LiveSegment, type TranscriptionState } from "../generated/commands";
import { useEvent } from "../lib/useEvent";
import { useRecordingState } from "../shell/useRecording";
import { liveKey } from "./transcript";

export interface LiveTranscription {
  state: TranscriptionState;
  /** This page's meeting is the one recording. */
  recording: boolean;
  busy: boolean;
  /** The code of the last failed start. */
  error: string | null;
  /** The reason of the last "transcription:failed", until the recording resumes. */
  failure: string | null;
  /** Live segments, earliest first. */
  segments: LiveSegment[];
  start: () => Promise<void>;
  stop: () => Promise<void>;
  /** Forgets the live segments and the failure (after the transcript was cleared). */
  reset: () => void;
}

/** The language the recording is transcribed in: English when the interface speaks it. */
export function recordingLanguage(language: string | undefined): "en" | "pt" {
  return language?.toLowerCase().startsWith("en") ? "en" : "pt";
}

export function useLiveTranscription(meetingId: string): LiveTranscription {
  const { i18n } = useTranslation();
  const [state, take] = useRecordingState();
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [live, setLive] = useState<ReadonlyMap<string, LiveSegment>>(new Map());

  useEvent("transcription:segment", (segment) => {
    if (segment.meetingId !== meetingId) return;
    setLive((map) => new Map(map).set(liveKey(segment), segment));
  });
  useEvent("transcription:failed", ({ reason }) => setFailure(reason));
  useEvent("transcription:resumed", (payload) => {
    if (payload === meetingId) setFailure(null);
  });

  // A new recording starts a new live transcript.
  const wasRecording = useRef(state.recording);
  useEffect(() => {
    if (state.recording && !wasRecording.current) setLive(new Map());
    wasRecording.current = state.recording;
  }, [state.recording]);

  const language = recordingLanguage(i18n.resolvedLanguage ?? i18n.language);
  const start = useCallback(async () => {
    setBusy(true);
    setError(null);
    setFailure(null);
    try {
      take(await startTranscription({ meetingId, language }));
    } catch (e) {
      setError(typeof e === "string" ? e : "unknown");
    } finally {
      setBusy(false);
    }
  }, [meetingId, language, take]);

  const stop = useCallback(async () => {
    setBusy(true);
    try {
      take(await stopTranscription());
    } catch {
      // a stop that failed changes nothing on screen; the next state event tells the truth
    } finally {
      setBusy(false);
    }
  }, [take]);

  const reset = useCallback(() => {
    setLive(new Map());
    setFailure(null);
  }, []);

  const segments = useMemo(() => [...live.values()].sort((a, b) => a.atMs - b.atMs), [live]);
  return {
    state,
    recording: state.recording && state.meetingId === meetingId,
    busy,
    error,
    failure,
    segments,
    start,
    stop,
    reset,
  };
}
