// The page of the chat streaming benchmark: an answer arrives as many small pieces through the
// stream events (the stand-in bridge delivers them as the core would) and the chat page's live
// answer draws it. Measures the display frames' intervals while it streams and the main thread's
// work (event handling plus React's renders); the baseline renders the final text once.
import { Profiler } from "react";
import { flushSync } from "react-dom";
// The profiling build, so the Profiler reports each render's time.
import { createRoot } from "react-dom/profiling";
import type { Root } from "react-dom/client";
import "../src/index.css";
import { ChatAnswer } from "../src/chat/ChatAnswer";
import { LiveAnswer } from "../src/chat/ChatPage";
import { chatAnswers } from "../src/chat/stream";
import { setupLanguage } from "../src/prefs/language";
import { emit } from "../src/test/fakeBridge";

/** An answer of about `size` characters: headed sections of paragraphs, lists and citations. */
function answer(size: number): string {
  let out = "";
  for (let i = 0; out.length < size; i++) {
    out += `## Point ${i}\n\nIn the meeting of March the team agreed on item ${i} [${(i % 9) + 1}] and named **owners** for it.\n\n`;
    out += `- Ana sends the proposal\n- Bruno reviews the contract [2]\n\n`;
  }
  return out.slice(0, size);
}

let root: Root | null = null;
function mount(): Root {
  setupLanguage();
  root ??= createRoot(document.getElementById("root")!);
  return root;
}

/**
 * Streams `size` characters as `pieces` deltas at `rate` a second; answers the frame intervals
 * seen meanwhile and the main thread's time spent on the deltas and on React's renders.
 */
function streaming(size: number, pieces: number, rate: number): Promise<{ frames: number[]; handlerMs: number; renderMs: number; renders: number }> {
  const r = mount();
  const text = answer(size);
  const step = Math.ceil(text.length / pieces);
  let renderMs = 0;
  let renders = 0;
  const chatId = `bench-${Math.random()}`;
  chatAnswers.start(chatId);
  flushSync(() =>
    r.render(
      <Profiler
        id="live"
        onRender={(_id, _phase, actual) => {
          renderMs += actual;
          renders++;
        }}
      >
        <LiveAnswer chatId={chatId} onDraw={() => undefined} />
      </Profiler>,
    ),
  );
  const frames: number[] = [];
  let handlerMs = 0;
  let sent = 0;
  let streamingDone = false;
  return new Promise((done) => {
    let last: number | null = null;
    requestAnimationFrame(function frame(at) {
      if (last !== null) frames.push(at - last);
      last = at;
      if (!streamingDone) requestAnimationFrame(frame);
    });
    const started = performance.now();
    const tick = () => {
      // Every piece due by now goes out, however late this timer ran.
      const due = Math.min(pieces, Math.floor(((performance.now() - started) / 1000) * rate) + 1);
      while (sent < due) {
        const piece = text.slice(sent * step, (sent + 1) * step);
        const t0 = performance.now();
        void emit("chat:delta", { chatId, text: piece });
        handlerMs += performance.now() - t0;
        sent++;
      }
      if (sent < pieces) setTimeout(tick, 1000 / rate);
      else
        requestAnimationFrame(() =>
          requestAnimationFrame(() => {
            streamingDone = true;
            done({ frames, handlerMs, renderMs, renders });
          }),
        );
    };
    tick();
  });
}

/** Renders the final text once; answers the time in milliseconds. */
function once(size: number): number {
  const r = mount();
  const text = answer(size);
  flushSync(() => r.render(<div />));
  const start = performance.now();
  flushSync(() => r.render(<ChatAnswer text={text} />));
  return performance.now() - start;
}

Object.assign(window, { bench: { streaming, once } });
