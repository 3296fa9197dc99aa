import { describe, expect, it } from "vitest";
import { follows, nextScrollTop } from "./FollowingScroll";

describe("following the text being typed in", () => {
  it("moves 12 % of the way to the bottom a frame, at least a pixel, all of it with reduced motion", () => {
    expect(nextScrollTop({ scrollTop: 0, scrollHeight: 1100, clientHeight: 100 }, false)).toBe(120);
    expect(nextScrollTop({ scrollTop: 995, scrollHeight: 1100, clientHeight: 100 }, false)).toBe(996);
    expect(nextScrollTop({ scrollTop: 1000, scrollHeight: 1100, clientHeight: 100 }, false)).toBe(1000);
    expect(nextScrollTop({ scrollTop: 0, scrollHeight: 1100, clientHeight: 100 }, true)).toBe(1000);
  });

  it("follows while the bottom is less than 160 px away", () => {
    expect(follows({ scrollTop: 841, scrollHeight: 1100, clientHeight: 100 })).toBe(true);
    expect(follows({ scrollTop: 840, scrollHeight: 1100, clientHeight: 100 })).toBe(false);
  });
});
