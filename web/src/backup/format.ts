// How a saved backup's size is shown (its creation time: lib/dates.ts).

const MB = 1_048_576;

/** Below 1 MB as whole KB (at least 1), otherwise as MB with one decimal. */
export function backupSize(bytes: number, language: string): { unit: "kb" | "mb"; value: string } {
  if (bytes < MB) return { unit: "kb", value: String(Math.max(1, Math.round(bytes / 1024))) };
  const mb = new Intl.NumberFormat(language, { minimumFractionDigits: 1, maximumFractionDigits: 1 });
  return { unit: "mb", value: mb.format(bytes / MB) };
}
