import { describe, expect, it } from "vitest";
import { settledBlocks, EMPTY_TYPING, reveal, advanceTyping as step, type Typing } from "./typing";

const arrived = (streamed: string): Typing => ({ ...EMPTY_TYPING, streamed });

describe("typing animation", () => {
  it("types a long backlog at a third of it a second, then at 90 a second", () => {
    const text = "word ".repeat(1200); // 6,000 characters at once
    let s = arrived(text);
    const frame = 100;
    let sawFast = false;
    let sawSlow = false;
    while (s.shown < text.length) {
      const waiting = text.length - s.shown;
      const before = s.shown;
      s = step(s, frame, false, true);
      const gained = s.shown - before;
      // The speed earned this frame, give or take one word of rounding to a boundary.
      const expected = (Math.max(90, waiting / 3) * frame) / 1000;
      expect(Math.abs(gained - expected)).toBeLessThanOrEqual(5);
      if (waiting > 270) sawFast = true;
      else sawSlow = true;
      expect(s.shown % 5).toBe(0); // never inside a word
    }
    expect(sawFast && sawSlow).toBe(true);
    expect(s.tail.join("")).toBe(text);
  });

  it("counts a long pause between frames as at most a quarter second", () => {
    const s = step(arrived("a ".repeat(1000)), 10_000, false, true);
    expect(s.shown).toBeLessThanOrEqual(Math.ceil(((2000 / 3) * 250) / 1000) + 2);
  });

  it("shows everything at once with reduced motion, but never half a word before the end", () => {
    expect(step(arrived("one two thr"), 16, true, false).shown).toBe("one two ".length);
    expect(step(arrived("one two thr"), 16, true, true).shown).toBe("one two thr".length);
    // Nothing to reveal yet without a boundary: unchanged budget aside.
    expect(step(arrived("unfinished"), 16, true, false).shown).toBe(0);
  });

  it("moves whole paragraphs into the Markdown part and keeps the newer text as plain pieces", () => {
    let s = { ...arrived(""), ...reveal(EMPTY_TYPING, "# Title\n") };
    expect(s).toMatchObject({ settled: "", tail: ["# Title\n"] });
    s = { ...s, ...reveal(s, "\nfirst para\n\nsecond") };
    expect(s).toMatchObject({ settled: "# Title\n\nfirst para\n\n", tail: ["second"] });
    s = { ...s, ...reveal(s, " part") };
    expect(s.tail).toEqual(["second", " part"]);
    s = { ...s, ...reveal(s, "\n\n") };
    expect(s).toMatchObject({ settled: "# Title\n\nfirst para\n\nsecond part\n\n", tail: [] });
  });
});

describe("settled blocks", () => {
  it("cuts at paragraph breaks outside fenced blocks, and keeps earlier blocks as the text grows", () => {
    const text = "# T\n\npara one\n\n```js\na\n\nb\n```\n\n- x\n";
    expect(settledBlocks(text)).toEqual(["# T\n\n", "para one\n\n", "```js\na\n\nb\n```\n\n", "- x\n"]);
    expect(settledBlocks(text + "\nmore\n\n").slice(0, 3)).toEqual(settledBlocks(text).slice(0, 3));
    expect(settledBlocks("")).toEqual([]);
  });
});
