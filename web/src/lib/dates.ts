// Times the backend sends as text (ISO 8601), shown in the interface's language; a text that
// is no date is shown as it came.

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
