// The invitation window: the still-going question and the meeting prompts as cards when native
// notifications are off; with them on (or before that is known) the window stays empty and the
// notification service carries them. The page reports its content's height so the core can
// size, place and show the window, or hide it.
import { AnimatePresence, MotionConfig, motion } from "framer-motion";
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { inviteSize } from "../generated/commands";
import { nativeNotifications } from "../lib/notifications";
import { PromptCard } from "./PromptCard";
import { QuestionCard } from "./QuestionCard";
import { useInvitation } from "./useInvitation";
import { useNativePrompts } from "./useNativePrompts";

/** Added to the content's height in the size report. */
const REPORT_MARGIN = 8;

const rise = {
  initial: { opacity: 0, y: 8 },
  animate: { opacity: 1, y: 0 },
  exit: { opacity: 0, y: 8 },
  transition: { duration: 0.18 },
};

function useNativeAnswer(): boolean | undefined {
  const [native, setNative] = useState<boolean | undefined>(undefined);
  useEffect(() => {
    let alive = true;
    void nativeNotifications().then((on) => {
      if (alive) setNative(on);
    });
    return () => {
      alive = false;
    };
  }, []);
  return native;
}

export function InvitePage() {
  const invitation = useInvitation();
  const native = useNativeAnswer();
  useNativePrompts(native, invitation);
  const { prompts, question, act, dismiss, answer } = invitation;
  const cards = native === false;
  const content = useRef<HTMLDivElement>(null);

  const report = useCallback(() => {
    const has = cards && (prompts.length > 0 || question !== null);
    const height = has && content.current ? content.current.getBoundingClientRect().height : 0;
    void inviteSize({ height: height > 0 ? height + REPORT_MARGIN : 0 }).catch(() => undefined);
  }, [cards, prompts, question]);

  useLayoutEffect(report, [report]);
  useEffect(() => {
    const box = content.current;
    if (!box || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => report());
    observer.observe(box);
    return () => observer.disconnect();
  }, [report]);

  return (
    <MotionConfig reducedMotion="user">
      <div data-janela="invite" ref={content} className="flex flex-col p-1">
        {cards && (
          <AnimatePresence initial={false}>
            {question && (
              <motion.div key={`q${question.id}`} {...rise} className={prompts.length > 0 ? "mb-2" : ""}>
                <QuestionCard question={question} onAnswer={answer} />
              </motion.div>
            )}
            {prompts.map((prompt, i) => (
              <motion.div key={prompt.id} {...rise} className={i > 0 ? "mt-2" : ""}>
                <PromptCard prompt={prompt} onAct={() => act(prompt)} onDismiss={() => dismiss(prompt.id)} />
              </motion.div>
            ))}
          </AnimatePresence>
        )}
      </div>
    </MotionConfig>
  );
}
