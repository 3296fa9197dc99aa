// One meeting page's view of the recording: the core's state, the start and stop actions with
// their outcome, the last failure the recording reported, and the segments that arrived live.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { startTranscription, stopTranscription, type LiveSegment, type TranscriptionState } from "../generated/commands";
import { useEvent } from "../lib/useEvent";
import { forgetRecordingStop, recordingStoppedWith, useRecordingState } from "../shell/useRecording";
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
  /** Whether `state` is the core's answer rather than the idle guess made before it. */
  known: boolean;
  /** The meeting that records elsewhere while a start here waits for the user to replace it. */
  replacing: string | null;
  /** Starts; while another meeting records it asks first (`replacing`) and starts nothing. */
  start: () => Promise<void>;
  /** The user agreed to stop the other meeting's recording: this one starts in its place. */
  confirmReplace: () => Promise<void>;
  cancelReplace: () => void;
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
  const [state, take, known] = useRecordingState();
  const [replacing, setReplacing] = useState<string | null>(null);
  const current = useRef(state);
  current.current = state;
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // A recording of this meeting that stopped by itself while the page was closed still says why.
  const [failure, setFailure] = useState<string | null>(() => recordingStoppedWith(meetingId));
  const shownFor = useRef(meetingId);
  useEffect(() => {
    if (shownFor.current !== meetingId) setFailure(recordingStoppedWith(meetingId));
    shownFor.current = meetingId;
  }, [meetingId]);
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
  const begin = useCallback(async () => {
    setReplacing(null);
    setBusy(true);
    setError(null);
    setFailure(null);
    forgetRecordingStop(meetingId);
    try {
      take(await startTranscription({ meetingId, language }));
    } catch (e) {
      setError(typeof e === "string" ? e : "unknown");
    } finally {
      setBusy(false);
    }
  }, [meetingId, language, take]);

  // The core replaces a running recording with the new one; the user is asked before that.
  const start = useCallback(async () => {
    const now = current.current;
    if (now.recording && now.meetingId && now.meetingId !== meetingId) {
      setReplacing(now.meetingId);
      return;
    }
    await begin();
  }, [meetingId, begin]);
  const cancelReplace = useCallback(() => setReplacing(null), []);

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
    forgetRecordingStop(meetingId);
  }, [meetingId]);

  const segments = useMemo(() => [...live.values()].sort((a, b) => a.atMs - b.atMs), [live]);
  return {
    state,
    recording: state.recording && state.meetingId === meetingId,
    busy,
    error,
    failure,
    segments,
    known,
    replacing,
    start,
    confirmReplace: begin,
    cancelReplace,
    stop,
    reset,
  };
}
