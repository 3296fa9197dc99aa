// The chats' answers as they stream, for the whole life of the page (ai/answerStream): an answer
// keeps arriving while its page is closed, another chat is open or another module is shown, and
// a failed answer stays under its question, with the question kept to be asked again.
import { useMemo, useSyncExternalStore } from "react";
import { answerStreams, type AnswerEntry, type AnswerFailure } from "../ai/answerStream";
import type { ExtractedText, StoredChatMessage } from "../generated/commands";
import { onEvent } from "../lib/useEvent";
import type { PreparedImage } from "./attachments";

/** A message sent for an answer, as the page needs it to show it and to send it again. */
export interface ChatQuestion {
  text: string;
  images: PreparedImage[];
  documents: ExtractedText[];
  /** The highest message id the page had loaded when it was sent (0: none). */
  after: number;
}

export type ChatEntry = AnswerEntry<StoredChatMessage, ChatQuestion>;
export type ChatFailure = AnswerFailure<ChatQuestion>;

export const chatAnswers = answerStreams<StoredChatMessage, ChatQuestion>((on) => {
  void onEvent("chat:phase", (p) => on.phase(p.chatId, p.phase));
  void onEvent("chat:delta", (p) => on.delta(p.chatId, p.text));
  void onEvent("chat:done", (p) => on.done(p.chatId, p));
  void onEvent("chat:failed", (p) => on.failed(p.chatId, p.code));
});

/** Stored questions asked again after they failed, per chat: the page no longer draws them. */
const askedAgain = new Map<string, Set<number>>();

export function markAskedAgain(chatId: string, messageId: number): void {
  const set = askedAgain.get(chatId) ?? new Set();
  askedAgain.set(chatId, set);
  set.add(messageId);
}

export function askedAgainIds(chatId: string): ReadonlySet<number> {
  return askedAgain.get(chatId) ?? new Set();
}

/** The chat was emptied: its answer, failures and questions asked again are forgotten. */
export function clearChatAnswers(chatId: string): void {
  askedAgain.delete(chatId);
  chatAnswers.clear(chatId);
}

/** The ids of the chats whose answer is running, as one text that changes only when they do. */
function runningNow(): string {
  return chatAnswers.runningKeys().sort().join("\n");
}

/**
 * A test telling whether a chat's answer is running, renewed whenever some chat starts or ends
 * an answer (not for each piece of text, so a tree of many chats is not drawn again for each).
 */
export function useAnswering(): (chatId: string) => boolean {
  const key = useSyncExternalStore(chatAnswers.subscribe, runningNow, runningNow);
  return useMemo(() => {
    const ids = new Set(key === "" ? [] : key.split("\n"));
    return (chatId: string) => ids.has(chatId);
  }, [key]);
}

/** For tests: forgets every answer and follows the events again on the next use. */
export function resetStream(): void {
  chatAnswers.forget();
  askedAgain.clear();
}
