// Answers the core streams to the page: a question about a meeting, a note enhancement, a chat
// reply. Each kind arrives as four events keyed by its meeting or chat: the agent's phase, pieces
// of text, the end (with what was stored) or a failure (with its code). One store per kind follows
// them from its first use for the page's whole life, so an answer keeps arriving while its page
// is not shown, and every screen reads the same entry.
//
// One set of rules for every kind:
// - each answer asked for here takes a new run number, and the entry remembers the question;
// - the failure event ends the answer with its code, whatever ended it before;
// - the command's own rejection ends only the run it belongs to, and only while that run still
//   runs: when the failure event came first, its code stays;
// - a done event ends the answer and clears an earlier failure, also one from another window;
// - an answer of ours that fails is kept as a failure with its question until it is dismissed
//   (tried again) or the thread is cleared.
import { useSyncExternalStore } from "react";

/** An answer of ours that failed, with the question it answered. */
export interface AnswerFailure<Q> {
  run: number;
  code: string;
  question: Q | null;
}

export interface AnswerEntry<D, Q> {
  /** An answer asked for here has not ended. */
  running: boolean;
  /** The number of the latest answer asked for here (0: none). */
  run: number;
  /** The last phase reported ("thinking" at each start, "answering" once text arrives). */
  phase: string;
  /** The text streamed so far; kept after a failure, emptied when the answer is stored. */
  partial: string;
  /** The code of the last failure, until the next start, done or clearing. */
  error: string | null;
  /** What the last done event carried. */
  done: D | null;
  /** The run the last done or failure ended: 0 when none of ours was running (another window's). */
  ended: number;
  /** Raised whenever what is stored may have changed: a done, a failure, a clearing. */
  version: number;
  /** The question of the latest answer asked for here. */
  question: Q | null;
  /** Our failed answers not dismissed yet, oldest first. */
  failures: readonly AnswerFailure<Q>[];
}

export type AnswerStep<D, Q> =
  | { kind: "start"; run: number; question: Q | null }
  | { kind: "phase"; phase: string }
  | { kind: "delta"; text: string }
  | { kind: "done"; payload: D }
  | { kind: "failed"; code: string }
  | { kind: "rejected"; run: number; code: string }
  | { kind: "dismiss"; run: number }
  | { kind: "clear" };

export function emptyEntry<D, Q>(): AnswerEntry<D, Q> {
  return { running: false, run: 0, phase: "thinking", partial: "", error: null, done: null, ended: 0, version: 0, question: null, failures: [] };
}

function failedWith<D, Q>(e: AnswerEntry<D, Q>, code: string): AnswerEntry<D, Q> {
  const failures = e.running ? [...e.failures.filter((f) => f.run !== e.run), { run: e.run, code, question: e.question }] : e.failures;
  return { ...e, running: false, error: code, ended: e.running ? e.run : 0, version: e.version + 1, failures };
}

/** The entry after one step; the same object when the step changes nothing. */
export function nextEntry<D, Q>(e: AnswerEntry<D, Q>, step: AnswerStep<D, Q>): AnswerEntry<D, Q> {
  switch (step.kind) {
    case "start":
      return { ...e, running: true, run: step.run, phase: "thinking", partial: "", error: null, ended: 0, question: step.question };
    case "phase":
      return { ...e, phase: step.phase };
    case "delta":
      return { ...e, partial: e.partial + step.text, phase: "answering" };
    case "done":
      return { ...e, running: false, partial: "", error: null, done: step.payload, ended: e.running ? e.run : 0, version: e.version + 1 };
    case "failed":
      return failedWith(e, step.code);
    case "rejected":
      return e.running && e.run === step.run ? failedWith(e, step.code) : e;
    case "dismiss":
      return e.failures.some((f) => f.run === step.run) ? { ...e, failures: e.failures.filter((f) => f.run !== step.run) } : e;
    case "clear":
      // An answer still running goes on (its question was stored before the thread was emptied).
      return { ...e, partial: "", error: null, question: e.running ? e.question : null, failures: [], version: e.version + 1 };
  }
}

