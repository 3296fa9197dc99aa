// Where the timeline and the calendar put cards: the period a view's scale shows (a week, a month
// or a quarter) and how to step through it, the weeks of a month grid, and the bars of cards
// that span several days, split at week ends and stacked in lanes. Dates are local calendar
// dates as YYYY-MM-DD; weeks start on Sunday.
import { localToday } from "./filter";

export type Scale = "semana" | "mes" | "trimestre";

const parts = (d: string) => d.split("-").map(Number) as [number, number, number];
const asLocalDate = (d: string) => {
  const [a, m, day] = parts(d);
  return new Date(a, m - 1, day);
};

export const addDays = (d: string, days: number) => {
  const [a, m, day] = parts(d);
  return localToday(new Date(a, m - 1, day + days));
};

export const addMonths = (d: string, months: number) => {
  const [a, m] = parts(d);
  return localToday(new Date(a, m - 1 + months, 1));
};

/** Days from `a` to `b` (negative when `b` comes first). */
export const daysBetween = (a: string, b: string) => Math.round((Date.UTC(...utc(b)) - Date.UTC(...utc(a))) / 86_400_000);
const utc = (d: string): [number, number, number] => {
  const [a, m, day] = parts(d);
  return [a, m - 1, day];
};

export const weekday = (d: string) => asLocalDate(d).getDay();
export const weekStart = (d: string) => addDays(d, -weekday(d));
export const monthStart = (d: string) => `${d.slice(0, 7)}-01`;
const monthEnd = (d: string) => addDays(addMonths(d, 1), -1);

/** The first and last day a scale shows around a day: its week, its month or its quarter. */
export function scalePeriod(scale: Scale, day: string): [string, string] {
  if (scale === "semana") {
    const start = weekStart(day);
    return [start, addDays(start, 6)];
  }
  if (scale === "mes") return [monthStart(day), monthEnd(day)];
  const [a, m] = parts(day);
  const start = `${a}-${String(m - ((m - 1) % 3)).padStart(2, "0")}-01`;
  return [start, monthEnd(addMonths(start, 2))];
}

/** The day the next (+1) or previous (-1) period of a scale starts from. */
export const step = (scale: Scale, day: string, direction: 1 | -1) =>
  scale === "semana" ? addDays(day, 7 * direction) : addMonths(day, (scale === "mes" ? 1 : 3) * direction);

/** The months a calendar draws for a period (one for a week or a month, three for a quarter). */
export function periodMonths(scale: Scale, day: string): string[] {
  const [start] = scalePeriod(scale, day);
  return scale === "trimestre" ? [0, 1, 2].map((i) => addMonths(start, i)) : [monthStart(start)];
}

/** The weeks of a month grid: seven days each, from the Sunday before the 1st to the Saturday after the last day. */
export function monthWeeks(month: string): string[][] {
  const end = monthEnd(month);
  const weeks: string[][] = [];
  for (let d = weekStart(monthStart(month)); d <= end; d = addDays(d, 7)) weeks.push([0, 1, 2, 3, 4, 5, 6].map((i) => addDays(d, i)));
  return weeks;
}

export interface Dated {
  id: string;
  start: string;
  end: string;
}

export interface Bar {
  id: string;
  /** First column (0 = Sunday) and how many days it covers in this week. */
  column: number;
  days: number;
  /** The lane it sits in (0 at the top). */
  lane: number;
  /** Whether the card started before this week or ends after it. */
  continuesBefore: boolean;
  continuesAfter: boolean;
}

/**
 * The bars of one week: each card whose range meets the week, cut to it, placed in the first lane
 * free over all of its days. Earlier starts come first, then longer bars, then the given order.
 */
export function weekBars(week: string[], items: Dated[]): Bar[] {
  const [first, last] = [week[0], week[week.length - 1]];
  const clipped = items
    .map((x, order) => ({ x, order }))
    .filter(({ x }) => x.start <= last && x.end >= first)
    .map(({ x, order }) => {
      const from = x.start < first ? first : x.start;
      const to = x.end > last ? last : x.end;
      return { x, order, column: daysBetween(first, from), days: daysBetween(from, to) + 1 };
    })
    .sort((a, b) => a.column - b.column || b.days - a.days || a.order - b.order);
  const taken: number[] = []; // per lane, the first column free
  return clipped.map(({ x, column, days }) => {
    let lane = taken.findIndex((free) => free <= column);
    if (lane < 0) lane = taken.length;
    taken[lane] = column + days;
    return { id: x.id, column, days, lane, continuesBefore: x.start < first, continuesAfter: x.end > last };
  });
}

/** Per column of a week, how many of its cards sit in lanes beyond the first `lanes` (the "+N"). */
export function hiddenPerDay(bars: Bar[], lanes: number): number[] {
  const n = [0, 0, 0, 0, 0, 0, 0];
  for (const b of bars) if (b.lane >= lanes) for (let c = b.column; c < b.column + b.days; c++) n[c] += 1;
  return n;
}

/** The cards whose range covers a day, in the given order. */
export const onDay = <T extends Dated>(items: T[], day: string) => items.filter((x) => x.start <= day && day <= x.end);

/** The day a calendar's focus moves to for a key, or null for other keys. */
export function dayForKey(key: string, day: string, scale: Scale): string | null {
  switch (key) {
    case "ArrowLeft":
      return addDays(day, -1);
    case "ArrowRight":
      return addDays(day, 1);
    case "ArrowUp":
      return addDays(day, -7);
    case "ArrowDown":
      return addDays(day, 7);
    case "Home":
      return weekStart(day);
    case "End":
      return addDays(weekStart(day), 6);
    case "PageUp":
    case "PageDown": {
      const d = key === "PageUp" ? -1 : 1;
      if (scale === "semana") return addDays(day, 7 * d);
      // The same day of the month a period away, or that month's last day.
      const target = addMonths(day, (scale === "mes" ? 1 : 3) * d);
      return addDays(target, Math.min(parts(day)[2], parts(monthEnd(target))[2]) - 1);
    }
    default:
      return null;
  }
}
