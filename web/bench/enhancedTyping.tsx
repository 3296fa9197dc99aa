// The page of the enhanced-notes typing benchmark: a long AI answer that arrives at once, typed
// in by the panel's streaming view one display frame at a time (the animation's step and the
// React render it causes, measured per frame); the baseline renders the final text once as
// Markdown.
import { flushSync } from "react-dom";
import { createRoot, type Root } from "react-dom/client";
import "../src/index.css";
import { AiMarkdown } from "../src/ai/AiMarkdown";
import { EMPTY_TYPING, advanceTyping as step, type Typing } from "../src/ai/typing";
import { Streaming } from "../src/meeting/enhanced/EnhancedPanel";
import { setupLanguage } from "../src/prefs/language";

/** An answer of about `size` characters: headed sections of paragraphs and bullet lists. */
function answer(size: number): string {
  let out = "";
  for (let i = 0; out.length < size; i++) {
    out += `## Topic ${i}\n\nThe group went over item ${i} and agreed on the **next steps** with the owners named below.\n\n`;
    out += `- Ana sends the proposal for item ${i}\n- Bruno reviews the contract\n- Everyone checks the dates\n\n`;
  }
  return out.slice(0, size);
}

let root: Root | null = null;
function mount(): Root {
  setupLanguage();
  root ??= createRoot(document.getElementById("root")!);
  return root;
}

/** Types the answer in, frame by frame; answers each frame's work in milliseconds. */
function typing(size: number): Promise<{ frames: number[]; chars: number }> {
  const r = mount();
  const text = answer(size);
  let state: Typing = { ...EMPTY_TYPING, streamed: text };
  let last: number | null = null;
  const frames: number[] = [];
  const run = () => undefined;
  return new Promise((done) => {
    requestAnimationFrame(function frame(at) {
      const start = performance.now();
      state = step(state, last === null ? 16 : at - last, false, true);
      last = at;
      const enhancement = { settled: state.settled, tail: state.tail, running: true, phase: "answering", error: null, run };
      flushSync(() => r.render(<Streaming enhancement={enhancement} />));
      frames.push(performance.now() - start);
      if (state.shown < text.length) requestAnimationFrame(frame);
      else done({ frames, chars: state.shown });
    });
  });
}

/** Renders the final text once as Markdown; answers the time in milliseconds. */
function once(size: number): number {
  const r = mount();
  const text = answer(size);
  flushSync(() => r.render(<div />));
  const start = performance.now();
  flushSync(() => r.render(<AiMarkdown text={text} />));
  return performance.now() - start;
}

Object.assign(window, { bench: { typing, once } });
