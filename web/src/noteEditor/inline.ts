// Inline Markdown of a table cell drawn as DOM: inline code, bold, italic, strike and the inline
// tags. Every character of the cell reaches the page as text; only our own elements, classes and
// the colours `lookOf` accepted are set, so a cell holding markup shows it as written.
import { findTags, lookOf, pairTags } from "./tags";

interface Style {
  code: boolean;
  bold: boolean;
  italic: boolean;
  strike: boolean;
  underline: boolean;
  color?: string;
  background?: string;
  chip: boolean;
}

const plain = (): Style => ({ code: false, bold: false, italic: false, strike: false, underline: false, chip: false });

/** Characters taken by markup already read: later patterns neither match them nor stop at them. */
const TAKEN = "\u0001";

function take(masked: string[], from: number, to: number) {
  for (let i = from; i < to; i++) masked[i] = TAKEN;
}

/** Marks the delimiters of each match as hidden and gives its inside the style. */
function spans(masked: string[], pattern: RegExp, open: number, close: number, hidden: boolean[], apply: (s: Style) => void, styles: Style[]) {
  const source = masked.join("");
  pattern.lastIndex = 0;
  for (let m = pattern.exec(source); m; m = pattern.exec(source)) {
    const from = m.index;
    const to = from + m[0].length;
    for (let i = from; i < from + open; i++) hidden[i] = true;
    for (let i = to - close; i < to; i++) hidden[i] = true;
    for (let i = from + open; i < to - close; i++) apply(styles[i]);
    take(masked, from, from + open);
    take(masked, to - close, to);
  }
}

function sameStyle(a: Style, b: Style): boolean {
  return (
    a.code === b.code &&
    a.bold === b.bold &&
    a.italic === b.italic &&
    a.strike === b.strike &&
    a.underline === b.underline &&
    a.color === b.color &&
    a.background === b.background &&
    a.chip === b.chip
  );
}

function element(style: Style, text: string): Node {
  const styled = style.bold || style.italic || style.strike || style.underline || style.color || style.background;
  if (!style.code && !styled) return document.createTextNode(text);
  const el = document.createElement(style.code ? "code" : "span");
  el.textContent = text;
  if (style.code) el.className = "cm-md-code";
  if (style.bold) el.style.fontWeight = "700";
  if (style.italic) el.style.fontStyle = "italic";
  const lines = [style.underline && "underline", style.strike && "line-through"].filter(Boolean).join(" ");
  if (lines) el.style.textDecoration = lines;
  if (style.color) el.style.color = style.color;
  if (style.background) el.style.backgroundColor = style.background;
  if (style.chip) el.classList.add("cm-tag-chip");
  return el;
}

/** The cell's text drawn with its inline formatting. */
export function renderInline(text: string, dark: boolean): DocumentFragment {
  const n = text.length;
  const styles = Array.from({ length: n }, plain);
  const hidden = new Array<boolean>(n).fill(false);
  const masked = text.split("");

  // Inline code first: what it holds is literal.
  const code = /`([^`]+)`/g;
  for (let m = code.exec(text); m; m = code.exec(text)) {
    const from = m.index;
    const to = from + m[0].length;
    hidden[from] = hidden[to - 1] = true;
    for (let i = from + 1; i < to - 1; i++) styles[i].code = true;
    take(masked, from, to);
  }
  const inCode = (from: number, to: number) => masked.slice(from, to).some((c) => c === TAKEN);

  // Paired tags: hidden, their inside coloured.
  const { pairs } = pairTags(findTags(text, 0, inCode));
  for (const { open, close } of pairs) {
    const look = lookOf(open, dark);
    for (let i = open.from; i < open.to; i++) hidden[i] = true;
    for (let i = close.from; i < close.to; i++) hidden[i] = true;
    for (let i = open.to; i < close.from; i++) {
      const s = styles[i];
      if (look.underline) s.underline = true;
      if (look.color) s.color = look.color;
      if (look.background) s.background = look.background;
      if (look.chip) s.chip = true;
    }
    take(masked, open.from, open.to);
    take(masked, close.from, close.to);
  }

  spans(masked, /\*\*(?=[^*])(.+?)\*\*/g, 2, 2, hidden, (s) => (s.bold = true), styles);
  spans(masked, /~~(?=[^~])(.+?)~~/g, 2, 2, hidden, (s) => (s.strike = true), styles);
  spans(masked, /\*([^*]+)\*/g, 1, 1, hidden, (s) => (s.italic = true), styles);
  spans(masked, /(?<![\p{L}\p{N}_])_([^_]+)_(?![\p{L}\p{N}_])/gu, 1, 1, hidden, (s) => (s.italic = true), styles);

  const out = document.createDocumentFragment();
  let run = "";
  let runStyle: Style | null = null;
  for (let i = 0; i < n; i++) {
    if (hidden[i]) continue;
    if (runStyle && !sameStyle(runStyle, styles[i])) {
      out.appendChild(element(runStyle, run));
      run = "";
    }
    runStyle = styles[i];
    run += text[i];
  }
  if (runStyle && run) out.appendChild(element(runStyle, run));
  return out;
}
