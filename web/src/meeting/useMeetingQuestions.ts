// The state of one meeting's question thread: the stored messages, the answer being written,
// the agent's phase and the last failure. The core streams each answer as "ask:phase" and
// "ask:delta" and ends it with "ask:done" (the stored answer) or "ask:failed".
import { useCallback, useEffect, useRef, useState } from "react";
import { askMeeting, clearMessages, listMessages, type ChatMessage } from "../generated/commands";
import { errorCode } from "../i18n/errors";
import { useEvent } from "../lib/useEvent";

/** Whiteboard id → the whiteboard's text, for the whiteboards embedded in the shared note. */
export type WhiteboardTexts = () => Record<string, string>;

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
  const [streaming, setStreaming] = useState("");
  const [running, setRunning] = useState(false);
  const [phase, setPhase] = useState("thinking");
  const [error, setErrorState] = useState<string | null>(null);
  // The streamed text kept outside the render state, and the error as the last handler set it.
  const accumulated = useRef("");
  const lastError = useRef<string | null>(null);
  const latestWhiteboardTexts = useRef(whiteboardTexts);
  latestWhiteboardTexts.current = whiteboardTexts;
  const shown = useRef(meetingId);
  shown.current = meetingId;

  const setError = (code: string | null) => {
    lastError.current = code;
    setErrorState(code);
  };

  // The thread, read once per meeting; an answer for a meeting no longer shown is dropped.
  useEffect(() => {
    let alive = true;
    accumulated.current = "";
    setMessages([]);
    setStreaming("");
    setRunning(false);
    setPhase("thinking");
    setError(null);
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

  useEvent("transcription:cleared", (payload) => {
    if (payload.meetingId !== meetingId) return;
    accumulated.current = "";
    setMessages([]);
    setStreaming("");
    setError(null);
  });
  useEvent("ask:delta", (payload) => {
    if (payload.meetingId !== meetingId) return;
    accumulated.current += payload.text;
    setStreaming(accumulated.current);
  });
  useEvent("ask:done", (payload) => {
    if (payload.meetingId !== meetingId) return;
    accumulated.current = "";
    setStreaming("");
    setRunning(false);
    setMessages((list) => [...list, payload]);
  });
  useEvent("ask:phase", (payload) => {
    if (payload.meetingId === meetingId) setPhase(payload.phase);
  });
  useEvent("ask:failed", (payload) => {
    if (payload.meetingId !== meetingId) return;
    setRunning(false);
    setError(payload.code);
  });

  const ask = useCallback(
    (text: string) => {
      const question = text.trim();
      if (question === "") return;
      const now = Date.now();
      accumulated.current = "";
      setStreaming("");
      setError(null);
      setPhase("thinking");
      setRunning(true);
      setMessages((list) => [...list, { id: -now, meetingId, role: "user", text: question, atMs: now }]);
      const boards = latestWhiteboardTexts.current ? latestWhiteboardTexts.current() : null;
      // The answer arrives with "ask:done"; only a failure is read here.
      askMeeting({ meetingId, question, lousas: boards }).catch((e: unknown) => {
        if (shown.current !== meetingId) return;
        setRunning(false);
        if (lastError.current === null) setError(typeof e === "string" ? (errorCode(e) ?? "unknown") : "unknown");
      });
    },
    [meetingId],
  );

  const clear = useCallback(() => {
    clearMessages({ meetingId }).then(
      () => {
        if (shown.current !== meetingId) return;
        setMessages([]);
        setError(null);
      },
      () => undefined,
    );
  }, [meetingId]);

  return { messages, streaming, running, phase, error, ask, clear };
}
