// The transcript as the meeting page shows it: stored and live segments merged into rows,
// offsets written out, speaker names, accent-insensitive search with highlights, and the row
// closest to a moment.
import type { LiveSegment, TranscriptSegment } from "../generated/commands";

export type Source = TranscriptSegment["source"];

/** One line of the transcript panel. */
export interface Row {
  key: string;
  source: Source;
  atMs: number;
  text: string;
  pending: boolean;
  speaker: string | null;
  speakerLabel: string | null;
}

/** The live map's key: one entry per source and turn. */
export function liveKey(s: LiveSegment): string {
  return `${s.source}:${s.turn}`;
}

/** Stored rows without those a live segment stands for, plus the live rows; newest first. */
export function mergeRows(stored: readonly TranscriptSegment[], live: readonly LiveSegment[]): Row[] {
  const liveIds = new Set(live.map((s) => s.id).filter((id): id is number => id !== null));
  const rows: Row[] = [];
  for (const s of stored) {
    if (liveIds.has(s.id)) continue;
    rows.push({ key: `db:${s.id}`, source: s.source, atMs: s.atMs, text: s.text, pending: false, speaker: s.speaker ?? null, speakerLabel: s.speakerLabel ?? null });
  }
  for (const s of live) {
    rows.push({
      key: `live:${liveKey(s)}`,
      source: s.source,
      atMs: s.atMs,
      text: s.text,
      pending: !s.isFinal,
      speaker: s.speaker ?? null,
      speakerLabel: s.speakerLabel,
    });
  }
  rows.sort((a, b) => a.atMs - b.atMs);
  return rows.reverse();
}

const two = (n: number) => String(n).padStart(2, "0");

/** An offset as whole seconds: "h:mm:ss" from one hour on, else "m:ss"; never negative. */
export function formatOffset(ms: number): string {
  const total = Math.max(0, Math.floor((Number.isFinite(ms) ? ms : 0) / 1000));
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  return h > 0 ? `${h}:${two(m)}:${two(s)}` : `${m}:${two(s)}`;
}

// ---- folding and search ----

/** Characters past ASCII already folded: a transcript uses few distinct ones, each folded once. */
const foldedChars = new Map<string, string>();

function foldChar(c: string): string {
  let f = foldedChars.get(c);
  if (f === undefined) {
    f = c.normalize("NFD").replace(/\p{M}/gu, "").toLowerCase();
    if (foldedChars.size < 4096) foldedChars.set(c, f);
  }
  return f;
}

/** Canonical decomposition without diacritic marks, lower-cased. */
export function fold(text: string): string {
  let out = "";
  let plain = 0; // the start of the ASCII run not yet copied
  for (let i = 0; i < text.length; i++) {
    const code = text.charCodeAt(i);
    if (code < 0x80) continue;
    out += text.slice(plain, i).toLowerCase();
    const c = code >= 0xd800 && code < 0xdc00 && i + 1 < text.length && (text.charCodeAt(i + 1) & 0xfc00) === 0xdc00 ? text.slice(i, i + 2) : text[i];
    out += foldChar(c);
    i += c.length - 1;
    plain = i + 1;
  }
  return out + text.slice(plain).toLowerCase();
}

/** The folded text and, for each of its code units, the index in `text` it came from. */
export function folded(text: string): { text: string; from: number[] } {
  let out = "";
  const from: number[] = [];
  let i = 0;
  for (const c of text) {
    const code = c.charCodeAt(0);
    // ASCII has nothing to take off; only its capitals change.
    const f = code < 0x80 ? (code >= 65 && code <= 90 ? String.fromCharCode(code + 32) : c) : foldChar(c);
    out += f;
    for (let k = 0; k < f.length; k++) from.push(i);
    i += c.length;
  }
  return { text: out, from };
}

/** The search's terms: the folded query split on white space. */
export function searchTerms(query: string): string[] {
  return fold(query)
    .split(/\s+/u)
    .filter((t) => t !== "");
}

/** Whether every term is in the row's text or its speaker's name. */
export function rowMatches(text: string, speakerName: string, terms: readonly string[]): boolean {
  if (terms.length === 0) return true;
  const haystack = fold(`${text} ${speakerName}`);
  return terms.every((t) => haystack.includes(t));
}

/** `text` cut into runs, those covered by some term marked. */
export function highlight(text: string, terms: readonly string[]): Array<{ text: string; hit: boolean }> {
  if (terms.length === 0 || text === "") return [{ text, hit: false }];
  const f = folded(text);
  const marked = new Array<boolean>(text.length).fill(false);
  for (const term of terms) {
    let at = f.text.indexOf(term);
    while (at >= 0) {
      const first = f.from[at];
      const lastUnit = f.from[at + term.length - 1];
      // The whole character (a surrogate pair included) that the last unit came from.
      const lastEnd = lastUnit + (text.codePointAt(lastUnit)! > 0xffff ? 2 : 1);
      for (let k = first; k < lastEnd; k++) marked[k] = true;
      at = f.text.indexOf(term, at + 1);
    }
  }
  const runs: Array<{ text: string; hit: boolean }> = [];
  let start = 0;
  for (let k = 1; k <= text.length; k++) {
    if (k === text.length || marked[k] !== marked[start]) {
      runs.push({ text: text.slice(start, k), hit: marked[start] });
      start = k;
    }
  }
  return runs;
}

// ---- moments ----

/** "h:mm:ss" or "m:ss" (non-negative numbers) in milliseconds; anything else is null. */
export function parseMoment(moment: unknown): number | null {
  if (typeof moment !== "string") return null;
  const parts = moment.trim().split(":");
  if (parts.length < 2 || parts.length > 3) return null;
  if (!parts.every((p) => /^\d+$/.test(p))) return null;
  const n = parts.map(Number);
  const [h, m, s] = n.length === 3 ? n : [0, n[0], n[1]];
  return ((h * 60 + m) * 60 + s) * 1000;
}

/** The row nearest to the second that starts at `offsetMs`; ties go to the earlier row. */
export function closestRow(rows: readonly Row[], offsetMs: number): Row | null {
  let best: Row | null = null;
  let bestDistance = Infinity;
  for (const row of rows) {
    const distance =
      row.atMs < offsetMs ? offsetMs - row.atMs : row.atMs > offsetMs + 999 ? row.atMs - (offsetMs + 999) : 0;
    if (distance < bestDistance || (distance === bestDistance && best !== null && row.atMs < best.atMs)) {
      best = row;
      bestDistance = distance;
    }
  }
  return best;
}

// ---- speakers ----

export interface SpeakerTexts {
  labeled: (label: string) => string;
  me: string;
  them: string;
}

/** Who a row's speaker is, from its own fields and the meeting's voice names (label → name). */
export function speakerName(row: Pick<Row, "source" | "speaker" | "speakerLabel">, voiceNames: ReadonlyMap<string, string>, texts: SpeakerTexts): string {
  const label = row.speakerLabel;
  const voice = label ? voiceNames.get(label) : undefined;
  if (label && row.speaker === label) return voice || row.speaker;
  if (row.speaker) return row.speaker;
  if (voice) return voice;
  if (label) return texts.labeled(label);
  return row.source === "me" ? texts.me : texts.them;
}
