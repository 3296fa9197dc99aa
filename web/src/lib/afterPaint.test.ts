import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { afterNextPaint } from "./afterPaint";

describe("work after the next paint", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.useRealTimers();
  });

  it("runs in a task of its own where there are no frames, and not once cancelled", async () => {
    const ran = vi.fn();
    afterNextPaint(ran);
    expect(ran).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(0);
    expect(ran).toHaveBeenCalledTimes(1);
    const cancelled = vi.fn();
    afterNextPaint(cancelled)();
    await vi.advanceTimersByTimeAsync(1000);
    expect(cancelled).not.toHaveBeenCalled();
  });

  describe("with frames", () => {
    let frames: FrameRequestCallback[];
    beforeEach(() => {
      frames = [];
      vi.stubGlobal("requestAnimationFrame", (f: FrameRequestCallback) => frames.push(f));
      vi.stubGlobal("cancelAnimationFrame", () => undefined);
    });
    const frame = () => frames.splice(0).forEach((f) => f(0));

    it("runs once, in a task after the next frame", async () => {
      const ran = vi.fn();
      afterNextPaint(ran, 250);
      await vi.advanceTimersByTimeAsync(100);
      expect(ran).not.toHaveBeenCalled();
      frame();
      expect(ran).not.toHaveBeenCalled();
      await vi.advanceTimersByTimeAsync(0);
      expect(ran).toHaveBeenCalledTimes(1);
      await vi.advanceTimersByTimeAsync(1000);
      expect(ran).toHaveBeenCalledTimes(1);
    });

    it("runs after the longest wait when no frame comes (a page not shown)", async () => {
      const ran = vi.fn();
      afterNextPaint(ran, 250);
      await vi.advanceTimersByTimeAsync(249);
      expect(ran).not.toHaveBeenCalled();
      await vi.advanceTimersByTimeAsync(1);
      expect(ran).toHaveBeenCalledTimes(1);
      frame();
      await vi.advanceTimersByTimeAsync(0);
      expect(ran).toHaveBeenCalledTimes(1);
    });
  });
});
