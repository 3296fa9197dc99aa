import { act, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeFrames } from "../test/fakeFrames";
import { VirtualList } from "./VirtualList";

const list = (count: number) => (
  <VirtualList count={count} rowHeight={100} overscan={8} renderRow={(i) => <div key={i} data-testid="row" data-index={i} />} />
);
const rows = () => screen.queryAllByTestId("row").map((r) => Number(r.dataset.index));

describe("a virtual list", () => {
  afterEach(() => {
    vi.restoreAllMocks();
    vi.unstubAllGlobals();
    vi.useRealTimers();
  });

  it("draws only the rows in view in its first frame, whatever the length, and the rows around them after it", async () => {
    vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(300);
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const frames = installFakeFrames();
    for (const count of [1_000, 1_000_000]) {
      const { unmount } = render(list(count));
      expect(rows()).toEqual([0, 1, 2]);
      await act(async () => {
        frames.frame();
        await vi.advanceTimersByTimeAsync(0);
      });
      expect(rows()).toEqual([...Array(11).keys()]);
      unmount();
    }
  });

  it("draws a fixed number of rows where it cannot measure itself (no layout)", async () => {
    render(list(1_000));
    expect(rows()).toHaveLength(24 + 8);
  });
});
