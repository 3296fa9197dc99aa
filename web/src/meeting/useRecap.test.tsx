import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Recap, RecapPreview } from "../generated/commands";
import { answer, callsOf, emit, fail } from "../test/fakeBridge";
import { RECAP_SETTLE_MS, useRecap } from "./useRecap";

const recap = (meetingId: string, summary = "s"): Recap => ({
  meetingId,
  sourceId: "src",
  summary,
  items: [
    { text: "send the minutes", owner: "Bia", done: false },
    { text: "book the room", owner: "", done: false },
    { text: "send the minutes", owner: "Ana", done: false },
  ],
  createdAtMs: 1,
  basis: null,
});
const preview = (ready: Recap | null = null): RecapPreview => ({ sourceId: "src", sourceTitle: "Before", sourceStartedAtMs: 0, ready });

function pending<T>() {
  let settle: { resolve: (v: T) => void; reject: (e: unknown) => void } = { resolve: () => undefined, reject: () => undefined };
  const promise = new Promise<T>((resolve, reject) => (settle = { resolve, reject }));
  return { promise, ...settle };
}

const flush = () => act(() => vi.advanceTimersByTimeAsync(0));

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("the recap of a meeting page", () => {
  it("loads once after a burst of changes, at once for its own room recap, never for another meeting's", async () => {
    answer("meeting_recap_preview", preview());
    renderHook(() => useRecap("m1"));
    await flush();
    expect(callsOf("meeting_recap_preview")).toHaveLength(1);
    for (let i = 0; i < 10; i++) {
      await act(() => emit("meetings:changed"));
      await act(() => vi.advanceTimersByTimeAsync(70));
    }
    expect(callsOf("meeting_recap_preview")).toHaveLength(1);
    await act(() => vi.advanceTimersByTimeAsync(RECAP_SETTLE_MS));
    expect(callsOf("meeting_recap_preview")).toHaveLength(2);
    await act(() => emit("live:recap", "other"));
    expect(callsOf("meeting_recap_preview")).toHaveLength(2);
    await act(() => emit("live:recap", "m1"));
    expect(callsOf("meeting_recap_preview")).toHaveLength(3);
  });

  it("drops a preview that answers after a newer one", async () => {
    const first = pending<RecapPreview | null>();
    answer("meeting_recap_preview", () => first.promise);
    const { result } = renderHook(() => useRecap("m1"));
    answer("meeting_recap_preview", preview(recap("m1", "newer")));
    await act(() => emit("live:recap", "m1"));
    await flush();
    first.resolve(preview(recap("m1", "older")));
    await flush();
    expect(result.current.recap?.summary).toBe("newer");
  });

  it("generates once at a time, and a failure leaves it to be tried again", async () => {
    answer("meeting_recap_preview", preview());
    const written = pending<Recap | null>();
    answer("meeting_recap", () => written.promise);
    const { result } = renderHook(() => useRecap("m1"));
    await flush();
    act(() => result.current.generate());
    act(() => result.current.generate());
    expect(callsOf("meeting_recap")).toHaveLength(1);
    expect(result.current.writing).toBe(true);
    answer("meeting_recap_preview", preview(recap("m1"))); // stored by the core
    written.resolve(recap("m1"));
    await flush();
    expect(result.current).toMatchObject({ writing: false, failed: false, recap: { summary: "s" } });
    fail("meeting_recap", "ai_bad_stream");
    act(() => result.current.generate());
    await flush();
    expect(result.current).toMatchObject({ writing: false, failed: true });
  });

  it("does not show a generation on the meeting the page moved to", async () => {
    answer("meeting_recap_preview", preview());
    const written = pending<Recap | null>();
    answer("meeting_recap", () => written.promise);
    const { result, rerender } = renderHook(({ id }) => useRecap(id), { initialProps: { id: "m1" } });
    await flush();
    act(() => result.current.generate());
    rerender({ id: "m2" });
    await flush();
    written.resolve(recap("m1"));
    await flush();
    expect(result.current).toMatchObject({ writing: false, recap: null });
    // The new meeting generates on its own.
    answer("meeting_recap", recap("m2"));
    answer("meeting_recap_preview", preview(recap("m2")));
    act(() => result.current.generate());
    await flush();
    expect(result.current.recap?.meetingId).toBe("m2");
  });

  it("ticks every item with that text at once, and keeps the tick when the core refuses it", async () => {
    answer("meeting_recap_preview", preview(recap("m1")));
    fail("check_recap_item", "storage_query");
    const { result } = renderHook(() => useRecap("m1"));
    await flush();
    act(() => result.current.check("send the minutes", true));
    expect(result.current.recap?.items.map((i) => i.done)).toEqual([true, false, true]);
    await flush();
    expect(callsOf("check_recap_item")[0].args).toEqual({ meetingId: "m1", text: "send the minutes", done: true });
    expect(result.current.recap?.items.map((i) => i.done)).toEqual([true, false, true]);
  });
});
