// Who wrote each line of the shared text: the items of the Y.Text in order, each run of
// characters credited to the e-mail that "authors" gives for its client id.
import * as Y from "yjs";
import { MUTED_COLOR } from "./colors";

export interface LineMark {
  /** The author with the most characters on the line. */
  top: string;
  /** (e-mail, characters), most first, ties by e-mail. */
  authors: Array<[string, number]>;
}

interface TextItem {
  deleted: boolean;
  length: number;
  content: unknown;
  id: { client: number };
  right: TextItem | null;
}

/** One entry per line of the text (null: nobody known wrote on it); an empty list on any
 * error. Line breaks belong to no line. */
export function lineMarks(text: Y.Text, authors: { get(client: string): unknown }): Array<LineMark | null> {
  try {
    const whole = text.toString();
    const starts = [0];
    for (let i = 0; i < whole.length; i++) if (whole.charCodeAt(i) === 10) starts.push(i + 1);
    const endOf = (line: number) => (line + 1 < starts.length ? starts[line + 1] - 1 : whole.length);
    const counts: Array<Map<string, number> | null> = starts.map(() => null);

    let pos = 0;
    let line = 0;
    for (let item = (text as unknown as { _start: TextItem | null })._start; item; item = item.right) {
      if (item.deleted || !(item.content instanceof Y.ContentString)) continue;
      const end = pos + item.length;
      const who = authors.get(String(item.id.client));
      if (typeof who === "string" && who !== "") {
        let p = pos;
        while (p < end) {
          while (line + 1 < starts.length && starts[line + 1] <= p) line++;
          const lineEnd = endOf(line);
          if (p >= lineEnd) {
            p = lineEnd + 1; // the line break
            continue;
          }
          const take = Math.min(end, lineEnd) - p;
          const map = (counts[line] ??= new Map());
          map.set(who, (map.get(who) ?? 0) + take);
          p += take;
        }
      }
      pos = end;
    }

    return counts.map((map) => {
      if (!map) return null;
      const list = [...map.entries()].sort((a, b) => b[1] - a[1] || (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0));
      return { top: list[0][0], authors: list };
    });
  } catch {
    return [];
  }
}

/** "e-mail:count,e-mail:count" as the line's mark carries it. */
export function authorList(mark: LineMark): string {
  return mark.authors.map(([email, n]) => `${email}:${n}`).join(",");
}

export interface Dot {
  color: string;
  size: number;
}

/** The dots of a line: 6 px for one author, 5 for two, 4 for three; beyond three, the first
 * two and a muted third. */
export function dotsOf(mark: LineMark, colorOf: (email: string) => string): Dot[] {
  const n = mark.authors.length;
  if (n > 3)
    return [
      { color: colorOf(mark.authors[0][0]), size: 4 },
      { color: colorOf(mark.authors[1][0]), size: 4 },
      { color: MUTED_COLOR, size: 4 },
    ];
  const size = n === 1 ? 6 : n === 2 ? 5 : 4;
  return mark.authors.map(([email]) => ({ color: colorOf(email), size }));
}

/** A share of the line as a whole percentage. */
export function percentOf(mark: LineMark, count: number): number {
  const total = mark.authors.reduce((sum, [, n]) => sum + n, 0);
  return total > 0 ? Math.round((count / total) * 100) : 0;
}
