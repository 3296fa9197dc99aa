// The minutes screens' small rules: sizes, version numbers, a template's name from its file,
// and how an error reads.
import type { TFunction } from "i18next";
import type { JsonValue } from "../generated/commands";

const KB = 1024;
const MB = 1024 * 1024;

/** "512 B", "2 KB" (rounded), "1.0 MB" (one decimal). */
export function formatSize(bytes: number): string {
  if (bytes < KB) return `${bytes} B`;
  if (bytes < MB) return `${Math.round(bytes / KB)} KB`;
  return `${(bytes / MB).toFixed(1)} MB`;
}

/** The version of the minutes at `index` of a list whose first is the newest. */
export function versionAt(index: number, count: number): number {
  return count - index;
}

/** The file name without a final ".docx" (in any case), trimmed; the whole name when that leaves nothing. */
export function templateNameOf(fileName: string): string {
  const name = fileName.replace(/\.docx$/i, "").trim();
  return name === "" ? fileName : name;
}

function translated(t: TFunction, code: string): string | null {
  if (code === "") return null;
  const text: unknown = t(`minutes.errors.${code}`, { returnObjects: true, defaultValue: "" });
  return typeof text === "string" && text !== "" ? text : null;
}

/** The minutes tab's error: the code's text, or the error itself when it has none. */
export function minutesErrorText(t: TFunction, error: string): string {
  return translated(t, error) ?? error;
}

/**
 * The templates tab's error, split at its first ": ": the text of the part before with the
 * part after beneath it; without a text, the part after; else the whole error.
 */
export function templatesErrorText(t: TFunction, error: string): { text: string; detail: string | null } {
  const at = error.indexOf(": ");
  const code = at < 0 ? error : error.slice(0, at);
  const rest = at < 0 ? "" : error.slice(at + 2);
  const text = translated(t, code);
  if (text !== null) return { text, detail: rest === "" ? null : rest };
  return { text: rest !== "" ? rest : error, detail: null };
}

/** The text of an editing notice's failure: its code's text, else its detail, else the unknown text. */
export function noticeErrorText(t: TFunction, codigo: string | null, detalhe: string | null): string {
  return translated(t, codigo ?? "") ?? (detalhe || t("minutes.errors.unknown"));
}

/** A key of a JSON object, when the value is one. */
export function field(value: JsonValue, key: string): JsonValue | undefined {
  return value !== null && typeof value === "object" && !Array.isArray(value) ? value[key] : undefined;
}
