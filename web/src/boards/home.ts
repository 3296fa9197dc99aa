// The boards home's arithmetic: the user's cards in due bands, the 14-day ruler and the
// summary tiles, all against today's local calendar date.
import type { MyCard } from "./server";

export type DueBand = "overdue" | "today" | "week" | "later" | "noDueDate";
export const DUE_BANDS: readonly DueBand[] = ["overdue", "today", "week", "later", "noDueDate"];
/** The tiles that filter the card list (the fourth, all of mine, does not). */
export const TILE_BANDS = ["overdue", "today", "week"] as const;
export type TileBand = (typeof TILE_BANDS)[number];

/** The ruler's days. */
export const RULER_DAYS = 14;
/** A bar's height bounds, in percent of the track. */
export const MIN_BAR_HEIGHT = 8;
export const MAX_BAR_HEIGHT = 78;

/** A local date as YYYY-MM-DD. */
export function localDate(d: Date): string {
  const m = String(d.getMonth() + 1).padStart(2, "0");
  const day = String(d.getDate()).padStart(2, "0");
  return `${d.getFullYear()}-${m}-${day}`;
}

/** The YYYY-MM-DD date `days` days after `date` (calendar days, whatever the time zone). */
export function addDays(date: string, days: number): string {
  const [a, m, d] = date.split("-").map(Number);
  const u = new Date(Date.UTC(a, m - 1, d + days));
  return u.toISOString().slice(0, 10);
}

/** Day of the week of a YYYY-MM-DD date (0 Sunday … 6 Saturday). */
export function weekday(date: string): number {
  const [a, m, d] = date.split("-").map(Number);
  return new Date(Date.UTC(a, m - 1, d)).getUTCDay();
}

export function dueBand(due: string | null, today: string): DueBand {
  if (!due) return "noDueDate";
  if (due < today) return "overdue";
  if (due === today) return "today";
  if (due <= addDays(today, 7)) return "week";
  return "later";
}

/** A card's due date (YYYY-MM-DD), or null when it has none or the server's is no date. */
export function dueOf(c: MyCard): string | null {
  const due = c.card.due;
  return typeof due === "string" && /^\d{4}-\d{2}-\d{2}$/.test(due) ? due : null;
}

/** By due date (none last), then title, then id. */
export function compareCards(a: MyCard, b: MyCard): number {
  const da = dueOf(a) ?? "\uffff";
  const db = dueOf(b) ?? "\uffff";
  if (da !== db) return da < db ? -1 : 1;
  const t = (a.card.title ?? "").localeCompare(b.card.title ?? "");
  if (t !== 0) return t;
  return a.card.id < b.card.id ? -1 : a.card.id > b.card.id ? 1 : 0;
}

export type CardFilter = { kind: "faixa"; band: TileBand } | { kind: "dia"; day: string } | null;

export function passesFilter(c: MyCard, filter: CardFilter, today: string): boolean {
  if (!filter) return true;
  if (filter.kind === "dia") return dueOf(c) === filter.day;
  return dueBand(dueOf(c), today) === filter.band;
}

/** The non-empty bands in their order, each with its sorted cards. */
export function groupByBand(cards: readonly MyCard[], today: string): { band: DueBand; cards: MyCard[] }[] {
  const byBand = new Map<DueBand, MyCard[]>();
  for (const c of cards) {
    const f = dueBand(dueOf(c), today);
    byBand.set(f, [...(byBand.get(f) ?? []), c]);
  }
  return DUE_BANDS.filter((f) => byBand.has(f)).map((band) => ({ band, cards: byBand.get(band)!.sort(compareCards) }));
}

/** How many cards each tile counts. */
export function tileCounts(cards: readonly MyCard[], today: string): Record<TileBand | "all", number> {
  const n = { overdue: 0, today: 0, week: 0, all: cards.length };
  for (const c of cards) {
    const f = dueBand(dueOf(c), today);
    if (f === "overdue" || f === "today" || f === "week") n[f]++;
  }
  return n;
}

export interface RulerDay {
  day: string;
  cards: MyCard[];
  /** Percent of the track; 0 for a day without cards. */
  height: number;
  weekend: boolean;
  /** The busiest day (the first of several): its count shows above the bar. */
  busiest: boolean;
}

/** Today and the 13 days after it, each with its cards and bar height. */
export function ruler(cards: readonly MyCard[], today: string): RulerDay[] {
  const days = Array.from({ length: RULER_DAYS }, (_, i) => addDays(today, i));
  const byDay = new Map<string, MyCard[]>(days.map((d) => [d, []]));
  for (const c of cards) {
    const due = dueOf(c);
    if (due && byDay.has(due)) byDay.get(due)!.push(c);
  }
  const most = Math.max(0, ...[...byDay.values()].map((l) => l.length));
  const firstBusiest = days.find((d) => most > 0 && byDay.get(d)!.length === most);
  return days.map((day) => {
    const ofDay = byDay.get(day)!.sort(compareCards);
    const height =
      ofDay.length === 0 ? 0 : Math.min(MAX_BAR_HEIGHT, Math.max(MIN_BAR_HEIGHT, (ofDay.length / most) * MAX_BAR_HEIGHT));
    const dayOfWeek = weekday(day);
    return { day, cards: ofDay, height, weekend: dayOfWeek === 0 || dayOfWeek === 6, busiest: day === firstBusiest };
  });
}
