// Dates and times as the meeting screens write them, in the interface's language.
import { useTranslation } from "react-i18next";

/** pt-BR when the interface speaks Portuguese, else en-US. */
export function localeFor(language: string | undefined): string {
  return language === "en" ? "en-US" : "pt-BR";
}

export function useLocale(): string {
  const { i18n } = useTranslation();
  return localeFor(i18n.resolvedLanguage ?? i18n.language);
}

/** The hour's digits as each language writes them: "8:47 PM" in English, "08:47" in Portuguese. */
export function hourStyle(locale: string): "numeric" | "2-digit" {
  return locale.toLowerCase().startsWith("en") ? "numeric" : "2-digit";
}

/** Hour and minute (two-digit minutes; the hour as the language writes it). */
export function timeText(ms: number, locale: string): string {
  return new Date(ms).toLocaleTimeString(locale, { hour: hourStyle(locale), minute: "2-digit" });
}

/** Weekday, day and month in long form. */
export function longDate(date: Date, locale: string): string {
  return date.toLocaleDateString(locale, { weekday: "long", day: "numeric", month: "long" });
}

/** The short weekday without its full stop ("seg", "Mon"). */
export function shortWeekday(date: Date, locale: string): string {
  return date.toLocaleDateString(locale, { weekday: "short" }).replace(/\./g, "");
}

/** Day and month, two digits each. */
export function dayMonth(ms: number, locale: string): string {
  return new Date(ms).toLocaleDateString(locale, { day: "2-digit", month: "2-digit" });
}

/** The start of a meeting in a list: the date with the year when it is not this year, and the time. */
export function meetingWhen(ms: number, locale: string, now = Date.now()): string {
  const at = new Date(ms);
  const sameYear = at.getFullYear() === new Date(now).getFullYear();
  const date = at.toLocaleDateString(locale, {
    day: "numeric",
    month: "short",
    ...(sameYear ? {} : { year: "numeric" }),
  });
  return `${date.replace(/\.$/, "")} · ${timeText(ms, locale)}`;
}
