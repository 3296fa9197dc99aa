// The invitation page's state: the prompts of the latest pass (at once, every 20 seconds, when
// the ongoing call changes and after the user acts), the still-going question, and what the
// user can do with them.
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import {
  listUpcomingMeetings,
  liveMeetings,
  ongoingCall,
  recordingQuestion,
  recordingQuestionAnswer,
  type CalendarEvent,
  type LiveRoom,
  type OngoingCall,
  type RecordingQuestion,
} from "../generated/commands";
import { useEvent } from "../lib/useEvent";
import { nativeNotifications, webNotification } from "../lib/notifications";
import { actOnPrompt } from "./actions";
import { announcedOnFirstPass, PASS_MS, promptsOfPass, promptWebNotification, type Prompt } from "./prompts";
import { DISMISSED_KEY, LIVE_SEEN_KEY, readStamps, writeStamps, type Stamps } from "./stamps";

const MINUTE = 60_000;

export interface Invitation {
  prompts: Prompt[];
  question: RecordingQuestion | null;
  act: (prompt: Prompt) => void;
  dismiss: (id: string) => void;
  answer: (keep: boolean) => void;
}

export function useInvitation(): Invitation {
  const { t } = useTranslation();
  const [prompts, setPrompts] = useState<Prompt[]>([]);
  const [question, setQuestion] = useState<RecordingQuestion | null>(null);
  const stamps = useRef<{ dismissed: Stamps; seen: Stamps } | null>(null);
  const call = useRef<OngoingCall | null>(null);
  const callEventArrived = useRef(false);
  const questionEventArrived = useRef(false);
  const firstPass = useRef(true);
  const offered = useRef(new Set<string>());
  const alive = useRef(true);
  const translate = useRef(t);
  translate.current = t;

  const maps = () => {
    if (!stamps.current) {
      const now = Date.now();
      stamps.current = { dismissed: readStamps(DISMISSED_KEY, now), seen: readStamps(LIVE_SEEN_KEY, now) };
    }
    return stamps.current;
  };

  const pass = useCallback(async () => {
    const now = Date.now();
    const [rooms, events] = await Promise.all([
      liveMeetings().catch((): LiveRoom[] => []),
      listUpcomingMeetings({
        start: new Date(now - MINUTE).toISOString(),
        end: new Date(now + 11 * MINUTE).toISOString(),
      }).catch((): CalendarEvent[] => []),
    ]);
    if (!alive.current) return;
    const m = maps();
    const out = promptsOfPass({ now, rooms, events, call: call.current, dismissed: m.dismissed, seen: m.seen });
    if (out.seenChanged) {
      m.seen = out.seen;
      writeStamps(LIVE_SEEN_KEY, m.seen);
    }
    setPrompts(out.prompts);
    const first = firstPass.current;
    firstPass.current = false;
    for (const prompt of out.prompts) {
      if (offered.current.has(prompt.id)) continue;
      offered.current.add(prompt.id);
      if (first && !announcedOnFirstPass(prompt)) continue;
      // Only when native notifications are off; they carry the prompts themselves otherwise.
      void nativeNotifications().then((native) => {
        if (native) return;
        const { title, body } = promptWebNotification(prompt, translate.current);
        void webNotification(title, body);
      });
    }
  }, []);

  useEffect(() => {
    alive.current = true;
    void pass();
    const timer = setInterval(() => void pass(), PASS_MS);
    ongoingCall().then(
      (answer) => {
        if (!alive.current || callEventArrived.current || !answer) return;
        call.current = answer;
        void pass();
      },
      () => undefined,
    );
    recordingQuestion().then(
      (answer) => {
        if (alive.current && !questionEventArrived.current) setQuestion(answer ?? null);
      },
      () => undefined,
    );
    return () => {
      alive.current = false;
      clearInterval(timer);
    };
  }, [pass]);

  useEvent("call:ongoing", (payload) => {
    callEventArrived.current = true;
    call.current = payload ?? null;
    void pass();
  });
  useEvent("recording:question", (payload) => {
    questionEventArrived.current = true;
    setQuestion(payload ?? null);
  });

  const dismiss = useCallback((id: string) => {
    const m = maps();
    m.dismissed = { ...m.dismissed, [id]: Date.now() };
    writeStamps(DISMISSED_KEY, m.dismissed);
    setPrompts((list) => list.filter((p) => p.id !== id));
  }, []);

  const act = useCallback(
    (prompt: Prompt) => {
      void actOnPrompt(prompt).then(() => {
        if (alive.current) void pass();
      });
    },
    [pass],
  );

  const answer = useCallback(
    (keep: boolean) => {
      const current = question;
      if (!current) return;
      setQuestion(null);
      void recordingQuestionAnswer({ id: current.id, keep }).catch(() => undefined);
    },
    [question],
  );

  return { prompts, question, act, dismiss, answer };
}
