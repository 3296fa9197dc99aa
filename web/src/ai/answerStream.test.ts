import { describe, expect, it } from "vitest";
import { emit } from "../test/fakeBridge";
import { onEvent } from "../lib/useEvent";
import { answerStreams, emptyEntry, nextEntry, type AnswerEntry, type AnswerStep } from "./answerStream";

type Entry = AnswerEntry<string, string>;
const run = (steps: AnswerStep<string, string>[], from: Entry = emptyEntry()) => steps.reduce(nextEntry, from);
const start = (n: number, question = `q${n}`): AnswerStep<string, string> => ({ kind: "start", run: n, question });

describe("one answer's entry", () => {
  it.each<[string, AnswerStep<string, string>[], Partial<Entry>]>([
    ["a start thinks, with nothing streamed", [start(1)], { running: true, run: 1, phase: "thinking", partial: "", error: null, question: "q1" }],
    ["text arrives as it is written", [start(1), { kind: "delta", text: "a" }, { kind: "delta", text: "b" }], { partial: "ab", phase: "answering" }],
    ["a done ends it, empties the text and says what was stored", [start(1), { kind: "delta", text: "a" }, { kind: "done", payload: "A" }], { running: false, partial: "", done: "A", ended: 1, version: 1 }],
    ["the failure event ends it and keeps the text", [start(1), { kind: "delta", text: "a" }, { kind: "failed", code: "sem_permissao" }], { running: false, partial: "a", error: "sem_permissao", ended: 1 }],
    ["the event's code wins over the command's rejection after it", [start(1), { kind: "failed", code: "ai_offline" }, { kind: "rejected", run: 1, code: "ai_failed" }], { error: "ai_offline", version: 1 }],
    ["a rejection ends the run nothing else ended", [start(1), { kind: "rejected", run: 1, code: "invalid" }], { running: false, error: "invalid", ended: 1 }],
    ["an older run's rejection leaves the newer one running", [start(1), { kind: "failed", code: "x" }, start(2), { kind: "rejected", run: 1, code: "y" }], { running: true, run: 2, error: null }],
    ["a failure event after a rejection replaces its code", [start(1), { kind: "rejected", run: 1, code: "unknown" }, { kind: "failed", code: "ai_interrupted" }], { error: "ai_interrupted", ended: 0 }],
    ["another window's done clears a failure", [start(1), { kind: "failed", code: "x" }, { kind: "done", payload: "B" }], { error: null, done: "B", ended: 0 }],
    ["a clearing keeps a running answer running", [start(1), { kind: "delta", text: "a" }, { kind: "clear" }], { running: true, partial: "", question: "q1", version: 1 }],
  ])("%s", (_name, steps, expected) => {
    expect(run(steps)).toMatchObject(expected);
  });

  it("keeps each failed answer of ours with its question until it is dismissed or the thread cleared", () => {
    const twoFailed = run([start(1), { kind: "failed", code: "a" }, start(2), { kind: "rejected", run: 2, code: "b" }, start(3), { kind: "done", payload: "ok" }]);
    expect(twoFailed.failures).toEqual([
      { run: 1, code: "a", question: "q1" },
      { run: 2, code: "b", question: "q2" },
    ]);
    // A failure that ended no answer of ours (another window's) keeps no question.
    expect(run([{ kind: "failed", code: "c" }], twoFailed).failures).toHaveLength(2);
    expect(run([{ kind: "dismiss", run: 1 }], twoFailed).failures.map((f) => f.run)).toEqual([2]);
    expect(run([{ kind: "clear" }], twoFailed).failures).toEqual([]);
    // Steps that change nothing answer the same entry.
    expect(nextEntry(twoFailed, { kind: "dismiss", run: 9 })).toBe(twoFailed);
    expect(nextEntry(twoFailed, { kind: "rejected", run: 3, code: "late" })).toBe(twoFailed);
  });
});

describe("a store of answers", () => {
  const store = () =>
    answerStreams<{ meetingId: string; text: string }>((on) => {
      void onEvent("enhance:phase", (p) => on.phase(p.meetingId, p.phase));
      void onEvent("enhance:delta", (p) => on.delta(p.meetingId, p.text));
      void onEvent("enhance:done", (p) => on.done(p.meetingId, p));
      void onEvent("enhance:failed", (p) => on.failed(p.meetingId, p.code));
    });

  it("follows each key's events apart, numbers every start and tells watchers of each step", async () => {
    const answers = store();
    const seen: string[] = [];
    const stop = answers.watch("m1", (step, entry) => seen.push(`${step.kind}:${entry.partial}`));
    const first = answers.start("m1");
    const second = answers.start("m2");
    expect(second).toBeGreaterThan(first);
    await emit("enhance:delta", { meetingId: "m1", text: "um " });
    await emit("enhance:delta", { meetingId: "m2", text: "outro" });
    await emit("enhance:done", { meetingId: "m1", text: "um fim" });
    expect(answers.entry("m1")).toMatchObject({ running: false, done: { text: "um fim" }, ended: first });
    expect(answers.entry("m2")).toMatchObject({ running: true, partial: "outro" });
    expect(answers.runningKeys()).toEqual(["m2"]);
    expect(seen).toEqual(["start:", "delta:um ", "done:"]);
    stop();
    answers.reject("m2", first, "x"); // not m2's run
    expect(answers.entry("m2").running).toBe(true);
    answers.reject("m2", second, "ai_failed");
    expect(answers.entry("m2")).toMatchObject({ running: false, error: "ai_failed" });
    expect(seen).toHaveLength(3);
  });
});
