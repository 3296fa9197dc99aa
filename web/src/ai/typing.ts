// The typing animation of a streamed AI answer: the text that has arrived is revealed a few
// words per display frame, faster while much of it waits, so a long answer that arrives at once
// still reads as being written and a trickle is shown about as it comes.
//
// Only the part up to the last paragraph break ("\n\n") shown so far (`settled`) is rendered as
// Markdown; the newer pieces (`tail`) are plain text, so a long answer is never re-parsed whole
// for each frame.

/** The slowest typing speed, in characters a second. */
export const MIN_CHARS_PER_SECOND = 90;
/** One frame counts at most this long, so a frame after a pause does not dump the backlog. */
export const MAX_STEP_MS = 250;

export interface Typing {
  /** Everything that has arrived. */
  streamed: string;
  /** How many characters of `streamed` are on screen. */
  shown: number;
  /** Characters earned by the animation and not shown yet. */
  budget: number;
  /** The shown text up to its last paragraph break. */
  settled: string;
  /** The shown pieces after it, in order. */
  tail: string[];
}

export const EMPTY_TYPING: Typing = { streamed: "", shown: 0, budget: 0, settled: "", tail: [] };

/** The typing speed for that many waiting characters, in characters a second. */
export function typingSpeed(waiting: number, reducedMotion: boolean): number {
  return reducedMotion ? Number.POSITIVE_INFINITY : Math.max(MIN_CHARS_PER_SECOND, waiting / 3);
}

const SPACE = /\s/;

function lastSpaceEnd(text: string): number {
  for (let i = text.length - 1; i >= 0; i--) if (SPACE.test(text[i])) return i + 1;
  return 0;
}

/** Where revealing `n` more characters ends, moved to a word boundary. */
function revealEnd(state: Typing, n: number, final: boolean): number {
  const { streamed } = state;
  const from = state.shown + n;
  for (let i = from - 1; i < streamed.length; i++) if (SPACE.test(streamed[i])) return i + 1;
  return final ? streamed.length : lastSpaceEnd(streamed);
}

/** Shows `piece` after what is on screen. */
export function reveal(state: Typing, piece: string): Pick<Typing, "settled" | "tail"> {
  const tail = state.tail.join("") + piece;
  const cut = tail.lastIndexOf("\n\n");
  if (cut < 0) return { settled: state.settled, tail: [...state.tail, piece] };
  const rest = tail.slice(cut + 2);
  return { settled: state.settled + tail.slice(0, cut + 2), tail: rest ? [rest] : [] };
}

/**
 * One display frame `stepMs` after the previous one. `final`: the whole answer has arrived, so
 * the last word needs no white space after it. Answers the same object when nothing changed.
 */
export function advanceTyping(state: Typing, stepMs: number, reducedMotion: boolean, final: boolean): Typing {
  const waiting = state.streamed.length - state.shown;
  if (waiting <= 0) return state;
  const step = Math.min(Math.max(stepMs, 0), MAX_STEP_MS) / 1000;
  const speed = typingSpeed(waiting, reducedMotion);
  const budget = speed === Number.POSITIVE_INFINITY ? waiting : state.budget + speed * step;
  const n = Math.floor(Math.min(budget, waiting));
  if (n <= 0) return { ...state, budget };
  const target = revealEnd(state, n, final);
  if (target <= state.shown) return { ...state, budget };
  const gained = target - state.shown;
  return {
    ...state,
    ...reveal(state, state.streamed.slice(state.shown, target)),
    shown: target,
    budget: Math.max(0, budget - gained),
  };
}

/**
 * The settled text cut into blocks at its paragraph breaks, never inside a fenced block, so each
 * block is parsed as Markdown once: a block already shown never changes as the text grows.
 */
export function settledBlocks(settled: string): string[] {
  const out: string[] = [];
  let start = 0;
  let fenced = false;
  let at = 0;
  while (at < settled.length) {
    const end = settled.indexOf("\n", at);
    const lineEnd = end < 0 ? settled.length : end;
    const line = settled.slice(at, lineEnd);
    if (line.trimStart().startsWith("```")) fenced = !fenced;
    at = lineEnd + 1;
    if (!fenced && line.trim() === "" && at - start > 1) {
      out.push(settled.slice(start, at));
      start = at;
    }
  }
  if (start < settled.length) out.push(settled.slice(start));
  return out;
}
