// Dates shown in the interface's language, one form per kind: the moment something happened
// (`momentFormat`); times the backend sends as text (ISO 8601), where a text that is no date is
// shown as it came.

const moments = new Map<string, Intl.DateTimeFormat>();

/** When something happened (a note or board changed, a comment, notes enhanced): two-digit day, short month, hour and minute. */
export function momentFormat(language: string): Intl.DateTimeFormat {
  let format = moments.get(language);
  if (!format) {
    format = new Intl.DateTimeFormat(language, { day: "2-digit", month: "short", hour: "2-digit", minute: "2-digit" });
    moments.set(language, format);
  }
  return format;
}

/** A moment (ms since the epoch) as `momentFormat` writes it. */
export function momentText(ms: number, language: string): string {
  return momentFormat(language).format(new Date(ms));
}

function dateOf(text: string): Date | null {
  const date = new Date(text);
  return Number.isNaN(date.getTime()) ? null : date;
}

/** Two-digit day and month, the year, the hour (two digits but in English) and two-digit minutes. */
export function dateTimeText(text: string, language: string): string {
  const date = dateOf(text);
  if (!date) return text;
  return new Intl.DateTimeFormat(language, {
    day: "2-digit",
    month: "2-digit",
    year: "numeric",
    hour: language.toLowerCase().startsWith("en") ? "numeric" : "2-digit",
    minute: "2-digit",
  }).format(date);
}

/** Only the two-digit day and month. */
export function dayMonthText(text: string, language: string): string {
  const date = dateOf(text);
  if (!date) return text;
  return new Intl.DateTimeFormat(language, { day: "2-digit", month: "2-digit" }).format(date);
}
