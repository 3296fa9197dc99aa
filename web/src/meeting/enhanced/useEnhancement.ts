// One meeting page's note enhancement: starting a run, following its answer ("enhance:phase",
// "enhance:delta", "enhance:done", "enhance:failed", through the one answer-stream store) for
// the page's meeting, and typing the text in with the animation of ai/typing. The text on screen
// changes at most once per display frame. A finished run hands its text to the page.
import { useCallback, useEffect, useRef, useState } from "react";
import { answerStreams, useAnswer } from "../../ai/answerStream";
import { EMPTY_TYPING, advanceTyping, type Typing } from "../../ai/typing";
import { enhanceNotes, type AiText } from "../../generated/commands";
import { errorCode } from "../../i18n/errors";
import { onEvent } from "../../lib/useEvent";

export interface Enhancement {
  /** The shown text up to its last paragraph break (rendered as Markdown). */
  settled: string;
  /** The shown pieces after it (plain text). */
  tail: string[];
  running: boolean;
  phase: string;
  error: string | null;
  run: () => void;
}

/** Whether the system asks for reduced motion. */
export function prefersReducedMotion(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion: reduce)").matches;
}

/** The enhancement answers of every meeting, followed for the page's whole life. */
export const enhancementAnswers = answerStreams<AiText>((on) => {
  void onEvent("enhance:phase", (p) => on.phase(p.meetingId, p.phase));
  void onEvent("enhance:delta", (p) => on.delta(p.meetingId, p.text));
  void onEvent("enhance:done", (p) => on.done(p.meetingId, p));
  void onEvent("enhance:failed", (p) => on.failed(p.meetingId, p.code));
});

interface Stream extends Typing {
  /** The run's final text, once it ended; the rest of it is still being typed in. */
  final: string | null;
}

const fresh = (): Stream => ({ ...EMPTY_TYPING, final: null });

export function useEnhancement(meetingId: string, onFinish: (text: string) => void): Enhancement {
  const stream = useRef<Stream>(fresh());
  const [view, setView] = useState<Pick<Typing, "settled" | "tail">>({ settled: "", tail: [] });
  const answering = useAnswer(enhancementAnswers, meetingId, (e) => e.running);
  const phase = useAnswer(enhancementAnswers, meetingId, (e) => e.phase);
  const error = useAnswer(enhancementAnswers, meetingId, (e) => e.error);
  // The run has ended and its final text is still being typed in.
  const [typingOut, setTypingOut] = useState(false);
  const latestFinish = useRef(onFinish);
  latestFinish.current = onFinish;
  const frame = useRef<number | null>(null);
  const lastFrameAt = useRef<number | null>(null);

  const stopFrames = () => {
    if (frame.current !== null) cancelAnimationFrame(frame.current);
    frame.current = null;
    lastFrameAt.current = null;
  };

  const clearStream = () => {
    stopFrames();
    stream.current = fresh();
    setView({ settled: "", tail: [] });
    setTypingOut(false);
  };

  const finish = useCallback((text: string) => {
    clearStream();
    latestFinish.current(text);
  }, []);

  const tick = useCallback(
    (at: number) => {
      frame.current = null;
      const s = stream.current;
      const step = lastFrameAt.current === null ? 0 : at - lastFrameAt.current;
      lastFrameAt.current = at;
      if (s.final !== null && s.shown >= s.streamed.length) {
        finish(s.final);
        return;
      }
      const next = advanceTyping(s, step, prefersReducedMotion(), s.final !== null);
      if (next !== s) {
        stream.current = { ...s, ...next };
        if (next.shown !== s.shown) setView({ settled: next.settled, tail: next.tail });
      }
      frame.current = requestAnimationFrame(tick);
    },
    [finish],
  );

  const ensureFrames = useCallback(() => {
    if (frame.current === null) frame.current = requestAnimationFrame(tick);
  }, [tick]);

  // The page's meeting: its answer so far is typed in, and each step of it is followed.
  useEffect(() => {
    clearStream();
    const now = enhancementAnswers.entry(meetingId);
    if (now.running && now.partial !== "") {
      stream.current = { ...stream.current, streamed: now.partial };
      ensureFrames();
    }
    const stop = enhancementAnswers.watch(meetingId, (step, entry) => {
      switch (step.kind) {
        case "start":
        case "failed":
        case "rejected":
          clearStream();
          return;
        case "delta":
          stream.current = { ...stream.current, streamed: stream.current.streamed + step.text };
          ensureFrames();
          return;
        case "done": {
          // A run that was not ours to type (another window's) finishes at once.
          if (entry.ended === 0) {
            finish(step.payload.text);
            return;
          }
          const s = stream.current;
          const streamed = step.payload.text.startsWith(s.streamed) ? step.payload.text : s.streamed;
          stream.current = { ...s, streamed, final: step.payload.text };
          setTypingOut(true);
          ensureFrames();
          return;
        }
        default:
          return;
      }
    });
    return () => {
      stop();
      stopFrames();
    };
  }, [meetingId, ensureFrames, finish]);

  const run = useCallback(() => {
    const started = enhancementAnswers.start(meetingId);
    enhanceNotes({ meetingId }).catch((e: unknown) => enhancementAnswers.reject(meetingId, started, errorCode(e) ?? "unknown"));
  }, [meetingId]);

  return { ...view, running: answering || typingOut, phase, error, run };
}
