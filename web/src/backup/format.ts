// How a saved backup is shown: its size and its creation time.

const MB = 1_048_576;

/** Below 1 MB as whole KB (at least 1), otherwise as MB with one decimal. */
export function backupSize(bytes: number, language: string): { unit: "kb" | "mb"; value: string } {
  if (bytes < MB) return { unit: "kb", value: String(Math.max(1, Math.round(bytes / 1024))) };
  const mb = new Intl.NumberFormat(language, { minimumFractionDigits: 1, maximumFractionDigits: 1 });
  return { unit: "mb", value: mb.format(bytes / MB) };
}

/** Day, month, year, hour and minute in the interface's language; the text as it came when it is no date. */
export function backupTime(createdAt: string, language: string): string {
  const date = new Date(createdAt);
  if (Number.isNaN(date.getTime())) return createdAt;
  return new Intl.DateTimeFormat(language, {
    day: "2-digit",
    month: "2-digit",
    year: "numeric",
    hour: "2-digit",
    minute: "2-digit",
  }).format(date);
}
