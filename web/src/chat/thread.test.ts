import { describe, expect, it } from "vitest";
import type { StoredChatMessage } from "../generated/commands";
import type { ChatFailure } from "./stream";
import { threadItems } from "./thread";

const msg = (id: number, role: "user" | "assistant", text: string): StoredChatMessage => ({ id, chatId: "A", role, text, atMs: 0, images: [], files: [], sources: [] });
const failure = (run: number, text: string, after: number): ChatFailure => ({ run, code: "x", question: { text, images: [], documents: [], after } });
const shape = (messages: StoredChatMessage[], failures: ChatFailure[], hidden: number[] = []) =>
  threadItems(messages, failures, new Set(hidden)).map((i) => (i.kind === "message" ? i.message.id : `falha ${i.failure.run}${i.stored ? ` sob ${i.stored.id}` : ""}`));

describe("the chat's list with its failed answers", () => {
  const messages = [msg(1, "user", "a"), msg(2, "assistant", "A"), msg(3, "user", "b"), msg(4, "user", "c"), msg(5, "assistant", "C")];

  it.each<[string, ChatFailure[], number[], Array<number | string>]>([
    ["a stored question's failure goes right under it", [failure(7, "b", 2)], [], [1, 2, 3, "falha 7 sob 3", 4, 5]],
    ["a question never stored is drawn where it was sent", [failure(7, "zzz", 2)], [], [1, 2, "falha 7", 3, 4, 5]],
    ["one sent last and never stored ends the list", [failure(7, "zzz", 5)], [], [1, 2, 3, 4, 5, "falha 7"]],
    ["an earlier message with the same text is not taken for it", [failure(7, "b", 3)], [], [1, 2, 3, "falha 7", 4, 5]],
    ["two failures of one text take one stored question each", [failure(7, "b", 2), failure(8, "b", 2)], [], [1, 2, "falha 8", 3, "falha 7 sob 3", 4, 5]],
    ["a question asked again is not drawn", [], [3], [1, 2, 4, 5]],
  ])("%s", (_name, failures, hidden, expected) => {
    expect(shape(messages, failures, hidden)).toEqual(expected);
  });
});
