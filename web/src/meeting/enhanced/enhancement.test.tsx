import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { answer, callsOf, emit, fail } from "../../test/fakeBridge";
import { emulateReducedMotion, installFakeFrames, type FakeFrames } from "../../test/fakeFrames";
import { useEnhancement } from "./useEnhancement";

let clock: FakeFrames;
beforeEach(() => {
  clock = installFakeFrames();
  emulateReducedMotion(false);
});
afterEach(() => vi.unstubAllGlobals());

function pending<T>() {
  let settle: { resolve: (v: T) => void; reject: (e: unknown) => void } = { resolve: () => undefined, reject: () => undefined };
  const promise = new Promise<T>((resolve, reject) => (settle = { resolve, reject }));
  return { promise, ...settle };
}

function mount(meetingId = "m1") {
  const finished: string[] = [];
  const view = renderHook(({ id }) => useEnhancement(id, (text) => finished.push(text)), { initialProps: { id: meetingId } });
  return { ...view, finished };
}

const shown = (r: { current: { settled: string; tail: string[] } }) => r.current.settled + r.current.tail.join("");

describe("an enhancement run on the meeting page", () => {
  it("starts thinking, types the streamed text in by frames and hands the final text over", async () => {
    const reply = pending<null>();
    answer("enhance_notes", () => reply.promise);
    const { result, finished } = mount();
    act(() => result.current.run());
    expect(result.current).toMatchObject({ running: true, phase: "thinking", error: null });
    expect(callsOf("enhance_notes")[0].args).toEqual({ meetingId: "m1" });
    await act(() => emit("enhance:phase", { meetingId: "m1", phase: "answering" }));
    await act(() => emit("enhance:phase", { meetingId: "outra", phase: "calling_tools" }));
    expect(result.current.phase).toBe("answering");
    await act(() => emit("enhance:delta", { meetingId: "m1", text: "## Title\n\nSome words " }));
    await act(() => emit("enhance:delta", { meetingId: "outra", text: "not ours " }));
    expect(shown(result)).toBe(""); // nothing before a frame
    act(() => {
      clock.frame();
      clock.frame(250);
    });
    expect(shown(result)).toBe("## Title\n\nSome words ");
    expect(result.current.settled).toBe("## Title\n\n");
    // The final text continues the streamed one: the rest is typed, then handed over.
    await act(() => emit("enhance:done", { meetingId: "m1", text: "## Title\n\nSome words and more" }));
    act(() => clock.frames(50, 100));
    expect(finished).toEqual(["## Title\n\nSome words and more"]);
    expect(result.current).toMatchObject({ running: false, settled: "", tail: [] });
    expect(clock.pending()).toBe(0);
    reply.resolve(null);
  });

  it("types what was streamed to its end and then takes a final text that does not continue it", async () => {
    answer("enhance_notes", () => new Promise(() => undefined));
    const { result, finished } = mount();
    act(() => result.current.run());
    await act(() => emit("enhance:delta", { meetingId: "m1", text: "draft one " }));
    await act(() => emit("enhance:done", { meetingId: "m1", text: "Rewritten." }));
    act(() => clock.frame());
    expect(finished).toEqual([]);
    act(() => clock.frame(250));
    expect(shown(result)).toBe("draft one ");
    act(() => clock.frame());
    expect(finished).toEqual(["Rewritten."]);
  });

  it("finishes at once a run started in another window, and shows text at once with reduced motion", async () => {
    const { result, finished } = mount();
    await act(() => emit("enhance:done", { meetingId: "m1", text: "From elsewhere" }));
    expect(finished).toEqual(["From elsewhere"]);

    emulateReducedMotion(true);
    answer("enhance_notes", () => new Promise(() => undefined));
    act(() => result.current.run());
    await act(() => emit("enhance:delta", { meetingId: "m1", text: "word ".repeat(5000) }));
    act(() => {
      clock.frame();
    });
    expect(shown(result)).toHaveLength(25_000);
  });

  it("shows the failure event's code rather than the command's rejection", async () => {
    const reply = pending<null>();
    answer("enhance_notes", () => reply.promise);
    const { result } = mount();
    act(() => result.current.run());
    await act(() => emit("enhance:delta", { meetingId: "m1", text: "half " }));
    await act(() => emit("enhance:failed", { meetingId: "m1", code: "ai_interrupted" }));
    await act(async () => reply.reject("ai_failed"));
    expect(result.current).toMatchObject({ running: false, error: "ai_interrupted", settled: "", tail: [] });
    // Without an event the rejection's code is shown; a next run clears it.
    fail("enhance_notes", { code: "enhance_empty" });
    await act(async () => result.current.run());
    expect(result.current.error).toBe("enhance_empty");
    answer("enhance_notes", () => new Promise(() => undefined));
    act(() => result.current.run());
    expect(result.current.error).toBeNull();
  });

  it("leaves the meeting the page moved to alone when the earlier meeting's run is rejected", async () => {
    const reply = pending<null>();
    answer("enhance_notes", () => reply.promise);
    const { result, rerender } = mount();
    act(() => result.current.run());
    rerender({ id: "m2" });
    expect(result.current.running).toBe(false);
    await act(async () => reply.reject("ai_failed"));
    expect(result.current).toMatchObject({ running: false, error: null });
  });
});
