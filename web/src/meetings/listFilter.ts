// The meetings home's own filters beside its search box: a meeting type and a period of the last
// few days, added to the filter of the page's scope.
import type { MeetingFilter } from "../generated/commands";

export const DAY_MS = 86_400_000;
/** The periods offered, in days; none chosen lists all time. */
export const PERIOD_DAYS = [7, 30, 90, 365] as const;

/** Local midnight of the day that lies `days` days of 86,400,000 ms before `now`. */
export function sinceMsFor(days: number, now: number): number {
  const day = new Date(now - days * DAY_MS);
  day.setHours(0, 0, 0, 0);
  return day.getTime();
}

export interface HomeFilters {
  query: string;
  /** "" for every type. */
  meetingTypeId: string;
  /** Null for all time. */
  sinceMs: number | null;
}

/** The scope's filter with the home's own: only what the user chose is sent. */
export function withHomeFilters(scope: MeetingFilter, { query, meetingTypeId, sinceMs }: HomeFilters): MeetingFilter {
  return {
    ...scope,
    ...(query ? { query } : {}),
    ...(meetingTypeId ? { meetingTypeId } : {}),
    ...(sinceMs !== null ? { sinceMs } : {}),
  };
}
