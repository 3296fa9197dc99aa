// The list a chat page draws: its stored messages with each failed answer under its question.
// A reply stores its question before it asks the AI, so most failures have a stored question
// (the first user message with the same text after the messages the page had when it was sent);
// one refused before that (a file of the wrong kind, say) is drawn from the question it kept.
import type { StoredChatMessage } from "../generated/commands";
import type { ChatFailure, ChatQuestion } from "./stream";

export type ThreadItem =
  | { kind: "message"; message: StoredChatMessage }
  | { kind: "failure"; failure: ChatFailure; stored: StoredChatMessage | null };

/** The stored message that `question` became, skipping those in `taken`; null when it was not stored. */
export function storedQuestion(messages: readonly StoredChatMessage[], question: ChatQuestion, taken: ReadonlySet<number> = new Set()): StoredChatMessage | null {
  return messages.find((m) => m.role === "user" && m.id > question.after && m.text === question.text && !taken.has(m.id)) ?? null;
}

/**
 * The stored messages in order, without those in `hidden` (questions asked again), each failure
 * right after its stored question, and a failure whose question was not stored where it was sent.
 */
export function threadItems(messages: readonly StoredChatMessage[], failures: readonly ChatFailure[], hidden: ReadonlySet<number>): ThreadItem[] {
  const under = new Map<number, ThreadItem[]>();
  const loose: Array<{ after: number; item: ThreadItem }> = [];
  const taken = new Set<number>();
  for (const failure of failures) {
    const question = failure.question;
    const stored = question ? storedQuestion(messages, question, taken) : null;
    if (stored) {
      taken.add(stored.id);
      under.set(stored.id, [...(under.get(stored.id) ?? []), { kind: "failure", failure, stored }]);
    } else {
      loose.push({ after: question?.after ?? Number.MAX_SAFE_INTEGER, item: { kind: "failure", failure, stored: null } });
    }
  }
  const items: ThreadItem[] = [];
  let next = 0;
  const looseUpTo = (id: number) => {
    while (next < loose.length && loose[next].after < id) items.push(loose[next++].item);
  };
  for (const message of messages) {
    looseUpTo(message.id);
    if (!hidden.has(message.id)) items.push({ kind: "message", message });
    items.push(...(under.get(message.id) ?? []));
  }
  looseUpTo(Number.POSITIVE_INFINITY);
  return items;
}
