import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { EnhancedSaver, type Conflict, type SaveStatus } from "./enhancedSaving";

interface Call {
  args: { id: string; text: string; baseAtMs: number | null };
  resolve: (at: number) => void;
  reject: (e: unknown) => void;
}

function setUp(base: number | null = 100) {
  const calls: Call[] = [];
  const statuses: SaveStatus[] = [];
  const saved: number[] = [];
  const conflicts: Conflict[] = [];
  const saver = new EnhancedSaver(
    "m1",
    base,
    { status: (s) => statuses.push(s), saved: (at) => saved.push(at), conflict: (c) => conflicts.push(c) },
    (args) => new Promise<number>((resolve, reject) => calls.push({ args, resolve, reject })),
  );
  return { saver, calls, statuses, saved, conflicts };
}

const answered = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("saving edits of the enhanced notes", () => {
  it("saves 1 s after the last edit, and an edit made during a save 1 s after it answers, on the new base", async () => {
    const { saver, calls, statuses, saved } = setUp();
    saver.edit("a");
    vi.advanceTimersByTime(900);
    saver.edit("ab");
    vi.advanceTimersByTime(999);
    expect(calls).toHaveLength(0);
    vi.advanceTimersByTime(1);
    expect(calls.map((c) => c.args)).toEqual([{ id: "m1", text: "ab", baseAtMs: 100 }]);
    saver.edit("abc");
    vi.advanceTimersByTime(5000); // due meanwhile, but one save at a time
    expect(calls).toHaveLength(1);
    expect(saver.busy()).toBe(true);
    calls[0].resolve(200);
    await answered();
    expect(saved).toEqual([200]);
    vi.advanceTimersByTime(999);
    expect(calls).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(calls[1].args).toEqual({ id: "m1", text: "abc", baseAtMs: 200 });
    calls[1].resolve(300);
    await answered();
    expect(statuses).toEqual(["salvando", "salvando", "salvo"]);
    expect(saver.busy()).toBe(false);
  });

  it("keeps the user's newest text aside when the room's version changed first, and puts it back on the room's base", async () => {
    const { saver, calls, statuses, conflicts } = setUp();
    saver.edit("mine");
    vi.advanceTimersByTime(1000);
    saver.edit("mine, newer");
    calls[0].reject({ code: "melhorada_mudou", rejectedText: "mine", enhancedNotes: "theirs", enhancedAtMs: 500 });
    await answered();
    expect(statuses.at(-1)).toBe("mudou");
    expect(conflicts).toEqual([{ rejectedText: "mine, newer", enhancedNotes: "theirs", enhancedAtMs: 500 }]);
    vi.advanceTimersByTime(10_000);
    expect(calls).toHaveLength(1); // the dropped edit is not sent behind the user's back
    saver.edit(conflicts[0].rejectedText);
    vi.advanceTimersByTime(1000);
    expect(calls[1].args).toEqual({ id: "m1", text: "mine, newer", baseAtMs: 500 });
  });

  it("retries offline after 5 s, waits for the next edit after a refusal, and saves at once on leaving", async () => {
    const { saver, calls, statuses } = setUp(null);
    saver.edit("x");
    vi.advanceTimersByTime(1000);
    calls[0].reject({ code: "sync_offline" });
    await answered();
    expect(statuses.at(-1)).toBe("offline");
    vi.advanceTimersByTime(4999);
    expect(calls).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(calls[1].args).toEqual({ id: "m1", text: "x", baseAtMs: null });
    calls[1].reject("sem_permissao");
    await answered();
    expect(statuses.at(-1)).toBe("recusado");
    vi.advanceTimersByTime(60_000);
    expect(calls).toHaveLength(2);
    expect(saver.busy()).toBe(true); // the text is still waiting
    saver.edit("xy");
    saver.leave();
    expect(calls[2].args.text).toBe("xy");
  });
});