/** How a kind's four events reach its store: each names its key (a meeting's or a chat's id). */
export interface AnswerSteps<D> {
  phase: (key: string, phase: string) => void;
  delta: (key: string, text: string) => void;
  done: (key: string, payload: D) => void;
  failed: (key: string, code: string) => void;
}

let lastRun = 0;
const allStreams = new Set<{ forget: () => void }>();

/**
 * The store of one kind of answer. `follow` registers the kind's four event listeners (through
 * lib/useEvent's `onEvent`), handing each payload to the store; it runs once, at the first use.
 */
export function answerStreams<D, Q = null>(follow: (steps: AnswerSteps<D>) => void) {
  type Entry = AnswerEntry<D, Q>;
  const empty: Entry = Object.freeze(emptyEntry<D, Q>()) as Entry;
  const entries = new Map<string, Entry>();
  const subscribers = new Set<() => void>();
  const watchers = new Map<string, Set<(step: AnswerStep<D, Q>, entry: Entry) => void>>();
  let listening = false;

  const apply = (key: string, step: AnswerStep<D, Q>) => {
    const before = entries.get(key) ?? empty;
    const after = nextEntry(before, step);
    if (after === before) return;
    entries.set(key, after);
    for (const watch of [...(watchers.get(key) ?? [])]) watch(step, after);
    for (const notify of [...subscribers]) notify();
  };

  // The listeners serve every key, whichever page is shown, and are never removed.
  const followEvents = () => {
    if (listening) return;
    listening = true;
    follow({
      phase: (key, phase) => apply(key, { kind: "phase", phase }),
      delta: (key, text) => apply(key, { kind: "delta", text }),
      done: (key, payload) => apply(key, { kind: "done", payload }),
      failed: (key, code) => apply(key, { kind: "failed", code }),
    });
  };

  const streams = {
    /** An answer is asked for: running, thinking, nothing streamed. Answers its run number. */
    start(key: string, question: Q | null = null): number {
      followEvents();
      const run = ++lastRun;
      apply(key, { kind: "start", run, question });
      return run;
    },
    /** The command of run `run` was refused: ends that run if nothing else did. */
    reject(key: string, run: number, code: string): void {
      followEvents();
      apply(key, { kind: "rejected", run, code });
    },
    /** A failure shown is taken away (its question is asked again). */
    dismiss(key: string, run: number): void {
      apply(key, { kind: "dismiss", run });
    },
    /** The thread was emptied: no text, failure or question kept, and what is stored is read again. */
    clear(key: string): void {
      followEvents();
      apply(key, { kind: "clear" });
    },
    entry(key: string): Entry {
      followEvents();
      return entries.get(key) ?? empty;
    },
    /** Calls `notify` after every change of any entry; answers the function that stops it. */
    subscribe(notify: () => void): () => void {
      followEvents();
      subscribers.add(notify);
      return () => {
        subscribers.delete(notify);
      };
    },
    /** Calls `watch` with every step that changes the key's entry, and the entry after it. */
    watch(key: string, watch: (step: AnswerStep<D, Q>, entry: Entry) => void): () => void {
      followEvents();
      const set = watchers.get(key) ?? new Set();
      watchers.set(key, set);
      set.add(watch);
      return () => {
        set.delete(watch);
      };
    },
    /** The keys whose answer runs now. */
    runningKeys(): string[] {
      return [...entries].filter(([, e]) => e.running).map(([k]) => k);
    },
    /** For tests: forgets every entry and follows the events again on the next use. */
    forget(): void {
      entries.clear();
      listening = false;
    },
  };
  allStreams.add(streams);
  return streams;
}

export type AnswerStreams<D, Q> = {
  entry(key: string): AnswerEntry<D, Q>;
  subscribe(notify: () => void): () => void;
};

/**
 * One value drawn from a key's entry, re-rendering only when it changes: a screen that does not
 * show the streamed text is not drawn again for each piece of it.
 */
export function useAnswer<D, Q, T>(streams: AnswerStreams<D, Q>, key: string, pick: (e: AnswerEntry<D, Q>) => T): T {
  const snapshot = () => pick(streams.entry(key));
  return useSyncExternalStore(streams.subscribe, snapshot, snapshot);
}

/** For tests: every store forgets its entries. */
export function forgetAnswerStreams(): void {
  for (const s of allStreams) s.forget();
}
