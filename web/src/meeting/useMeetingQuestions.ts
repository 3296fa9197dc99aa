// The state of one meeting's question thread: the stored messages, and the answer being written
// with its phase and the last failure. The core streams each answer as "ask:phase" and
// "ask:delta" and ends it with "ask:done" (the stored answer) or "ask:failed"; the answers are
// followed by the one answer-stream store (ai/answerStream), so one still running when the page
// is left shows on coming back.
import { useCallback, useEffect, useRef, useState } from "react";
import { answerStreams, useAnswer } from "../ai/answerStream";
import { askMeeting, clearMessages, listMessages, type ChatMessage } from "../generated/commands";
import { errorCode } from "../i18n/errors";
import { onEvent, useEvent } from "../lib/useEvent";

/** Whiteboard id → the whiteboard's text, for the whiteboards embedded in the shared note. */
export type WhiteboardTexts = () => Record<string, string>;

export const meetingAnswers = answerStreams<ChatMessage>((on) => {
  void onEvent("ask:phase", (p) => on.phase(p.meetingId, p.phase));
  void onEvent("ask:delta", (p) => on.delta(p.meetingId, p.text));
  void onEvent("ask:done", (p) => on.done(p.meetingId, p));
  void onEvent("ask:failed", (p) => on.failed(p.meetingId, p.code));
});

export interface MeetingQuestions {
  messages: ChatMessage[];
  streaming: string;
  running: boolean;
  phase: string;
  error: string | null;
  ask: (text: string) => void;
  clear: () => void;
}

export function useMeetingQuestions(meetingId: string, whiteboardTexts?: WhiteboardTexts): MeetingQuestions {
  const [messages, setMessages] = useState<ChatMessage[]>([]);
  const streaming = useAnswer(meetingAnswers, meetingId, (e) => e.partial);
  const running = useAnswer(meetingAnswers, meetingId, (e) => e.running);
  const phase = useAnswer(meetingAnswers, meetingId, (e) => e.phase);
  const error = useAnswer(meetingAnswers, meetingId, (e) => e.error);
  const latestWhiteboardTexts = useRef(whiteboardTexts);
  latestWhiteboardTexts.current = whiteboardTexts;
  const shown = useRef(meetingId);
  shown.current = meetingId;

  // The thread, read once per meeting; an answer for a meeting no longer shown is dropped.
  useEffect(() => {
    let alive = true;
    setMessages([]);
    listMessages({ meetingId }).then(
      (list) => {
        if (alive) setMessages(list);
      },
      () => undefined,
    );
    return () => {
      alive = false;
    };
  }, [meetingId]);

  // Each stored answer joins the thread as it arrives.
  useEffect(
    () =>
      meetingAnswers.watch(meetingId, (step) => {
        if (step.kind !== "done") return;
        const stored = step.payload;
        setMessages((list) => (list.some((m) => m.id === stored.id) ? list : [...list, stored]));
      }),
    [meetingId],
  );

  useEvent("transcription:cleared", (payload) => {
    if (payload.meetingId !== meetingId) return;
    meetingAnswers.clear(meetingId);
    setMessages([]);
  });

  const ask = useCallback(
    (text: string) => {
      const question = text.trim();
      if (question === "") return;
      const now = Date.now();
      const run = meetingAnswers.start(meetingId);
      setMessages((list) => [...list, { id: -now, meetingId, role: "user", text: question, atMs: now }]);
      const boards = latestWhiteboardTexts.current ? latestWhiteboardTexts.current() : null;
      // The answer arrives with "ask:done"; only a failure is read here.
      askMeeting({ meetingId, question, lousas: boards }).catch((e: unknown) => meetingAnswers.reject(meetingId, run, errorCode(e) ?? "unknown"));
    },
    [meetingId],
  );

  const clear = useCallback(() => {
    clearMessages({ meetingId }).then(
      () => {
        meetingAnswers.clear(meetingId);
        if (shown.current === meetingId) setMessages([]);
      },
      () => undefined,
    );
  }, [meetingId]);

  return { messages, streaming, running, phase, error, ask, clear };
}
