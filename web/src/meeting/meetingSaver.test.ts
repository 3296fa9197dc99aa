import { MeetingSaver, SAVE_AFTER_MS, type MeetingPatch } from "./meetingSaver";

function recorder() {
  const sent: ({ id: string } & MeetingPatch)[] = [];
  const answers: { resolve: () => void; reject: () => void }[] = [];
  const send = (args: { id: string } & MeetingPatch) =>
    new Promise<unknown>((resolve, reject) => {
      sent.push(args);
      answers.push({ resolve: () => resolve(null), reject: () => reject("sync_offline") });
    });
  return { sent, answers, send };
}

const settle = () => vi.advanceTimersByTimeAsync(0);

describe("the meeting saver", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("sends one patch 600 ms after the last change, later values winning", async () => {
    const r = recorder();
    const saver = new MeetingSaver("m1", r.send);
    saver.change({ notes: "a" });
    await vi.advanceTimersByTimeAsync(SAVE_AFTER_MS - 1);
    saver.change({ notes: "ab", sharedNotes: "s" });
    await vi.advanceTimersByTimeAsync(SAVE_AFTER_MS - 1);
    expect(r.sent).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(r.sent).toEqual([{ id: "m1", notes: "ab", sharedNotes: "s" }]);
    // While it is on its way, the page's text stands over the store's.
    expect(saver.shown("notes", "")).toBe("ab");
    r.answers[0].resolve();
    await settle();
    expect(saver.shown("notes", "from elsewhere")).toBe("from elsewhere");
  });

  it("reads a text handed as its reader only when it shows or sends it, and the newest one only", async () => {
    const r = recorder();
    const saver = new MeetingSaver("m1", r.send);
    const reads: string[] = [];
    const reader = (text: string) => () => (reads.push(text), text);
    for (const text of ["a", "ab", "abc"]) saver.change({ notes: reader(text) });
    expect(reads).toEqual([]);
    expect(saver.shown("notes", "")).toBe("abc");
    await vi.advanceTimersByTimeAsync(SAVE_AFTER_MS);
    expect(r.sent).toEqual([{ id: "m1", notes: "abc" }]);
    expect(reads).toEqual(["abc", "abc"]);
    // A failed send keeps the text it read, under the newer changes.
    r.answers[0].reject();
    await settle();
    saver.flush();
    expect(r.sent[1]).toEqual({ id: "m1", notes: "abc" });
  });

  it("shows its newest sent text while the store answers an older one it sent", async () => {
    const r = recorder();
    const saver = new MeetingSaver("m1", r.send);
    for (const text of ["a", "ab"]) {
      saver.change({ notes: text });
      saver.flush();
      r.answers.at(-1)!.resolve();
      await settle();
    }
    expect(saver.shown("notes", "a")).toBe("ab");
    expect(saver.shown("notes", "ab")).toBe("ab");
    expect(saver.shown("notes", "")).toBe("");
  });

  it("puts a failed patch back under newer changes, to leave with the next one", async () => {
    const r = recorder();
    const saver = new MeetingSaver("m1", r.send);
    saver.change({ notes: "old", title: "T" });
    await vi.advanceTimersByTimeAsync(SAVE_AFTER_MS);
    saver.change({ notes: "new" });
    r.answers[0].reject();
    await settle();
    expect(r.sent).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(SAVE_AFTER_MS);
    expect(r.sent[1]).toEqual({ id: "m1", notes: "new", title: "T" });
  });

  it("never overlaps two sends: what was written meanwhile follows the first", async () => {
    const r = recorder();
    const saver = new MeetingSaver("m1", r.send);
    saver.change({ notes: "1" });
    saver.flush();
    saver.change({ notes: "2" });
    await vi.advanceTimersByTimeAsync(SAVE_AFTER_MS);
    expect(r.sent).toHaveLength(1);
    r.answers[0].resolve();
    await settle();
    expect(r.sent.map((s) => s.notes)).toEqual(["1", "2"]);
  });

  it("sends at once when flushed, and nothing when nothing is pending", async () => {
    const r = recorder();
    const saver = new MeetingSaver("m1", r.send);
    saver.flush();
    saver.change({ sharedNotes: "x" });
    saver.flush();
    expect(r.sent).toEqual([{ id: "m1", sharedNotes: "x" }]);
    await vi.advanceTimersByTimeAsync(SAVE_AFTER_MS * 2);
    expect(r.sent).toHaveLength(1);
  });
});
