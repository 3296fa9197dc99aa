// One meeting page's note enhancement: starting a run, following its events ("enhance:phase",
// "enhance:delta", "enhance:done", "enhance:failed") for the page's meeting only, and typing
// the text in with the animation of ai/digitacao. The text on screen changes at most once per
// display frame. A finished run hands its text to the page.
import { useCallback, useEffect, useRef, useState } from "react";
import { EMPTY_TYPING, advanceTyping, type Typing } from "../../ai/typing";
import { enhanceNotes } from "../../generated/commands";
import { errorCode } from "../../i18n/errors";
import { useEvent } from "../../lib/useEvent";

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

interface Stream extends Typing {
  final: string | null;
  awaiting: boolean;
  running: boolean;
  error: string | null;
}

const fresh = (): Stream => ({ ...EMPTY_TYPING, final: null, awaiting: false, running: false, error: null });

export function useEnhancement(meetingId: string, onFinish: (text: string) => void): Enhancement {
  const stream = useRef<Stream>(fresh());
  const [view, setView] = useState<Pick<Typing, "settled" | "tail">>({ settled: "", tail: [] });
  const [running, setRunning] = useState(false);
  const [phase, setPhase] = useState("thinking");
  const [error, setError] = useState<string | null>(null);
  const latestFinish = useRef(onFinish);
  latestFinish.current = onFinish;
  const shownMeeting = useRef(meetingId);
  shownMeeting.current = meetingId;
  const frame = useRef<number | null>(null);
  const lastFrameAt = useRef<number | null>(null);

  const stopFrames = () => {
    if (frame.current !== null) cancelAnimationFrame(frame.current);
    frame.current = null;
    lastFrameAt.current = null;
  };

  const clearStream = (keep: Partial<Stream> = {}) => {
    stopFrames();
    stream.current = { ...fresh(), ...keep };
    setView({ settled: "", tail: [] });
  };

  // A finished run, also one from another window, replaces an earlier failure.
  const finish = useCallback((text: string) => {
    clearStream();
    setRunning(false);
    setError(null);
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

  // A page shown for another meeting starts clean.
  useEffect(() => {
    clearStream();
    setRunning(false);
    setPhase("thinking");
    setError(null);
    return stopFrames;
  }, [meetingId]);

  const run = useCallback(() => {
    clearStream({ awaiting: true, running: true });
    setError(null);
    setPhase("thinking");
    setRunning(true);
    const forMeeting = meetingId;
    enhanceNotes({ meetingId }).catch((e: unknown) => {
      if (shownMeeting.current !== forMeeting) return; // the page shows another meeting now
      const s = stream.current;
      if (!s.awaiting && s.error === null) return; // ended meanwhile (or another meeting is shown)
      const code = s.error ?? errorCode(e) ?? "unknown";
      clearStream({ error: code });
      setRunning(false);
      setError(code);
    });
  }, [meetingId]);

  useEvent("enhance:delta", (p) => {
    if (p.meetingId !== meetingId) return;
    stream.current = { ...stream.current, streamed: stream.current.streamed + p.text };
    ensureFrames();
  });
  useEvent("enhance:phase", (p) => {
    if (p.meetingId === meetingId) setPhase(p.phase);
  });
  useEvent("enhance:failed", (p) => {
    if (p.meetingId !== meetingId) return;
    // The event's code wins over the command's rejection that follows it.
    clearStream({ error: p.code });
    setRunning(false);
    setError(p.code);
  });
  useEvent("enhance:done", (p) => {
    if (p.meetingId !== meetingId) return;
    const s = stream.current;
    if (!s.awaiting) {
      finish(p.text);
      return;
    }
    const streamed = p.text.startsWith(s.streamed) ? p.text : s.streamed;
    stream.current = { ...s, streamed, final: p.text };
    ensureFrames();
  });

  return { ...view, running, phase, error, run };
}
