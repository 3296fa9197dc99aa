// The answers being streamed, per chat, for the whole life of the page: the four stream events
// are followed from the first use on and never let go, so an answer keeps arriving while its
// page is closed, another chat is open or another module is shown.
import { useMemo, useSyncExternalStore } from "react";
import { onEvent } from "../lib/useEvent";

export interface StreamEntry {
  /** An answer was asked for on this screen and has not ended. */
  running: boolean;
  /** The answer text streamed so far. */
  partial: string;
  /** The last phase reported. */
  phase: string;
  /** The code of the last failure. */
  error: string | null;
  /** Raised whenever the chat's stored messages may have changed. */
  version: number;
}

export const EMPTY_ENTRY: StreamEntry = Object.freeze({ running: false, partial: "", phase: "thinking", error: null, version: 0 });

const entries = new Map<string, StreamEntry>();
/** Which answer of each chat runs now: every start takes a new number. */
const runs = new Map<string, number>();
let lastRun = 0;
const subscribers = new Set<() => void>();
let listening = false;

function update(chatId: string, update: (e: StreamEntry) => Partial<StreamEntry>): void {
  const before = entries.get(chatId) ?? EMPTY_ENTRY;
  entries.set(chatId, { ...before, ...update(before) });
  for (const a of [...subscribers]) a();
}

/** Registers the four stream listeners once; they serve every chat, whichever page is shown. */
function ensureListeners(): void {
  if (listening) return;
  listening = true;
  void onEvent("chat:delta", ({ chatId, text }) => update(chatId, (e) => ({ partial: e.partial + text, phase: "answering" })));
  void onEvent("chat:phase", ({ chatId, phase }) => update(chatId, () => ({ phase })));
  void onEvent("chat:done", ({ chatId }) => update(chatId, (e) => ({ running: false, partial: "", version: e.version + 1 })));
  void onEvent("chat:failed", ({ chatId, code }) =>
    update(chatId, (e) => ({ running: false, partial: "", error: code, version: e.version + 1 })),
  );
}

/**
 * An answer was asked for: running, nothing streamed yet, thinking, no failure. Answers the
 * number of this answer, which `failAnswer` takes.
 */
export function startAnswer(chatId: string): number {
  ensureListeners();
  const run = ++lastRun;
  runs.set(chatId, run);
  update(chatId, () => ({ running: true, partial: "", phase: "thinking", error: null }));
  return run;
}

/** The chat's messages changed under it (cleared): idle, and its messages are read again. */
export function clearAnswer(chatId: string): void {
  ensureListeners();
  update(chatId, (e) => ({ running: false, partial: "", error: null, version: e.version + 1 }));
}

/**
 * Ends a running answer that no stream event will end (the reply command was refused without
 * reporting it): idle with that failure. An answer that already ended, or a newer one, is left
 * as it is.
 */
export function failAnswer(chatId: string, run: number, code: string): void {
  ensureListeners();
  if (!(entries.get(chatId)?.running ?? false) || runs.get(chatId) !== run) return;
  update(chatId, (e) => ({ running: false, partial: "", error: code, version: e.version + 1 }));
}

/** The chat's entry now (the defaults when it has none). */
export function entryOf(chatId: string): StreamEntry {
  ensureListeners();
  return entries.get(chatId) ?? EMPTY_ENTRY;
}

/** Calls `aviso` synchronously after every change of any entry; answers the function that stops it. */
export function subscribe(notify: () => void): () => void {
  ensureListeners();
  subscribers.add(notify);
  return () => {
    subscribers.delete(notify);
  };
}

/**
 * One value drawn from the chat's entry, re-rendering only when it changes: a page that does not
 * show the streamed text is not drawn again for each piece of it.
 */
export function useStreamValue<T extends string | number | boolean | null>(chatId: string, pick: (e: StreamEntry) => T): T {
  const getSnapshot = () => pick(entryOf(chatId));
  return useSyncExternalStore(subscribe, getSnapshot, getSnapshot);
}

/** The ids of the chats whose answer is running, as one text that changes only when they do. */
function runningNow(): string {
  const ids: string[] = [];
  for (const [id, e] of entries) if (e.running) ids.push(id);
  return ids.sort().join("\n");
}

/**
 * A test telling whether a chat's answer is running, renewed whenever some chat starts or ends
 * an answer (not for each piece of text, so a tree of many chats is not drawn again for each).
 */
export function useAnswering(): (chatId: string) => boolean {
  const key = useSyncExternalStore(subscribe, runningNow, runningNow);
  return useMemo(() => {
    const ids = new Set(key === "" ? [] : key.split("\n"));
    return (chatId: string) => ids.has(chatId);
  }, [key]);
}

/** For tests: forgets every entry and follows the events again on the next use. */
export function resetStream(): void {
  entries.clear();
  runs.clear();
  listening = false;
}
