// The invitation's cards, rising in and falling out. Loaded only once the window shows cards
// (native notifications off), so the window carries no animation code otherwise.
import { AnimatePresence, MotionConfig, motion } from "framer-motion";
import type { RecordingQuestion } from "../generated/commands";
import { PromptCard } from "./PromptCard";
import type { Prompt } from "./prompts";
import { QuestionCard } from "./QuestionCard";

const rise = {
  initial: { opacity: 0, y: 8 },
  animate: { opacity: 1, y: 0 },
  exit: { opacity: 0, y: 8 },
  transition: { duration: 0.18 },
};

export interface InviteCardsProps {
  question: RecordingQuestion | null;
  prompts: Prompt[];
  onAnswer: (keep: boolean) => void;
  onAct: (prompt: Prompt) => void;
  onDismiss: (id: string) => void;
}

export default function InviteCards({ question, prompts, onAnswer, onAct, onDismiss }: InviteCardsProps) {
  return (
    <MotionConfig reducedMotion="user">
      <AnimatePresence initial={false}>
        {question && (
          <motion.div key={`q${question.id}`} {...rise} className={prompts.length > 0 ? "mb-2" : ""}>
            <QuestionCard question={question} onAnswer={onAnswer} />
          </motion.div>
        )}
        {prompts.map((prompt, i) => (
          <motion.div key={prompt.id} {...rise} className={i > 0 ? "mt-2" : ""}>
            <PromptCard prompt={prompt} onAct={() => onAct(prompt)} onDismiss={() => onDismiss(prompt.id)} />
          </motion.div>
        ))}
      </AnimatePresence>
    </MotionConfig>
  );
}
