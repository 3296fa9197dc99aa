// What the chat screens keep at module level for the page's life: the first message the home
// queues for a chat it has just created, and the images of stored messages once fetched.
import { chatImage, type ExtractedText } from "../generated/commands";
import type { PreparedImage } from "./attachments";

export interface FirstMessage {
  text: string;
  images: PreparedImage[];
  documents: ExtractedText[];
}

const firstMessages = new Map<string, FirstMessage>();

export function queueFirstMessage(chatId: string, message: FirstMessage): void {
  firstMessages.set(chatId, message);
}

/** Whether the home queued a first message for the chat (it is not taken). */
export function hasFirstMessage(chatId: string): boolean {
  return firstMessages.has(chatId);
}

/** The chat's queued first message, taken once. */
export function takeFirstMessage(chatId: string): FirstMessage | null {
  const m = firstMessages.get(chatId) ?? null;
  firstMessages.delete(chatId);
  return m;
}

const images = new Map<number, string>();
const pending = new Map<number, Promise<string>>();

/** An image already fetched, or undefined. */
export function cachedImage(id: number): string | undefined {
  return images.get(id);
}

/** An image's data URL, fetched once however many ask for it; a failed fetch may be asked again. */
export function fetchImage(id: number): Promise<string> {
  const ready = images.get(id);
  if (ready !== undefined) return Promise.resolve(ready);
  let request = pending.get(id);
  if (!request) {
    request = chatImage({ id }).then(
      (url) => {
        images.set(id, url);
        pending.delete(id);
        return url;
      },
      (error: unknown) => {
        pending.delete(id);
        throw error;
      },
    );
    pending.set(id, request);
  }
  return request;
}

/** For tests: forgets the queue and the fetched images. */
export function resetQueue(): void {
  firstMessages.clear();
  images.clear();
  pending.clear();
}
